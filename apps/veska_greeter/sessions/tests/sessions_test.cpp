/*
 * Checks how a folder of .desktop files becomes an ordered list of sessions, using real files in a
 * temporary folder. The tests that need entries write them first, then set PATH through a guard,
 * then load, because TryExec is resolved against PATH during the load. The result is checked for
 * order, command words and lookup by id; value unescaping is also checked on its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_greeter/sessions/sessions.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_greeter {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the next step reads the folder.
    std::ofstream(p) << text;
}

TEST(Sessions, EntriesAreReadSplitAndOrdered) {
    testkit::Temp_Dir d;
    fs::path dir = d.path / "wayland-sessions";
    fs::path bin = d.path / "bin";
    write(bin / "present", "");
    write(dir / "tanvo.desktop", "[Desktop Entry]\nName=Zzz Tanvo\nExec=tanvo-session\nDesktopNames=Tanvo\n");
    write(dir / "b.desktop", "[Desktop Entry]\nName=b\nExec=run %f --x\nDesktopNames=GNOME;Custom;\n");
    // Spaces around the key and value are trimmed, %% becomes a single %, and the Exec under
    // [Other] must not replace the first one.
    write(dir / "a.desktop", "# a comment\n[Desktop Entry]\n  Name = a  \nExec=run a%%b\n[Other]\nExec=other\n");
    write(dir / "zeta.desktop", "[Desktop Entry]\nName=Zeta\nExec=run \"\" x\n");
    // Two rounds of unescaping: the file holds \\" inside the quotes, the value rules make that
    // \", and the Exec quoting rules make it a plain quote. The %U stays because it stands inside
    // a quoted argument.
    write(dir / "alpha.desktop", "[Desktop Entry]\nName=alpha\nExec=sh -c \"echo \\\\\"a b\\\\\" %U\"\n");
    write(dir / "esc.desktop", "[Desktop Entry]\nName=My\\sDesktop\nName[de]=Mein\nExec=e\n");
    write(dir / "q.desktop", "[Desktop Entry]\nName=a\\qb\nExec=q\n");
    write(dir / "noname.desktop", "[Desktop Entry]\nExec=n\nDesktopNames=A\n");
    write(dir / "tried.desktop", "[Desktop Entry]\nName=tried\nExec=t\nTryExec=present\n");
    // Left out: hidden (a later false does not undo it), no Exec, quote left open, TryExec missing.
    write(dir / "hidden.desktop", "[Desktop Entry]\nName=h\nExec=h\nHidden=true\nHidden=false\n");
    write(dir / "nodisplay.desktop", "[Desktop Entry]\nName=nd\nExec=h\nNoDisplay=true\n");
    write(dir / "noexec.desktop", "[Desktop Entry]\nName=ne\n");
    write(dir / "open.desktop", "[Desktop Entry]\nName=o\nExec=say \"open\n");
    write(dir / "missing.desktop", "[Desktop Entry]\nName=m\nExec=m\nTryExec=absent-program\n");
    write(dir / "missing-abs.desktop", "[Desktop Entry]\nName=m2\nExec=m\nTryExec=/nonexistent/prog\n");
    write(dir / "x.desktop.bak", "[Desktop Entry]\nName=bak\nExec=b\n");

    testkit::Env_Guard path("PATH", ":" + bin.string() + ":");
    auto got = sessions_load(dir.string());
    std::vector<std::string> names;
    for (const Session& s : got) names.push_back(s.name);
    // The id tanvo comes first whatever its name; the rest go by the bytes of the name, so
    // capitals precede small letters. An entry without Name is listed under its id.
    EXPECT_EQ(names, (std::vector<std::string>{"Zzz Tanvo", "My Desktop", "Zeta", "a", "a\\qb", "alpha", "b", "noname",
                                               "tried"}));
    // An unknown id yields index 0, so a lost entry shows up as wrong values from the first
    // session; the list must not be empty, as that yields -1.
    auto by_id = [&](std::string_view id) -> const Session& { return got[session_index(got, id)]; };
    EXPECT_EQ(by_id("b").cmd, (std::vector<std::string>{"run", "--x"}));
    EXPECT_EQ(by_id("b").desktops, "GNOME:Custom");
    EXPECT_EQ(by_id("a").cmd, (std::vector<std::string>{"run", "a%b"}));
    EXPECT_EQ(by_id("zeta").cmd, (std::vector<std::string>{"run", "", "x"}));
    EXPECT_EQ(by_id("alpha").cmd, (std::vector<std::string>{"sh", "-c", "echo \"a b\" %U"}));
    EXPECT_EQ(by_id("noname").name, "noname");
    EXPECT_EQ(by_id("noname").desktops, "A");
    EXPECT_EQ(by_id("tanvo").desktops, "Tanvo");
    EXPECT_EQ(session_index(got, "gone"), 0);
    EXPECT_EQ(session_index({}, "gone"), -1);
}

TEST(Sessions, TryExecWithoutPathLooksInTheStandardFolders) {
    testkit::Temp_Dir d;
    fs::path dir = d.path / "s";
    write(dir / "sh.desktop", "[Desktop Entry]\nExec=x\nTryExec=sh\n");  // /usr/bin/sh or /bin/sh
    {
        testkit::Env_Guard path("PATH", nullptr);
        EXPECT_EQ(sessions_load(dir.string()).size(), 1u);
    }
    {
        // A PATH that is set but lacks sh gets no fallback to the standard folders, and its empty
        // elements do not find sh either.
        testkit::Env_Guard path("PATH", ":/nonexistent/bin:");
        EXPECT_TRUE(sessions_load(dir.string()).empty());
    }
}

TEST(Sessions, AMissingFolderGivesNone) {
    EXPECT_TRUE(sessions_load("/nonexistent/wayland-sessions").empty());
}

TEST(Sessions, UnescapeValue) {
    // Unknown escapes and a lone backslash at the end are kept as written.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"My\\sDesktop", "My Desktop"}, {"a\\qb", "a\\qb"}, {"a\\\\b", "a\\b"},
        {"t\\tn\\nr\\r", "t\tn\nr\r"},  {"end\\", "end\\"}, {"plain", "plain"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(unescape_value(in), out) << in;
}

}  // namespace
}  // namespace veska_greeter
