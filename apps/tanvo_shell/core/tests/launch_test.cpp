// Starting programs: the argument vector, the quoting of what a command line inserts,
// the fallback without tanvo-launch, and what is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ShellLaunch, SettingsCommandLines) {
    // A row without a page is left out, as the row is passed on only together with its page.
    EXPECT_EQ(settings_cmd("", "Night light"), "tanvo-settings");
    EXPECT_EQ(settings_cmd("display", ""), "tanvo-settings --page='display'");
    EXPECT_EQ(settings_cmd("display", "Night light"), "tanvo-settings --page='display' --row='Night light'");
    // Inside single quotes sh knows no escape, so the quote is closed, an escaped one is written
    // and a new quote is opened. The doubled backslash is C++'s.
    EXPECT_EQ(settings_cmd("display", "it's"), "tanvo-settings --page='display' --row='it'\\''s'");
    // After "sh -c script" the next word becomes $0 and the one after it $1. The line therefore
    // reaches the script as data and is not part of the script's text.
    EXPECT_EQ(start_argv(launch_script, " x"),
              (std::array<std::string, 5>{"sh", "-c", std::string(launch_script), "tanvo-shell", " x"}));
}

TEST(ShellLaunch, BlankAndOverlongLinesStartNothing) {
    EXPECT_EQ(launch("   ").core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(launch("").core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(run_helper("\t\n").core.kind, veska::Cmd_Kind::None);
    testing::internal::CaptureStderr();
    // One character over the limit is refused with a message, and like a blank line it gives no
    // job at all.
    EXPECT_EQ(launch(std::string(command_max + 1, 'x')).core.kind, veska::Cmd_Kind::None);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too long"), std::string::npos);
    auto c = launch(" prog");
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(*veska::job_peek<std::string>(c.core.data), " prog");  // kept as given, not trimmed
}

// A folder of programs on PATH that write their arguments, one per line, to a file.
struct Shims {
    testkit::Temp_Dir dir;
    fs::path bin = dir.path / "bin", work = dir.path / "work";
    Shims(std::initializer_list<const char*> names) {
        fs::create_directories(bin);
        fs::create_directories(work);
        for (const char* n : names) {
            fs::path p = bin / n;
            std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (work / n).string()
                             << ".args\"\n";
            fs::permissions(p, fs::perms::owner_all);
        }
    }
    std::optional<std::string> args(const char* name) const {
        fs::path p = work / (std::string(name) + ".args");
        // The shell creates the file before the first printf writes to it, so existence alone
        // could give an empty read. A program called without arguments leaves its file empty and
        // ends in nullopt after 20 s.
        if (!testkit::wait_for([&] { return fs::exists(p) && fs::file_size(p) > 0; }, 20s)) return std::nullopt;
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Runs the job's work on the test's own thread, moving the data over from the command, since no
// runtime is there to do it.
void run_now(veska::Cmd<Msg> c) {
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    veska::Job job;
    job.data = std::move(c.core.data);
    c.core.work(job);
}

// A page that tries to break out of its quotes.
const std::string hostile = "x'$(touch PWNED)\" `touch PWNED` ; touch PWNED y";

TEST(ShellLaunch, ThroughTanvoLaunchOneArgument) {
    Shims shims({"tanvo-launch"});
    // The shims come first so that they win over installed programs of the same name; the system
    // folders are still needed for sh itself.
    shelltest::Env path("PATH", (shims.bin.string() + ":/usr/bin:/bin").c_str());
    fs::path cwd = fs::current_path();
    // The hostile text would create PWNED under a relative name, so it would land in the current
    // folder. Moving to the work folder makes it show there.
    fs::current_path(shims.work);
    std::string line = settings_cmd(hostile, "a row");
    run_now(launch(line));
    auto got = shims.args("tanvo-launch");
    fs::current_path(cwd);
    ASSERT_TRUE(got);
    // One output line means one argument: the command line arrives whole, with its quotes still in
    // it.
    EXPECT_EQ(*got, line + "\n");
    EXPECT_FALSE(fs::exists(shims.work / "PWNED"));
}

TEST(ShellLaunch, WithoutTanvoLaunchTheLineRunsInItsOwnShell) {
    Shims shims({"tanvo-settings"});
    shelltest::Env path("PATH", (shims.bin.string() + ":/usr/bin:/bin").c_str());
    fs::path cwd = fs::current_path();
    fs::current_path(shims.work);
    run_now(launch(settings_cmd(hostile, "Night light")));
    auto got = shims.args("tanvo-settings");
    std::this_thread::sleep_for(200ms);  // anything else the line ran would have run by now
    fs::current_path(cwd);
    ASSERT_TRUE(got);
    // Here a shell has taken the quotes off again, leaving exactly two arguments with the hostile
    // text unchanged inside the first.
    EXPECT_EQ(*got, "--page=" + hostile + "\n--row=Night light\n");
    EXPECT_FALSE(fs::exists(shims.work / "PWNED"));
}

TEST(ShellLaunch, HelpersAndWaits) {
    Shims shims({"helper"});
    shelltest::Env path("PATH", (shims.bin.string() + ":/usr/bin:/bin").c_str());
    run_now(run_helper("helper 'one two' three"));
    auto got = shims.args("helper");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "one two\nthree\n");

    // Only an exit status of 0 counts as success; another status, death by a signal and a program
    // that can't be found all give false.
    EXPECT_TRUE(run_wait({"sh", "-c", "exit 0"}));
    EXPECT_FALSE(run_wait({"sh", "-c", "exit 1"}));
    EXPECT_FALSE(run_wait({"sh", "-c", "kill -9 $$"}));
    EXPECT_FALSE(run_wait({"tanvo-no-such-program", "a", "b"}));
}

TEST(ShellLaunch, NoShellToStartIsReported) {
    shelltest::Env path("PATH", "/nonexistent");
    testing::internal::CaptureStderr();
    run_now(launch("prog \"x\""));
    std::string err = testing::internal::GetCapturedStderr();
    // The quotes of the line are escaped in the message, so prog "x" is shown as prog \"x\" and
    // the end of the quoted line stays clear.
    EXPECT_NE(err.find("tanvo-shell: couldn't start \"prog \\\"x\\\"\": ENOENT"), std::string::npos) << err;
}

}  // namespace
