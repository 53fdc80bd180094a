// Open With: gio's answers read, the applications found through the real gio over fixture
// desktop entries in a private data folder, and the chosen one started with the picture as
// one argument.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "apps/appdb/defaults.hpp"
#include "apps/picdecode/testing/fixtures.hpp"
#include "apps/tanvo_view/handoff/open_with.hpp"
#include "apps/tanvo_view/testing/cmds.hpp"
#include "apps/tanvo_view/testing/script.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace tanvo_view;
using namespace tanvo_view::testing;

namespace {

void entry(const fs::path& dir, const std::string& id, const std::string& body) {
    fs::create_directories(dir);
    std::ofstream(dir / (id + ".desktop")) << "[Desktop Entry]\nType=Application\n" << body;
}

}  // namespace

TEST(Open_With, GioAnswers) {
    EXPECT_EQ(gio_content_type("uri: file:///p/a.png\nattributes:\n  standard::content-type: image/png\r\n"),
              "image/png");
    EXPECT_EQ(gio_content_type("standard::content-type:\n"), "");
    const std::string mime =
        "Default application for \u201Cimage/png\u201D: b.desktop\n"
        "Registered applications:\n\ta.desktop\n\tb.desktop\n\tTanvo-View.desktop\n"
        "Recommended applications:\n\tb.desktop\n\tx.desktop.bak\n";
    EXPECT_EQ(appdb::gio_mime_ids(mime), (std::vector<std::string>{"b", "a", "Tanvo-View"}));
    EXPECT_EQ(appdb::gio_mime_ids("No default applications for \u201Cimage/x\u201D\n"), std::vector<std::string>{});
}

TEST(Open_With, TheHandlersOfThePicturesKind) {
    testkit::Temp_Dir dir;
    const fs::path data = dir.path / "data", apps = data / "applications";
    const char* data_before = std::getenv("XDG_DATA_HOME");
    const std::string data_was = data_before ? data_before : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    entry(apps, "tanvo-view", "Name=Image Viewer\nExec=tanvo-view %f\nMimeType=image/png;\n");
    entry(apps, "paint", "Name=Paint\nExec=paint --open %U\nIcon=paint\nMimeType=image/png;image/jpeg;\n");
    entry(apps, "plain", "Name=Plain\nExec=plain\nMimeType=image/png;\n");
    entry(apps, "hidden", "Name=Hidden\nExec=hidden %f\nNoDisplay=true\nMimeType=image/png;\n");
    entry(apps, "term", "Name=Term View\nExec=tview %F\nTerminal=true\nMimeType=image/png;\n");
    // What update-desktop-database writes, and the user's default for the kind.
    std::ofstream(apps / "mimeinfo.cache")
        << "[MIME Cache]\nimage/png=tanvo-view.desktop;plain.desktop;hidden.desktop;term.desktop;paint.desktop;\n";
    const fs::path config = dir.path / "config";
    fs::create_directories(config);
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\nimage/png=paint.desktop\n";
    const char* config_before = std::getenv("XDG_CONFIG_HOME");
    const std::string config_was = config_before ? config_before : "";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const fs::path pic = dir.path / "a b.png";
    ASSERT_EQ(picdecode::testing::tool({"magick", "-size", "4x4", "xc:red", pic.string()}), "");
    // gio looks for the programs the entries start.
    const fs::path bin = dir.path / "bin", said = dir.path / "said";
    fs::create_directories(bin);
    for (const char* p : {"paint", "plain", "tview", "hidden", "tanvo-view"})
        e2e::write_script(bin / p,
                          "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + said.string() + "'\n");
    e2e::write_script(bin / "tanvo-terminal", "printf '%s|' \"$@\" > '" + said.string() + "'\n");
    const std::string path_before = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + path_before).c_str(), 1);
    // The system's folders hold only the MIME database, so that no program the machine
    // installed (and its mimeinfo.cache) is offered beside the test's entries.
    const char* dirs_before = std::getenv("XDG_DATA_DIRS");
    const std::string dirs_was = dirs_before ? dirs_before : "";
    const fs::path only_mime = dir.path / "only-mime";
    fs::create_directories(only_mime);
    fs::create_directory_symlink("/usr/share/mime", only_mime / "mime");
    ::setenv("XDG_DATA_DIRS", only_mime.c_str(), 1);
    std::vector<Open_App> found = open_with_apps(pic);
    std::vector<std::string> names;
    for (const Open_App& a : found) names.push_back(a.name);
    ASSERT_FALSE(names.empty()) << testkit::run({"sh", "-c",
                                                 "env | grep XDG; gio info -a standard::content-type '" + pic.string() +
                                                     "'; gio mime image/png 2>&1"})
                                       .output;
    EXPECT_EQ(names[0], "Paint") << "the default first";
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Paint", "Plain", "Term View"}))
        << "the viewer and a hidden entry left out";
    // An unknown kind that gio can't name: nothing offered.
    const fs::path odd = dir.path / "x.qqq";
    std::ofstream(odd) << "\x01\x02";
    EXPECT_TRUE(open_with_apps(odd).empty());
    // Where gio can't be run: the desktop's own default from mimeapps.list first, then the
    // entries that name the kind, the viewer and the hidden one still left out.
    std::ofstream(config / "tanvo-mimeapps.list") << "[Default Applications]\nimage/png=term.desktop;\n";
    const char* desktop_before = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string desktop_was = desktop_before ? desktop_before : "";
    ::setenv("XDG_CURRENT_DESKTOP", "Tanvo", 1);
    const fs::path share = dir.path / "share";  // the system's folder: one entry of its own
    entry(share / "applications", "vendor", "Name=Vendor\nExec=vendor %f\nMimeType=image/png;\n");
    ::setenv("XDG_DATA_DIRS", share.c_str(), 1);
    ::setenv("PATH", bin.c_str(), 1);
    std::vector<std::string> here;
    for (const Open_App& a : open_with_apps(pic)) here.push_back(a.name);
    EXPECT_EQ(here, (std::vector<std::string>{"Term View", "Paint", "Plain", "Vendor"}));
    ::setenv("PATH", (bin.string() + ":" + path_before).c_str(), 1);
    desktop_before ? ::setenv("XDG_CURRENT_DESKTOP", desktop_was.c_str(), 1) : ::unsetenv("XDG_CURRENT_DESKTOP");
    dirs_before ? ::setenv("XDG_DATA_DIRS", dirs_was.c_str(), 1) : ::unsetenv("XDG_DATA_DIRS");
    fs::remove(config / "tanvo-mimeapps.list");

    // The chosen one: its command line, started detached with the picture as one argument.
    State s;
    s.files = {pic};
    Script t{s};
    t.send(msg::Menu_Open{});
    ASSERT_EQ(t.jobs.size(), 1u);
    t.run_jobs(open_with_work);
    ASSERT_TRUE(s.open_with_ready);
    t.send(msg::Menu_Close{});
    t.send(msg::Menu_Open{});
    EXPECT_TRUE(t.jobs.empty()) << "the list kept for the picture is used again";
    auto open = [&](const std::string& name) {
        fs::remove(said);
        const auto it = std::ranges::find(s.open_with_apps, name, &Open_App::name);
        t.send(msg::Open_With{it - s.open_with_apps.begin()});
        t.run_jobs(launch_work);
        EXPECT_TRUE(testkit::wait_for([&] { return fs::exists(said) && !e2e::file_text(said).empty(); })) << name;
        return e2e::file_text(said);
    };
    EXPECT_EQ(open("Paint"), (bin / "paint").string() + "\n--open\nfile://" + dir.path.string() + "/a%20b.png\n");
    EXPECT_EQ(open("Plain"), (bin / "plain").string() + "\n" + pic.string() + "\n") << "the path added last";
    EXPECT_EQ(open("Term View"), "-e|'tview' '" + pic.string() + "'|");
    EXPECT_EQ(s.toasts.back().text, "Opening in Term View");
    ::setenv("PATH", path_before.c_str(), 1);
    // An index the list doesn't have, or a list for another picture, does nothing.
    t.send(msg::Open_With{99});
    EXPECT_TRUE(t.jobs.empty());
    t.send(msg::Open_With_Apps{"/p/other.png", {}});
    EXPECT_FALSE(s.open_with_apps.empty());
    ::setenv("XDG_DATA_HOME", data_was.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config_was.c_str(), 1);
}
