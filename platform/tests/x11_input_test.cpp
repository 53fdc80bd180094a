// Pointer and keyboard under Xvfb with openbox, driven by xdotool.
#include "platform/tests/x11_fixture.hpp"

namespace {

using namespace x11test;

// Plain translation tables that need neither a display nor a window: both functions work from a
// number alone.
TEST(X11Translate, ModifiersAndButtons) {
    struct Mod_Case {
        std::uint16_t state;
        Mods mods;
    };
    Mod_Case mods[] = {
        {0, Mods{}},
        {1, Mods{Mod::Shift}},
        {2, Mods{Mod::Caps_Lock}},
        {4, Mods{Mod::Ctrl}},
        {8, Mods{Mod::Alt}},
        {16, Mods{Mod::Num_Lock}},
        {32 | 128, Mods{}},  // Mod3 and Mod5 (AltGr) are dropped
        {64, Mods{Mod::Super}},
        {1 | 4 | 64 | 0x100, Mods{Mod::Shift, Mod::Ctrl, Mod::Super}},  // button bits do not count
    };
    // The loop compares the raw bits and prints the input state, so a failure names the row that
    // broke.
    for (auto& c : mods) EXPECT_EQ(x11::mods_of(c.state).bits, c.mods.bits) << c.state;
    EXPECT_EQ(x11::button_of(1), Mouse_Button::Left);
    EXPECT_EQ(x11::button_of(2), Mouse_Button::Middle);
    EXPECT_EQ(x11::button_of(3), Mouse_Button::Right);
    EXPECT_EQ(x11::button_of(8), Mouse_Button::Back);
    EXPECT_EQ(x11::button_of(9), Mouse_Button::Forward);
    // X gives buttons 4 to 7 to the wheel, so they must not turn into clicks; the pointer test
    // sees 4 and 5 arrive as Ev_Scroll instead.
    for (std::uint8_t other : {0, 4, 7, 10, 255}) EXPECT_FALSE(x11::button_of(other)) << int(other);
}

// Brings one window to a known start: created, configured, activated and reported as focused, with
// an empty log. Tests built on it can count events from zero and index the first one.
struct Focused : Display {
    Surface w{};
    void SetUp() override {
        connect(true);
        // A fatal failure inside connect only returns from connect itself, so SetUp has to stop
        // here before it uses b.
        if (HasFatalFailure()) return;
        w = b->surface_create(*b, {.title = "input", .size = {400, 300}});
        ASSERT_TRUE(pump_until([&](const Log&) { return last_configure(w).has_value(); }));
        auto r = run({"xdotool", "windowactivate", "--sync", hex(w)});
        ASSERT_EQ(r.status, 0) << r.output;
        // xdotool's --sync waits for the window manager, not for the backend, which learns of the
        // focus only when it is pumped.
        ASSERT_TRUE(pump_until([&](const Log& l) { return l.count<Ev_Focus>() > 0; }));
        log.clear();
    }
};
using X11Keys = Focused;
using X11Pointer = Focused;

TEST_F(X11Keys, TypedTextAndShortcuts) {
    // One plain and one shifted letter, so the text must follow Shift while the key stays Key::A
    // or Key::B.
    auto r = run({"xdotool", "type", "--delay", "20", "aB"});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(pump_until([&](const Log& l) { return l.count<Ev_Text>() >= 2; }));
    auto texts = log.all<Ev_Text>();
    EXPECT_EQ(texts[0].text, "a");
    EXPECT_EQ(texts[1].text, "B");
    EXPECT_EQ(texts[0].surface, w);
    auto keys = log.all<Ev_Key>();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys[0].key, Key::A);
    EXPECT_TRUE(keys[0].pressed);
    EXPECT_FALSE(keys[0].repeat);
    // The native code is the X keysym; 0x61 is the one for a lowercase a.
    EXPECT_EQ(keys[0].native, 0x61u);
    bool shifted_b = false;
    // Pressing Shift can add key events of its own, so B is searched for rather than expected at a
    // fixed index.
    for (auto& k : keys)
        if (k.key == Key::B && k.pressed) shifted_b = k.mods.has(Mod::Shift);
    EXPECT_TRUE(shifted_b);

    log.clear();
    r = run({"xdotool", "key", "ctrl+a"});
    ASSERT_EQ(r.status, 0) << r.output;
    // Waits for the release of A, not the press: any text the press caused would be in the log by
    // then, which gives the zero count below its meaning.
    ASSERT_TRUE(pump_until([&](const Log& l) {
        for (auto& k : l.all<Ev_Key>())
            if (k.key == Key::A && !k.pressed) return true;
        return false;
    }));
    EXPECT_EQ(log.count<Ev_Text>(), 0u);
    bool ctrl_a = false;
    for (auto& k : log.all<Ev_Key>())
        if (k.key == Key::A && k.pressed) ctrl_a = k.mods.has(Mod::Ctrl);
    EXPECT_TRUE(ctrl_a);

    // The caller supplies the memory for the names. Keysym 0xff0d is Return, and 0, which is no
    // key, gives an empty name.
    std::pmr::unsynchronized_pool_resource names;
    EXPECT_EQ(b->key_name(*b, 0x61, &names), "a");
    EXPECT_EQ(b->key_name(*b, 0xff0d, &names), "Return");
    EXPECT_EQ(b->key_name(*b, 0, &names), "");
}

TEST_F(X11Pointer, MotionClicksAndWheel) {
    auto r = run({"xdotool", "mousemove", "--window", hex(w), "--sync", "30", "40"});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(pump_until([&](const Log& l) { return l.count<Ev_Pointer_Motion>() > 0; }));
    // The last motion is the one to check, since the pointer may report places on its way.
    auto m = log.all<Ev_Pointer_Motion>().back();
    EXPECT_EQ(m.surface, w);
    EXPECT_EQ(m.pos, (Vec2{30, 40}));
    EXPECT_LE(log.count<Ev_Pointer_Enter>(), 1u);  // the pointer may have been inside already
    EXPECT_TRUE(x11::window_at(state(), w)->pointer_inside);

    log.clear();
    r = run({"xdotool", "click", "1", "click", "3", "click", "10", "click", "4", "click", "5"});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(
        pump_until([&](const Log& l) { return l.count<Ev_Scroll>() >= 2 && l.count<Ev_Pointer_Button>() >= 4; }));
    pump(100);  // nothing more should come
    auto buttons = log.all<Ev_Pointer_Button>();
    ASSERT_EQ(buttons.size(), 4u);  // button 10 gives nothing
    struct Want {
        Mouse_Button button;
        bool pressed;
    };
    Want want[] = {{Mouse_Button::Left, true},
                   {Mouse_Button::Left, false},
                   {Mouse_Button::Right, true},
                   {Mouse_Button::Right, false}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i].button, want[i].button) << i;
        EXPECT_EQ(buttons[i].pressed, want[i].pressed) << i;
        EXPECT_EQ(buttons[i].pos, (Vec2{30, 40}));
        EXPECT_EQ(buttons[i].surface, w);
    }
    // A release takes the serial right after its press when nothing comes between them.
    EXPECT_EQ(buttons[1].serial, buttons[0].serial + 1);
    EXPECT_EQ(buttons[3].serial, buttons[2].serial + 1);
    auto scrolls = log.all<Ev_Scroll>();
    ASSERT_EQ(scrolls.size(), 2u);  // presses only
    // Button 4 is one wheel step up and button 5 one step down; each step is worth 48, with down
    // positive.
    EXPECT_EQ(scrolls[0].delta, (Vec2{0, -48}));
    EXPECT_EQ(scrolls[1].delta, (Vec2{0, 48}));
    EXPECT_FALSE(scrolls[0].precise);

    // The same spot again: no second motion.
    log.clear();
    r = run({"xdotool", "mousemove", "--window", hex(w), "30", "40"});  // --sync would wait for a move
    ASSERT_EQ(r.status, 0) << r.output;
    pump(100);
    EXPECT_EQ(log.count<Ev_Pointer_Motion>(), 0u);
}

TEST_F(X11Pointer, FocusIsReportedAndConfigured) {
    Surface other = b->surface_create(*b, {.title = "other"});
    ASSERT_TRUE(pump_until([&](const Log&) { return last_configure(other).has_value(); }));
    auto r = run({"xdotool", "windowactivate", "--sync", hex(other)});
    ASSERT_EQ(r.status, 0) << r.output;
    // The loss on w and the gain on the other window are separate events; both must arrive, in
    // either order.
    ASSERT_TRUE(pump_until([&](const Log& l) {
        bool out = false, in = false;
        for (auto& f : l.all<Ev_Focus>()) {
            if (f.surface == w && !f.focused) out = true;
            if (f.surface == other && f.focused) in = true;
        }
        return out && in;
    }));
    // SetUp cleared the log after w had gained focus, so this reads a configure sent since then:
    // losing focus is told through a configure as well as Ev_Focus.
    EXPECT_FALSE(last_configure(w)->activated);
    EXPECT_TRUE(last_configure(other)->activated);
    EXPECT_EQ(state().focused, x11::window_at(state(), other));
    b->surface_destroy(*b, other);
    // The state keeps a pointer to the focused window's record, so destroying that window has to
    // clear it or it would dangle.
    EXPECT_EQ(state().focused, nullptr);
}

}  // namespace
