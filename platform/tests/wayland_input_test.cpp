// Pointer, touch, scroll and keyboard input from the scripted server's seat.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/tests/wl_fixture.hpp"

namespace {

using namespace wltest;
using WaylandPointer = Client;
using WaylandKeyboard = Client;
using Clock = std::chrono::steady_clock;

// Sends raw wl_pointer, wl_touch and wl_keyboard events from the server's seat and checks the
// toolkit events and backend state they lead to. Focused opens a window and can put the pointer on
// it; Keys adds a keymap, keyboard focus, key presses and modifiers. Keyboard tests send the
// keymap before the keys, since key names and text come from it. Most helpers log events of their
// own, so tests clear the log before the part they count. Two tables at the end check the xkb
// helpers without a server.
wl_fixed_t fx(double v) {
    return wl_fixed_from_double(v);
}

struct Focused : Client {
    Surface id{};
    void open(const testkit::Wl_Server_Options& o = {}) {
        connect(o);
        id = window({}, 300, 200);
        settle();
        log.clear();
    }
    void enter(double x = 10, double y = 20) {
        server.run([&](auto& s) {
            wl_pointer_send_enter(s.pointers[0], s.next_serial(), s.window()->surface, fx(x), fx(y));
            // wl_pointer has the frame event from version 5 on, so it must not be sent to an older
            // one.
            if (wl_resource_get_version(s.pointers[0]) >= 5) wl_pointer_send_frame(s.pointers[0]);
        });
        // Waiting makes sure the focus is set before the caller sends more; the enter is then
        // cleared from the log.
        ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Pointer_Enter>() > 0; }));
        log.clear();
    }
};
using WaylandSeat = Focused;

TEST_F(WaylandSeat, PointerEnterMotionAndButtons) {
    open();
    server.run([&](auto& s) {
        auto* p = s.pointers[0];
        wl_pointer_send_enter(p, s.next_serial(), s.window()->surface, fx(10.5), fx(20.25));
        wl_pointer_send_frame(p);
        // The negative y lies outside the window and is passed on as it is, not clamped.
        wl_pointer_send_motion(p, 1234, fx(11), fx(-2.5));
        wl_pointer_send_frame(p);
        // 272 is BTN_LEFT and 276 is BTN_EXTRA, which arrives as Forward.
        wl_pointer_send_button(p, 900, 1300, 272, 1);
        wl_pointer_send_button(p, 901, 1301, 276, 0);
        wl_pointer_send_button(p, 902, 1302, 277, 1);  // BTN_FORWARD: no event, serial kept
        wl_pointer_send_frame(p);
    });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Pointer_Button>() >= 2; }));
    // Two button events end the wait above; this leaves time for an unwanted third one to show up.
    settle();
    auto enter = log.all<Ev_Pointer_Enter>();
    ASSERT_EQ(enter.size(), 1u);
    EXPECT_EQ(enter[0].surface, id);
    EXPECT_EQ(enter[0].pos, (Vec2{10.5f, 20.25f}));
    auto motion = log.all<Ev_Pointer_Motion>();
    ASSERT_EQ(motion.size(), 1u);
    EXPECT_EQ(motion[0].pos, (Vec2{11, -2.5f}));
    EXPECT_EQ(motion[0].time_ms, 1234u);
    auto buttons = log.all<Ev_Pointer_Button>();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].button, Mouse_Button::Left);
    EXPECT_TRUE(buttons[0].pressed);
    EXPECT_EQ(buttons[0].serial, 900u);
    // Button events carry no coordinates, so the position is that of the last motion.
    EXPECT_EQ(buttons[0].pos, (Vec2{11, -2.5f}));
    EXPECT_EQ(buttons[1].button, Mouse_Button::Forward);
    EXPECT_FALSE(buttons[1].pressed);
    // The serial of the unreported button counts as well, as it is the newest one the seat has
    // given.
    EXPECT_EQ(state().input_serial, 902u);
}

// A notch is 120 in value120 or 1 in discrete, and scrolls 48: 30 gives 12, -60 gives -24 and 2
// discrete steps give 96. Such steps replace the plain axis value, so the 15 of the wheel notch is
// not added. Without them the axis values of a frame are summed, 3.5 + 1.5 = 5.
TEST_F(WaylandSeat, ScrollFramesFoldIntoOneEvent) {
    struct Step {
        enum { Axis, Source, Discrete, V120, Stop, Frame } kind;
        // 0 is vertical and ends up in y, 1 is horizontal and ends up in x. Source and Frame steps
        // do not use it.
        std::uint32_t axis;
        // Its meaning goes with the kind: a distance for Axis, a count for Discrete and V120, and
        // for Source the protocol's number, 0 wheel, 1 finger, 2 continuous.
        double value;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<Vec2> deltas;
        // Runs parallel to deltas, one entry per expected event. Finger and continuous sources are
        // precise; a wheel, or a frame that names no source, is not.
        std::vector<bool> precise;
    };
    using S = Step;
    Case cases[] = {
        {"wheel notch", {{S::Axis, 0, 15}, {S::V120, 0, 120}, {S::Source, 0, 0}, {S::Frame}}, {{0, 48}}, {false}},
        {"high-resolution wheel",
         {{S::V120, 0, 30},
          {S::Frame},
          {S::V120, 0, 30},
          {S::Frame},
          {S::V120, 0, 30},
          {S::Frame},
          {S::V120, 0, 30},
          {S::Frame}},
         {{0, 12}, {0, 12}, {0, 12}, {0, 12}},
         {false, false, false, false}},
        {"touchpad", {{S::Source, 0, 1}, {S::Axis, 0, 3.5}, {S::Axis, 0, 1.5}, {S::Frame}}, {{0, 5}}, {true}},
        {"stop only", {{S::Source, 0, 1}, {S::Stop, 0, 0}, {S::Frame}}, {}, {}},
        {"both axes", {{S::Axis, 0, -4}, {S::Axis, 1, 6}, {S::Source, 0, 2}, {S::Frame}}, {{6, -4}}, {true}},
        {"discrete steps", {{S::Axis, 0, 30}, {S::Discrete, 0, 2}, {S::Frame}}, {{0, 96}}, {false}},
        {"value120 wins over discrete", {{S::Discrete, 1, 1}, {S::V120, 1, -60}, {S::Frame}}, {{-24, 0}}, {false}},
        {"source does not carry over", {{S::Source, 0, 1}, {S::Frame}, {S::Axis, 0, 2}, {S::Frame}}, {{0, 2}}, {false}},
    };
    open();
    enter();
    // The cases share one connection, so anything a frame left behind would show up in the case
    // after it.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        server.run([&](auto& s) {
            auto* p = s.pointers[0];
            for (auto& st : c.steps) {
                switch (st.kind) {
                    case S::Axis:
                        wl_pointer_send_axis(p, 1, st.axis, fx(st.value));
                        break;
                    case S::Source:
                        wl_pointer_send_axis_source(p, static_cast<std::uint32_t>(st.value));
                        break;
                    case S::Discrete:
                        wl_pointer_send_axis_discrete(p, st.axis, static_cast<std::int32_t>(st.value));
                        break;
                    case S::V120:
                        wl_pointer_send_axis_value120(p, st.axis, static_cast<std::int32_t>(st.value));
                        break;
                    case S::Stop:
                        wl_pointer_send_axis_stop(p, 1, st.axis);
                        break;
                    case S::Frame:
                        wl_pointer_send_frame(p);
                        break;
                }
            }
        });
        settle();
        auto got = log.all<Ev_Scroll>();
        // Ends the test on a mismatch, because the loop below indexes the expected lists with the
        // number of events received.
        ASSERT_EQ(got.size(), c.deltas.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].delta, c.deltas[i]) << i;
            EXPECT_EQ(got[i].precise, c.precise[i]) << i;
            EXPECT_EQ(got[i].surface, id);
            EXPECT_EQ(got[i].pos, (Vec2{10, 20}));
        }
    }
}

TEST_F(WaylandSeat, PointerWithoutFramesFlushesEveryAxisEvent) {
    // At version 4 there is no frame to wait for, so each axis event is reported at once and two
    // of them are not summed to 15.
    open({.seat_version = 4});
    enter();
    server.run([](auto& s) {
        wl_pointer_send_axis(s.pointers[0], 1, 0, fx(10));
        wl_pointer_send_axis(s.pointers[0], 2, 0, fx(5));
    });
    settle();
    auto got = log.all<Ev_Scroll>();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].delta, (Vec2{0, 10}));
    EXPECT_EQ(got[1].delta, (Vec2{0, 5}));
    EXPECT_FALSE(got[0].precise);
}

TEST_F(WaylandSeat, LeaveFallsBackOnTheFocusAndLostPointerLeaves) {
    open();
    enter();
    // a wl_surface no record owns (a cursor surface, say)
    auto* stray = wayland::wl::wl_compositor_create_surface(state().compositor);
    // The server must have handled the create request before it can find the surface by its id.
    settle();
    // A Wayland object has the same id on both sides of a connection, so the client's number finds
    // the server's resource.
    std::uint32_t stray_id = wayland::wl::lib().wl_proxy_get_id(reinterpret_cast<wl_proxy*>(stray));
    server.run([&](auto& s) {
        wl_resource* r = wl_client_get_object(s.client, stray_id);
        ASSERT_NE(r, nullptr);
        wl_pointer_send_leave(s.pointers[0], s.next_serial(), r);
    });
    settle();
    ASSERT_EQ(log.count<Ev_Pointer_Leave>(), 1u);
    // The leave named a surface the backend does not know, so the event takes the one that had the
    // focus.
    EXPECT_EQ(log.all<Ev_Pointer_Leave>()[0].surface, id);
    EXPECT_EQ(state().pointer_focus, nullptr);
    wayland::wl::wl_surface_destroy(stray);

    enter();
    // Capabilities are bits: pointer 1, keyboard 2, touch 4. Leaving just the keyboard takes the
    // pointer away while it is over the window, and no leave is sent by the server.
    server.run([](auto& s) { s.set_seat_caps(2); });
    settle();
    EXPECT_EQ(log.count<Ev_Pointer_Leave>(), 1u);
    EXPECT_EQ(state().pointer, nullptr);
    server.run([](auto& s) { EXPECT_TRUE(s.pointers.empty()); });  // released
}

TEST_F(WaylandSeat, DestroyedSurfaceIsForgottenAsFocus) {
    open();
    enter();
    b->surface_destroy(*b, id);
    settle();
    // A focus kept here would refer to a surface that is gone when the next pointer event comes.
    EXPECT_EQ(state().pointer_focus, nullptr);
    EXPECT_EQ(log.count<Ev_Pointer_Motion>(), 0u);
}

TEST_F(WaylandSeat, TouchPointsFollowTheLastTouchDown) {
    open();
    server.run([](auto& s) { s.set_seat_caps(1 | 2 | 4); });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Input_Caps>() > 0; }));
    EXPECT_TRUE(log.all<Ev_Input_Caps>()[0].touch);
    // The client asks for its wl_touch after hearing of the capability, so the server has to wait
    // for that request before using touches[0].
    ASSERT_TRUE(server.wait([](auto& s) { return !s.touches.empty(); }));
    server.run([](auto& s) {
        auto* t = s.touches[0];
        wl_touch_send_down(t, 500, 1, s.window()->surface, 3, fx(5), fx(6));
        wl_touch_send_motion(t, 2, 3, fx(7), fx(8));
        wl_touch_send_up(t, 501, 3, 3);
        wl_touch_send_motion(t, 4, 9, fx(1), fx(1));  // another id, same surface
        wl_touch_send_frame(t);
        wl_touch_send_cancel(t);
    });
    settle();
    auto got = log.all<Ev_Touch>();
    // Down, move, up, the move of id 9 and the cancel; the frame makes no event.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].phase, Touch_Phase::Down);
    EXPECT_EQ(got[0].pos, (Vec2{5, 6}));
    EXPECT_EQ(got[1].phase, Touch_Phase::Move);
    EXPECT_EQ(got[2].phase, Touch_Phase::Up);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(got[i].time_ms, i + 1) << "each with the seat's time";
    // The protocol gives an up no coordinates, and the last known ones are not filled in.
    EXPECT_EQ(got[2].pos, (Vec2{0, 0}));
    EXPECT_EQ(got[3].id, 9);
    EXPECT_EQ(got[4].phase, Touch_Phase::Cancel);
    // A cancel ends the whole touch sequence, so it names no single point.
    EXPECT_EQ(got[4].id, -1);
    // The down's serial stays; the up's 501 does not replace it.
    EXPECT_EQ(state().input_serial, 500u);

    log.clear();
    server.run([](auto& s) { s.set_seat_caps(1 | 2); });
    settle();
    ASSERT_EQ(log.count<Ev_Input_Caps>(), 1u);
    EXPECT_FALSE(log.all<Ev_Input_Caps>()[0].touch);
}

// A keymap as a compositor makes it, and the mask of one of its modifiers.
struct Keymap_Text {
    std::string text;
    // The modifier's bit as the modifiers event carries it, 1 shifted by its index in this keymap.
    std::uint32_t mask = 0;
};
Keymap_Text keymap_of(const char* layout, const char* modifier = "Shift") {
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    xkb_keymap* km = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = km ? xkb_keymap_get_as_string(km, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    // If the keymap cannot be made, the text is empty and the mask 0; the tests assert on the text
    // before using either.
    Keymap_Text out{text ? text : ""};
    // The modifier must exist in the keymap, because its index is used as a shift count.
    if (km) out.mask = 1u << xkb_keymap_mod_get_index(km, modifier);
    // xkbcommon hands the string over to the caller. It was copied into out above, and free
    // accepts null.
    free(text);
    if (km) xkb_keymap_unref(km);
    xkb_context_unref(ctx);
    return out;
}
std::string us_keymap() {
    return keymap_of("us").text;
}

// Evdev codes, as wl_keyboard sends them; xkb's own key codes are higher by 8.
constexpr std::uint32_t key_a = 30, key_c = 46, key_enter = 28, key_b = 48;
constexpr std::uint32_t shift_mask = 1, caps_mask = 2, ctrl_mask = 4;

struct Keys : Focused {
    void keymap(bool with_nul = true, const std::string& text = us_keymap()) {
        ASSERT_FALSE(text.empty());
        auto km = testkit::keymap_fd(text);
        // The file ends in a zero byte that the size normally counts. Leaving it out gives the
        // client a text with no terminator inside the announced size.
        std::uint32_t size = with_nul ? km.size : km.size - 1;
        server.run([&](auto& s) { wl_keyboard_send_keymap(s.keyboards[0], 1, km.fd, size); });
        // Sending the event duplicated the descriptor, so this copy can be closed at once.
        close(km.fd);
        // An Ev_Keyboard already in the log would end this wait immediately, so a test that sends
        // a second keymap clears the log first.
        ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Keyboard>() > 0; }));
    }
    void focus() {
        server.run([](auto& s) {
            // The empty array says that no key is held down when the focus arrives.
            wl_array keys;
            wl_array_init(&keys);
            wl_keyboard_send_enter(s.keyboards[0], s.next_serial(), s.window()->surface, &keys);
            wl_array_release(&keys);
        });
        ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Focus>() > 0; }));
    }
    // Sends without settling, so a test can queue several keys and modifier changes in order and
    // settle once.
    void key(std::uint32_t k, bool down) {
        server.run([&](auto& s) { wl_keyboard_send_key(s.keyboards[0], s.next_serial(), 0, k, down ? 1 : 0); });
    }
    // Each call states the full modifier state, not a change: mods(0) releases everything held and
    // unlocks the locks. Latched modifiers and the layout group stay 0.
    void mods(std::uint32_t depressed, std::uint32_t locked = 0) {
        server.run(
            [&](auto& s) { wl_keyboard_send_modifiers(s.keyboards[0], s.next_serial(), depressed, 0, locked, 0); });
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (auto& e : log.all<Ev_Text>()) t.emplace_back(e.text);
        return t;
    }
};
using WaylandKeys = Keys;

TEST_F(WaylandKeys, KeysTextAndModifiers) {
    open();
    keymap();
    auto kb = log.all<Ev_Keyboard>()[0];
    EXPECT_EQ(kb.layouts, 1);
    EXPECT_EQ(kb.layout, "English (US)");
    focus();
    EXPECT_EQ(log.all<Ev_Focus>()[0].surface, id);
    EXPECT_TRUE(log.all<Ev_Focus>()[0].focused);
    log.clear();

    key(key_a, true);
    key(key_a, false);
    mods(shift_mask);
    key(key_a, true);
    key(key_a, false);
    mods(ctrl_mask);
    key(key_c, true);
    mods(0);
    key(key_enter, true);
    settle();
    auto keys = log.all<Ev_Key>();
    // A pressed and released twice makes four, then come the presses of C and Enter, which are not
    // released here.
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys[0].key, Key::A);
    EXPECT_EQ(keys[0].native, static_cast<std::uint32_t>(XKB_KEY_a));
    EXPECT_TRUE(keys[0].pressed);
    EXPECT_FALSE(keys[1].pressed);
    EXPECT_EQ(keys[2].key, Key::A);                                    // Shift+A is still the key A …
    EXPECT_EQ(keys[2].native, static_cast<std::uint32_t>(XKB_KEY_A));  // … with the shifted keysym
    EXPECT_TRUE(keys[2].mods.has(Mod::Shift));
    EXPECT_EQ(keys[4].key, Key::C);
    EXPECT_TRUE(keys[4].mods.has(Mod::Ctrl));
    EXPECT_EQ(keys[5].key, Key::Enter);
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "A"}));  // no text for Ctrl+C or Return
}

TEST_F(WaylandKeys, GermanKeysAndAltGrText) {
    open();
    auto de = keymap_of("de", "Mod5");  // AltGr is the third level's shift, on Mod5
    ASSERT_FALSE(de.text.empty());
    keymap(true, de.text);
    EXPECT_EQ(log.all<Ev_Keyboard>()[0].layout, "German");
    focus();
    log.clear();
    constexpr std::uint32_t key_y = 21, key_q = 16, key_e = 18;
    key(key_y, true);
    key(key_y, false);
    // The mask comes from the German keymap itself, so the test does not depend on where Mod5
    // sits.
    mods(de.mask);
    key(key_q, true);
    key(key_q, false);
    key(key_e, true);
    key(key_e, false);
    mods(0);
    settle();
    EXPECT_EQ(texts(), (std::vector<std::string>{"z", "@", "€"}));
    auto keys = log.all<Ev_Key>();
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys[0].key, Key::Z);  // the key that types z, where US keyboards have Y
    EXPECT_EQ(keys[2].key, Key::Q);
    EXPECT_EQ(keys[2].native, static_cast<std::uint32_t>(XKB_KEY_at));
    EXPECT_FALSE(keys[2].mods.has(Mod::Alt));  // AltGr is not Alt, so the text is typed
    EXPECT_FALSE(keys[2].mods.has(Mod::Ctrl));
}

TEST_F(WaylandKeys, LockKeysReportOnlyChanges) {
    open();
    keymap();
    log.clear();
    mods(0, caps_mask);
    // Repeats the same state, which must not produce a second event.
    mods(0, caps_mask);
    settle();
    auto kb = log.all<Ev_Keyboard>();
    ASSERT_EQ(kb.size(), 1u);
    EXPECT_TRUE(kb[0].locks.has(Lock_Key::Caps));
    EXPECT_FALSE(kb[0].locks.has(Lock_Key::Num));
    log.clear();
    keymap();  // a second keymap reports even when nothing changed
    EXPECT_EQ(log.count<Ev_Keyboard>(), 1u);
}

TEST_F(WaylandKeys, KeymapWithoutATerminatingNul) {
    open();
    keymap(false);
    focus();
    log.clear();
    key(key_b, true);
    settle();
    // The text can only come out right if the keymap was read by its size and not up to a zero
    // byte.
    EXPECT_EQ(texts(), (std::vector<std::string>{"b"}));
}

TEST_F(WaylandKeys, KeymapLargerThanItsFileIsRefused) {
    open();
    auto km = testkit::keymap_fd("xkb_keymap {};");
    // Announces 1 GiB for a file of a few bytes. Reading a mapping beyond the end of its file
    // kills the process with SIGBUS, so the size has to be checked against the file first.
    server.run([&](auto& s) { wl_keyboard_send_keymap(s.keyboards[0], 1, km.fd, 1u << 30); });
    close(km.fd);
    focus();
    log.clear();
    key(key_a, true);
    settle();
    auto keys = log.all<Ev_Key>();
    ASSERT_EQ(keys.size(), 1u);
    // Without a keymap the press is still reported, but with no key name, keysym or text.
    EXPECT_EQ(keys[0].key, Key::Unknown);
    EXPECT_EQ(keys[0].native, 0u);
    EXPECT_EQ(log.count<Ev_Text>(), 0u);
}

TEST_F(WaylandKeys, RepeatFollowsRateAndDelay) {
    open();
    keymap();
    // 50 repeats a second are 20 ms apart, and the first comes 60 ms after the press.
    server.run([](auto& s) { wl_keyboard_send_repeat_info(s.keyboards[0], 50, 60); });
    focus();
    settle();
    log.clear();
    // Taken before the press is sent, so the measured time cannot come out shorter than the real
    // one.
    auto t0 = Clock::now();
    key(key_a, true);
    ASSERT_TRUE(pump_until([](const Log& l) {
        std::size_t n = 0;
        for (auto& k : l.all<Ev_Key>()) n += k.repeat;
        return n >= 3;
    }));
    auto took = Clock::now() - t0;
    // The third repeat is due at 60 + 2 * 20 = 100 ms; 5 ms are allowed for timer rounding.
    EXPECT_GE(took, std::chrono::milliseconds(60 + 2 * 20 - 5));  // the delay, then 20 ms apart
    mods(shift_mask);                                             // repeats follow the current state
    settle();
    key(key_a, false);
    settle();
    EXPECT_EQ(state().repeat_key, 0u);
    auto t = texts();
    // The press and at least three repeats each type a text, and the first was typed before Shift
    // went down.
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t.front(), "a");
    log.clear();
    // Long enough for about five more repeats at 20 ms.
    pump(100);
    EXPECT_EQ(log.count<Ev_Key>(), 0u);  // stopped with the release
}

TEST_F(WaylandKeys, LeavingStopsTheRepeat) {
    open();
    keymap();
    // 100 a second after 20 ms, so a repeat is running soon and the leave falls in the middle of
    // it.
    server.run([](auto& s) { wl_keyboard_send_repeat_info(s.keyboards[0], 100, 20); });
    focus();
    key(key_a, true);
    ASSERT_TRUE(pump_until([](const Log& l) {
        for (auto& k : l.all<Ev_Key>())
            if (k.repeat) return true;
        return false;
    }));
    server.run([](auto& s) { wl_keyboard_send_leave(s.keyboards[0], s.next_serial(), s.window()->surface); });
    ASSERT_TRUE(pump_until([](const Log& l) {
        for (auto& f : l.all<Ev_Focus>())
            if (!f.focused) return true;
        return false;
    }));
    // The key is never released in this test, so the leave alone has to stop the repeat; 0 means
    // that no key repeats.
    EXPECT_EQ(state().repeat_key, 0u);
    log.clear();
    pump(80);
    EXPECT_EQ(log.count<Ev_Key>(), 0u);
}

// A control character anywhere in the text counts, as "x\tx" shows, and so do DEL and the range
// around U+0085, which is two bytes in UTF-8. The lone 0xFF and the cut-off sequence are malformed
// and do not count as control characters.
TEST(WaylandXkb, TextWithControlCharactersIsNotTyped) {
    struct Case {
        std::string_view text;
        bool control;
    };
    Case cases[] = {{"a", false},        {"\r", true},    {"\x7f", true}, {"\xc2\x85", true},  // U+0085
                    {"\xc3\xa9", false}, {"\xff", false}, {"x\tx", true}, {"\xe2\x82", false}};
    for (auto& c : cases) EXPECT_EQ(platform::xkb::has_control(c.text), c.control) << c.text;
}

// Shifted symbols name the key they sit on in the US layout, so ampersand is N7 and question is
// Slash, and both cases of a letter give one key. Keypad keys stay apart from the main ones.
// ISO_Left_Tab is what Shift with Tab produces. A symbol without a key of its own, such as eacute,
// gives Unknown, as 0 does.
TEST(WaylandXkb, KeysymsMapToKeys) {
    struct Case {
        std::uint32_t sym;
        Key key;
    };
    Case cases[] = {{XKB_KEY_q, Key::Q},
                    {XKB_KEY_Q, Key::Q},
                    {XKB_KEY_7, Key::N7},
                    {XKB_KEY_ampersand, Key::N7},
                    {XKB_KEY_F24, Key::F24},
                    {XKB_KEY_KP_3, Key::KP_3},
                    {XKB_KEY_KP_Enter, Key::KP_Enter},
                    {XKB_KEY_Return, Key::Enter},
                    {XKB_KEY_ISO_Left_Tab, Key::Tab},
                    {XKB_KEY_question, Key::Slash},
                    {XKB_KEY_XF86AudioMute, Key::Volume_Mute},
                    {XKB_KEY_XF86RFKill, Key::Rf_Kill},
                    {XKB_KEY_eacute, Key::Unknown},
                    {0, Key::Unknown}};
    for (auto& c : cases) EXPECT_EQ(platform::xkb::keysym_to_key(c.sym), c.key) << std::hex << c.sym;
}

}  // namespace
