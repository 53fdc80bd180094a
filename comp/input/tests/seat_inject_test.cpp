// The IPC seat verbs on the headless compositor: pointer, wheel and keys as a client of
// the real seat sees them.
#include "comp/input/seat_inject.hpp"

#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>
#include <set>
#include <utility>

namespace seat_inject_test {

using namespace comptest;
using namespace comp;

namespace {

// A compositor with one floating window at 100,100 and the IPC socket.
struct Scene {
    // Members are destroyed in reverse order of declaration, so the window goes before its client
    // and the client before the compositor both talk to. Keep comp first when adding members.
    std::unique_ptr<Comp> comp;
    Conn conn;
    std::unique_ptr<Client> client;
    std::unique_ptr<Window> window;
    std::string id;
    Comp_Options options;

    // Returns false at the first step that fails, leaving the later members unset, so every test
    // asserts on it before touching client or window.
    bool open() {
        comp = start_comp(options);
        if (!comp) return false;
        Conn dialed = dial(*comp);
        // Takes the descriptor out of the temporary and leaves -1 behind, so that two Conn objects
        // never hold the same one.
        conn.fd = std::exchange(dialed.fd, -1);
        client = connect(*comp);
        // The workspace is made floating before the window opens, so the window is already free to
        // be placed when the position command below names it.
        if (!client || run(conn.fd, "ws-layout 1 floating") != ok) return false;
        window = open_window(*client, "seat.app", 400, 300);
        if (!window) return false;
        window->draw(400, 300);
        std::uint32_t n = 0;
        // Mapping is asynchronous: after the draw, the window list is polled until it holds
        // exactly one entry, and that entry's number becomes the "id:N" that the verbs take as a
        // target.
        if (!testkit::wait_for([&] {
                Json j(query(conn.fd, ZVO_MSG_GET_WINDOWS));
                if (yyjson_arr_size(j.root()) != 1) return false;
                n = static_cast<std::uint32_t>(num(yyjson_arr_get_first(j.root()), "id"));
                return true;
            }))
            return false;
        id = "id:" + std::to_string(n);
        // With the corner at 100,100, a layout position turns into a surface position by
        // subtracting 100 from each axis; the expected pointer coordinates in the tests rest on
        // this.
        return run(conn.fd, "position " + id + " 100 100") == ok;
    }
    // Hands back the raw reply, so a test can compare it with ok or with the exact text of a
    // failure.
    std::string seat(const std::string& words) { return run(conn.fd, "seat " + words); }
    template <class Pred>
    bool until(Pred p) { return client->until(p); }
};

}  // namespace

TEST(SeatText, HexAndUtf8) {
    // Two digits make one byte, and ff shows that bytes outside ASCII pass: hex_bytes decodes
    // bytes and leaves the question of UTF-8 to utf8_code_points.
    EXPECT_EQ(hex_bytes("0a41ff"), std::string("\n" "A" "\xff"));
    EXPECT_EQ(hex_bytes("0A"), std::string("\n"));
    // An odd number of digits gives no value at all, not a shortened result. The "0g" case below
    // has a good first digit, so it fails unless the second digit of a pair is checked too.
    EXPECT_FALSE(hex_bytes("0"));
    EXPECT_FALSE(hex_bytes("zz"));
    EXPECT_FALSE(hex_bytes("0g"));
    // The points are compared for valid rows alone. As a worked row, e2 82 ac carries the bits 2,
    // 02 and 2c, giving 0x2000 + 0x80 + 0x2c = U+20AC; f4 90 80 80 gives 0x110000, one past the
    // last code point.
    struct Case {
        const char* bytes;
        std::vector<char32_t> points;
        bool valid;
    } cases[] = {
        {"a\xc3\xa9", {U'a', U'\u00e9'}, true},
        {"\xe2\x82\xac", {U'\u20ac'}, true},
        {"\xf0\x9f\x98\x80", {U'\U0001F600'}, true},
        {"\xe2", {}, false},              // truncated
        {"\xc0\xaf", {}, false},          // overlong
        {"\xed\xa0\x80", {}, false},      // surrogate
        {"\xf4\x90\x80\x80", {}, false},  // past U+10FFFF
        {"\x80", {}, false},
    };
    for (const auto& k : cases) {
        auto got = utf8_code_points(k.bytes);
        EXPECT_EQ(got.has_value(), k.valid) << hex_of(k.bytes);
        // A wrong verdict has already been reported above; this guard keeps the test from
        // dereferencing an empty optional after such a failure.
        if (got && k.valid) {
            EXPECT_EQ(*got, k.points) << hex_of(k.bytes);
        }
    }
}

TEST(SeatInject, PointerVerbsReachTheWindowUnderThePointer) {
    Scene sc;
    ASSERT_TRUE(sc.open());
    Client& cl = *sc.client;
    EXPECT_EQ(sc.seat("move 150 160"), ok);
    // The ok reply goes to the IPC connection while the enter event goes to the Wayland client, so
    // the test waits for focus before it reads a position. 150,160 in the layout is then 50,60 on
    // the surface.
    ASSERT_TRUE(sc.until([&] { return cl.ptr_focus == sc.window->surface; }));
    EXPECT_NEAR(cl.ptr_x, 50, 1);
    EXPECT_NEAR(cl.ptr_y, 60, 1);

    using B = Client::Button_Seen;
    // Waits for at least n events since the last clear. The exact count is left to same(), which
    // fails on a surplus event that has arrived; without the clear() between verbs, old events
    // would satisfy the wait.
    auto seen = [&](std::size_t n) { return sc.until([&] { return cl.buttons.size() >= n; }); };
    auto same = [](const std::vector<B>& a, const std::vector<B>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].button != b[i].button || a[i].pressed != b[i].pressed) return false;
        return true;
    };
    EXPECT_EQ(sc.seat("click right"), ok);
    ASSERT_TRUE(seen(2));
    EXPECT_TRUE(same(cl.buttons, {{BTN_RIGHT, true}, {BTN_RIGHT, false}}));
    cl.buttons.clear();
    EXPECT_EQ(sc.seat("click 100"), ok) << "a lone number is X without Y: left button, no motion";
    ASSERT_TRUE(seen(2));
    EXPECT_TRUE(same(cl.buttons, {{BTN_LEFT, true}, {BTN_LEFT, false}}));
    // Still 50 from the first move, which shows that the lone 100 was not taken as a position.
    EXPECT_NEAR(cl.ptr_x, 50, 1);
    cl.buttons.clear();
    // Button and position can be given together: the pointer goes to 200,200, which is 100 on the
    // surface, and two full clicks follow.
    EXPECT_EQ(sc.seat("dblclick middle 200 200"), ok);
    ASSERT_TRUE(seen(4));
    EXPECT_TRUE(same(cl.buttons, {{BTN_MIDDLE, true}, {BTN_MIDDLE, false}, {BTN_MIDDLE, true}, {BTN_MIDDLE, false}}));
    EXPECT_NEAR(cl.ptr_x, 100, 1);
    cl.buttons.clear();
    // No button is named, so the left one is used: one press and one release around the motion.
    // The end point 180,150 is 80,50 on the surface.
    EXPECT_EQ(sc.seat("drag 120 120 180 150"), ok);
    ASSERT_TRUE(seen(2));
    EXPECT_TRUE(same(cl.buttons, {{BTN_LEFT, true}, {BTN_LEFT, false}}));
    EXPECT_NEAR(cl.ptr_x, 80, 1) << "the drag ends where it was asked to";
    EXPECT_NEAR(cl.ptr_y, 50, 1);

    // The horizontal amount comes first and the vertical one may be left out. Each step is worth
    // 15, so "0 2" adds 30 vertically and "-1" adds -15 horizontally; the wait covers the sum of
    // both commands.
    EXPECT_EQ(sc.seat("scroll 0 2"), ok);
    EXPECT_EQ(sc.seat("scroll -1"), ok);
    ASSERT_TRUE(sc.until([&] { return cl.scrolled_v == 30 && cl.scrolled_h == -15; }))
        << cl.scrolled_v << " " << cl.scrolled_h;

    EXPECT_EQ(sc.seat("frob"), failed("no seat command called frob (tanvo-msg help lists them)"));
    EXPECT_EQ(sc.seat("move -50000 -50000"), ok) << "clamped to the layout";
}

TEST(SeatInject, GrabMovesAFloatingWindow) {
    Scene sc;
    ASSERT_TRUE(sc.open());
    // 200,200 lies inside the window, which spans 100 to 500 across and 100 to 400 down. The move
    // to 260,230 is a shift of 60,30, so the corner should end at 160,130.
    EXPECT_EQ(sc.seat("grab move 200 200"), ok);
    EXPECT_EQ(sc.seat("move 260 230"), ok);
    EXPECT_EQ(sc.seat("grab end"), ok);
    EXPECT_TRUE(testkit::wait_for([&] {
        Json j(query(sc.conn.fd, ZVO_MSG_GET_WINDOWS));
        yyjson_val* r = yyjson_obj_get(yyjson_arr_get_first(j.root()), "rect");
        return num(r, "x") == 160 && num(r, "y") == 130;
    })) << query(sc.conn.fd, ZVO_MSG_GET_WINDOWS);
}

TEST(SeatInject, ChordsAndTypedTextArriveThroughTheirOwnKeymap) {
    Scene sc;
    ASSERT_TRUE(sc.open());
    Client& cl = *sc.client;
    // Modifier names are matched without regard to case. The modifiers reach the client as state
    // and not as keys of their own, hence exactly two key events for the whole chord.
    EXPECT_EQ(sc.seat("key-in " + sc.id + " ctrl+Shift+t"), ok);
    ASSERT_TRUE(sc.until([&] { return cl.keys.size() >= 2; }));
    ASSERT_EQ(cl.keys.size(), 2u);
    // The keysym stays a lower-case t although Shift is held: the key means what was named, and
    // Shift is reported beside it.
    EXPECT_EQ(cl.keys[0].keysym, XKB_KEY_t);
    EXPECT_TRUE(cl.keys[0].pressed && cl.keys[0].ctrl && cl.keys[0].shift && !cl.keys[0].alt);
    EXPECT_FALSE(cl.keys[1].pressed);
    EXPECT_TRUE(sc.until([&] { return cl.mods_depressed == 0; })) << "the modifiers are let go";

    cl.keys.clear();
    // Three characters make three presses and three releases. The capital H brings no Shift key
    // event, and the newline arrives as Return.
    EXPECT_EQ(sc.seat("type-in " + sc.id + " " + hex_of("Hé\n")), ok);
    ASSERT_TRUE(sc.until([&] { return cl.keys.size() >= 6; }));
    std::vector<std::uint32_t> pressed;
    for (auto& k : cl.keys)
        if (k.pressed) pressed.push_back(k.keysym);
    EXPECT_EQ(pressed, (std::vector<std::uint32_t>{XKB_KEY_H, XKB_KEY_eacute, XKB_KEY_Return}));

    // "focused" types to whatever holds the keyboard, here the same window, with a real
    // keyboard of another keymap on the seat.
    auto real = virtual_keyboard(cl);
    ASSERT_TRUE(real);
    cl.keys.clear();
    EXPECT_EQ(sc.seat("type-in focused " + hex_of("ok")), ok);
    EXPECT_EQ(sc.seat("key-in focused Return"), ok);
    // Counts both deliveries together: two keys from the text and one from the chord, each with a
    // press and a release.
    ASSERT_TRUE(sc.until([&] { return cl.keys.size() >= 6; }));
    pressed.clear();
    for (auto& k : cl.keys)
        if (k.pressed) pressed.push_back(k.keysym);
    EXPECT_EQ(pressed, (std::vector<std::uint32_t>{XKB_KEY_o, XKB_KEY_k, XKB_KEY_Return}));
    // A client that looks a key up once it has read the events (GTK's key bindings do) finds
    // it in the keymap it holds then: the one the key was typed in.
    cl.roundtrip();
    ASSERT_TRUE(cl.keymap);
    const xkb_keysym_t* syms = nullptr;
    // XKB keycodes are the evdev codes plus 8, and the client records the evdev code.
    const xkb_keycode_t last = cl.keys.back().code + 8;
    ASSERT_EQ(xkb_keymap_key_get_syms_by_level(cl.keymap, last, 0, 0, &syms), 1);
    EXPECT_EQ(syms[0], XKB_KEY_Return);
    EXPECT_GT(xkb_keymap_max_keycode(cl.keymap), last) << "GTK 3 looks keys up below the highest keycode only";

    // 200 different characters are typed; 201 are refused; repeats share their key.
    std::string many, too_many;
    // Characters from U+4E00 on take three bytes each, e.g. e4 b8 80 for the first. 201 of them
    // are 603 bytes, below the 800-byte limit, so the refusal comes from the number of different
    // keys and not from the length.
    for (char32_t c = 0x4e00; c < 0x4e00 + 201; ++c) {
        const char bytes[] = {static_cast<char>(0xe0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 63)),
                              static_cast<char>(0x80 | (c & 63))};
        if (c < 0x4e00 + 200) many.append(bytes, 3);
        too_many.append(bytes, 3);
    }
    EXPECT_EQ(sc.seat("type-in " + sc.id + " " + hex_of(too_many)), failed("more than 200 different keys at once"));
    cl.keys.clear();
    EXPECT_EQ(sc.seat("type-in " + sc.id + " " + hex_of(many)), ok);
    ASSERT_TRUE(sc.until([&] { return cl.keys.size() >= 400; }));
    std::set<std::uint32_t> distinct;
    for (auto& k : cl.keys) distinct.insert(k.keysym);
    EXPECT_EQ(distinct.size(), 200u);
    cl.keys.clear();
    // 240 bytes are 80 characters, so the doubled text is 160 characters and 320 events. Event 160
    // is the first press of the second copy and has to match event 0.
    EXPECT_EQ(sc.seat("type-in " + sc.id + " " + hex_of(many.substr(0, 240) + many.substr(0, 240))), ok);
    ASSERT_TRUE(sc.until([&] { return cl.keys.size() >= 320; }));
    EXPECT_EQ(cl.keys.size(), 320u);
    EXPECT_EQ(cl.keys[0].keysym, cl.keys[160].keysym);

    // Each row trips one check. "abc" has an odd number of digits, 1602 digits are 801 bytes, one
    // too many, "zz" has a fair length but bad digits, and e2 is good hex that ends in the middle
    // of a character.
    struct Case {
        std::string words, reply;
    } cases[] = {
        {"key-in " + sc.id, failed("key-in needs a key, e.g. ctrl+s")},
        {"key-in " + sc.id + " hyper+s", failed("no modifier called hyper")},
        {"key-in " + sc.id + " ctrl+hyper+s", failed("no modifier called hyper")},
        {"scroll 0 1 ctrl+hyper", failed("no modifier called hyper")},
        {"key-in " + sc.id + " ctrl+nosuchkey", failed("no key called nosuchkey")},
        {"key-in id:999 ctrl+s", failed("no window id:999")},
        {"type-in " + sc.id + " abc", failed("type-in needs its text (hex, at most 800 bytes)")},
        {"type-in " + sc.id + " " + std::string(1602, 'a'), failed("type-in needs its text (hex, at most 800 bytes)")},
        {"type-in " + sc.id + " zz", failed("type-in's text isn't hex")},
        {"type-in " + sc.id + " e2", failed("type-in's text isn't UTF-8")},
    };
    cl.keys.clear();
    for (const auto& k : cases) EXPECT_EQ(sc.seat(k.words), k.reply) << k.words;
    // The roundtrip brings in anything the compositor had already sent, so the empty list below
    // means no key was sent and not that one is still on its way.
    cl.roundtrip();
    EXPECT_TRUE(cl.keys.empty()) << "a refused delivery sends no key";
}

// An injected key has the code an ordinary keyboard gives it (readers match their grabs by
// keycode: Orca's Insert); a key the keyboard does not have, or one of two on the same key,
// takes a code of its own.
TEST(SeatInject, KeysHaveTheCodesOfAnOrdinaryKeyboard) {
    Scene sc;
    ASSERT_TRUE(sc.open());
    Client& cl = *sc.client;
    struct Case {
        std::string words;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;  // keysym, evdev code
    } cases[] = {
        {"key-in " + sc.id + " Insert", {{XKB_KEY_Insert, KEY_INSERT}}},
        {"key-in " + sc.id + " KP_Enter", {{XKB_KEY_KP_Enter, KEY_KPENTER}}},
        {"key-in " + sc.id + " ctrl+t", {{XKB_KEY_t, KEY_T}}},
        {"key-in " + sc.id + " F5", {{XKB_KEY_F5, KEY_F5}}},
        {"type-in " + sc.id + " " + hex_of("T"), {{XKB_KEY_T, KEY_T}}},
        {"type-in " + sc.id + " " + hex_of("t1\n "),
         {{XKB_KEY_t, KEY_T}, {XKB_KEY_1, KEY_1}, {XKB_KEY_Return, KEY_ENTER}, {XKB_KEY_space, KEY_SPACE}}},
    };
    for (const Case& c : cases) {
        cl.keys.clear();
        ASSERT_EQ(sc.seat(c.words), ok) << c.words;
        ASSERT_TRUE(sc.until([&] { return cl.keys.size() >= 2 * c.keys.size(); })) << c.words;
        // Presses and releases alternate, so key i is pressed at event 2 * i. Typing "T" alone
        // still uses the code of the T key, with the capital as its keysym.
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(cl.keys[2 * i].keysym, c.keys[i].first) << c.words;
            EXPECT_EQ(cl.keys[2 * i].code, c.keys[i].second) << c.words;
        }
    }
    // "t" and "T" share a key on the keyboard: the second takes a code no key of the keyboard
    // has; so does a character the keyboard has no key for.
    cl.keys.clear();
    ASSERT_EQ(sc.seat("type-in " + sc.id + " " + hex_of("tT\u00e9")), ok);
    ASSERT_TRUE(sc.until([&] { return cl.keys.size() >= 6; }));
    // The first character to ask for a key gets the ordinary code; the later "T" has to move
    // aside. The loops below step by two to look at presses alone.
    EXPECT_EQ(cl.keys[0].code, std::uint32_t(KEY_T));
    std::set<std::uint32_t> codes;
    for (std::size_t i = 0; i < 6; i += 2) codes.insert(cl.keys[i].code);
    EXPECT_EQ(codes.size(), 3u) << "each key a code of its own";
    std::vector<std::uint32_t> typed;
    for (std::size_t i = 0; i < 6; i += 2) typed.push_back(cl.keys[i].keysym);
    EXPECT_EQ(typed, (std::vector<std::uint32_t>{XKB_KEY_t, XKB_KEY_T, XKB_KEY_eacute}));
}

TEST(SeatInject, EveryModifierNameOfTheKeyBindingsIsTaken) {
    Scene sc;
    // Has to be in place before open(), as the dictation bindings tried at the end of this test
    // depend on it.
    sc.options.config_files["compositor.conf"] = "dictation = true\n";
    ASSERT_TRUE(sc.open());
    Client& cl = *sc.client;
    // The flags are what the client should see while s is pressed. Names for the right Alt set the
    // same alt flag as mod1, so the client's flags alone can't tell the two sides apart; the
    // bindings below do.
    struct Case {
        const char* word;
        bool ctrl, shift, alt, super;
    } cases[] = {
        {"control", true, false, false, false},  {"CTRL", true, false, false, false},
        {"mod1", false, false, true, false},     {"ralt", false, false, true, false},
        {"rightalt", false, false, true, false}, {"AltGr", false, false, true, false},
        {"mod4", false, false, false, true},     {"logo", false, false, false, true},
        {"$mod", false, false, false, true},     {"win", false, false, false, true},
    };
    for (const Case& c : cases) {
        cl.keys.clear();
        EXPECT_EQ(sc.seat("key-in " + sc.id + " " + c.word + "+s"), ok) << c.word;
        ASSERT_TRUE(sc.until([&] { return cl.keys.size() >= 2; })) << c.word;
        EXPECT_EQ(cl.keys[0].keysym, XKB_KEY_s) << c.word;
        EXPECT_EQ(cl.keys[0].ctrl, c.ctrl) << c.word;
        EXPECT_EQ(cl.keys[0].shift, c.shift) << c.word;
        EXPECT_EQ(cl.keys[0].alt, c.alt) << c.word;
        EXPECT_EQ(cl.keys[0].super, c.super) << c.word;
    }
    // The default dictation keys, Right Alt+F9 (held) and Shift+Right Alt+F9 (on and off),
    // through the compositor's own bindings.
    Conn sub = dial(*sc.comp);
    ASSERT_EQ(query(sub.fd, ZVO_MSG_SUBSCRIBE), ok);
    EXPECT_EQ(sc.seat("key-in bindings shift+ralt+F9"), ok);
    // Frames are read in the order the chords were sent: the Shift chord must give 17 before the
    // plain one gives 15, which also shows that the extra Shift selects a different binding.
    auto toggled = read_frame(sub.fd);
    ASSERT_TRUE(toggled);
    EXPECT_EQ(toggled->type, ipc_event_bit | 17) << "dictation on or off";
    EXPECT_EQ(sc.seat("key-in bindings ralt+F9"), ok);
    auto held = read_frame(sub.fd);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->type, ipc_event_bit | 15) << "dictation while held";
    // Left Alt is not Right Alt: no binding takes it, the window has it.
    cl.keys.clear();
    EXPECT_EQ(sc.seat("key-in bindings alt+F9"), ok);
    ASSERT_TRUE(sc.until([&] { return cl.keys.size() >= 2; }));
    EXPECT_EQ(cl.keys[0].keysym, XKB_KEY_F9);
}

TEST(SeatInject, TypedKeysAreRefusedWhileLocked) {
    Scene sc;
    sc.options.stand_in_locker = true;
    ASSERT_TRUE(sc.open());
    auto locker = lock_and_take_locker(*sc.comp);
    ASSERT_TRUE(locker && locker->lock_mgr) << sc.comp->log();
    auto lock = lock_session(*locker);
    lock->cover_outputs();
    // Waits for the keyboard focus as well as the lock, because the "focused" delivery further
    // down needs the locker to hold the keyboard.
    ASSERT_TRUE(locker->until([&] { return lock->locked && locker->kb_focus != nullptr; }));
    sc.client->keys.clear();
    // 41 is the hex of "A". Naming a window is refused under the lock for text and chords alike,
    // and the roundtrip below confirms that nothing reached the window.
    EXPECT_EQ(sc.seat("type-in " + sc.id + " 41"), failed("the screen is locked"));
    EXPECT_EQ(sc.seat("key-in " + sc.id + " ctrl+s"), failed("the screen is locked"));
    EXPECT_EQ(sc.seat("click"), ok) << "pointer verbs act on the lock screen";
    sc.client->roundtrip();
    EXPECT_TRUE(sc.client->keys.empty());
    // Keys for whatever holds the keyboard reach the lock screen, as a keyboard's would.
    locker->keys.clear();
    EXPECT_EQ(sc.seat("type-in focused 41"), ok);
    ASSERT_TRUE(locker->until([&] { return !locker->keys.empty(); }));
    EXPECT_EQ(locker->keys[0].keysym, XKB_KEY_A);
    sc.client->roundtrip();
    EXPECT_TRUE(sc.client->keys.empty());
}

// The same key takes three paths here: sent to the focus it becomes a launcher event, sent to a
// window it stays a key press, and sent to the focus under the lock it is refused.
TEST(SeatInject, ALoneSuperTapAsksForTheLauncherAsTheKeyboardWould) {
    Scene sc;
    sc.options.stand_in_locker = true;
    ASSERT_TRUE(sc.open());
    // Subscribed before the tap, so the launcher's event is there to be read from this connection.
    Conn sub = dial(*sc.comp);
    ASSERT_EQ(query(sub.fd, ZVO_MSG_SUBSCRIBE), ok);
    sc.client->keys.clear();
    EXPECT_EQ(sc.seat("key-in focused Super_L"), ok);
    auto f = read_frame(sub.fd);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, ipc_event_bit | 4) << "the launcher's event";
    sc.client->roundtrip();
    EXPECT_TRUE(sc.client->keys.empty()) << "the tap is the compositor's, not the window's";
    // Aimed at a window it stays a key for that window.
    EXPECT_EQ(sc.seat("key-in " + sc.id + " Super_L"), ok);
    ASSERT_TRUE(sc.until([&] { return sc.client->keys.size() >= 2; }));
    EXPECT_EQ(sc.client->keys[0].keysym, XKB_KEY_Super_L);

    auto locker = lock_and_take_locker(*sc.comp);
    ASSERT_TRUE(locker && locker->lock_mgr) << sc.comp->log();
    auto lock = lock_session(*locker);
    lock->cover_outputs();
    ASSERT_TRUE(locker->until([&] { return lock->locked; }));
    // Unlike text sent to "focused", which the lock screen receives, a lone Super tap is a request
    // to the compositor and gets a failure while the session is locked.
    EXPECT_EQ(sc.seat("key-in focused Super_L"), failed("the screen is locked"));
}

}  // namespace seat_inject_test
