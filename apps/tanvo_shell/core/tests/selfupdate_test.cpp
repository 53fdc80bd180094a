// Starting again from a replaced program file: when it is due, what holds it back, and
// the restart itself on the software compositor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/tanvo_shell/core/selfupdate.hpp"
#include "apps/tanvo_shell/testing/session.hpp"

namespace {

using namespace tanvo_shell;
namespace fs = std::filesystem;

TEST(ShellSelfUpdate, HeldWhileTheUserIsBusy) {
    const std::int64_t sec = 1'000'000'000, now = 100 * sec;
    State idle;
    EXPECT_FALSE(restart_held(idle, now));
    struct Case {
        const char* name;
        void (*set)(State&);
    };
    const Case held[] = {
        {"launcher", [](State& s) { s.launcher.shown = true; }},
        {"shortcut sheet", [](State& s) { s.shortcuts_open = true; }},
        {"panel editing", [](State& s) { s.editing = true; }},
        {"panel menu", [](State& s) { s.panel_menu = 9; }},
        {"calendar", [](State& s) { s.calendar_surface = 9; }},
        {"Control Centre", [](State& s) { s.cc.surface = 9; }},
        {"tray menu", [](State& s) { s.tray.open_surface = 9; }},
        {"taskbar menu", [](State& s) { s.taskbar.menu = Taskbar_Menu::Context; }},
        {"status overflow", [](State& s) { s.status_overflow = 9; }},
        {"a recording", [](State& s) { s.chips.rec_pid = 4242; }},
        {"typed 4.9 s ago", [](State& s) { s.focus_seen = 100 * 1'000'000'000LL - 4'999'999'999; }},
    };
    for (const Case& c : held) {
        State s;
        c.set(s);
        EXPECT_TRUE(restart_held(s, now)) << c.name;
    }
    State typed;
    typed.focus_seen = now - 5 * sec;
    EXPECT_FALSE(restart_held(typed, now));
}

std::string exe_of(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

TEST(ShellSelfUpdate, AReplacedProgramStartsAgainInTheSameProcess) {
    using namespace shelltest;
    auto s = start(1, {{"panels.conf", "order = top\n"}, {"panels/top.conf", "edge = top\nsize = 32\n"}});
    ASSERT_TRUE(s);
    // The shell runs from a copy of its own, so that the test can replace the file; the copy
    // finds the desktop's libraries through its run path (../lib/tanvo), as the build's does.
    testkit::Temp_Dir top;
    const fs::path bin = top.path / "bin";
    fs::create_directories(bin);
    fs::create_directories(top.path / "lib");
    fs::create_directory_symlink(fs::canonical(e2e::bin_dir() / "../lib/tanvo"), top.path / "lib/tanvo");
    fs::path program = bin / "tanvo-shell";
    fs::copy_file(e2e::bin_dir() / "tanvo-shell", program);
    ASSERT_TRUE(run_shell(*s, {"TQ_SHELL_UPDATE_MS=200"}, program));
    auto bar_up = [&] {
        auto l = s->layers();
        return l.size() == 1 && l[0].mapped && s->screens()[0].usable.y == 32;
    };
    ASSERT_TRUE(eventually(bar_up)) << s->shell_log();
    pid_t pid = s->shell.pid;
    EXPECT_EQ(exe_of(pid), program.string());

    fs::path fresh = bin / "tanvo-shell.new";
    fs::copy_file(e2e::bin_dir() / "tanvo-shell", fresh);
    fs::rename(fresh, program);  // the way a package upgrade replaces it
    ASSERT_TRUE(eventually([&] { return s->shell_log().find("the shell's program was updated") != std::string::npos; }))
        << s->shell_log();
    ASSERT_TRUE(eventually([&] { return exe_of(pid) == program.string(); }));  // no longer " (deleted)"
    EXPECT_TRUE(s->shell.running());
    EXPECT_EQ(s->shell.pid, pid);
    ASSERT_TRUE(eventually(bar_up)) << s->shell_log();
    // Once started again from an intact file it stays: one restart only.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    std::string log = s->shell_log();
    std::size_t first = log.find("the shell's program was updated");
    EXPECT_EQ(log.find("the shell's program was updated", first + 1), std::string::npos);
}

}  // namespace
