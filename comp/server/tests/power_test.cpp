// Lid, suspend and idle: the lid setting, windows hidden long enough told they are
// suspended, and idle inhibitors that count only while what they belong to is seen.
#include "comp/server/power.hpp"

#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <gtest/gtest.h>
#include <wayland-client.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

using namespace comptest;
using namespace comp;

// Anything not understood falls back to Suspend: another key, a line without an equals sign, or an
// unknown word such as hibernate. Spaces and tabs around the key and the value do not matter, and
// a last line without a newline still counts.
TEST(Lid, ActionFromThePowerSettings) {
    struct Case {
        const char* text;
        Lid_Action action;
    } cases[] = {
        {"", Lid_Action::Suspend},
        {"lid_action = lock\n", Lid_Action::Lock},
        {"lid_action=locked_screen\n", Lid_Action::Lock},  // a prefix is enough
        {"  lid_action\t=\tignore\n", Lid_Action::Ignore},
        {"lid_action = nothing", Lid_Action::Ignore},
        {"lid_action = Ignore\n", Lid_Action::Suspend},  // case counts
        {"lid_action = hibernate\n", Lid_Action::Suspend},
        {"lid_action = lock\nlid_action = ignore\n", Lid_Action::Ignore},  // the last line decides
        {"lid_action lock\nother = lock\n", Lid_Action::Suspend},
    };
    for (const auto& k : cases) EXPECT_EQ(lid_action_from_text(k.text), k.action) << k.text;

    testkit::Temp_Dir home;
    // A home without the file and a null home both give the default, so a caller need not check
    // for either first.
    EXPECT_EQ(zvo_lid_action(home.path.c_str()), Lid_Action::Suspend) << "no settings file";
    EXPECT_EQ(zvo_lid_action(nullptr), Lid_Action::Suspend);
    std::filesystem::create_directories(home.path / ".config/tanvo");
    std::ofstream(home.path / ".config/tanvo/power.conf") << "# lid\nlid_action = lock\n";
    EXPECT_EQ(zvo_lid_action(home.path.c_str()), Lid_Action::Lock);
}

namespace {

// Both stay null until the registry announces them, so the test checks them after a roundtrip
// before using either.
struct Idle_Globals {
    ext_idle_notifier_v1* notifier = nullptr;
    zwp_idle_inhibit_manager_v1* inhibit = nullptr;
};
// Runs once for each global the compositor announces and binds the two wanted ones at version 1,
// ignoring the rest.
void idle_global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    auto* g = static_cast<Idle_Globals*>(data);
    if (!std::strcmp(iface, ext_idle_notifier_v1_interface.name))
        g->notifier =
            static_cast<ext_idle_notifier_v1*>(wl_registry_bind(reg, name, &ext_idle_notifier_v1_interface, 1));
    else if (!std::strcmp(iface, zwp_idle_inhibit_manager_v1_interface.name))
        g->inhibit = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(reg, name, &zwp_idle_inhibit_manager_v1_interface, 1));
}
// Does nothing but has to exist: libwayland aborts the client when an event arrives for an empty
// listener entry. n_resumed below is there for the same reason.
void idle_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener idle_registry = {idle_global, idle_global_remove};

// `data` is the local flag of goes_idle, so the notification must not outlive that call.
void n_idled(void* data, ext_idle_notification_v1*) {
    *static_cast<bool*>(data) = true;
}
void n_resumed(void*, ext_idle_notification_v1*) {}
const ext_idle_notification_v1_listener notification_listener = {n_idled, n_resumed};

// Whether a fresh 200 ms idle notification fires: within 5 s when it should, and not
// within 1.5 s (seven times its timeout) when it should not.
bool goes_idle(Client& c, const Idle_Globals& g, bool expect) {
    bool idled = false;
    // A new notification starts its own timer, so what earlier steps did to the idle state does
    // not carry over into this one.
    auto* n = ext_idle_notifier_v1_get_idle_notification(g.notifier, 200, c.seat);
    ext_idle_notification_v1_add_listener(n, &notification_listener, &idled);
    // An expected notification ends the wait as soon as it fires, while an unwanted one costs the
    // full 1.5 s. `expect` only picks the time limit; the result is what really happened.
    c.until([&] { return idled; }, expect ? 5000 : 1500);
    // Destroyed before `idled` goes out of scope, or a late event would write to a dead variable.
    // The roundtrip then lets the compositor handle the removal before the next step.
    ext_idle_notification_v1_destroy(n);
    c.roundtrip();
    return idled;
}

}  // namespace

// One window goes through a chain of states, and goes_idle is asked after each, so every step
// relies on the one before it.
TEST(Idle, InhibitorsCountOnlyWhileTheirWindowIsSeen) {
    auto comp = start_comp({.stand_in_locker = true});
    ASSERT_TRUE(comp);
    Conn conn = dial(*comp);
    ASSERT_EQ(run(conn.fd, "ws-layout 1 floating"), ok);
    auto cl = connect(*comp);
    Idle_Globals g;
    wl_registry* reg = wl_display_get_registry(cl->display);
    wl_registry_add_listener(reg, &idle_registry, &g);
    cl->roundtrip();
    ASSERT_TRUE(g.notifier && g.inhibit);
    EXPECT_TRUE(goes_idle(*cl, g, true)) << "nothing holds the screen on";

    auto player = open_window(*cl, "video.player", 320, 240);
    player->draw(320, 240);
    auto* inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(g.inhibit, player->surface);
    const std::string id = window_id(conn.fd, "video.player");
    cl->roundtrip();
    EXPECT_FALSE(goes_idle(*cl, g, false)) << "a shown player keeps the screen on";

    // The inhibitor still exists here; only the window's workspace is out of sight, and that alone
    // must let the timer run.
    ASSERT_EQ(run(conn.fd, "move " + id + " 2"), ok);
    EXPECT_TRUE(goes_idle(*cl, g, true)) << "on a hidden workspace it does not";

    // Full screen and seen: on even without an inhibitor.
    zwp_idle_inhibitor_v1_destroy(inhibitor);
    // The inhibitor is gone by now and the window is shown again, so only full screen can hold the
    // timer back in the check below.
    ASSERT_EQ(run(conn.fd, "workspace 2"), ok);
    xdg_toplevel_set_fullscreen(player->toplevel, nullptr);
    ASSERT_TRUE(cl->until([&] {
        // A configure waiting for an answer is met by drawing, so the window can reach the
        // full-screen state during the wait.
        if (player->pending_serial) player->draw();
        return player->fullscreen;
    }));
    player->draw();
    EXPECT_FALSE(goes_idle(*cl, g, false)) << "a full-screen window on a shown workspace";

    auto locker = lock_and_take_locker(*comp);
    ASSERT_TRUE(locker && locker->lock_mgr) << comp->log();
    auto lock = lock_session(*locker);
    // The outputs are covered before waiting, since the session lock protocol ties the locked
    // event to locked frames being shown on the outputs.
    lock->cover_outputs();
    ASSERT_TRUE(locker->until([&] { return lock->locked; }));
    // The player is still full screen at this point, so this shows that the lock outweighs it.
    EXPECT_TRUE(goes_idle(*cl, g, true)) << "locked, the idle timer runs";
}

TEST(Idle, WindowsHiddenForTwoSecondsAreSuspended) {
    auto comp = start_comp();
    ASSERT_TRUE(comp);
    Conn conn = dial(*comp);
    auto cl = connect(*comp);
    auto w = open_window(*cl, "hidden.app", 320, 240);
    w->draw(320, 240);
    const std::string id = window_id(conn.fd, "hidden.app");
    ASSERT_EQ(run(conn.fd, "minimize " + id), ok);
    // Read only after the command has returned, a little later than the window was really hidden.
    // The lower limit is therefore 1900 ms and not the full 2000, while the 10 s wait allows for a
    // slow machine.
    const auto hidden_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(cl->until([&] { return w->suspended; }, 10000));
    EXPECT_GE(std::chrono::steady_clock::now() - hidden_at, std::chrono::milliseconds(1900));
    // Focusing a minimized window brings it back, which must clear the suspended state without
    // another two-second delay.
    ASSERT_EQ(run(conn.fd, "focus " + id), ok);
    EXPECT_TRUE(cl->until([&] { return !w->suspended; })) << "shown again, it is told at once";
}
