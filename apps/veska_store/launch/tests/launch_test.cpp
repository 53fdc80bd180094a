/*
 * Checks which command a desktop id or web address becomes, and that the jobs really start it. The
 * `Entries` fixture builds a private home, data folder and tool folder and points HOME,
 * XDG_DATA_DIRS and PATH to them, then restores or clears these when it ends. Most checks compare
 * argument lists without starting anything. The last test runs the jobs with recording scripts on
 * PATH and waits for their files, since a detached program may still be running when its job has
 * ended.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/veska_store/launch/launch.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "apps/veska_store/testing/jobs.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

using namespace veska_store;
namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Desktop entries in a private home and data folder; tanvo-launch and xdg-open as stand-ins
// that record their arguments, put on PATH only when asked.
struct Entries {
    fs::path dir = fs::temp_directory_path() / ("store-launch-" + std::to_string(::getpid()));
    // Read by the member initialisers, and so before the constructor's body changes either
    // variable.
    std::string old_path = std::getenv("PATH"), old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    Entries() {
        fs::create_directories(dir / "home/.local/share/applications");
        fs::create_directories(dir / "sys/applications");
        fs::create_directories(dir / "bin");
        // The same id in both folders with different commands, so the result shows which folder
        // won.
        entry("home", "org.x.App", "Exec=user-app %U\n");
        entry("sys", "org.x.App", "Exec=sys-app\n");
        entry("sys", "term", "Exec=top -d 1\nTerminal=true\n");
        entry("sys", "hidden", "Exec=h\nNoDisplay=true\n");
        entry("sys", "shown", "Exec=s\nNoDisplay=false\n");
        // The file holds two backslashes before $HOME. Reading the value makes them one, and the
        // quoting rules of Exec then turn \$ into a plain dollar sign, which gives "echo $HOME;
        // x".
        entry("sys", "quoted", "Exec=sh -c \"echo \\\\$HOME; x\"\n");
        // Its window class differs from its id, for the lookup of "Other".
        entry("sys", "classy", "Exec=c\nStartupWMClass=Other\n");
        // A real entry two levels above sys/applications, just where "../../x" would lead, so that
        // id is refused for its form and not for want of a file.
        std::ofstream(dir / "x.desktop") << "[Desktop Entry]\nType=Application\nName=X\nExec=evil\n";
        for (const char* tool : {"tanvo-launch", "xdg-open"}) {
            // Written under another name and then moved into place, so a waiting test sees either
            // no .argv file or a complete one. The first line is the script's own path, the rest
            // its arguments, one to a line.
            std::ofstream(dir / "bin" / tool) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << (dir / tool).string()
                                              << ".tmp' && mv '" << (dir / tool).string() << ".tmp' '"
                                              << (dir / tool).string() << ".argv'\n";
            fs::permissions(dir / "bin" / tool, fs::perms::owner_all);
        }
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir / "sys").c_str(), 1);
        shims(false);
    }
    ~Entries() {
        ::setenv("PATH", old_path.c_str(), 1);
        ::setenv("HOME", old_home.c_str(), 1);
        ::unsetenv("XDG_DATA_DIRS");
        fs::remove_all(dir);
    }
    // `where` picks the user's folder for "home" and the system's for any other word; `rest` has
    // to bring its own newlines.
    void entry(const char* where, const std::string& id, const std::string& rest) {
        fs::path folder = std::string(where) == "home" ? dir / "home/.local/share/applications" : dir / "sys/applications";
        std::ofstream(folder / (id + ".desktop")) << "[Desktop Entry]\nType=Application\nName=" << id << "\n" << rest;
    }
    void shims(bool on) {
        ::setenv("PATH", ((on ? (dir / "bin").string() + ":" : std::string()) + "/usr/bin:/bin").c_str(), 1);
    }
    // Empty as long as the tool has not finished recording, which is what the waits below test
    // for.
    std::string recorded(const char* tool) const {
        std::ifstream f(dir / (std::string(tool) + ".argv"));
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST(StoreLaunch, DesktopIds) {
    Entries t;
    struct Case {
        const char* id;
        std::optional<Words> argv;
    } cases[] = {
        {"org.x.App", Words{"user-app"}},  // the user's entry, without its field code
        {"ORG.X.APP", Words{"user-app"}},
        {"hidden", std::nullopt},
        {"shown", Words{"s"}},
        {"quoted", Words{"sh", "-c", "echo $HOME; x"}},
        {"Other", std::nullopt},  // a window class names no entry here
        {"missing", std::nullopt},
        {"../../x", std::nullopt},
        {"../x", std::nullopt},
        {".hidden", std::nullopt},
        {"-x", std::nullopt},
        {"a/b", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(launch_argv(c.id), c.argv) << c.id;
    auto term = launch_argv("term");
    ASSERT_TRUE(term);
    // An entry with Terminal=true is wrapped in the terminal program, its own command following
    // after "-e".
    EXPECT_EQ(term->front(), "tanvo-terminal");
    EXPECT_EQ(term->at(1), "-e");
    // With the desktop's launcher on PATH the entry goes to it by name.
    t.shims(true);
    EXPECT_EQ(launch_argv("org.x.App"), (Words{"tanvo-launch", "org.x.App.desktop"}));
    // The refusal of bad ids comes before the launcher is considered.
    EXPECT_EQ(launch_argv("../../x"), std::nullopt);
}

TEST(StoreLaunch, WebAddresses) {
    // The spaces and shell characters stay inside one argument, unchanged.
    EXPECT_EQ(open_url_argv("https://example.org/a b;$(x)"), (Words{"xdg-open", "https://example.org/a b;$(x)"}));
    EXPECT_EQ(open_url_argv("HTTP://example.org"), (Words{"xdg-open", "HTTP://example.org"}));
    for (const char* bad : {"ftp://example.org", "file:///etc/passwd", "-ohttps://x", "", "https:/x", "javascript:x"})
        EXPECT_EQ(open_url_argv(bad), std::nullopt) << bad;
}

// The jobs start the programs detached and end; the stand-ins record what reached them.
TEST(StoreLaunch, JobsStartDetached) {
    Entries t;
    t.shims(true);
    // The assertion leaves only this lambda when it fails, not the whole test. An empty list of
    // messages is the right result, as these jobs report nothing.
    auto run = [&](void (*work)(veska::Job&), std::string text) {
        auto ran = store_test::run_job(work, veska::job_data(Launch_Req{std::move(text)}));
        ASSERT_TRUE(ran);
        EXPECT_TRUE(ran->empty()) << "nothing is reported";
    };
    run(launch_work, "org.x.App");
    // The job ends once the program has been started, so the recording can arrive later; the wait
    // gives up after 30 seconds.
    ASSERT_TRUE(testkit::wait_for([&] { return !t.recorded("tanvo-launch").empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(t.recorded("tanvo-launch"), (t.dir / "bin/tanvo-launch").string() + "\norg.x.App.desktop\n");
    run(open_url_work, "https://example.org/");
    ASSERT_TRUE(testkit::wait_for([&] { return !t.recorded("xdg-open").empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(t.recorded("xdg-open"), (t.dir / "bin/xdg-open").string() + "\nhttps://example.org/\n");
}
