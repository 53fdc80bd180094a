// The desktop's program starting again once an update replaced its file: only at a quiet
// moment, from the file now at its path, with the arguments it was started with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "apps/veska_files/ops/update.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::update_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two checks of when and how the program restarts itself. The first flips one busy flag at a time
// and asks quiet_for_restart. The second plays both sides: the parent run starts a copy of the
// test binary, waits for its ready file and renames a shell script over it, while the child, told
// apart by an environment variable, sends itself update checks. Files in a shared temporary folder
// carry the order of events, and the script's args file shows what the restart passed on.
TEST(Update, ABusyMomentWaits) {
    testkit::Temp_Dir t("files-update-quiet");
    fs::create_directories(t.path / "a");
    fs::create_directories(t.path / "b");
    State s = testing::state_for({(t.path / "a").string()});
    Window* const first = s.win;
    Window& other = win_add(s, (t.path / "b").string(), "");
    // The busy flags below are set on `other`, so it must not be the current window: a check that
    // looked at s.win alone would then fail.
    s.win = first;
    ASSERT_NE(&other, first);
    EXPECT_TRUE(quiet_for_restart(s));
    const std::pair<const char*, std::function<void(bool)>> busy[] = {
        {"a notification on its way", [&](bool on) { s.notify_busy = on; }},
        {"a notification waiting", [&](bool on) { s.notify_next = on; }},
        {"a transfer", [&](bool on) { s.jobs_present = on; }},
        {"a context menu", [&](bool on) { other.ctx_open = on; }},
        {"the sidebar's menu", [&](bool on) { other.side_ctx = on; }},
        {"a rename", [&](bool on) { other.edit_row = on ? 0 : -1; }},
        {"a dialog in another window", [&](bool on) { other.delete_ask = on; }},
    };
    for (const auto& [what, set] : busy) {
        set(true);
        EXPECT_FALSE(quiet_for_restart(s)) << what;
        EXPECT_EQ(s.win, first) << what << ": the current window is kept";
        set(false);
        // Each entry undoes its own flag, so the next one is tested alone; for the rename that
        // means -1, since row 0 is a real row.
        EXPECT_TRUE(quiet_for_restart(s)) << what;
    }
}

// Run as its own program (a copy of the test program) by the test below: waits until its
// file is replaced, checks once while busy, then once when quiet.
void act_as_updated_program(const std::string& dir) {
    State s = testing::state_for({dir});
    testing::put(dir + "/ready");
    ASSERT_TRUE(testkit::wait_for(
        [] {
            std::error_code ec;
            // Linux adds " (deleted)" to this link's target once the running file's name has been
            // taken over by the rename.
            return fs::read_symlink("/proc/self/exe", ec).string().ends_with(" (deleted)");
        },
        60s));
    // the timer's message, as the subscriptions send it
    auto check = [&] {
        Msg m(msg::Update_Check{});
        (void)update_msg(s, m);
    };
    // The desktop flag is still off here, so this check must return; the marker written next
    // proves that it did.
    check();
    testing::put(dir + "/not-desktop");
    s.desktop_mode = true;
    s.win->ctx_open = true;
    check();
    testing::put(dir + "/stayed");
    s.win->ctx_open = false;
    check();
    // Reached only if the last check returned; the failure then makes the exit code non-zero,
    // which the parent sees.
    ADD_FAILURE() << "still running after the update";
}

TEST(Update, TheReplacedProgramStartsAgainWithItsArguments) {
    // The child runs this same test through the filter argument, and branches off here before it
    // would start a child of its own.
    if (const char* dir = std::getenv("TANVO_FILES_UPDATE_DIR")) return act_as_updated_program(dir);
    testkit::Temp_Dir t("files-update");
    const std::string dir = t.path.string(), prog = dir + "/tanvo-files";
    fs::copy_file(fs::read_symlink("/proc/self/exe"), prog);
    const std::vector<std::string> args = {prog, "--gtest_filter=Update.TheReplacedProgramStartsAgainWithItsArguments",
                                           "--gtest_color=no", "an argument", "it's $HOME"};
    const std::string change = "TANVO_FILES_UPDATE_DIR=" + dir;
    // The run blocks until the child ends, so it gets its own thread while this one replaces the
    // file.
    auto ran = std::async(std::launch::async, [&] {
        return spawn::run({.argv = args,
                           .env = spawn::env_with(std::span(&change, 1)),
                           .out = spawn::Output::Capture,
                           .err = spawn::Output::Capture},
                          120s);
    });
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(dir + "/ready"); }, 60s));
    // The update: a new file renamed over the running one.
    {
        // The script writes to args.tmp and then renames it, so args appears only when whole.
        std::ofstream(prog + ".new") << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << dir << "/args.tmp' && mv '"
                                     << dir << "/args.tmp' '" << dir << "/args'\n";
    }
    fs::permissions(prog + ".new", fs::perms::owner_all);
    // A rename gives the path a new file and leaves the running one intact; Linux refuses writes
    // into a program being executed.
    fs::rename(prog + ".new", prog);
    auto r = ran.get();
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->exit.exited && r->exit.code == 0) << r->out << r->err;
    EXPECT_TRUE(fs::exists(dir + "/not-desktop")) << "only the desktop's program restarts";
    EXPECT_TRUE(fs::exists(dir + "/stayed")) << "a busy moment did not restart it";
    std::string want;
    // printf repeats its format for each argument, $0 first, so the space, quote and dollar sign
    // must arrive unsplit and unexpanded.
    for (const std::string& a : args) want += a + "\n";
    std::ifstream got(dir + "/args");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), want);
    EXPECT_NE(r->err.find("tanvo-files: the desktop's program was updated: starting again from it\n"),
              std::string::npos)
        << r->err;
}

}  // namespace
}  // namespace veska_files::update_test
