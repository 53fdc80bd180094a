// The real compositor, headless, with real Wayland clients.
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <wayland-client.h>

#include "ext-session-lock-v1-client-protocol.h"
#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"
#include "security-context-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

using namespace comptest;

namespace {

std::string read(const std::filesystem::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

int lines_in(const std::filesystem::path& p) {
    std::string t = read(p);
    return static_cast<int>(std::count(t.begin(), t.end(), '\n'));
}

}  // namespace

TEST(CompStart, UsageErrorsExitTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--bogus"}, "usage: tanvo-comp [--login -- COMMAND [ARG\xe2\x80\xa6]]"},
        {{"--login"}, "usage: tanvo-comp --login -- COMMAND [ARG\xe2\x80\xa6]"},
        {{"--login", "--"}, "usage: tanvo-comp --login -- COMMAND [ARG\xe2\x80\xa6]"},
    };
    for (const auto& k : cases) {
        std::vector<std::string> argv = {comp_binary().string()};
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        auto r = testkit::run(argv);
        EXPECT_EQ(r.status, 2) << k.args[0];
        EXPECT_NE(r.output.find(k.message), std::string::npos) << r.output;
    }
}

TEST(CompStart, GlobalsStateFilesAndCleanShutdown) {
    auto c = start_comp({.outputs = 2});
    ASSERT_TRUE(c);
    auto info = testkit::run({"wayland-info"}, {"XDG_RUNTIME_DIR=" + c->runtime.string(), "WAYLAND_DISPLAY=" + c->display});
    ASSERT_EQ(info.status, 0) << info.output;
    struct Want {
        const char* iface;
        int version;
    } wants[] = {{"wl_compositor", 5}, {"xdg_wm_base", 6}, {"zwlr_layer_shell_v1", 5},
                 {"wp_fractional_scale_manager_v1", 1}, {"wp_cursor_shape_manager_v1", 2}, {"wp_presentation", 2},
                 {"xdg_toplevel_tag_manager_v1", 1}, {"zwp_virtual_keyboard_manager_v1", 1},
                 {"ext_foreign_toplevel_list_v1", 1}, {"wp_tearing_control_manager_v1", 1},
                 {"wp_content_type_manager_v1", 1}};
    for (const auto& w : wants) {
        std::string needle = std::string("'") + w.iface + "',";
        std::size_t at = info.output.find(needle);
        ASSERT_NE(at, std::string::npos) << w.iface << "\n" << info.output;
        std::string line = info.output.substr(at, info.output.find('\n', at) - at);
        EXPECT_NE(line.find("version:  " + std::to_string(w.version) + ","), std::string::npos) << line;
    }
    // The session lock is offered to the locker the compositor starts alone.
    EXPECT_EQ(info.output.find("'ext_session_lock_manager_v1'"), std::string::npos) << info.output;
    std::string outputs = c->runtime_file("tanvo-outputs");
    EXPECT_NE(outputs.find("HEADLESS-1\n"), std::string::npos) << outputs;
    EXPECT_NE(outputs.find("HEADLESS-2\n"), std::string::npos) << outputs;
    EXPECT_TRUE(std::filesystem::exists(c->runtime / "tanvo-inputs"));
    EXPECT_FALSE(std::filesystem::exists(c->runtime / "tanvo-outputs.tmp"));
    EXPECT_TRUE(std::filesystem::exists(c->config / "tanvo" / "keybinds.conf"));
    int st = c->proc.stop();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st << "\n" << c->log();
    EXPECT_TRUE(c->log_has("clean shutdown \xe2\x80\x94 tearing down: SIGTERM (a shutdown, a restart, or kill)"))
        << c->log();
}

// The sanitized compositor carries the tests' leak suppressions itself, however it is
// started: a run that drew a title (through fontconfig, whose process-wide cache stays
// until exit) ends without a leak report, so a report is the compositor's own leak.
TEST(CompStart, ASanitizedRunThatDrewTitlesEndsWithoutALeakReport) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    zxdg_decoration_manager_v1* mgr = decoration_manager(*cl);
    ASSERT_TRUE(mgr);
    zxdg_toplevel_decoration_v1* deco = nullptr;
    auto win = open_window(*cl, "titled", 300, 200, false, [&](Window& w) {
        deco = zxdg_decoration_manager_v1_get_toplevel_decoration(mgr, w.toplevel);
        zxdg_toplevel_decoration_v1_set_mode(deco, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
        xdg_toplevel_set_title(w.toplevel, "A title in a font");
    });
    ASSERT_TRUE(win);
    win->draw();
    ASSERT_TRUE(cl->roundtrip());
    zxdg_toplevel_decoration_v1_destroy(deco);
    zxdg_decoration_manager_v1_destroy(mgr);
    win.reset();
    cl.reset();
    const int st = c->proc.stop();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st << "\n" << c->log();
    EXPECT_FALSE(c->log_has("LeakSanitizer")) << c->log();
}

TEST(CompStart, ExportsTheSessionEnvironment) {
    Comp_Options o{.outputs = 2};
    o.env = {"TANVO_STARTUP=fake-panel", "XDG_CURRENT_DESKTOP=Other"};
    o.programs["fake-panel"] = "env > \"$XDG_RUNTIME_DIR/env-$TANVO_PANEL_OUTPUT\"";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto env1 = c->runtime / "env-HEADLESS-1";
    ASSERT_TRUE(testkit::wait_for([&] { return lines_in(env1) > 3 && lines_in(c->runtime / "env-HEADLESS-2") > 3; }))
        << c->log();
    std::string env = read(env1);
    for (std::string want : {"WAYLAND_DISPLAY=" + c->display, std::string("XDG_CURRENT_DESKTOP=Other"),
                             std::string("XDG_SESSION_TYPE=wayland"), std::string("TANVO_REDUCED_MOTION=1"),
                             std::string("GNOME_DESKTOP_SESSION_ID=this-is-deprecated"),
                             std::string("TANVO_PANEL_OUTPUT=HEADLESS-1")})
        EXPECT_NE(env.find(want + "\n"), std::string::npos) << want << "\n" << env;
}

TEST(CompConfigFiles, ReloadCountsBadLinesAndNotifies) {
    Comp_Options o;
    o.config_files["compositor.conf"] = "gaps = 4\nnot_a_key = 1\n";
    o.config_files["keybinds.conf"] = "$mod+shift = close\n$mod+x = frobnicate\n$mod+x = close\n";
    o.programs["notify-send"] = "printf '%s|' \"$@\" > \"$XDG_RUNTIME_DIR/notified\"";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->log_has("issue(s)")) << "start-up does not notify";
    kill(c->proc.pid, SIGHUP);
    ASSERT_TRUE(c->wait_log("Reloaded with 3 issue(s)")) << c->log();
    ASSERT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(c->runtime / "notified"); }));
    EXPECT_EQ(read(c->runtime / "notified"),
              "-a|Tanvo|Config|Reloaded with 3 issue(s) \xe2\x80\x94 check ~/.config/tanvo (bad lines ignored)|");
    std::ofstream(c->config / "tanvo" / "compositor.conf") << "gaps = 4\n";
    std::ofstream(c->config / "tanvo" / "keybinds.conf") << "$mod+x = close\n";
    kill(c->proc.pid, SIGHUP);
    EXPECT_TRUE(c->wait_log("tanvo-comp: config reloaded")) << c->log();
}

TEST(CompLogin, ReturnsTheCommandsStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* log;
    } cases[] = {
        {{"--login", "--", "sh", "-c", "exit 3"}, 3, "the login screen ended (status 3)"},
        {{"--login", "sh", "-c", "kill -9 $$"}, 137, "the login screen ended (status 137)"},
        {{"--login", "--", "/nonexistent/greeter"}, 127, "tanvo-comp: /nonexistent/greeter: No such file or directory"},
    };
    for (const auto& k : cases) {
        Comp_Options o{.args = k.args, .wait_ready = false};
        auto c = start_comp(o);
        ASSERT_TRUE(c);
        int st = c->wait_exit(15000);
        EXPECT_TRUE(st >= 0 && WIFEXITED(st)) << st << c->log();
        EXPECT_EQ(WEXITSTATUS(st), k.status) << c->log();
        EXPECT_TRUE(c->log_has(k.log)) << c->log();
        EXPECT_FALSE(std::filesystem::exists(c->config / "tanvo" / "compositor.conf")) << "login mode creates nothing";
    }
}

TEST(CompLayer, PlacementAndExclusiveZones) {
    auto c = start_comp({.outputs = 3});
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl && cl->layer_shell && cl->outputs.size() == 3);
    const std::uint32_t T = 1, B = 2, L = 4, R = 8;
    // A panel on the output under the pointer: full width minus the margins, reserving 30 + 8 px.
    auto panel = open_layer(*cl, {.layer = 2, .name = "tanvo-panel", .height = 30, .anchor = T | L | R, .zone = 30,
                                  .margin = {8, 8, 0, 8}});
    ASSERT_GT(panel->configures, 0);
    auto& out0 = cl->outputs[0];
    int W = 0, H = 0;
    for (auto& o : cl->outputs) {
        EXPECT_GT(o.width, 0);
        W = o.width;
        H = o.height;
    }
    EXPECT_EQ(panel->conf_w, W - 16);
    EXPECT_EQ(panel->conf_h, 30);
    panel->draw();
    // A surface with zone -1 ignores the panel; one with zone 0 fills what is left.
    auto full = open_layer(*cl, {.layer = 0, .anchor = T | B | L | R, .zone = -1});
    EXPECT_EQ(full->conf_w, W);
    EXPECT_EQ(full->conf_h, H);
    auto rest = open_layer(*cl, {.layer = 1, .anchor = T | B | L | R, .zone = 0});
    EXPECT_EQ(rest->conf_w, W);
    EXPECT_EQ(rest->conf_h, H - 38);
    auto centred = open_layer(*cl, {.layer = 3, .width = 300, .height = 100, .anchor = T | B | L | R});
    EXPECT_EQ(centred->conf_w, 300);
    EXPECT_EQ(centred->conf_h, 100);
    // The other outputs keep their whole area.
    for (int i = 0; i < 3; ++i) {
        auto other = open_layer(*cl, {.output = i, .layer = 1, .height = 20, .anchor = L | R | B});
        EXPECT_EQ(other->conf_w, cl->outputs[static_cast<std::size_t>(i)].width);
    }
    // A maximized window gets the usable area under the pointer.
    auto win = open_window(*cl, "max-test");
    ASSERT_TRUE(win);
    xdg_toplevel_set_maximized(win->toplevel);
    ASSERT_TRUE(cl->until([&] { return win->maximized; })) << c->log();
    EXPECT_EQ(win->conf_w, W);
    EXPECT_EQ(win->conf_h, H - 38);
    (void)out0;
}

TEST(CompLayer, ExclusiveKeyboardFocusReturnsOnUnmap) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    auto win = open_window(*cl, "focus-test");
    ASSERT_TRUE(win);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << c->log();
    {
        auto launcher = open_layer(*cl, {.layer = 2, .name = "launcher", .width = 400, .height = 300, .keyboard = 1});
        launcher->draw();
        ASSERT_TRUE(cl->until([&] { return cl->kb_focus == launcher->surface; })) << c->log();
    }
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << c->log();
}

// Two layer surfaces that take the keyboard exclusively (a launcher opened over a screenshot
// overlay): the one above holds the keys however often the one under it draws, a later
// one on a lower layer takes nothing, and the keys go back to the one under it when it goes.
TEST(CompLayer, TheExclusiveLayerAboveKeepsTheKeyboard) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    auto win = open_window(*cl, "behind");
    ASSERT_TRUE(win);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << c->log();
    const std::uint32_t all = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                              ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
    auto shown = [&](const char* name, std::uint32_t layer) {
        auto l = open_layer(*cl, {.output = 0, .layer = layer, .name = name, .anchor = all, .zone = -1, .keyboard = 1});
        EXPECT_TRUE(l && cl->until([&] { return l->configures > 0; })) << name;
        if (l) l->draw();
        return l;
    };
    auto overlay = shown("screenshot", 3);
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == overlay->surface; })) << c->log();
    auto launcher = shown("launcher", 3);
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == launcher->surface; })) << c->log();
    for (int i = 0; i < 8; ++i) {
        overlay->draw();
        ASSERT_TRUE(cl->roundtrip());
        EXPECT_EQ(cl->kb_focus, launcher->surface) << "a frame of the overlay under it, " << i;
    }
    auto lower = shown("top-layer", 2);
    ASSERT_TRUE(lower);
    lower->draw();
    ASSERT_TRUE(cl->roundtrip());
    EXPECT_EQ(cl->kb_focus, launcher->surface) << "a surface of the layer below";
    lower.reset();
    launcher.reset();
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == overlay->surface; })) << "back to the overlay";
    overlay.reset();
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << c->log();
}

namespace {

// The name the lock manager has among the globals, as the locker's connection is told it.
std::uint32_t lock_global_name(Client& locker) {
    std::uint32_t name = 0;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, std::uint32_t n, const char* iface, std::uint32_t) {
            if (std::strcmp(iface, ext_session_lock_manager_v1_interface.name) == 0)
                *static_cast<std::uint32_t*>(data) = n;
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* reg = wl_display_get_registry(locker.display);
    wl_registry_add_listener(reg, &listener, &name);
    locker.roundtrip();
    wl_registry_destroy(reg);
    return name;
}

}  // namespace

// The locker the compositor starts locks, a second lock (its own again) is refused, and killed
// while it holds the lock it leaves the session locked: the compositor starts another, which
// locks and unlocks.
TEST(CompLock, LocksRefusesASecondAndFailsClosed) {
    auto c = start_comp({.outputs = 2, .env = {"TANVO_TEST_TIME_SCALE=10"}, .stand_in_locker = true});
    ASSERT_TRUE(c);
    auto app = connect(*c);
    auto win = open_window(*app, "behind-the-lock");
    ASSERT_TRUE(win);
    ASSERT_TRUE(app->until([&] { return app->kb_focus == win->surface; }));

    auto locker = lock_and_take_locker(*c);
    ASSERT_TRUE(locker && locker->lock_mgr) << c->log();
    auto lock = lock_session(*locker);
    lock->cover_outputs();
    ASSERT_TRUE(locker->until([&] { return lock->locked; }, 2000)) << c->log();
    EXPECT_TRUE(app->until([&] { return app->kb_focus == nullptr; })) << "windows lose the keyboard";
    EXPECT_TRUE(locker->until([&] { return locker->kb_focus != nullptr; }));

    auto second = lock_session(*locker);
    EXPECT_TRUE(locker->until([&] { return second->finished; })) << "a second lock is refused";
    EXPECT_FALSE(second->locked);

    // The locker dies: the session stays locked.
    second.reset();
    lock.reset();
    locker.reset();
    ASSERT_TRUE(c->wait_log("lock client gone without unlock \xe2\x80\x94 staying LOCKED (fail-closed)")) << c->log();
    app->roundtrip();
    EXPECT_EQ(app->kb_focus, nullptr);

    auto again = next_locker(*c);
    ASSERT_TRUE(again && again->lock_mgr) << c->log();
    auto relock = lock_session(*again);
    relock->cover_outputs();
    ASSERT_TRUE(again->until([&] { return relock->locked; }, 2000)) << c->log();
    relock->unlock();
    EXPECT_TRUE(app->until([&] { return app->kb_focus == win->surface; })) << c->log();
}

// Only the locker the compositor started, on the connection it made for it, holds the session
// lock. Another program is never offered the lock manager (unlocked, right after the lock key and
// every 20 ms while the locker starts, and every 20 ms after the locker that held the lock was
// killed until the next one comes); binding it by its name ends its connection, and nothing of it
// locks. The password typed then reaches the locker alone.
TEST(CompLock, NoProgramButTheLockerTheCompositorStartedLocks) {
    auto c = start_comp({.env = {"TANVO_TEST_TIME_SCALE=10"}, .stand_in_locker = true});
    ASSERT_TRUE(c);
    auto app = connect(*c);
    auto win = open_window(*app, "behind-the-lock");
    ASSERT_TRUE(win);
    ASSERT_TRUE(app->until([&] { return app->kb_focus == win->surface; }));
    auto kb = virtual_keyboard(*app);
    EXPECT_FALSE(try_to_lock(*c, 0).offered) << "unlocked";

    Conn ipc = dial(*c);
    ASSERT_EQ(run(ipc.fd, "seat key-in bindings super+l"), ok);
    std::unique_ptr<Client> locker;
    int tries = 0;
    for (; !locker && tries < 3000; ++tries) {
        EXPECT_FALSE(try_to_lock(*c, 0).offered) << "try " << tries << " as the locker starts";
        locker = next_locker(*c, 20);
    }
    ASSERT_TRUE(locker && locker->lock_mgr) << c->log();
    const std::uint32_t name = lock_global_name(*locker);
    ASSERT_NE(name, 0u);
    const Lock_Try named = try_to_lock(*c, name);
    EXPECT_FALSE(named.offered || named.bound || named.locked) << "the manager bound by its name";
    auto lock = lock_session(*locker);
    lock->cover_outputs();
    ASSERT_TRUE(locker->until([&] { return lock->locked; }, 5000)) << c->log();

    // The locker is killed holding the lock.
    lock.reset();
    locker.reset();
    ASSERT_TRUE(c->wait_log("lock client gone without unlock")) << c->log();
    tries = 0;
    for (; !locker && tries < 3000; ++tries) {
        const Lock_Try t = try_to_lock(*c, name);
        EXPECT_FALSE(t.offered || t.bound || t.locked) << "try " << tries << " after the locker was killed";
        locker = next_locker(*c, 20);
    }
    ASSERT_TRUE(locker && locker->lock_mgr) << c->log();
    auto relock = lock_session(*locker);
    relock->cover_outputs();
    ASSERT_TRUE(locker->until([&] { return relock->locked && locker->kb_focus != nullptr; }, 5000)) << c->log();
    app->keys.clear();
    for (std::uint32_t code : {KEY_H, KEY_U, KEY_N, KEY_T, KEY_E, KEY_R, KEY_2, KEY_2, KEY_ENTER}) {
        kb->key(code, true);
        kb->key(code, false);
    }
    EXPECT_TRUE(locker->until([&] { return locker->keys.size() >= 18; })) << "the lock screen has every key";
    app->roundtrip();
    EXPECT_TRUE(app->keys.empty()) << "a key of the password reached a window";
    relock->unlock();
    EXPECT_TRUE(app->until([&] { return app->kb_focus == win->surface; })) << c->log();
}

// The locker's connection handed on to another process (here the test, as the stand-in hands
// it) is the locker's only while the locker runs: once the locker ends, the connection is ended
// whoever holds it, before it locked and after, the session stays locked, and the next locker
// unlocks it. The lock word said again and again while the locker starts starts no second one.
TEST(CompLock, TheLockersConnectionHandedOnEndsWithTheLockerAndTheLockWordStartsOneLocker) {
    testkit::Temp_Dir d;
    const std::string starts = (d.path / "starts").string();
    auto c = start_comp({.env = {"TANVO_TEST_TIME_SCALE=10"},
                         .programs = {{"tanvo-locker", "echo $$ >> '" + starts + "'\n" + stand_in_locker_command()}},
                         .stand_in_locker = true});
    ASSERT_TRUE(c);
    auto app = connect(*c);
    auto win = open_window(*app, "behind-the-lock");
    ASSERT_TRUE(win);
    ASSERT_TRUE(app->until([&] { return app->kb_focus == win->surface; }));
    const auto started = [&] {
        std::ifstream in(starts);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    const auto broken = [](Client& cl) { return testkit::wait_for([&] { return !cl.roundtrip(); }); };

    Conn ipc = dial(*c);
    ASSERT_EQ(run(ipc.fd, "lock"), ok);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(run(ipc.fd, "lock"), ok);
    // The locker ends before it locked; the one holding its connection is cut off.
    Locker_Connection first = next_locker_connection(*c);
    ASSERT_GE(first.fd, 0) << c->log();
    EXPECT_EQ(started(), 1) << "one locker for every lock word";
    auto held = connect_fd(first.fd);
    ASSERT_TRUE(held && held->lock_mgr) << c->log();
    close(first.stand_in);
    EXPECT_TRUE(broken(*held)) << "the connection outlived its locker";
    held.reset();

    // The next one locks, and ends holding the lock: the session stays locked.
    auto second = next_locker(*c);
    ASSERT_TRUE(second && second->lock_mgr) << c->log();
    auto lock = lock_session(*second);
    lock->cover_outputs();
    ASSERT_TRUE(second->until([&] { return lock->locked; }, 5000)) << c->log();
    close(std::exchange(second->stand_in, -1));
    EXPECT_TRUE(broken(*second)) << "the connection outlived its locker";
    EXPECT_TRUE(c->wait_log("lock client gone without unlock")) << c->log();
    lock->unlock();  // on a connection the compositor has ended: nothing
    app->roundtrip();
    EXPECT_EQ(app->kb_focus, nullptr) << "the session shows again";
    lock.reset();
    second.reset();

    auto third = next_locker(*c);
    ASSERT_TRUE(third && third->lock_mgr) << c->log();
    auto relock = lock_session(*third);
    relock->cover_outputs();
    ASSERT_TRUE(third->until([&] { return relock->locked; }, 5000)) << c->log();
    relock->unlock();
    EXPECT_TRUE(app->until([&] { return app->kb_focus == win->surface; })) << c->log();
    EXPECT_EQ(started(), 3);
}

// Locked with no lock client, the compositor starts the screen locker again: one at a time,
// six in a window at most, then again once the window has passed. A locker that locks
// takes it from there, and the session stays locked all along.
TEST(CompLock, WithoutALockClientTheLockerIsStartedAgainAndBacksOff) {
    testkit::Temp_Dir d;
    const std::string starts = (d.path / "starts").string(), go = (d.path / "go").string();
    // A locker that ends at once, until the test lets it hand its connection over.
    auto c = start_comp({.env = {"TANVO_TEST_TIME_SCALE=3"},  // a tick of 500 ms, a window of 10 s
                         .programs = {{"tanvo-locker", "echo $$ >> '" + starts + "'; [ -e '" + go + "' ] && " +
                                                           stand_in_locker_command() + "\nexit 1"}},
                         .stand_in_locker = true});
    ASSERT_TRUE(c);
    auto app = connect(*c);
    auto win = open_window(*app, "behind-the-lock");
    ASSERT_TRUE(win);
    Conn ipc = dial(*c);
    ASSERT_EQ(run(ipc.fd, "lock"), ok);
    auto started = [&] {
        std::ifstream in(starts);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    ASSERT_TRUE(c->wait_log("starting tanvo-locker (6 of 6)", 60000)) << c->log();
    ASSERT_TRUE(c->wait_log("the screen locker keeps ending \xe2\x80\x94 backing off", 60000)) << c->log();
    EXPECT_EQ(started(), 6);
    // The window passes: a seventh start.
    EXPECT_TRUE(testkit::wait_for([&] { return started() >= 7; }, std::chrono::seconds(60))) << c->log();
    app->roundtrip();
    EXPECT_EQ(app->kb_focus, nullptr) << "the session stays locked";

    // A locker that locks ends the starts; its unlock shows the window again.
    std::ofstream(go) << "";
    auto again = next_locker(*c, 60000);
    ASSERT_TRUE(again && again->lock_mgr) << c->log();
    auto relock = lock_session(*again);
    relock->cover_outputs();
    ASSERT_TRUE(again->until([&] { return relock->locked; }, 5000)) << c->log();
    const auto before = started();
    relock->unlock();
    EXPECT_TRUE(app->until([&] { return app->kb_focus == win->surface; })) << c->log();
    EXPECT_EQ(started(), before) << "no start after the lock";
}

// The compositor locks by itself, whichever way the lock comes: the windows lose the keyboard
// and a key typed reaches none at once, before any locker runs, and the compositor starts the
// locker on a connection it made (WAYLAND_SOCKET). A locker that ends at once is started
// again and the session stays hidden; a locker that then locks and unlocks gives the window
// its keyboard back.
TEST(CompLock, EveryWayOfLockingHidesTheSessionAtOnceAndStartsTheLockerOnItsOwnConnection) {
    struct Way {
        const char* name;
        const char* logged;
    } ways[] = {
        {"the lock key", "session locked (the lock command)"},
        {"tanvo-lock", "session locked (asked by IPC)"},
        {"the lid", "session locked (closing the lid)"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        testkit::Temp_Dir home;
        std::filesystem::create_directories(home.path / ".config/tanvo");
        std::ofstream(home.path / ".config/tanvo/power.conf") << "lid_action = lock\n";
        const std::string starts = (home.path / "starts").string(), go = (home.path / "go").string();
        auto c =
            start_comp({.env = {"HOME=" + home.path.string(), "TANVO_TEST_TIME_SCALE=3"},
                        .programs = {{"tanvo-locker", "echo \"${WAYLAND_SOCKET:-none}\" >> '" + starts + "'; [ -e '" +
                                                          go + "' ] && " + stand_in_locker_command() + "\nexit 4"}},
                        .stand_in_locker = true});
        ASSERT_TRUE(c);
        auto app = connect(*c);
        auto win = open_window(*app, "behind-the-lock");
        ASSERT_TRUE(win);
        ASSERT_TRUE(app->until([&] { return app->kb_focus == win->surface; }));
        auto kb = virtual_keyboard(*app);
        Conn ipc = dial(*c);
        if (way.name == std::string_view("the lock key")) {
            ASSERT_EQ(run(ipc.fd, "seat key-in bindings super+l"), ok);
        } else if (way.name == std::string_view("tanvo-lock")) {
            auto r = testkit::run({(testkit::program_dir() / "tanvo-lock").string()},
                                  {"TANVOSOCK=" + ipc_path(*c).string()});
            ASSERT_EQ(r.status, 0) << r.output;
        } else {
            ASSERT_EQ(run(ipc.fd, "debug-input lid close"), ok);
        }
        ASSERT_TRUE(c->wait_log(way.logged)) << c->log();
        ASSERT_TRUE(app->until([&] { return app->kb_focus == nullptr; })) << c->log();
        app->keys.clear();
        for (std::uint32_t code : {KEY_M, KEY_Y, KEY_P, KEY_ENTER}) {
            kb->key(code, true);
            kb->key(code, false);
        }
        // The locker ends at once and is started again, each time on its own connection.
        ASSERT_TRUE(c->wait_log("starting tanvo-locker (2 of 6)", 30000)) << c->log();
        EXPECT_TRUE(testkit::wait_for([&] { return read(starts).starts_with("3\n3\n"); })) << read(starts);
        app->roundtrip();
        EXPECT_TRUE(app->keys.empty()) << "a key typed while locked reached a window";
        EXPECT_EQ(app->kb_focus, nullptr);
        EXPECT_NE(run(ipc.fd, "workspace 2"), ok) << "locked";

        std::ofstream(go) << "";
        auto locker = next_locker(*c, 60000);
        ASSERT_TRUE(locker && locker->lock_mgr) << c->log();
        auto lock = lock_session(*locker);
        lock->cover_outputs();
        ASSERT_TRUE(locker->until([&] { return lock->locked; }, 5000)) << c->log();
        lock->unlock();
        EXPECT_TRUE(app->until([&] { return app->kb_focus == win->surface; })) << c->log();
        EXPECT_EQ(run(ipc.fd, "workspace 2"), ok);
    }
}

// A locker that starts and never takes the lock (here one that only holds its connection) is
// ended a window after its start and started again; the session stays locked meanwhile.
TEST(CompLock, ALockerThatHangsIsEndedAndStartedAgain) {
    testkit::Temp_Dir d;
    const std::string starts = (d.path / "starts").string();
    auto c = start_comp({.env = {"TANVO_TEST_TIME_SCALE=10"},  // a tick of 150 ms, a window of 3 s
                         .programs = {{"tanvo-locker", "echo start >> '" + starts + "'; exec cat <&3 >/dev/null"}}});
    ASSERT_TRUE(c);
    Conn ipc = dial(*c);
    ASSERT_EQ(run(ipc.fd, "lock"), ok);
    ASSERT_TRUE(
        c->wait_log("the screen locker has not taken the lock 3 s after it started \xe2\x80\x94 ending it", 30000))
        << c->log();
    EXPECT_TRUE(testkit::wait_for([&] { return lines_in(starts) >= 2; })) << c->log();
    EXPECT_NE(run(ipc.fd, "workspace 2"), ok) << "still locked";
}

// With no screen locker installed nobody could unlock: neither the lock key nor tanvo-lock
// locks, and tanvo-lock says why, on standard error and in a notification.
TEST(CompLock, WithoutAScreenLockerNothingLocksAndTanvoLockSaysSo) {
    testkit::Temp_Dir d;
    const std::string told = (d.path / "told").string();
    auto c = start_comp({.programs = {{"notify-send", "printf '%s|' \"$@\" >> '" + told + "'"}}});
    ASSERT_TRUE(c);
    Conn ipc = dial(*c);
    ASSERT_EQ(run(ipc.fd, "seat key-in bindings super+l"), ok);
    ASSERT_TRUE(c->wait_log("not locking (the lock command): no screen locker is installed")) << c->log();
    auto r = testkit::run({(testkit::program_dir() / "tanvo-lock").string()},
                          {"TANVOSOCK=" + ipc_path(*c).string(), "PATH=" + c->bin.string()});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("tanvo-lock: the screen isn't locked: the compositor says: no screen locker (tanvo-locker "
                            "or morrin-locker) is installed to unlock it"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(testkit::wait_for([&] {
        return read(told).find(
                   "The screen isn't locked|No screen locker (tanvo-locker or morrin-locker) is installed "
                   "to unlock it.|") != std::string::npos;
    })) << read(told);
    EXPECT_EQ(run(ipc.fd, "workspace 2"), ok) << "not locked";
}

TEST(CompLock, LockedSentWhenNoOutputPresents) {
    // With no outputs at all, locked goes out at once.
    auto c = start_comp({.outputs = 0, .stand_in_locker = true});
    ASSERT_TRUE(c);
    auto locker = lock_and_take_locker(*c);
    ASSERT_TRUE(locker && locker->lock_mgr) << c->log();
    auto lock = lock_session(*locker);
    EXPECT_TRUE(locker->until([&] { return lock->locked; }, 1000)) << c->log();
}

namespace {
bool g_drag_cancelled = false;
void drag_target(void*, wl_data_source*, const char*) {}
void drag_send(void*, wl_data_source*, const char*, std::int32_t fd) {
    close(fd);
}
void drag_cancelled(void*, wl_data_source*) {
    g_drag_cancelled = true;
}
void drag_dropped(void*, wl_data_source*) {}
void drag_finished(void*, wl_data_source*) {}
void drag_action(void*, wl_data_source*, std::uint32_t) {}
const wl_data_source_listener drag_source_listener = {drag_target,  drag_send,     drag_cancelled,
                                                      drag_dropped, drag_finished, drag_action};
}  // namespace

// A lock ends every grab and drag: a window being moved stays where the lock found it, under the
// lock and after the unlock (the button still held, the pointer moving on), and a drag and drop
// under way is cancelled.
TEST(CompLock, ALockEndsAWindowsMoveAndADragAndDrop) {
    auto c = start_comp({.stand_in_locker = true});
    ASSERT_TRUE(c);
    Conn ipc = dial(*c);
    ASSERT_EQ(run(ipc.fd, "ws-layout 1 floating"), ok);
    auto cl = connect(*c);
    auto win = open_window(*cl, "mover", 300, 200);
    ASSERT_TRUE(win);
    win->draw(300, 200);
    ASSERT_EQ(run(ipc.fd, "position " + window_id(ipc.fd, "mover") + " 100 100"), ok);
    auto ptr = virtual_pointer(*cl, cl->outputs.at(0).width, cl->outputs.at(0).height);
    const auto lock_and_unlock = [&] {
        auto locker = lock_and_take_locker(*c);
        ASSERT_TRUE(locker && locker->lock_mgr) << c->log();
        auto lock = lock_session(*locker);
        lock->cover_outputs();
        ASSERT_TRUE(locker->until([&] { return lock->locked; })) << c->log();
        ptr->move_to(420, 320);
        ASSERT_TRUE(cl->roundtrip());
        lock->unlock();
        ASSERT_TRUE(locker->roundtrip());
    };

    ptr->move_to(200, 200);
    ASSERT_TRUE(cl->until([&] { return cl->ptr_focus == win->surface; }));
    ptr->button(BTN_LEFT, true);
    ASSERT_TRUE(cl->until([&] { return !cl->buttons.empty(); }));
    const Listed_Rect start = listed_rect(ipc.fd, "mover");
    xdg_toplevel_move(win->toplevel, cl->seat, cl->last_serial);
    ASSERT_TRUE(cl->roundtrip());
    ptr->move_to(260, 230);
    ASSERT_TRUE(testkit::wait_for([&] { return listed_rect(ipc.fd, "mover").x == start.x + 60; }))
        << "the window follows the pointer";
    const Listed_Rect at_lock = listed_rect(ipc.fd, "mover");
    lock_and_unlock();
    ptr->move_to(500, 350);
    ASSERT_TRUE(cl->roundtrip());
    const Listed_Rect after = listed_rect(ipc.fd, "mover");
    EXPECT_EQ(after.x, at_lock.x) << "the move ended with the lock";
    EXPECT_EQ(after.y, at_lock.y);
    ptr->button(BTN_LEFT, false);
    ASSERT_TRUE(cl->roundtrip());

    // A drag and drop from the window.
    wl_data_device_manager* manager = nullptr;
    static const wl_registry_listener registry = {
        [](void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
            if (!std::strcmp(iface, wl_data_device_manager_interface.name))
                *static_cast<wl_data_device_manager**>(data) = static_cast<wl_data_device_manager*>(
                    wl_registry_bind(reg, name, &wl_data_device_manager_interface, 3));
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* reg = wl_display_get_registry(cl->display);
    wl_registry_add_listener(reg, &registry, &manager);
    ASSERT_TRUE(cl->roundtrip());
    ASSERT_TRUE(manager);
    wl_data_device* device = wl_data_device_manager_get_data_device(manager, cl->seat);
    const Listed_Rect here = listed_rect(ipc.fd, "mover");
    ptr->move_to(here.x + 50, here.y + 50);
    ASSERT_TRUE(cl->until([&] { return cl->ptr_focus == win->surface; }));
    cl->buttons.clear();
    ptr->button(BTN_LEFT, true);
    ASSERT_TRUE(cl->until([&] { return !cl->buttons.empty(); }));
    wl_data_source* source = wl_data_device_manager_create_data_source(manager);
    wl_data_source_add_listener(source, &drag_source_listener, nullptr);
    wl_data_source_offer(source, "text/plain");
    wl_data_source_set_actions(source, WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY);
    g_drag_cancelled = false;
    wl_data_device_start_drag(device, source, win->surface, nullptr, cl->last_serial);
    ASSERT_TRUE(cl->roundtrip());
    ptr->move_to(here.x + 60, here.y + 55);
    const auto dragging = [&] { return boolean(Json(query(ipc.fd, comp::ZVO_MSG_GET_POINTER)).root(), "dragging"); };
    ASSERT_TRUE(testkit::wait_for(dragging));
    lock_and_unlock();
    EXPECT_TRUE(cl->until([&] { return g_drag_cancelled; })) << "the lock cancelled the drag";
    EXPECT_FALSE(dragging());
    ptr->button(BTN_LEFT, false);
    wl_data_source_destroy(source);
    wl_data_device_release(device);
    wl_data_device_manager_destroy(manager);
    wl_registry_destroy(reg);
}

TEST(CompWindows, MapFocusAndClose) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    auto kb = virtual_keyboard(*cl);
    auto a = open_window(*cl, "first");
    ASSERT_TRUE(a);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == a->surface && a->activated; })) << c->log();
    auto b = open_window(*cl, "second");
    ASSERT_TRUE(b);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == b->surface && b->activated && !a->activated; }));
    // Super+q asks the focused window to close.
    kb->chord({KEY_LEFTMETA}, KEY_Q);
    ASSERT_TRUE(cl->until([&] { return b->closed; })) << c->log();
    EXPECT_FALSE(a->closed);
    b.reset();
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == a->surface; })) << "focus returns to the remaining window";
    // A window larger than the screen is asked to shrink before it shows.
    auto big = open_window(*cl, "huge", 9000, 9000);
    ASSERT_TRUE(big);
    ASSERT_TRUE(cl->until([&] { return big->conf_w > 0 && big->conf_w < 9000; })) << c->log();
    big->draw();
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == big->surface; })) << c->log();
}

TEST(CompBindings, WorkspacesAndSpawning) {
    Comp_Options o;
    o.programs["tanvo-launch"] = "printf '%s\\n' \"$1\" >> \"$XDG_RUNTIME_DIR/launched\"";
    o.config_files["keybinds.conf"] = "$mod+n = spawn tanvo-notes --new\n";
    o.config_files["defaults.conf"] = "terminal = my-term\n";
    o.programs["my-term"] = "true";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    // The start-up line names the terminal Super+Enter opens.
    EXPECT_TRUE(c->log_has("Super+Enter my-term, Super+q close")) << c->log();
    auto cl = connect(*c);
    auto kb = virtual_keyboard(*cl);
    auto win = open_window(*cl, "ws-test");
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; }));
    kb->chord({KEY_LEFTMETA}, KEY_2);
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == nullptr; })) << "workspace 2 is empty";
    kb->chord({KEY_LEFTMETA}, KEY_1);
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << c->log();
    // Super+Shift+3 moves the window away; the workspace stays shown and empty.
    kb->chord({KEY_LEFTMETA, KEY_LEFTSHIFT}, KEY_3);
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == nullptr; })) << c->log();
    kb->chord({KEY_LEFTMETA}, KEY_3);
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << c->log();

    kb->chord({KEY_LEFTMETA}, KEY_N);
    kb->chord({KEY_LEFTMETA}, KEY_ENTER);
    auto launched = c->runtime / "launched";
    ASSERT_TRUE(testkit::wait_for([&] { return lines_in(launched) >= 2; })) << c->log();
    // Super+Enter starts the configured terminal alone: no list that runs on when it fails.
    EXPECT_EQ(read(launched), "tanvo-notes --new\nmy-term\n");
    // A plain key reaches nothing but the client; Super+Ctrl+Shift+Escape ends the compositor.
    kb->chord({KEY_LEFTMETA, KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_ESC);
    int st = c->wait_exit();
    EXPECT_TRUE(st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0) << st << c->log();
    EXPECT_TRUE(c->log_has("the emergency quit, Super+Ctrl+Shift+Escape"));
}

// Super+Shift+Escape asks whoever listens to events (the shell) "Log out?" with event 12;
// with nobody listening nothing ends.
TEST(CompBindings, TheQuitKeyAsksTheShellToLogOut) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    auto kb = virtual_keyboard(*cl);
    auto win = open_window(*cl, "quit-test");
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; }));
    kb->chord({KEY_LEFTMETA, KEY_LEFTSHIFT}, KEY_ESC);
    ASSERT_TRUE(c->wait_log("no shell to ask")) << c->log();
    Conn sub = dial(*c);
    ASSERT_EQ(query(sub.fd, comp::ZVO_MSG_SUBSCRIBE), "{\"success\":true}");
    kb->chord({KEY_LEFTMETA, KEY_LEFTSHIFT}, KEY_ESC);
    std::optional<Frame> ev;
    for (int k = 0; k < 16 && (ev = read_frame(sub.fd)) && ev->type != 0x8000000cu;) ++k;
    EXPECT_EQ(ev, (Frame{0x8000000cu, ""})) << c->log();
    EXPECT_TRUE(c->log_has("the shell asks \"Log out?\"")) << c->log();
    EXPECT_EQ(c->wait_exit(300), -1) << "the compositor still runs";
}

TEST(CompSessionPrograms, PanelsRestartWithBackOffAndAutostartRuns) {
    Comp_Options o{.outputs = 2};
    o.env = {"TANVO_STARTUP=fake-panel", "TANVO_TEST_TIME_SCALE=10"};
    o.programs["fake-panel"] = "echo \"$TANVO_PANEL_OUTPUT\" >> \"$XDG_RUNTIME_DIR/panel-starts\"; exit 1";
    o.config_files["autostart.conf"] = "touch \"$XDG_RUNTIME_DIR/autostarted\" # a comment\n"
                                       "tanvo-shelld --replace\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto starts = c->runtime / "panel-starts";
    // Two outputs: twelve exits a window before the back-off.
    ASSERT_TRUE(c->wait_log("panels crash-looping \xe2\x80\x94 backing off")) << c->log();
    int at_backoff = lines_in(starts);
    EXPECT_EQ(at_backoff, 2 + 12) << read(starts);
    // The next window starts them again.
    EXPECT_TRUE(testkit::wait_for([&] { return lines_in(starts) > at_backoff; }, std::chrono::milliseconds(8000)));
    EXPECT_TRUE(std::filesystem::exists(c->runtime / "autostarted"));
    EXPECT_TRUE(c->log_has("autostart: not running 'tanvo-shelld --replace' \xe2\x80\x94 the Morrin panel doesn't use it"))
        << c->log();
}

TEST(CompOutputs, DisplaysProfileWithFewerEnablesWins) {
    Comp_Options o{.outputs = 2};
    o.config_files["displays.conf"] = "output HEADLESS-1 disable  # before any profile: ignored\n"
                                      "[both]\noutput HEADLESS-1 enable\noutput HEADLESS-2 enable\n"
                                      "[one]\noutput HEADLESS-1 enable\noutput HEADLESS-2 disable\n"
                                      "[absent]\noutput HEADLESS-1 enable\noutput HDMI-A-9 enable\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->log_has("displays: applying profile enabling 1 of 2 connected output(s)")) << c->log();
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    ASSERT_EQ(cl->outputs.size(), 1u) << "the disabled output has no wl_output";
    EXPECT_EQ(cl->outputs[0].name, "HEADLESS-1");
    // A window still lands on the lit output and gets the keyboard.
    auto win = open_window(*cl, "lit");
    ASSERT_TRUE(win);
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << c->log();
}

TEST(CompOutputs, NegativePositionsAreAnchoredAtZero) {
    Comp_Options o{.outputs = 2};
    o.config_files["displays.conf"] = "[left]\noutput HEADLESS-1 enable\noutput HEADLESS-2 enable\n"
                                      "output HEADLESS-1 position -1920 0\noutput HEADLESS-2 position 0 0\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->log_has("displays: anchored profile to 0,0 (shifted by 1920,0)")) << c->log();
    EXPECT_FALSE(c->log_has("anchored live layout")) << "the profile was already anchored";
}

TEST(CompPointer, ClickFocusesAndSuperDragMovesAndResizes) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    ASSERT_TRUE(cl && cl->vptr_mgr);
    const int W = cl->outputs.at(0).width, H = cl->outputs.at(0).height;
    auto kb = virtual_keyboard(*cl);
    auto ptr = virtual_pointer(*cl, W, H);
    auto big = open_window(*cl, "big", 800, 600);
    auto small = open_window(*cl, "small", 200, 100);
    ASSERT_TRUE(big && small);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == small->surface; }));
    // The small window opened beside the big one (it covers the least there); put over the
    // big one's centre.
    Conn ipc = dial(*c);
    std::string small_id;
    ASSERT_TRUE(testkit::wait_for([&] {
        Json j(query(ipc.fd, comp::ZVO_MSG_GET_WINDOWS));
        std::size_t i, n;
        yyjson_val* w;
        if (!j.doc) return false;
        yyjson_arr_foreach(j.root(), i, n, w) {
            if (str(w, "app_id") == "small") small_id = "id:" + std::to_string(std::uint64_t(num(w, "id")));
        }
        return !small_id.empty();
    }));
    ASSERT_EQ(
        run(ipc.fd, "position " + small_id + " " + std::to_string(W / 2 - 100) + " " + std::to_string(H / 2 - 50)), ok);
    // Over the centre: the small window on top, at its own centre.
    ptr->move_to(W / 2, H / 2);
    ASSERT_TRUE(cl->until([&] { return cl->ptr_focus == small->surface; })) << c->log();
    EXPECT_NEAR(cl->ptr_x, 100, 1);
    EXPECT_NEAR(cl->ptr_y, 50, 1);
    // A click on the big window beside it focuses the big one.
    ptr->move_to(W / 2 - 350, H / 2);
    ASSERT_TRUE(cl->until([&] { return cl->ptr_focus == big->surface; }));
    EXPECT_NEAR(cl->ptr_x, 50, 1);
    ptr->button(BTN_LEFT, true);
    ptr->button(BTN_LEFT, false);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == big->surface && big->activated; })) << c->log();

    // Super+left-drag moves it by the pointer's travel.
    kb->key(KEY_LEFTMETA, true);
    kb->mods(64);
    ptr->button(BTN_LEFT, true);
    ptr->move_to(W / 2 - 250, H / 2 + 40);
    ptr->button(BTN_LEFT, false);
    kb->key(KEY_LEFTMETA, false);
    kb->mods(0);
    ptr->move_to(W / 2 - 250, H / 2 + 41);
    ASSERT_TRUE(cl->until([&] { return cl->ptr_focus == big->surface && std::abs(cl->ptr_y - 301) < 1.5; }))
        << cl->ptr_x << "," << cl->ptr_y << "\n" << c->log();
    EXPECT_NEAR(cl->ptr_x, 50, 1);

    // Super+right-drag in the lower-right quadrant resizes from that corner.
    int x = W / 2 + 100 + 300, y = H / 2 + 40 + 200;
    ptr->move_to(x, y);
    kb->key(KEY_LEFTMETA, true);
    kb->mods(64);
    ptr->button(BTN_RIGHT, true);
    ptr->move_to(x + 50, y + 40);
    ASSERT_TRUE(cl->until([&] { return big->conf_w == 850 && big->conf_h == 640; }))
        << big->conf_w << "x" << big->conf_h << "\n" << c->log();
    ptr->button(BTN_RIGHT, false);
    kb->key(KEY_LEFTMETA, false);
    kb->mods(0);
}

TEST(CompWindows, TilingWorkspaceWithGapsAndFixedSizeFloats) {
    Comp_Options o;
    o.config_files["workspaces.conf"] = "1 = Main, layout=tiling\n";
    o.config_files["compositor.conf"] = "gaps = 10\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    const int W = cl->outputs.at(0).width, H = cl->outputs.at(0).height;
    auto a = open_window(*cl, "tile-a");
    ASSERT_TRUE(cl->until([&] { return a->conf_w == W - 20 && a->conf_h == H - 20; }))
        << a->conf_w << "x" << a->conf_h << "\n" << c->log();
    a->draw();
    // A fixed-size dialog floats and leaves the tiling alone.
    auto dialog = open_window(*cl, "dialog", 300, 200, true);
    ASSERT_TRUE(dialog);
    cl->roundtrip();
    EXPECT_EQ(a->conf_w, W - 20);
    EXPECT_TRUE(dialog->conf_w == 0 || dialog->conf_w == 300) << dialog->conf_w;
    dialog.reset();
    auto b = open_window(*cl, "tile-b");
    const int mw = static_cast<int>((W - 20) * 0.55) - 5;
    ASSERT_TRUE(cl->until([&] { return a->conf_w == mw && b->conf_w == W - 20 - mw - 10; }))
        << a->conf_w << " " << b->conf_w << "\n" << c->log();
    EXPECT_EQ(a->conf_h, H - 20);
    EXPECT_EQ(b->conf_h, H - 20);
    // Super+Ctrl+Right widens the master area by 5%; Super+Shift+Right moves the master after b.
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == b->surface; }));
    auto kb = virtual_keyboard(*cl);
    kb->chord({KEY_LEFTMETA, KEY_LEFTCTRL}, KEY_RIGHT);
    const int wider = static_cast<int>((W - 20) * (0.55 + 0.05)) - 5;
    ASSERT_TRUE(cl->until([&] { return a->conf_w == wider; })) << a->conf_w << " want " << wider;
    kb->chord({KEY_LEFTMETA, KEY_LEFTSHIFT}, KEY_LEFT);
    ASSERT_TRUE(cl->until([&] { return b->conf_w == wider && a->conf_w == W - 20 - wider - 10; }))
        << a->conf_w << " " << b->conf_w;
    b.reset();
    EXPECT_TRUE(cl->until([&] { return a->conf_w == W - 20; })) << "the remaining window fills the area again";
}

TEST(CompWindows, ActivationNeedsATokenFromTheFocusedClient) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto one = connect(*c);
    auto two = connect(*c);
    ASSERT_TRUE(one->activation && two->activation);
    auto b = open_window(*two, "activated");
    auto a = open_window(*one, "focused");
    ASSERT_TRUE(one->until([&] { return one->kb_focus == a->surface; }));
    two->roundtrip();
    EXPECT_EQ(two->kb_focus, nullptr);
    // A token without the focused surface only marks the window urgent.
    std::string stray = two->activation_token(nullptr);
    xdg_activation_v1_activate(two->activation, stray.c_str(), b->surface);
    two->roundtrip();
    one->roundtrip();
    EXPECT_EQ(one->kb_focus, a->surface);
    // A token from the focused client, for its focused surface, brings the window forward.
    std::string token = one->activation_token(a->surface);
    ASSERT_FALSE(token.empty());
    xdg_activation_v1_activate(two->activation, token.c_str(), b->surface);
    EXPECT_TRUE(two->until([&] { return two->kb_focus == b->surface; })) << c->log();
    // A token made while its maker held the keyboard still brings a window forward once the
    // keyboard went elsewhere, as a program's started from a launcher that closed since.
    std::string early = two->activation_token(b->surface);
    auto three = connect(*c);
    auto since = open_window(*three, "opened-since");
    ASSERT_TRUE(since);
    ASSERT_TRUE(three->until([&] { return three->kb_focus == since->surface; }));
    xdg_activation_v1_activate(one->activation, early.c_str(), a->surface);
    EXPECT_TRUE(one->until([&] { return one->kb_focus == a->surface; })) << c->log();
    // One made by a client without the keyboard does not.
    std::string idle = three->activation_token(since->surface);
    xdg_activation_v1_activate(three->activation, idle.c_str(), since->surface);
    three->roundtrip();
    one->roundtrip();
    EXPECT_EQ(one->kb_focus, a->surface);
}

// The prompter is known by the program its process runs: a window that only takes its name
// is an ordinary one, which a window opening after it takes the keyboard from.
TEST(CompWindows, AWindowNamedAsThePrompterIsAnOrdinaryOne) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto one = connect(*c);
    auto named = open_window(*one, "gcr-prompter");
    ASSERT_TRUE(one->until([&] { return one->kb_focus == named->surface; }));
    auto two = connect(*c);
    auto after = open_window(*two, "opened-after");
    EXPECT_TRUE(two->until([&] { return two->kb_focus == after->surface; })) << c->log();
}

TEST(CompLayer, SurfaceWithoutAnyOutputIsClosed) {
    auto c = start_comp({.outputs = 0});
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    auto l = open_layer(*cl, {.layer = 2, .width = 100, .height = 100});
    EXPECT_TRUE(l->closed);
}

TEST(CompLogin, PrivilegedGlobalsAreHiddenExceptTheLayerShell) {
    auto c = start_comp({.args = {"--login", "--", "wayland-info"}, .wait_ready = false});
    ASSERT_TRUE(c);
    int st = c->wait_exit(15000);
    ASSERT_TRUE(st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0) << st << c->log();
    std::string log = c->log();
    for (const char* shown : {"'zwlr_layer_shell_v1'", "'wl_compositor'", "'xdg_wm_base'",
                              "'zwp_virtual_keyboard_manager_v1'"})  // the test harness keeps the virtual keyboard
        EXPECT_NE(log.find(shown), std::string::npos) << shown << "\n" << log;
    for (const char* hidden : {"'ext_session_lock_manager_v1'", "'zwlr_screencopy_manager_v1'",
                               "'zwlr_virtual_pointer_manager_v1'", "'zwlr_data_control_manager_v1'",
                               "'zwlr_gamma_control_manager_v1'", "'ext_idle_notifier_v1'",
                               "'zwlr_export_dmabuf_manager_v1'", "'ext_data_control_manager_v1'"})
        EXPECT_EQ(log.find(hidden), std::string::npos) << hidden;
}

namespace {
void sc_global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    if (std::strcmp(iface, wp_security_context_manager_v1_interface.name) == 0)
        *static_cast<wp_security_context_manager_v1**>(data) = static_cast<wp_security_context_manager_v1*>(
            wl_registry_bind(reg, name, &wp_security_context_manager_v1_interface, 1));
}
void sc_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener sc_listener = {sc_global, sc_remove};
}  // namespace

TEST(CompStart, SandboxedClientsDoNotSeePrivilegedGlobals) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    wl_display* d = wl_display_connect((c->runtime / c->display).c_str());
    ASSERT_TRUE(d);
    wp_security_context_manager_v1* mgr = nullptr;
    wl_registry* reg = wl_display_get_registry(d);
    wl_registry_add_listener(reg, &sc_listener, &mgr);
    wl_display_roundtrip(d);
    ASSERT_TRUE(mgr);
    // A listening socket whose clients run in the sandbox, for as long as `close_fds` stays open.
    std::string path = (c->runtime / "sandbox.sock").string();
    int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(lfd, 4), 0);
    int close_fds[2];
    ASSERT_EQ(pipe2(close_fds, O_CLOEXEC), 0);
    wp_security_context_v1* ctx = wp_security_context_manager_v1_create_listener(mgr, lfd, close_fds[1]);
    wp_security_context_v1_set_sandbox_engine(ctx, "org.tanvo.test");
    wp_security_context_v1_set_app_id(ctx, "sandboxed");
    wp_security_context_v1_commit(ctx);
    wl_display_roundtrip(d);
    close(lfd);
    auto info = testkit::run({"wayland-info"}, {"XDG_RUNTIME_DIR=" + c->runtime.string(), "WAYLAND_DISPLAY=" + path});
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("'wl_compositor'"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("'xdg_wm_base'"), std::string::npos);
    for (const char* hidden :
         {"'zwp_virtual_keyboard_manager_v1'", "'zwlr_virtual_pointer_manager_v1'", "'zwlr_layer_shell_v1'",
          "'zwlr_screencopy_manager_v1'", "'ext_session_lock_manager_v1'", "'ext_foreign_toplevel_list_v1'",
          "'zwlr_foreign_toplevel_manager_v1'", "'xwayland_shell_v1'"})
        EXPECT_EQ(info.output.find(hidden), std::string::npos) << hidden;
    // The X11 bridge's protocol is Xwayland's alone: no other client sees it either.
    auto plain =
        testkit::run({"wayland-info"}, {"XDG_RUNTIME_DIR=" + c->runtime.string(), "WAYLAND_DISPLAY=" + c->display});
    EXPECT_EQ(plain.status, 0) << plain.output;
    EXPECT_NE(plain.output.find("'zwlr_layer_shell_v1'"), std::string::npos) << plain.output;
    EXPECT_EQ(plain.output.find("'xwayland_shell_v1'"), std::string::npos);
    wp_security_context_v1_destroy(ctx);
    wp_security_context_manager_v1_destroy(mgr);
    wl_registry_destroy(reg);
    wl_display_disconnect(d);
    close(close_fds[0]);
    close(close_fds[1]);
}

// The Wayland socket's lock is a file of the compositor's own in the runtime folder: a link
// left in its place, to a file that is not there or to one that is, is not followed (no file
// made where it points, none locked there); that name is passed over for the next.
TEST(CompStart, TheWaylandSocketsLockFollowsNoLink) {
    for (bool target_there : {false, true}) {
        SCOPED_TRACE(target_there ? "to a file" : "to nothing");
        testkit::Temp_Dir d;
        const std::filesystem::path runtime = d.path / "run", elsewhere = d.path / "elsewhere";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(elsewhere);
        const std::filesystem::path target = elsewhere / "planted";
        if (target_there) std::ofstream(target) << "kept\n";
        std::filesystem::create_symlink(target, runtime / "wayland-1.lock");
        auto c = start_comp({.env = {"XDG_RUNTIME_DIR=" + runtime.string()}});
        ASSERT_TRUE(c);
        EXPECT_EQ(c->display, "wayland-2") << c->log();
        EXPECT_TRUE(c->log_has("wayland-1: its lock is a symbolic link")) << c->log();
        EXPECT_EQ(std::filesystem::exists(target), target_there) << "a file made where the link points";
        if (target_there) EXPECT_EQ(read(target), "kept\n");
        EXPECT_TRUE(std::filesystem::is_symlink(runtime / "wayland-1.lock"));
        EXPECT_FALSE(std::filesystem::exists(runtime / "wayland-1"));
        wl_display* client = wl_display_connect((runtime / c->display).c_str());
        EXPECT_TRUE(client) << "the socket passed to serves";
        if (client) wl_display_disconnect(client);
    }
}

// A client of another user that reaches the Wayland socket (the runtime folder's mode let
// it) is refused as the IPC socket refuses one: disconnected before anything it asks is
// read, and it sees no globals.
TEST(CompStart, WaylandClientsOfAnotherUserAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    auto c = start_comp();
    ASSERT_TRUE(c);
    const std::string path = (c->runtime / c->display).string();
    pid_t child = fork();
    if (child == 0) {
        // Another effective user, with file access kept so that only the peer check stands in the way.
        if (setresuid(static_cast<uid_t>(-1), 65534, static_cast<uid_t>(-1)) != 0) _exit(10);
        setfsuid(0);
        wl_display* d = wl_display_connect(path.c_str());
        if (!d) _exit(11);
        int globals = 0;
        const wl_registry_listener count = {
            [](void* data, wl_registry*, std::uint32_t, const char*, std::uint32_t) { ++*static_cast<int*>(data); },
            [](void*, wl_registry*, std::uint32_t) {}};
        wl_registry* reg = wl_display_get_registry(d);
        wl_registry_add_listener(reg, &count, &globals);
        const int first = wl_display_roundtrip(d);
        const int second = wl_display_roundtrip(d);
        _exit(globals == 0 && (first < 0 || second < 0) ? 0 : 12);
    }
    int st = 0;
    waitpid(child, &st, 0);
    if (WIFEXITED(st) && WEXITSTATUS(st) == 10) GTEST_SKIP() << "no second user id here";
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_TRUE(c->log_has("Wayland client of another user (uid 65534) refused")) << c->log();
    // The session's own user still connects.
    auto cl = connect(*c);
    ASSERT_TRUE(cl);
    auto win = open_window(*cl, "own-user");
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << c->log();
}

namespace {
void inh_global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    if (std::strcmp(iface, zwp_keyboard_shortcuts_inhibit_manager_v1_interface.name) == 0)
        *static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1**>(data) =
            static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
                wl_registry_bind(reg, name, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
}
const wl_registry_listener inh_listener = {inh_global, sc_remove};
}  // namespace

TEST(CompBindings, InhibitorAndFullScreenGateTheBindings) {
    Comp_Options o;
    o.programs["tanvo-launch"] = "printf '%s\\n' \"$1\" >> \"$XDG_RUNTIME_DIR/launched\"";
    o.config_files["keybinds.conf"] = "F6 = spawn plain-f6\n$mod+F6 = spawn mod-f6\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    auto kb = virtual_keyboard(*cl);
    auto launched = c->runtime / "launched";
    auto win = open_window(*cl, "game");
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; }));

    // Full screen: a binding without the modifier goes to the game; media keys and $mod still work.
    xdg_toplevel_set_fullscreen(win->toplevel, nullptr);
    ASSERT_TRUE(cl->until([&] { return win->fullscreen; })) << c->log();
    win->draw();
    kb->chord({}, KEY_F6);
    kb->chord({}, KEY_MUTE);
    kb->chord({KEY_LEFTMETA}, KEY_F6);
    ASSERT_TRUE(testkit::wait_for([&] { return lines_in(launched) >= 2; })) << c->log();
    EXPECT_EQ(read(launched), "wpctl set-mute @DEFAULT_AUDIO_SINK@ toggle\nmod-f6\n");
    xdg_toplevel_unset_fullscreen(win->toplevel);
    ASSERT_TRUE(cl->until([&] { return !win->fullscreen; }));
    win->draw();

    // An inhibitor owns Super+2, but the screenshot binding and the emergency keys still work.
    zwp_keyboard_shortcuts_inhibit_manager_v1* mgr = nullptr;
    wl_registry* reg = wl_display_get_registry(cl->display);
    wl_registry_add_listener(reg, &inh_listener, &mgr);
    cl->roundtrip();
    ASSERT_TRUE(mgr);
    auto* inh = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(mgr, win->surface, cl->seat);
    cl->roundtrip();
    kb->chord({KEY_LEFTMETA}, KEY_2);
    cl->roundtrip();
    EXPECT_EQ(cl->kb_focus, win->surface) << "Super+2 reached the client";
    kb->chord({}, KEY_SYSRQ);
    ASSERT_TRUE(testkit::wait_for([&] { return lines_in(launched) >= 3; })) << c->log();
    EXPECT_NE(read(launched).find("tanvo-shot --overlay\n"), std::string::npos);
    zwp_keyboard_shortcuts_inhibitor_v1_destroy(inh);
    zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(mgr);
    wl_registry_destroy(reg);
    cl->roundtrip();
    kb->chord({KEY_LEFTMETA}, KEY_2);
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == nullptr; })) << "without the inhibitor Super+2 switches";
}

// Desktop icons on two screens: one desktop-icon program serves both (the file manager's
// desktop mode puts a layer on each), the installed program as much as a script.
TEST(CompSessionPrograms, OneDesktopIconProgramServesEveryScreen) {
    testkit::Temp_Dir bin;
    std::filesystem::create_symlink(testkit::program_dir() / "tanvo-desktop", bin.path / "tanvo-desktop");
    std::ofstream(bin.path / "tanvo-files") << "#!/bin/sh\necho \"$*\" >> \"$XDG_RUNTIME_DIR/desktop-starts\"\n"
                                               "exec sleep 600\n";
    std::filesystem::permissions(bin.path / "tanvo-files", std::filesystem::perms::owner_all);
    Comp_Options o{.outputs = 2};
    o.env = {"TANVO_STARTUP=true", "PATH=" + bin.path.string() + ":/usr/bin:/bin"};
    o.config_files["compositor.conf"] = "desktop_icons = true\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    const auto starts = c->runtime / "desktop-starts";
    ASSERT_TRUE(testkit::wait_for([&] { return lines_in(starts) >= 1; })) << c->log();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(read(starts), "--desktop\n") << "one program for both screens";
}

TEST(CompSessionPrograms, DockGivenUpUntilReloadAndDictationRestartsSixTimes) {
    Comp_Options o;
    o.env = {"TANVO_STARTUP=true", "TANVO_TEST_TIME_SCALE=10", "TANVO_DICTATE=fake-dictate"};
    o.programs["tanvo-dock"] = "echo x >> \"$XDG_RUNTIME_DIR/dock-starts\"; exit 69";
    o.programs["fake-dictate"] = "echo x >> \"$XDG_RUNTIME_DIR/dictate-starts\"; exit 0";
    o.config_files["compositor.conf"] = "dictation = true\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->wait_log("dock on HEADLESS-1 found no such screen (exit 69) \xe2\x80\x94 not restarting it until that "
                            "screen changes")) << c->log();
    auto docks = c->runtime / "dock-starts";
    auto dictates = c->runtime / "dictate-starts";
    // Dictation: started once, then six restarts for the whole run.
    ASSERT_TRUE(testkit::wait_for([&] { return lines_in(dictates) >= 7; })) << c->log();
    // Several windows pass: the dock stays given up and dictation stays down.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(lines_in(docks), 1);
    EXPECT_EQ(lines_in(dictates), 7);
    // A reload clears the give-up mark.
    kill(c->proc.pid, SIGHUP);
    EXPECT_TRUE(testkit::wait_for([&] { return lines_in(docks) == 2; })) << c->log();
}

// `restart desktop-icons` and `restart docks`: the compositor ends the programs it started
// and starts them again at once, as often as it is asked (a style change, a pin), without
// taking their ends for crashes; a program of the same name and command line it did not
// start (another session's) runs on.
TEST(CompSessionPrograms, RestartEndsOnlyItsOwnAndStartsThemAgain) {
    testkit::Temp_Dir bin, elsewhere;
    std::filesystem::create_symlink(testkit::program_dir() / "tanvo-desktop", bin.path / "tanvo-desktop");
    std::ofstream(bin.path / "tanvo-files") << "#!/bin/sh\necho \"$*\" >> \"$XDG_RUNTIME_DIR/desktop-starts\"\n"
                                               "exec sleep 600\n";
    std::ofstream(bin.path / "tanvo-dock") << "#!/bin/sh\necho x >> \"$XDG_RUNTIME_DIR/dock-starts\"\nexec sleep 600\n";
    for (const char* p : {"tanvo-files", "tanvo-dock"})
        std::filesystem::permissions(bin.path / p, std::filesystem::perms::owner_all);
    Comp_Options o;
    o.env = {"TANVO_STARTUP=true", "PATH=" + bin.path.string() + ":/usr/bin:/bin"};
    o.config_files["compositor.conf"] = "desktop_icons = true\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    const std::vector<std::string> away = {"XDG_RUNTIME_DIR=" + elsewhere.path.string()};
    auto other_icons = testkit::spawn({(bin.path / "tanvo-files").string(), "--desktop"}, {.env = away});
    auto other_dock = testkit::spawn({(bin.path / "tanvo-dock").string()}, {.env = away});
    ASSERT_TRUE(other_icons && other_dock);
    const auto desktops = c->runtime / "desktop-starts", docks = c->runtime / "dock-starts";
    ASSERT_TRUE(testkit::wait_for([&] { return lines_in(desktops) == 1 && lines_in(docks) == 1; })) << c->log();
    Conn conn = dial(*c);
    // More times than either crash limit: six ends of the desktop icons a screen, three quick
    // ends of a dock.
    for (int n = 2; n <= 9; ++n) {
        ASSERT_EQ(run(conn.fd, "restart desktop-icons"), ok);
        ASSERT_TRUE(testkit::wait_for([&] { return lines_in(desktops) == n; })) << n << c->log();
        ASSERT_EQ(run(conn.fd, "restart docks"), ok);
        ASSERT_TRUE(testkit::wait_for([&] { return lines_in(docks) == n; })) << n << c->log();
    }
    EXPECT_FALSE(c->log_has("tanvo-desktop crash-looping")) << c->log();
    EXPECT_FALSE(c->log_has("docks crash-looping")) << c->log();
    EXPECT_FALSE(c->log_has("keeps failing")) << c->log();
    EXPECT_TRUE(other_icons->running() && other_dock->running()) << "another session's programs were ended";
}

namespace {
std::uint32_t g_popup_serial;
void popup_xs_configure(void*, xdg_surface*, std::uint32_t serial) { g_popup_serial = serial; }
const xdg_surface_listener popup_xs_listener = {popup_xs_configure};
void popup_configure(void*, xdg_popup*, int32_t, int32_t, int32_t, int32_t) {}
void popup_done(void*, xdg_popup*) {}
void popup_repositioned(void*, xdg_popup*, std::uint32_t) {}
const xdg_popup_listener popup_listener = {popup_configure, popup_done, popup_repositioned};
}  // namespace

TEST(CompLayer, PanelMenuTakesTheKeyboardAndGivesItBack) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    const int W = cl->outputs.at(0).width, H = cl->outputs.at(0).height;
    auto ptr = virtual_pointer(*cl, W, H);
    auto win = open_window(*cl, "app");
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; }));
    auto panel = open_layer(*cl, {.layer = 2, .name = "tanvo-panel", .height = 30, .anchor = 1 | 4 | 8, .zone = 30});
    panel->draw();
    ptr->move_to(20, 10);
    ASSERT_TRUE(cl->until([&] { return cl->ptr_focus == panel->surface; })) << c->log();
    ptr->button(BTN_LEFT, true);
    std::uint32_t press = cl->last_serial;

    xdg_positioner* pos = xdg_wm_base_create_positioner(cl->wm);
    xdg_positioner_set_size(pos, 200, 150);
    xdg_positioner_set_anchor_rect(pos, 0, 0, 40, 30);
    xdg_positioner_set_anchor(pos, XDG_POSITIONER_ANCHOR_BOTTOM_LEFT);
    xdg_positioner_set_gravity(pos, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    wl_surface* ps = wl_compositor_create_surface(cl->compositor);
    xdg_surface* pxs = xdg_wm_base_get_xdg_surface(cl->wm, ps);
    xdg_surface_add_listener(pxs, &popup_xs_listener, nullptr);
    xdg_popup* popup = xdg_surface_get_popup(pxs, nullptr, pos);
    xdg_popup_add_listener(popup, &popup_listener, nullptr);
    zwlr_layer_surface_v1_get_popup(panel->layer, popup);
    xdg_popup_grab(popup, cl->seat, press);
    g_popup_serial = 0;
    wl_surface_commit(ps);
    ASSERT_TRUE(cl->until([&] { return g_popup_serial != 0; })) << c->log();
    xdg_surface_ack_configure(pxs, g_popup_serial);
    wl_buffer* b = cl->buffer(200, 150, 0xffeeeeee);
    wl_surface_attach(ps, b, 0, 0);
    wl_surface_commit(ps);
    wl_buffer_destroy(b);
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == ps; })) << c->log();
    ptr->button(BTN_LEFT, false);

    xdg_popup_destroy(popup);
    xdg_surface_destroy(pxs);
    wl_surface_destroy(ps);
    xdg_positioner_destroy(pos);
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; })) << "the keyboard goes back to the window";
}

namespace {
struct Popup_Seen {
    std::uint32_t configure = 0;
    bool done = false;
};
void seen_xs_configure(void* d, xdg_surface*, std::uint32_t serial) {
    static_cast<Popup_Seen*>(d)->configure = serial;
}
const xdg_surface_listener seen_xs_listener = {seen_xs_configure};
void seen_configure(void*, xdg_popup*, int32_t, int32_t, int32_t, int32_t) {}
void seen_done(void* d, xdg_popup*) {
    static_cast<Popup_Seen*>(d)->done = true;
}
void seen_repositioned(void*, xdg_popup*, std::uint32_t) {}
const xdg_popup_listener seen_listener = {seen_configure, seen_done, seen_repositioned};
}  // namespace

// After a Super tap, the launcher key, the compositor expects the desktop's own launcher:
// a program it did not start as the shell or a panel, with a 1x1 layer surface, asks for a
// popup's grab (with its own latest serial and with 0): refused and dismissed at once, and
// what is typed next reaches the focused window, not that program. Nor can that program say
// its popup answers a reader's action as the shell does: the `reader-popup` word is refused
// to it, and so is the grab after it.
TEST(CompLayer, AfterASuperTapAnotherProgramsLayerPopupTakesNoGrab) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto user = connect(*c);
    auto other = connect(*c);
    ASSERT_TRUE(user && other);
    auto kb = virtual_keyboard(*user);
    auto win = open_window(*user, "app");
    ASSERT_TRUE(user->until([&] { return user->kb_focus == win->surface; })) << c->log();
    auto snoop = open_layer(*other, {.layer = 2, .name = "snoop", .width = 1, .height = 1, .anchor = 1});
    ASSERT_TRUE(other->until([&] { return snoop->configures > 0; }));
    snoop->draw();
    Conn ipc = dial(*c);
    struct Ask {
        const char* command;
        std::uint32_t serial;
    };
    for (const Ask ask : {Ask{"seat key-in focused Super_L", other->last_serial}, Ask{"seat key-in focused Super_L", 0},
                          Ask{"reader-popup", 0}}) {
        const std::uint32_t serial = ask.serial;
        SCOPED_TRACE(std::string(ask.command) + " " + std::to_string(serial));
        const std::string answer = run(ipc.fd, ask.command);
        if (std::string_view(ask.command) == "reader-popup")
            EXPECT_NE(answer.find("only the shell or a panel the compositor started"), std::string::npos) << answer;
        else
            ASSERT_EQ(answer, ok);
        xdg_positioner* pos = xdg_wm_base_create_positioner(other->wm);
        xdg_positioner_set_size(pos, 200, 150);
        xdg_positioner_set_anchor_rect(pos, 0, 0, 1, 1);
        wl_surface* ps = wl_compositor_create_surface(other->compositor);
        xdg_surface* pxs = xdg_wm_base_get_xdg_surface(other->wm, ps);
        Popup_Seen seen;
        xdg_surface_add_listener(pxs, &seen_xs_listener, &seen);
        xdg_popup* popup = xdg_surface_get_popup(pxs, nullptr, pos);
        xdg_popup_add_listener(popup, &seen_listener, &seen);
        zwlr_layer_surface_v1_get_popup(snoop->layer, popup);
        xdg_popup_grab(popup, other->seat, serial);
        wl_surface_commit(ps);
        EXPECT_TRUE(other->until([&] { return seen.done; })) << c->log();
        EXPECT_TRUE(c->log_has("a popup's grab with serial " + std::to_string(serial) + " refused")) << c->log();
        user->keys.clear();
        other->keys.clear();
        for (std::uint32_t key : {KEY_S, KEY_E, KEY_C}) {
            kb->key(key, true);
            kb->key(key, false);
        }
        EXPECT_TRUE(user->until([&] { return user->keys.size() == 6; })) << c->log();
        ASSERT_TRUE(other->roundtrip());
        EXPECT_TRUE(other->keys.empty());
        EXPECT_NE(other->kb_focus, ps);
        EXPECT_EQ(user->kb_focus, win->surface);
        xdg_popup_destroy(popup);
        xdg_surface_destroy(pxs);
        wl_surface_destroy(ps);
        xdg_positioner_destroy(pos);
    }
}

// A popup takes the grab only with the serial of its own client's latest press while the
// client still holds the input: one with 0, with another client's press, or with the
// client's own press after the user clicked and typed in another window is dismissed at once
// (popup_done), and the user's next click reaches the window under it, however often the
// client grabs again and whatever the pointer did in the same turn; one with its own press
// holds the pointer.
TEST(CompWindows, APopupGrabNeedsTheSerialOfItsOwnClientsPress) {
    enum class Serial : std::uint8_t { Zero, Others_Press, Own_Old_Press, Own_Press };
    for (const Serial kind : {Serial::Zero, Serial::Others_Press, Serial::Own_Old_Press, Serial::Own_Press}) {
        SCOPED_TRACE(int(kind));
        Comp_Options o;
        o.config_files["workspaces.conf"] = "1 = Tiles, layout=tiling\n";
        auto c = start_comp(o);
        ASSERT_TRUE(c);
        auto user = connect(*c);
        auto other = connect(*c);
        ASSERT_TRUE(user && other);
        const int W = user->outputs.at(0).width, H = user->outputs.at(0).height;
        auto ptr = virtual_pointer(*user, W, H);
        auto kb = virtual_keyboard(*user);
        Conn ipc = dial(*c);
        auto theirs = open_window(*other, "theirs");
        ASSERT_TRUE(other->until([&] { return theirs->configures > 0; }));
        theirs->draw();
        auto mine = open_window(*user, "mine");
        ASSERT_TRUE(user->until([&] { return mine->conf_w > 0 && mine->conf_w < W - 100; }));
        mine->draw();
        ASSERT_TRUE(other->until([&] { return theirs->conf_w > 0 && theirs->conf_w < W - 100; }));
        theirs->draw();
        // The other client's window on the left, the user's on the right. The user clicks
        // their window; the other client's is clicked after that for its own press.
        const auto user_clicks = [&] {
            user->buttons.clear();
            ptr->move_to(W - 100, H / 2);
            ptr->button(BTN_LEFT, true);
            ptr->button(BTN_LEFT, false);
            return user->until([&] { return user->kb_focus == mine->surface && user->buttons.size() == 2; });
        };
        ASSERT_TRUE(user_clicks()) << c->log();
        std::uint32_t own_press = 0;
        if (kind == Serial::Own_Press || kind == Serial::Own_Old_Press) {
            ptr->move_to(100, H / 2);
            ptr->button(BTN_LEFT, true);
            ASSERT_TRUE(other->until([&] { return !other->buttons.empty() && other->buttons.back().pressed; }))
                << c->log();
            own_press = other->last_serial;
            ptr->button(BTN_LEFT, false);
            ASSERT_TRUE(other->until([&] { return other->kb_focus == theirs->surface; })) << c->log();
        }
        if (kind == Serial::Own_Old_Press) {
            // The user clicks and types in their own window: the other client's press is old.
            ASSERT_TRUE(user_clicks()) << c->log();
            user->keys.clear();
            for (int i = 0; i < 12; ++i) {
                kb->key(KEY_A, true);
                kb->key(KEY_A, false);
            }
            ASSERT_TRUE(user->until([&] { return user->keys.size() == 24; })) << c->log();
            ASSERT_TRUE(other->roundtrip());
            ASSERT_NE(other->kb_focus, theirs->surface);
        }
        const std::uint32_t serial = kind == Serial::Zero           ? 0
                                     : kind == Serial::Others_Press ? user->last_serial
                                                                    : own_press;
        // The other client opens a popup with a grab (again, once dismissed).
        xdg_positioner* pos = xdg_wm_base_create_positioner(other->wm);
        xdg_positioner_set_size(pos, 200, 150);
        xdg_positioner_set_anchor_rect(pos, 10, 10, 1, 1);
        struct Popup {
            wl_surface* surface;
            xdg_surface* xs;
            xdg_popup* popup;
            Popup_Seen seen;
        };
        const auto grab = [&](Popup& p) {
            p.surface = wl_compositor_create_surface(other->compositor);
            p.xs = xdg_wm_base_get_xdg_surface(other->wm, p.surface);
            xdg_surface_add_listener(p.xs, &seen_xs_listener, &p.seen);
            p.popup = xdg_surface_get_popup(p.xs, theirs->xsurface, pos);
            xdg_popup_add_listener(p.popup, &seen_listener, &p.seen);
            xdg_popup_grab(p.popup, other->seat, serial);
            wl_surface_commit(p.surface);
        };
        const auto drop = [](Popup& p) {
            xdg_popup_destroy(p.popup);
            xdg_surface_destroy(p.xs);
            wl_surface_destroy(p.surface);
        };
        Popup first{};
        grab(first);
        ASSERT_TRUE(other->until([&] { return first.seen.configure != 0 || first.seen.done; })) << c->log();
        if (kind != Serial::Own_Press) {
            EXPECT_TRUE(other->until([&] { return first.seen.done; })) << c->log();
            EXPECT_TRUE(c->log_has("a popup's grab with serial " + std::to_string(serial) + " refused")) << c->log();
            // The user's next click is the user's window's.
            user->buttons.clear();
            ptr->button(BTN_LEFT, true);
            ptr->button(BTN_LEFT, false);
            EXPECT_TRUE(user->until([&] { return user->buttons.size() == 2; })) << c->log();
            EXPECT_EQ(user->kb_focus, mine->surface);
            ptr->move_to(W - 90, H / 2 + 5);
            EXPECT_EQ(user->ptr_focus, mine->surface);
            // Grabbing again is refused again; a click from the seat word arrives.
            Popup again{};
            grab(again);
            EXPECT_TRUE(other->until([&] { return again.seen.done; })) << c->log();
            user->buttons.clear();
            EXPECT_EQ(run(ipc.fd, "seat click " + std::to_string(W - 80) + " " + std::to_string(H / 2)), ok);
            EXPECT_TRUE(user->until([&] { return user->buttons.size() == 2; })) << c->log();
            drop(again);
            // Grabbing again and again, each grab followed at once by the pointer moving onto the
            // user's window and a click there, read by the compositor in the same turn (a virtual
            // pointer of the grabbing client, one stream): the refused grab took nothing, not the
            // pointer's focus either, and every click is the user's window's.
            auto their_ptr = virtual_pointer(*other, W, H);
            for (int round = 0; round < 6; ++round) {
                SCOPED_TRACE(round);
                Popup p{};
                user->buttons.clear();
                grab(p);
                zwlr_virtual_pointer_v1* vp = their_ptr->ptr;
                zwlr_virtual_pointer_v1_motion_absolute(vp, their_ptr->time++, std::uint32_t(W - 150 + round * 20),
                                                        std::uint32_t(H / 2 + round * 9), std::uint32_t(W),
                                                        std::uint32_t(H));
                zwlr_virtual_pointer_v1_frame(vp);
                for (const auto state : {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
                    zwlr_virtual_pointer_v1_button(vp, their_ptr->time++, BTN_LEFT, state);
                    zwlr_virtual_pointer_v1_frame(vp);
                }
                ASSERT_TRUE(other->until([&] { return p.seen.done; })) << c->log();
                EXPECT_TRUE(user->until([&] { return user->buttons.size() == 2; })) << c->log();
                EXPECT_EQ(user->ptr_focus, mine->surface);
                drop(p);
            }
        } else {
            xdg_surface_ack_configure(first.xs, first.seen.configure);
            wl_buffer* b = other->buffer(200, 150, 0xffeeeeee);
            wl_surface_attach(first.surface, b, 0, 0);
            wl_surface_commit(first.surface);
            wl_buffer_destroy(b);
            other->roundtrip();
            // The grab holds the pointer: over the user's window it is not the user's.
            ptr->move_to(W - 90, H / 2 + 5);
            ASSERT_TRUE(user->roundtrip());
            EXPECT_EQ(user->ptr_focus, nullptr) << c->log();
            other->roundtrip();
            EXPECT_FALSE(first.seen.done) << c->log();
            EXPECT_FALSE(c->log_has("a popup's grab with serial")) << c->log();
        }
        drop(first);
        xdg_positioner_destroy(pos);
    }
}

// A popup that took the grab with its client's own press, then a new window of another
// client takes the keyboard while the pointer stays over the grabbing client's window: the
// user's first click on the new window ends the grab (popup_done) and reaches that window.
TEST(CompWindows, AClickOnANewWindowEndsAnotherClientsPopupGrabAndReachesIt) {
    Comp_Options o;
    o.config_files["workspaces.conf"] = "1 = Tiles, layout=tiling\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto user = connect(*c);
    auto other = connect(*c);
    ASSERT_TRUE(user && other);
    const int W = user->outputs.at(0).width, H = user->outputs.at(0).height;
    auto ptr = virtual_pointer(*user, W, H);
    auto theirs = open_window(*other, "theirs");
    ASSERT_TRUE(other->until([&] { return theirs->configures > 0; }));
    theirs->draw();
    ptr->move_to(100, H / 2);
    ptr->button(BTN_LEFT, true);
    ASSERT_TRUE(other->until([&] { return !other->buttons.empty() && other->buttons.back().pressed; })) << c->log();
    const std::uint32_t press = other->last_serial;
    xdg_positioner* pos = xdg_wm_base_create_positioner(other->wm);
    xdg_positioner_set_size(pos, 200, 150);
    xdg_positioner_set_anchor_rect(pos, 10, 10, 1, 1);
    wl_surface* ps = wl_compositor_create_surface(other->compositor);
    xdg_surface* pxs = xdg_wm_base_get_xdg_surface(other->wm, ps);
    Popup_Seen seen;
    xdg_surface_add_listener(pxs, &seen_xs_listener, &seen);
    xdg_popup* popup = xdg_surface_get_popup(pxs, theirs->xsurface, pos);
    xdg_popup_add_listener(popup, &seen_listener, &seen);
    xdg_popup_grab(popup, other->seat, press);
    wl_surface_commit(ps);
    ASSERT_TRUE(other->until([&] { return seen.configure != 0; })) << c->log();
    xdg_surface_ack_configure(pxs, seen.configure);
    wl_buffer* b = other->buffer(200, 150, 0xffeeeeee);
    wl_surface_attach(ps, b, 0, 0);
    wl_surface_commit(ps);
    wl_buffer_destroy(b);
    ptr->button(BTN_LEFT, false);
    ASSERT_TRUE(other->roundtrip());
    ASSERT_FALSE(seen.done) << c->log();
    // The new window, on the right half, takes the keyboard; the pointer is still on the left.
    auto mine = open_window(*user, "mine");
    ASSERT_TRUE(user->until([&] { return mine->configures > 0; }));
    mine->draw();
    ASSERT_TRUE(user->until([&] { return user->kb_focus == mine->surface && mine->conf_w < W - 100; })) << c->log();
    mine->draw();
    ptr->move_to(W - 100, H / 2);
    ASSERT_TRUE(user->roundtrip());
    user->buttons.clear();
    ptr->button(BTN_LEFT, true);
    ptr->button(BTN_LEFT, false);
    EXPECT_TRUE(user->until([&] { return user->buttons.size() == 2; })) << "the click is the new window's\n"
                                                                        << c->log();
    EXPECT_TRUE(other->until([&] { return seen.done; })) << c->log();
    EXPECT_EQ(user->ptr_focus, mine->surface);
    xdg_popup_destroy(popup);
    xdg_surface_destroy(pxs);
    wl_surface_destroy(ps);
    xdg_positioner_destroy(pos);
}

TEST(CompPointer, FocusFollowsTheMouseButNotItsJitter) {
    Comp_Options o;
    o.config_files["workspaces.conf"] = "1 = Tiles, layout=tiling\n";
    o.config_files["compositor.conf"] = "focus_follows_mouse = true\n";
    auto c = start_comp(o);
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    const int W = cl->outputs.at(0).width, H = cl->outputs.at(0).height;
    auto kb = virtual_keyboard(*cl);
    auto ptr = virtual_pointer(*cl, W, H);
    auto left = open_window(*cl, "left");
    auto right = open_window(*cl, "right");
    ASSERT_TRUE(cl->until([&] { return left->conf_w > 0 && left->conf_w < W - 100 && right->conf_w > 0; }));
    left->draw();
    right->draw();
    ptr->move_to(100, H / 2);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == left->surface; })) << c->log();
    ptr->move_to(W - 100, H / 2);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == right->surface; })) << c->log();
    // The keyboard moves focus left; the pointer stays over the right window.
    kb->chord({KEY_LEFTMETA}, KEY_LEFT);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == left->surface; })) << c->log();
    ptr->move_to(W - 97, H / 2 + 3);
    cl->roundtrip();
    EXPECT_EQ(cl->kb_focus, left->surface) << "a jitter under 8 px does not move focus";
    ptr->move_to(W - 90, H / 2 + 6);
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == right->surface; })) << c->log();
}

TEST(CompWindows, WestonTerminalMapsTakesFocusAndCloses) {
    auto c = start_comp();
    ASSERT_TRUE(c);
    auto cl = connect(*c);
    auto kb = virtual_keyboard(*cl);
    auto win = open_window(*cl, "mine");
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; }));
    auto term = testkit::spawn({"weston-terminal"}, {.env = {"XDG_RUNTIME_DIR=" + c->runtime.string(),
                                                             "WAYLAND_DISPLAY=" + c->display},
                                                     .log = c->dir.path / "terminal.log"});
    ASSERT_TRUE(term);
    ASSERT_TRUE(cl->until([&] { return cl->kb_focus == nullptr; }, 15000))
        << "the terminal's window took the keyboard\n" << c->log() << term->log_text();
    // Super+q asks the terminal to close; it exits and the keyboard comes back.
    kb->chord({KEY_LEFTMETA}, KEY_Q);
    EXPECT_TRUE(cl->until([&] { return cl->kb_focus == win->surface; }, 10000)) << c->log() << term->log_text();
    int status = -1;
    EXPECT_TRUE(testkit::wait_for([&] { return waitpid(term->pid, &status, WNOHANG) == term->pid; }));
    term->pid = -1;
}
