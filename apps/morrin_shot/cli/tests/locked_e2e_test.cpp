// The command line's captures on the project's compositor while the session is locked, with
// the real tanvo-msg and grim: each is refused, says why, writes nothing and fails, as the
// lock screen is all grim would see.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_shot/testing/paint.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Morrin_Shot_End_To_End, ARefusalOfTheLockedScreenSaysSoAndFails) {
    std::string error;
    auto s = e2e::start_session(error, {.stand_in_locker = true});
    ASSERT_TRUE(s) << error;
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto red = comptest::open_window(*client, "shot-red", 300, 200, true);
    ASSERT_TRUE(red);
    shottest::paint(*red, 300, 200, 0xffd02020);
    const auto red_at = e2e::wait_window(*s, "shot-red", 2);
    // The id is read only once the window was found, and the window must settle before the first
    // capture.
    ASSERT_TRUE(red_at && e2e::settle(*s, red_at->id)) << s->comp->log();

    testkit::Temp_Dir home{"morrin-shot-locked"};
    const fs::path bin = home.path / "bin", notes = home.path / "notes";
    fs::create_directories(bin);
    // This notify-send appends each argument on a line of its own, which is the form the expected
    // text below is compared in.
    std::ofstream(bin / "notify-send") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" << notes.string()
                                       << "'\n";
    fs::permissions(bin / "notify-send", fs::perms::owner_all);
    // The folder of the fake notify-send comes first in PATH so that it hides an installed one;
    // the built programs come next, then the system's.
    const std::vector<std::string> env = {
        "WAYLAND_DISPLAY=" + s->comp->display, "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
        "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "HOME=" + home.path.string(),
        "PATH=" + bin.string() + ":" + e2e::bin_dir().string() + ":" + std::getenv("PATH")};
    const auto shot = [&](std::vector<std::string> args) {
        args.insert(args.begin(), (e2e::bin_dir() / "morrin-shot").string());
        return testkit::run(args, env, 60s);
    };
    const std::string id = std::to_string(red_at->id);

    // Unlocked, the window is captured.
    const fs::path out = home.path / "red.png";
    // The same window, id and path work while unlocked, so the failures that follow can be put
    // down to the lock.
    auto unlocked = shot({"--window", id, "-o", out.string()});
    ASSERT_EQ(unlocked.status, 0) << unlocked.output;
    ASSERT_TRUE(fs::exists(out));
    // Removed so that the check at the end can tell whether a refused capture wrote it again.
    fs::remove(out);

    ASSERT_TRUE(compipc::command(s->ipc, "lock"));
    auto locker = comptest::next_locker(*s->comp);
    ASSERT_TRUE(locker && locker->lock_mgr) << s->comp->log();
    auto lock = comptest::lock_session(*locker);
    lock->cover_outputs();
    // The shots must wait for this, as one taken earlier could still find the session open.
    ASSERT_TRUE(locker->until([&] { return lock->locked; })) << s->comp->log();
    const struct Case {
        std::vector<std::string> args;
        bool notified;  // the quick captures tell the desktop, as their failures do
    } cases[] = {
        {{"--window", id, "-o", out.string()}, false},
        {{"--window", id}, false},
        {{"display", "--save"}, true},
        {{"region", "--copy"}, true},
    };
    for (const Case& c : cases) {
        fs::remove(notes);
        auto r = shot(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << ": " << r.output;
        EXPECT_EQ(r.output, "morrin-shot: the screenshot couldn't be taken: the screen is locked\n") << c.args[0];
        EXPECT_EQ(files::read_small_file(notes.string(), 4096),
                  c.notified ? "-a\nScreenshot\nScreenshot failed\nThe screen is locked.\n" : "")
            << c.args[0];
    }
    EXPECT_FALSE(fs::exists(out));
    // HOME is the temporary folder, so "display --save" would have put its picture here; even the
    // folder must not have been made.
    EXPECT_FALSE(fs::exists(home.path / "Pictures/Screenshots"));
    lock->unlock();
}

}  // namespace
