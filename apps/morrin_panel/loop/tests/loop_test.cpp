// The loop's pieces: the compositor's events on panels of two outputs, the keyboard
// interactivity that follows what is open, the input region, and the input hooks.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/loop/loop.hpp"
#include "apps/morrin_panel/power/power.hpp"
#include "apps/morrin_panel/testing/peer.hpp"
#include "testkit/env.hpp"
#include "wl/keyboard.hpp"

namespace mp = morrin_panel;

namespace {

TEST(PanelLoop, LauncherKeyOpensOnlyTheFocusedOutputsLauncher) {
    panel_testing::Ipc_Peer peer;
    peer.set(&panel_testing::Ipc_Peer::outputs,
             R"([{"name":"DP-1","active":true,"focused":true,"rect":{"height":1080}},)"
             R"({"name":"HDMI-A-1","active":true,"focused":false,"rect":{"height":720}}])");
    mp::Panel dp, hdmi;
    dp.my_output = "DP-1";
    hdmi.my_output = "HDMI-A-1";
    dp.ipc.path = hdmi.ipc.path = peer.path;
    hdmi.launcher_open = true;
    for (mp::Panel* p : {&dp, &hdmi}) mp::handle_events(*p, 1u << 4);
    EXPECT_TRUE(dp.launcher_open);
    EXPECT_FALSE(hdmi.launcher_open) << "the other panel closes its own";
    EXPECT_EQ(mp::keyboard_mode(dp), 1u) << "the open launcher takes the keyboard";
    EXPECT_EQ(mp::keyboard_mode(hdmi), 0u);
    mp::handle_events(dp, 1u << 4);
    EXPECT_FALSE(dp.launcher_open) << "a second press closes it";
    EXPECT_EQ(mp::keyboard_mode(dp), 0u) << "closed by the event, the keyboard goes back";
    // Closed by a message or by a flag: the keyboard is given back all the same (the power
    // menu that closed it holds it until it closes too).
    mp::handle_events(dp, 1u << 4);
    mp::update(dp, 0, {.kind = mp::Kind::Power_Open});
    EXPECT_FALSE(dp.launcher_open);
    EXPECT_EQ(mp::keyboard_mode(dp), 1u);
    dp.power_open = false;
    EXPECT_EQ(mp::keyboard_mode(dp), 0u);
    // Switched off: the event changes nothing but the redraw.
    dp.launcher_off = true;
    dp.dirty = false;
    mp::handle_events(dp, 1u << 4);
    EXPECT_FALSE(dp.launcher_open);
    EXPECT_TRUE(dp.dirty);
    // No output list (no compositor): not focused.
    mp::Panel lone;
    lone.my_output = "DP-1";
    mp::handle_events(lone, 1u << 4);
    EXPECT_FALSE(lone.launcher_open);
    mp::Panel anywhere;
    mp::handle_events(anywhere, 1u << 4);
    EXPECT_TRUE(anywhere.launcher_open) << "a panel without an output counts as focused";
}

// The compositor's quit key (event 12) and its menu's restart and shut-down items (13, 14):
// the focused output's panel asks that question and takes the keyboard for it, the other
// panel closes its menu; the same event again withdraws the question.
TEST(PanelLoop, TheCompositorsQuestionsOpenOnTheFocusedOutputAndTakeTheKeyboard) {
    panel_testing::Ipc_Peer peer;
    peer.set(&panel_testing::Ipc_Peer::outputs,
             R"([{"name":"DP-1","active":true,"focused":true,"rect":{"height":1080}},)"
             R"({"name":"HDMI-A-1","active":true,"focused":false,"rect":{"height":720}}])");
    const std::pair<int, int> asked[] = {{12, mp::Power_Log_Out}, {13, mp::Power_Reboot}, {14, mp::Power_Shut_Down}};
    for (auto [event, action] : asked) {
        SCOPED_TRACE(event);
        mp::Panel dp, hdmi;
        dp.my_output = "DP-1";
        hdmi.my_output = "HDMI-A-1";
        dp.ipc.path = hdmi.ipc.path = peer.path;
        hdmi.power_open = true;
        for (mp::Panel* p : {&dp, &hdmi}) mp::handle_events(*p, 1u << event);
        EXPECT_TRUE(dp.power_open);
        EXPECT_EQ(dp.power.confirm, action);
        EXPECT_EQ(mp::keyboard_mode(dp), 1u) << "the question takes the keyboard";
        EXPECT_FALSE(hdmi.power_open);
        EXPECT_EQ(mp::keyboard_mode(hdmi), 0u);
        mp::handle_events(dp, 1u << event);
        EXPECT_FALSE(dp.power_open) << "asked again, the question goes";
        EXPECT_EQ(mp::keyboard_mode(dp), 0u);
    }
    // The power menu opened with a click takes the keyboard as well: no key reaches the window
    // below while it shows.
    mp::Panel p;
    mp::update(p, 0, {.kind = mp::Kind::Power_Open});
    EXPECT_EQ(mp::keyboard_mode(p), 1u);
}

// With the pointer on one screen and the focused window on another, the quit key asks on the
// window's screen; the menu's restart and shut-down items on the pointer's.
TEST(PanelLoop, TheQuitKeyAsksOnTheFocusedWindowsScreen) {
    panel_testing::Ipc_Peer peer;
    peer.set(&panel_testing::Ipc_Peer::outputs,
             R"([{"name":"DP-1","active":true,"focused":true,"keyboard":false,"rect":{"height":1080}},)"
             R"({"name":"HDMI-A-1","active":true,"focused":false,"keyboard":true,"rect":{"height":720}}])");
    const struct {
        int event;
        bool on_hdmi;
    } cases[] = {{12, true}, {13, false}, {14, false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.event);
        mp::Panel dp, hdmi;
        dp.my_output = "DP-1";
        hdmi.my_output = "HDMI-A-1";
        dp.ipc.path = hdmi.ipc.path = peer.path;
        for (mp::Panel* p : {&dp, &hdmi}) mp::handle_events(*p, 1u << c.event);
        EXPECT_EQ(hdmi.power_open, c.on_hdmi);
        EXPECT_EQ(dp.power_open, !c.on_hdmi);
    }
}

// Every pop-up the user opens takes the keys, so that Escape closes it and typing reaches
// no window below; a preview shown under the pointer takes none, one opened by a click does.
TEST(PanelLoop, EveryPopUpTheUserOpensTakesTheKeyboard) {
    const mp::Kind opened[] = {mp::Kind::Power_Open, mp::Kind::Audio_Open, mp::Kind::Display_Open,
                               mp::Kind::Battery_Open, mp::Kind::Task_Menu_Open};
    for (mp::Kind k : opened) {
        SCOPED_TRACE(int(k));
        mp::Panel p;
        EXPECT_EQ(mp::keyboard_mode(p), 0u);
        mp::update(p, 0, {.kind = k});
        EXPECT_EQ(mp::keyboard_mode(p), 1u);
        mp::close_popups(p, mp::Popup::None);
        EXPECT_EQ(mp::keyboard_mode(p), 0u) << "closed, the keyboard goes back";
    }
    mp::Panel p;
    p.calendar_open = true;
    EXPECT_EQ(mp::keyboard_mode(p), 1u);
    p.calendar_open = false;
    p.pop_app = "editor";
    EXPECT_EQ(mp::keyboard_mode(p), 0u) << "a hover preview";
    EXPECT_TRUE(mp::popup_open(p)) << "its card still takes the pointer";
    p.pop.sticky = true;
    EXPECT_EQ(mp::keyboard_mode(p), 1u) << "a preview opened by a click";
    mp::Panel sheet;
    sheet.shortcuts_open = true;
    EXPECT_EQ(mp::keyboard_mode(sheet), 0u) << "the shortcut sheet, shown on every screen";
    EXPECT_TRUE(mp::popup_open(sheet));
}

TEST(PanelLoop, InputRegionIsTheBarUnlessAPopUpIsOpen) {
    mp::Panel p;
    p.panel_height = 40;
    auto r = mp::bar_region(p, 1920, 1080);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->y, 0);
    EXPECT_EQ(r->w, 1920);
    EXPECT_EQ(r->h, 40);
    p.panel_bottom = true;
    EXPECT_EQ(mp::bar_region(p, 1920, 1080)->y, 1040);
    p.tbmenu_open = true;
    EXPECT_FALSE(mp::bar_region(p, 1920, 1080)) << "the whole surface while a pop-up is open";
}

TEST(PanelLoop, KeysymsMapToTheFrameworksKeys) {
    EXPECT_EQ(mp::key_of(XKB_KEY_KP_Enter), morrin::Key::Enter);
    EXPECT_EQ(mp::key_of(XKB_KEY_Q), morrin::Key::Q);
    EXPECT_EQ(mp::key_of(XKB_KEY_q), morrin::Key::Q);
    EXPECT_EQ(mp::key_of(XKB_KEY_7), morrin::Key::N7);
    EXPECT_EQ(mp::key_of(XKB_KEY_Next), morrin::Key::Page_Down);
    EXPECT_FALSE(mp::key_of(XKB_KEY_F13));
}

TEST(PanelLoop, HooksFillTheWindowsInputAndClosePopUps) {
    mp::Panel p;
    morrin::Window w;
    mp::install_input_hooks(p, w);
    wl::Client& c = wl::client();
    c.height = 1080;
    using B = morrin::Mouse_Button;
    c.on_pointer_motion(100, 20);
    EXPECT_EQ(w.input.mouse_pos, (std::array<float, 2>{100, 20}));
    EXPECT_TRUE(w.had_events);
    c.on_pointer_axis(0, 12);
    EXPECT_FLOAT_EQ(w.input.scroll[1], -1) << "a scroll of 12 is one step";
    // A press on the bar leaves the window menu open; one below it, outside the menu, closes it.
    p.tbmenu_open = true;
    p.tbmenu_rect = {10, 50, 300, 200};
    c.on_pointer_button(B::Left, true);
    EXPECT_TRUE(p.tbmenu_open);
    EXPECT_TRUE(w.input.mouse_pressed[0]);
    c.on_pointer_button(B::Left, false);
    c.on_pointer_motion(100, 100);
    c.on_pointer_button(B::Left, true);
    EXPECT_TRUE(p.tbmenu_open) << "inside the menu";
    c.on_pointer_motion(600, 600);
    c.on_pointer_button(B::Left, true);
    EXPECT_FALSE(p.tbmenu_open);
    // Leaving releases the held button for the framework.
    c.on_pointer_leave();
    EXPECT_FALSE(w.input.mouse_buttons[0]);
    EXPECT_TRUE(w.input.mouse_released[0]);
    EXPECT_EQ(p.px, -1000);
    // Keys: text but no control characters; Escape and a keyboard leave close the launcher.
    c.on_key(XKB_KEY_a, "a", true);
    c.on_key(XKB_KEY_b, "b", true);
    c.on_key(XKB_KEY_c, "\x03", true);
    EXPECT_EQ(w.input.text, "ab");
    EXPECT_TRUE(w.input.keys_down[std::size_t(morrin::Key::C)]);
    p.launcher_open = true;
    c.on_key(XKB_KEY_Down, "", true);
    EXPECT_FALSE(w.input.keys_pressed[std::size_t(morrin::Key::Down)]) << "the launcher's list takes Down";
    c.on_key(XKB_KEY_Escape, "\x1b", true);
    EXPECT_FALSE(p.launcher_open);
    p.launcher_open = p.clip_open = true;
    c.on_kb_leave();
    EXPECT_FALSE(p.launcher_open || p.clip_open);
    c.on_mods(wl::mod_ctrl | wl::mod_super | 16);
    EXPECT_EQ(w.input.modifiers.to_ulong(), 10u);
    c = wl::Client{};
}

TEST(PanelLoop, FallbackSocketOpensRequestsButNoSubscription) {
    panel_testing::Ipc_Peer peer;
    testkit::Env_Guard env;
    env.unset("TANVOSOCK");
    env.set("TANVOSOCK_FALLBACK", peer.path);
    mp::Panel p;
    mp::connect_compositor(p);
    EXPECT_EQ(p.ipc.path, peer.path);
    EXPECT_GE(p.ipc.conn.fd, 0);
    EXPECT_EQ(p.sub.fd, -1);
    EXPECT_EQ(peer.subscriber_count(), 0u);
    env.set("TANVOSOCK", peer.path);
    mp::Panel q;
    mp::connect_compositor(q);
    EXPECT_GE(q.sub.fd, 0);
    EXPECT_TRUE(testkit::wait_for([&] { return peer.subscriber_count() == 1; }));
    // An event reaches the drain.
    peer.send_event(2);
    std::uint32_t mask = 0;
    EXPECT_TRUE(testkit::wait_for([&] { return (mask |= wl::tq_drain_fd(q.sub.fd, q.drain).mask) != 0; }));
    EXPECT_EQ(mask, 4u);
    env.set("TANVOSOCK", "/nonexistent/sock");
    env.unset("TANVOSOCK_FALLBACK");
    mp::Panel none;
    mp::connect_compositor(none);
    EXPECT_TRUE(none.ipc.path.empty());
    EXPECT_EQ(none.sub.fd, -1);
}

}  // namespace
