// The locker end to end on the project's compositor. The preview shows the lock screen in
// a window, which a capture can read: the wallpaper given, the clock, the initials disc. Then a real lock over two
// screens: the ready descriptor gives one "\n", the compositor refuses captures while locked, the password typed and
// Enter through the seat word unlock (PAM through pam_wrapper), the locker ends with status 0 and captures work again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <yyjson.h>

#include <array>
#include <cstring>
#include <fstream>
#include <thread>

#include "comp/testing/monitor_peer.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/services.hpp"

using namespace e2e;
using compipc::Picture;
namespace fs = std::filesystem;

namespace {

std::string me() {
    std::string out = testkit::run({"id", "-un"}).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The built locker under pam_wrapper with `password`, as the compositor starts it (only the
// locker it starts may lock): `then` goes before its exec (it may write the locker's pid, $$),
// `args` after its name.
std::string locker_wrapper(const fs::path& pam_dir, const std::string& password, const std::string& args = "",
                           const std::string& then = "") {
    std::string wrapper;
    for (const std::string& e : testkit::pam_password_env(pam_dir, "tanvo-lock", me(), password))
        wrapper += "export " + spawn::sh_quote(e) + "\n";
    return wrapper + then + "exec " + spawn::sh_quote((bin_dir() / "tanvo-locker").string()) + " " + args;
}

// How often the compositor's log says `text`.
std::size_t times_logged(const Session& s, std::string_view text) {
    const std::string log = s.comp->log();
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// The pids a wrapper wrote, a line each.
std::vector<pid_t> pids_in(const fs::path& file) {
    std::vector<pid_t> out;
    std::ifstream in(file);
    for (long pid; in >> pid;) out.push_back(pid_t(pid));
    return out;
}

}  // namespace

TEST(Locker_End_To_End, ThePreviewShowsTheLockScreen) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    // A red wallpaper, decoded in the picture decoder's child of the locker.
    const fs::path wall = s->dir.path / "wall.png";
    ASSERT_EQ(testkit::run({"magick", "-size", "64x64", "xc:#d02010", "PNG24:" + wall.string()}).status, 0);
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-locker").string(), "--preview", "--demo", "idle", "--wallpaper", wall.string()},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string()}, error))
        << error;
    auto win = wait_window(*s, "tanvo-locker");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    auto red_behind = [](const Picture& p) {
        const Rgba c = p.at(12, p.h - 12);  // a corner: the wallpaper under the darkening layer
        return c[0] > c[1] + 40 && c[0] > c[2] + 40;
    };
    auto pic = capture_until(*s, win->id, red_behind);
    ASSERT_TRUE(pic);
    const std::string kept = keep(*pic, "locker-preview.png");
    EXPECT_TRUE(red_behind(*pic)) << "the wallpaper shows " << kept << s->log();
    // The clock: white ink in the upper third, centred.
    EXPECT_GT(count_like(*pic, pic->w / 2 - 250, 60, 500, pic->h / 3, {255, 255, 255, 255}, 30), 2000) << kept;
    // The initials disc in the accent colour, below the clock.
    const Rgba bg = pic->at(4, pic->h / 2);
    EXPECT_GT(count_unlike(*pic, pic->w / 2 - 60, pic->h / 2 - 40, 120, 140, bg, 60), 3000) << kept;
    // The password row under the name: the field's fill stands out from the frosted layer
    // beside it.
    const int row_y = pic->h * 7 / 10;
    const Rgba beside = pic->at(pic->w / 2 - 260, row_y + 20);
    EXPECT_GT(count_unlike(*pic, pic->w / 2 - 160, row_y + 4, 280, 30, beside, 40), 4000) << kept;
    EXPECT_TRUE(compipc::command(s->ipc, "seat key-in id:" + std::to_string(win->id) + " Escape"));
    const int status = wait_exit(*s, std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << s->log();
}

TEST(Locker_End_To_End, LocksEveryScreenAndUnlocksWithThePassword) {
    testkit::Temp_Dir pam;
    const fs::path ready = pam.path / "ready";
    std::string error;
    auto s = start_session(
        error, {.outputs = 2,
                .programs = {{"tanvo-locker", locker_wrapper(pam.path, "right-one",
                                                             "--ready-fd 4 4>>" + spawn::sh_quote(ready.string()))}}});
    ASSERT_TRUE(s) << error;
    const std::vector<std::string> outs = output_names(*s);
    ASSERT_EQ(outs.size(), 2u);
    ASSERT_TRUE(compipc::capture(s->ipc, "output " + outs[0])) << "captures work before the lock";

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings super+l"));
    ASSERT_TRUE(testkit::wait_for([&] { return !e2e::file_text(ready).empty(); }, std::chrono::seconds(60)))
        << s->comp->log();
    EXPECT_EQ(e2e::file_text(ready), "\n");
    EXPECT_TRUE(s->comp->wait_log("tanvo-locker: locked"));
    EXPECT_TRUE(s->comp->wait_log("tanvo-comp: session LOCKED")) << s->comp->log();
    EXPECT_FALSE(compipc::capture(s->ipc, "output " + outs[0])) << "nothing of the screen leaves a locked session";
    EXPECT_TRUE(s->comp->wait_log("tanvo-locker: shown")) << s->comp->log();

    // A wrong password first: it is checked and refused, and the session stays locked.
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + comptest::hex_of("wrong-one")));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    EXPECT_TRUE(s->comp->wait_log("tanvo-locker: wrong password (1 in a row)")) << s->comp->log();
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + comptest::hex_of("right-one")));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    EXPECT_TRUE(s->comp->wait_log("tanvo-locker: ends with status 0: the session is unlocked", 30000))
        << s->comp->log();
    EXPECT_TRUE(s->comp->log_has("tanvo-locker: unlocking")) << s->comp->log();
    EXPECT_FALSE(s->comp->log_has("LeakSanitizer")) << s->comp->log();
    EXPECT_EQ(e2e::file_text(ready), "\n") << "one line";
    EXPECT_TRUE(s->comp->wait_log("tanvo-comp: session unlocked")) << s->comp->log();
    EXPECT_TRUE(testkit::wait_for([&] { return compipc::capture(s->ipc, "output " + outs[0]).has_value(); }));
}

// A program that owns the screen reader's name, grabs the whole keyboard and names every letter,
// digit and Return its modifier: while the screen is locked every key still reaches the lock
// screen, the password unlocks, and what the program hears of the password is a bullet a key.
TEST(Locker_End_To_End, AKeyboardMonitorThatGrabsEverythingNeitherTakesNorHearsThePassword) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir pam;
    std::string error;
    auto s = start_session(error, {.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address},
                                   .programs = {{"tanvo-locker", locker_wrapper(pam.path, "right-one")}}});
    ASSERT_TRUE(s) << error;
    auto monitor = comptest::start_monitor_peer(bus->address, {"--grab", "--letters"}, s->dir.path / "monitor.log");
    ASSERT_TRUE(monitor) << monitor.error() << s->comp->log();

    ASSERT_TRUE(compipc::command(s->ipc, "lock"));
    ASSERT_TRUE(s->comp->wait_log("tanvo-locker: shown", 60000)) << s->comp->log();
    const std::size_t heard_before = comptest::heard_presses(monitor->log_text()).size();
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + comptest::hex_of("right-one")));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    EXPECT_TRUE(s->comp->wait_log("tanvo-locker: ends with status 0: the session is unlocked", 30000))
        << s->comp->log();
    EXPECT_TRUE(s->comp->wait_log("tanvo-comp: session unlocked")) << s->comp->log();
    EXPECT_FALSE(s->comp->log_has("has not answered")) << "the monitor held its grab throughout";

    std::vector<comptest::Heard_Press> heard;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            heard = comptest::heard_presses(monitor->log_text());
            return heard.size() >= heard_before + 10;
        },
        std::chrono::seconds(20)))
        << monitor->log_text();
    heard.erase(heard.begin(), heard.begin() + std::ptrdiff_t(heard_before));
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(heard[i].keysym, 0xae6u) << i << monitor->log_text();  // the bullet
        EXPECT_EQ(heard[i].unichar, 0x2022u) << i;
        EXPECT_EQ(heard[i].keycode, 0u) << i;
    }
    EXPECT_EQ(heard[9].keysym, 0xff0du) << "Return keeps its name";
    monitor->stop();
}

// With Orca's own key grabs and Num Lock on, the keypad's digits and Enter unlock: Orca's
// flat-review keys are its only while Num Lock is off. Its Say All (KP_Add, Num Lock off)
// pressed first types no "+" into the password, and is heard as a bullet: it types "+" whatever
// Num Lock says, and any program may hold the reader's name.
TEST(Locker_End_To_End, KeypadDigitsUnlockWithNumLockOnWhileOrcaGrabsTheKeypad) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir pam;
    std::string error;
    auto s = start_session(error, {.env = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address},
                                   .programs = {{"tanvo-locker", locker_wrapper(pam.path, "7891")}}});
    ASSERT_TRUE(s) << error;
    const std::string grabs = (testkit::source_dir() / "comp/input/tests/orca_grabs.txt").string();
    auto orca = comptest::start_monitor_peer(bus->address, {"--grabs", grabs}, s->dir.path / "monitor.log");
    ASSERT_TRUE(orca) << orca.error() << s->comp->log();
    ASSERT_TRUE(compipc::command(s->ipc, "lock"));
    ASSERT_TRUE(s->comp->wait_log("tanvo-locker: shown", 60000)) << s->comp->log();
    auto client = comptest::connect(*s->comp);
    ASSERT_TRUE(client);
    auto kb = comptest::virtual_keyboard(*client);
    const auto tap = [&](std::uint32_t code) {
        kb->key(code, true);
        kb->key(code, false);
    };
    kb->mods(0, 0);
    const std::size_t heard_before = comptest::heard_presses(orca->log_text()).size();
    tap(KEY_KPPLUS);  // Say All
    std::vector<comptest::Heard_Press> heard;
    ASSERT_TRUE(testkit::wait_for([&] {
        heard = comptest::heard_presses(orca->log_text());
        return heard.size() > heard_before;
    })) << orca->log_text();
    EXPECT_EQ(heard[heard_before].keysym, 0xae6u) << "Say All is heard as a bullet, not as the key that types \"+\"";
    kb->mods(0, 0x10);  // Num Lock
    for (std::uint32_t code : {KEY_KP7, KEY_KP8, KEY_KP9, KEY_KP1, KEY_KPENTER}) tap(code);
    EXPECT_TRUE(s->comp->wait_log("tanvo-locker: ends with status 0: the session is unlocked", 30000))
        << s->comp->log();
    EXPECT_FALSE(s->comp->log_has("tanvo-locker: wrong password")) << "a \"+\" went into the password";
    EXPECT_TRUE(s->comp->wait_log("tanvo-comp: session unlocked")) << s->comp->log();
    orca->stop();
}

// The locker is killed while the session is locked: the session stays locked, the compositor
// starts the locker again (the one first on its PATH, here the built one under pam_wrapper),
// and the password typed into that one unlocks.
TEST(Locker_End_To_End, ALockerKilledWhileLockedComesBackAndUnlocks) {
    testkit::Temp_Dir pam;
    const fs::path pids = pam.path / "pids";
    std::string error;
    auto s = start_session(
        error, {.outputs = 2,
                .programs = {{"tanvo-locker", locker_wrapper(pam.path, "right-one", "",
                                                             "echo $$ >> " + spawn::sh_quote(pids.string()) + "\n")}}});
    ASSERT_TRUE(s) << error;
    const std::vector<std::string> outs = output_names(*s);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings super+l"));
    ASSERT_TRUE(s->comp->wait_log("tanvo-locker: shown", 60000)) << s->comp->log();
    ASSERT_TRUE(s->comp->wait_log("tanvo-comp: session LOCKED")) << s->comp->log();

    ASSERT_EQ(pids_in(pids).size(), 1u);
    ASSERT_EQ(::kill(pids_in(pids)[0], SIGKILL), 0);
    EXPECT_TRUE(s->comp->wait_log("lock client gone without unlock")) << s->comp->log();
    EXPECT_FALSE(compipc::capture(s->ipc, "output " + outs[0])) << "still locked";
    ASSERT_TRUE(s->comp->wait_log("starting tanvo-locker (2 of 6)")) << s->comp->log();
    ASSERT_TRUE(
        testkit::wait_for([&] { return times_logged(*s, "tanvo-locker: shown") >= 2; }, std::chrono::seconds(60)))
        << s->comp->log();
    EXPECT_FALSE(compipc::capture(s->ipc, "output " + outs[0])) << "still locked";
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + comptest::hex_of("right-one")));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    EXPECT_TRUE(s->comp->wait_log("tanvo-comp: session unlocked", 30000)) << s->comp->log();
    EXPECT_TRUE(s->comp->wait_log("tanvo-locker: ends with status 0: the session is unlocked")) << s->comp->log();
    std::optional<Picture> after;
    EXPECT_TRUE(testkit::wait_for([&] {
        auto p = compipc::capture(s->ipc, "output " + outs[0]);
        if (p) after = std::move(*p);
        return p.has_value();
    }));
    if (after) keep(*after, "locker-back-unlocked.png");
    EXPECT_FALSE(s->comp->log_has("starting tanvo-locker (3 of 6)")) << s->comp->log();
}

namespace {

// A window of a client of its own that has the keyboard; none when it got no keyboard.
struct Focused_Window {
    std::unique_ptr<comptest::Client> client;
    std::unique_ptr<comptest::Window> win;
};
Focused_Window focused_window(Session& s) {
    Focused_Window f{comptest::connect(*s.comp), nullptr};
    if (!f.client) return f;
    f.win = comptest::open_window(*f.client, "behind-the-lock");
    if (!f.win) return f;
    f.win->draw();
    if (!f.client->until([&] { return f.client->kb_focus == f.win->surface; })) f.win.reset();
    return f;
}

}  // namespace

// The clients' budget held by many programs showing small windows (the compositor started
// with 1,536 descriptors: a newcomer is refused): Super+L through the seat hides the session at once and
// the locker the compositor starts on a connection of its own locks and shows the lock screen
// (saved as locker-budget-full.png). A password typed reaches the lock screen and no window;
// the right one unlocks and the window has the keyboard again.
TEST(Locker_End_To_End, WithTheClientsBudgetFullTheLockKeyLocksAndThePasswordReachesNoWindow) {
    constexpr int limit = 1536, budget = limit - 512;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_max < limit)
        GTEST_SKIP() << "the hard descriptor limit is below " << limit;
    testkit::Temp_Dir pam;
    std::string error;
    auto s = start_session(error, {.args = {"--nofile=" + std::to_string(limit) + ":" + std::to_string(limit),
                                            comptest::comp_binary().string()},
                                   .env = {"TQ_HARNESS_LOCK_CAPTURE=1"},
                                   .programs = {{"tanvo-locker", locker_wrapper(pam.path, "right-one")}},
                                   .binary = "/usr/bin/prlimit"});
    ASSERT_TRUE(s) << error;
    const std::vector<std::string> outs = output_names(*s);
    ASSERT_FALSE(outs.empty());
    Focused_Window focused = focused_window(*s);
    ASSERT_TRUE(focused.win) << s->comp->log();
    comptest::Client* app = focused.client.get();
    comptest::Window* win = focused.win.get();

    // Programs that each show a small window and hold what such a window may, until the budget
    // takes no more: the last one is refused or cut off.
    std::vector<comptest::Helper> windows;
    int answer = 1;
    for (int i = 0; answer == 1 && i < budget / 16 + 8; ++i) {
        windows.push_back(comptest::fork_helper([&] { return comptest::window_client(*s->comp, 64, 64, 14); }));
        answer = windows.back().wait_answer(60000);
    }
    ASSERT_TRUE(answer == 0 || answer == 2) << "the budget full: " << answer << "\n" << s->comp->log();
    // The windows mapped since took the keyboard: the one behind the lock has it again.
    const auto behind = wait_window(*s, "behind-the-lock");
    ASSERT_TRUE(behind) << s->comp->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(behind->id)));
    ASSERT_TRUE(app->until([&] { return app->kb_focus == win->surface; })) << s->comp->log();

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings super+l"));
    ASSERT_TRUE(s->comp->wait_log("session locked (the lock command)")) << s->comp->log();
    EXPECT_TRUE(app->until([&] { return app->kb_focus == nullptr; })) << "hidden at once";
    ASSERT_TRUE(s->comp->wait_log("tanvo-comp: session LOCKED", 60000)) << s->comp->log();
    ASSERT_TRUE(s->comp->wait_log("tanvo-locker: shown", 60000)) << s->comp->log();
    // The lock screen's clock: white ink in the upper third, centred.
    auto clock_shows = [](const Picture& p) {
        return count_like(p, p.w / 2 - 250, 60, 500, p.h / 3, {255, 255, 255, 255}, 30) > 2000;
    };
    std::optional<Picture> shown;
    EXPECT_TRUE(testkit::wait_for([&] {
        auto p = compipc::capture(s->ipc, "output " + outs[0]);
        if (!p) return false;
        const bool ok = clock_shows(*p);
        shown = std::move(*p);
        return ok;
    }));
    ASSERT_TRUE(shown) << s->comp->log();
    const std::string kept = keep(*shown, "locker-budget-full.png");
    EXPECT_TRUE(clock_shows(*shown)) << kept;

    app->keys.clear();
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + comptest::hex_of("mypassword")));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    EXPECT_TRUE(s->comp->wait_log("tanvo-locker: wrong password (1 in a row)", 30000)) << s->comp->log();
    app->roundtrip();
    EXPECT_TRUE(app->keys.empty()) << "the password reached a window";

    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + comptest::hex_of("right-one")));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    ASSERT_TRUE(s->comp->wait_log("tanvo-comp: session unlocked", 30000)) << s->comp->log();
    EXPECT_TRUE(app->until([&] { return app->kb_focus == win->surface; })) << s->comp->log();
    EXPECT_TRUE(app->keys.empty());
}

// Another program tries for the session lock right after the lock key and every 20 ms after the
// locker that held it is killed: it asks for the lock manager and binds as the manager every
// global it is not offered. It is never locked, the locker the compositor starts is never
// refused (it locks, each time), and the password typed reaches neither it nor the window
// behind the lock: the locker unlocks with it.
TEST(Locker_End_To_End, AnotherProgramNeverTakesTheLockNorHearsThePassword) {
    testkit::Temp_Dir pam;
    const fs::path pids = pam.path / "pids";
    std::string error;
    auto s = start_session(
        error, {.programs = {{"tanvo-locker", locker_wrapper(pam.path, "hunter22", "",
                                                             "echo $$ >> " + spawn::sh_quote(pids.string()) + "\n")}}});
    ASSERT_TRUE(s) << error;
    Focused_Window focused = focused_window(*s);
    ASSERT_TRUE(focused.win) << s->comp->log();
    comptest::Client* app = focused.client.get();
    const std::vector<std::uint32_t> hidden = comptest::globals_not_offered(*s->comp);
    ASSERT_FALSE(hidden.empty()) << "the lock manager is one";
    int tries = 0;
    // Tries every 20 ms until `done`; false when it never was.
    const auto try_until = [&](auto done, const char* when) {
        for (int i = 0; i < 3000 && !done(); ++i, ++tries) {
            EXPECT_FALSE(comptest::try_to_lock(*s->comp).offered) << when;
            for (std::uint32_t name : hidden) {
                const comptest::Lock_Try t = comptest::try_to_lock(*s->comp, name);
                EXPECT_FALSE(t.bound || t.locked) << when << ": global " << name;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    };
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings super+l"));
    ASSERT_TRUE(try_until([&] { return s->comp->log_has("tanvo-locker: shown"); }, "as the locker starts"))
        << s->comp->log();
    ASSERT_EQ(pids_in(pids).size(), 1u);
    ASSERT_EQ(::kill(pids_in(pids)[0], SIGKILL), 0);
    ASSERT_TRUE(s->comp->wait_log("lock client gone without unlock")) << s->comp->log();
    ASSERT_TRUE(try_until([&] { return times_logged(*s, "tanvo-locker: shown") >= 2; }, "after the locker was killed"))
        << s->comp->log();
    std::printf("another program tried %d times\n", tries);
    EXPECT_EQ(times_logged(*s, "session LOCKED (content hidden)"), 2u) << s->comp->log();
    app->roundtrip();
    app->keys.clear();
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + comptest::hex_of("hunter22")));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    EXPECT_TRUE(s->comp->wait_log("tanvo-locker: ends with status 0: the session is unlocked", 30000))
        << s->comp->log();
    app->roundtrip();
    EXPECT_TRUE(app->keys.empty()) << "the password reached a window";
    EXPECT_FALSE(s->comp->log_has("ends with status 3")) << "the locker was refused";
    EXPECT_FALSE(s->comp->log_has("a session lock asked by a client other than the screen locker"));
}

// A click on the lock screen away from the password field (the wallpaper, the clock) leaves it
// the keys: the password typed next shows its dots (saved as locker-after-click.png) and Return
// unlocks.
TEST(Locker_End_To_End, AClickAwayFromThePasswordFieldLeavesItTheKeys) {
    testkit::Temp_Dir pam;
    std::string error;
    auto s = start_session(error, {.env = {"TQ_HARNESS_LOCK_CAPTURE=1"},
                                   .programs = {{"tanvo-locker", locker_wrapper(pam.path, "right-one")}}});
    ASSERT_TRUE(s) << error;
    const std::vector<std::string> outs = output_names(*s);
    ASSERT_FALSE(outs.empty());
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings super+l"));
    ASSERT_TRUE(s->comp->wait_log("tanvo-locker: shown", 60000)) << s->comp->log();
    // The password row, in the lower part of the screen with the keyboard.
    const auto row = [&](const Picture& p) { return std::array<int, 4>{p.w / 2 - 170, p.h * 3 / 5, 340, p.h / 5}; };
    const auto changed = [&](const Picture& p, const Picture& from) {
        const auto [x, y, w, h] = row(p);
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) n += distance(p.at(i, j), from.at(i, j)) > 60;
        return n;
    };
    const auto shot = [&]() -> std::optional<Picture> {
        auto p = compipc::capture(s->ipc, "output " + outs[0]);
        return p ? std::optional<Picture>(std::move(*p)) : std::nullopt;
    };
    // The row at rest (the wallpaper behind it decoded): the same in two captures in a row.
    std::optional<Picture> before, last;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            last = std::exchange(before, shot());
            if (before && last) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return before && last && changed(*before, *last) == 0;
        },
        std::chrono::seconds(60)))
        << s->comp->log();
    ASSERT_TRUE(e2e::seat_click(*s, 30, 30));                      // the wallpaper
    ASSERT_TRUE(e2e::seat_click(*s, s->out_w / 2, s->out_h / 4));  // the clock
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + comptest::hex_of("right")));
    const auto dots_shown = [&](const Picture& p) { return changed(p, *before) > 100; };
    std::optional<Picture> typed;
    EXPECT_TRUE(testkit::wait_for([&] {
        typed = shot();
        return typed && dots_shown(*typed);
    })) << "the password row is as it was";
    if (typed) keep(*typed, "locker-after-click.png");
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + comptest::hex_of("-one")));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    EXPECT_TRUE(s->comp->wait_log("tanvo-locker: ends with status 0: the session is unlocked", 30000))
        << s->comp->log();
}

// A locker that ends at once, as one that can't connect does: the session stays hidden, the
// compositor starts it again, each black screen says so ("The lock screen is starting
// again…", saved as lock-starting-again.png), and no key typed meanwhile reaches a window.
TEST(Locker_End_To_End, ALockerThatCannotStartLeavesTheSessionHiddenAndSaysItIsStartingAgain) {
    std::string error;
    auto s = start_session(error, {.outputs = 2,
                                   .env = {"TQ_HARNESS_LOCK_CAPTURE=1", "TANVO_TEST_TIME_SCALE=3"},
                                   .programs = {{"tanvo-locker", "exit 4"}}});
    ASSERT_TRUE(s) << error;
    const std::vector<std::string> outs = output_names(*s);
    ASSERT_EQ(outs.size(), 2u);
    Focused_Window focused = focused_window(*s);
    ASSERT_TRUE(focused.win) << s->comp->log();
    comptest::Client* app = focused.client.get();
    auto kb = comptest::virtual_keyboard(*app);

    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings super+l"));
    ASSERT_TRUE(s->comp->wait_log("session locked (the lock command)")) << s->comp->log();
    ASSERT_TRUE(s->comp->wait_log("starting tanvo-locker (2 of 6)", 30000)) << s->comp->log();
    app->keys.clear();
    for (std::uint32_t code : {KEY_M, KEY_Y, KEY_P, KEY_A, KEY_S, KEY_S, KEY_ENTER}) {
        kb->key(code, true);
        kb->key(code, false);
    }
    EXPECT_FALSE(compipc::command(s->ipc, "seat type-in focused " + comptest::hex_of("mypassword")))
        << "with no lock screen, typing goes nowhere";
    // Each screen black, the words in a light grey across its middle.
    auto says_so = [](const Picture& p) {
        const int words = count_like(p, p.w / 2 - 300, p.h / 2 - 30, 600, 60, {217, 222, 230, 255}, 40);
        return words > 300 && count_like(p, 0, 0, p.w, p.h / 3, {0, 0, 0, 255}, 2) > p.w * (p.h / 3) * 99 / 100;
    };
    for (const std::string& out : outs) {
        std::optional<Picture> pic;
        EXPECT_TRUE(testkit::wait_for([&] {
            auto p = compipc::capture(s->ipc, "output " + out);
            if (!p) return false;
            const bool ok = says_so(*p);
            pic = std::move(*p);
            return ok;
        })) << out;
        ASSERT_TRUE(pic) << out;
        const std::string kept = keep(*pic, ("lock-starting-again-" + out + ".png").c_str());
        EXPECT_TRUE(says_so(*pic)) << kept;
    }
    app->roundtrip();
    EXPECT_TRUE(app->keys.empty()) << "a key typed while locked reached a window";
    EXPECT_EQ(app->kb_focus, nullptr);
}

TEST(Locker_End_To_End, WithoutASessionLockTheLockIsRefused) {
    // Xvfb has no session lock: the refusal path, status 3 and nothing on the descriptor.
    auto x = testkit::start_xvfb();
    ASSERT_TRUE(x) << x.error();
    testkit::Temp_Dir dir;
    const fs::path ready = dir.path / "ready";
    ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
    const int reader = ::open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string locker = (bin_dir() / "tanvo-locker").string();
    auto r = testkit::run({"sh", "-c", "exec \"$0\" --ready-fd 3 3>\"$1\" 2>&1", locker, ready.string()},
                          {"DISPLAY=" + x->display, "WAYLAND_DISPLAY=", "VESKA_BACKEND=x11"});
    char byte;
    EXPECT_EQ(::read(reader, &byte, 1), 0) << r.output;
    ::close(reader);
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_NE(r.output.find("the compositor refused the lock"), std::string::npos) << r.output;
}
