// Opening items and the terminal: archives open as places, and the terminal starts in the
// folder (its working folder, the name never in the command line) through stand-ins on PATH
// that write down where they ran and with what.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::open_test {
namespace {

namespace fs = std::filesystem;

struct Stubs {
    testkit::Temp_Dir dir{"files-term"};
    std::string bin = (dir.path / "bin").string();
    std::optional<std::string> old_path = std::getenv("PATH") ? std::optional<std::string>(std::getenv("PATH")) : std::nullopt;
    Stubs() {
        fs::create_directories(bin);
        ::setenv("PATH", (bin + ":" + old_path.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    ~Stubs() { ::setenv("PATH", old_path.value_or("/usr/bin:/bin").c_str(), 1); }
    // A program that writes its folder and arguments to NAME.ran and ends with `code`.
    void add(const std::string& name, int code = 0) {
        const std::string p = bin + "/" + name;
        std::ofstream(p) << "#!/bin/sh\n{ pwd; echo \"$@\"; } > " << dir.path.string() << "/" << name << ".ran.tmp && mv "
                         << dir.path.string() << "/" << name << ".ran.tmp " << dir.path.string() << "/" << name
                         << ".ran\nexit " << code << "\n";
        fs::permissions(p, fs::perms::owner_all);
    }
    std::string ran(const std::string& name) const {
        std::ifstream f(dir.path / (name + ".ran"));
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

TEST(Open, TerminalStartsInTheFolder) {
    Stubs stubs;
    stubs.add("tanvo-console");
    testkit::Temp_Dir t("files-term-home");
    const std::string folder = (t.path / "it's $(here)").string();
    fs::create_directories(folder + "/Inner");
    ::setenv("XDG_CONFIG_HOME", (t.path / "conf").string().c_str(), 1);
    State s = testing::state_for({folder});
    testing::settle(s, load(s));
    testing::settle(s, update(s, Msg(msg::Terminal_Here{})));
    ASSERT_TRUE(testkit::wait_for([&] { return !stubs.ran("tanvo-console").empty(); }));
    EXPECT_EQ(stubs.ran("tanvo-console"), folder + "\n\n");

    // The configured terminal, in the folder the context menu was opened on when one folder
    // is selected. It ends with an error, and no other terminal starts after it: once the
    // launch is over (its shell is a process of this test), none has run.
    stubs.add("myterm", 1);
    stubs.add("kitty");
    testing::put((t.path / "conf/tanvo/defaults.conf").string(), "terminal = myterm\n");
    fs::remove(stubs.dir.path / "tanvo-console.ran");
    s.win->ctx_row = 0;
    s.win->selection.rows = {0};
    ++s.win->selection.version;
    ASSERT_NE(single_selected(s), nullptr);
    testing::settle(s, update(s, Msg(msg::Terminal_Here{})));
    ASSERT_TRUE(testkit::wait_for([&] { return !stubs.ran("myterm").empty(); }));
    ASSERT_TRUE(testkit::wait_for([] { return testkit::own_processes().empty(); }));
    EXPECT_EQ(stubs.ran("myterm"), folder + "/Inner\n\n");
    EXPECT_TRUE(stubs.ran("tanvo-console").empty()) << "a terminal that failed started the next";
    EXPECT_TRUE(stubs.ran("kitty").empty()) << "a terminal that failed started the next";

    // A virtual place or a folder gone: nothing starts.
    fs::remove(stubs.dir.path / "tanvo-console.ran");
    testing::settle(s, update(s, Msg(msg::Nav_To{"recent://"})));
    testing::settle(s, update(s, Msg(msg::Terminal_Here{})));
    fs::remove_all(folder);
    s.win->path = folder;
    testing::settle(s, update(s, Msg(msg::Terminal_Here{})));
    EXPECT_FALSE(testkit::wait_for([&] { return !stubs.ran("tanvo-console").empty(); }, std::chrono::milliseconds(500)));
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(Open, TerminalGoesThroughTheLauncherInTheFolder) {
    Stubs stubs;
    stubs.add("tanvo-launch");
    stubs.add("tanvo-console");
    testkit::Temp_Dir t("files-term-launch");
    const std::string folder = (t.path / "a 'quoted' $HOME").string();
    fs::create_directories(folder);
    testkit::Env_Guard conf("XDG_CONFIG_HOME", (t.path / "conf").string());
    testing::put((t.path / "conf/tanvo/defaults.conf").string(), "terminal = foot\n");
    stubs.add("foot");
    State s = testing::state_for({folder});
    testing::settle(s, load(s));
    testing::settle(s, update(s, Msg(msg::Terminal_Here{})));
    ASSERT_TRUE(testkit::wait_for([&] { return !stubs.ran("tanvo-launch").empty(); }));
    // the launcher gets the terminal as its one argument and the folder as its working
    // folder; the folder's name is in no command line
    EXPECT_EQ(stubs.ran("tanvo-launch"), folder + "\nfoot\n");
    EXPECT_TRUE(stubs.ran("foot").empty()) << "the launcher starts the terminal, not the file manager";
}

TEST(Open, AnArchiveOpensAsAPlace) {
    testkit::Temp_Dir t("files-open-arc");
    testing::put((t.path / "pack.zip").string(), "x");
    State s = testing::state_for({t.path.string()});
    testing::settle(s, load(s));
    Cmd c = open_path(s, (t.path / "pack.zip").string(), false);
    EXPECT_EQ(s.win->path, "archive:" + (t.path / "pack.zip").string() + "!");
    testing::Ran r = testing::settle(s, open_path(s, (t.path / "notes.txt").string(), false));
    EXPECT_EQ(r.opened, std::vector<std::string>{(t.path / "notes.txt").string()});
}

// A named pipe or a link to a device is no document: it is said at once by its name and
// handed to no program, which would wait on it.
TEST(Open, APipeOrADeviceIsSaidAndHandedToNoProgram) {
    testkit::Temp_Dir t("files-open-pipe");
    ASSERT_EQ(::mkfifo((t.path / "pipe.txt").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", t.path / "zero.txt");
    State s = testing::state_for({t.path.string()});
    testing::settle(s, load(s));
    for (const auto& [name, said] : {std::pair{"pipe.txt", "\u201cpipe.txt\u201d is a named pipe, not a file."},
                                     std::pair{"zero.txt", "\u201czero.txt\u201d is a device, not a file."}}) {
        const testing::Ran r = testing::settle(s, open_path(s, (t.path / name).string(), false));
        EXPECT_TRUE(r.opened.empty()) << name;
        EXPECT_EQ(r.jobs, 0) << name;
        ASSERT_FALSE(s.win->toasts.empty());
        EXPECT_EQ(s.win->toasts.back().text, said);
    }
}

TEST(Open, AFolderOrArchiveOnTheDesktopOpensInTheFileManager) {
    Stubs stubs;
    // writes how many arguments it had, then each on a line of its own
    const std::string prog = stubs.bin + "/tanvo-files", out = (stubs.dir.path / "files.ran").string();
    std::ofstream(prog) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << out << ".tmp' && mv '" << out << ".tmp' '"
                        << out << "'\n";
    fs::permissions(prog, fs::perms::owner_all);
    testkit::Temp_Dir t("files-open-desk");
    const std::string folder = (t.path / "Bob's $(work) `x`").string(), zip = (t.path / "a b.zip").string();
    fs::create_directories(folder);
    testing::put(zip, "x");
    State s = testing::state_for({t.path.string()});
    testing::settle(s, load(s));
    s.win->desktop = true;
    const std::string desk = s.win->path;
    for (const auto& [path, is_dir] : {std::pair{folder, true}, std::pair{zip, false}}) {
        fs::remove(out);
        const testing::Ran r = testing::settle(s, open_path(s, path, is_dir));
        ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(out); })) << path;
        EXPECT_EQ(stubs.ran("files"), "1\n" + path + "\n") << "the whole path as one argument";
        EXPECT_EQ(s.win->path, desk) << "the desktop shows its own folder still";
        EXPECT_TRUE(r.opened.empty());
    }
    // a file on the desktop opens as anywhere
    fs::remove(out);
    const testing::Ran r = testing::settle(s, open_path(s, (t.path / "notes.txt").string(), false));
    EXPECT_EQ(r.opened, std::vector<std::string>{(t.path / "notes.txt").string()});
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace veska_files
