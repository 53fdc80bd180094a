// Title-bar preferences from the desktop's layout text, the resize border, and rolling
// a window up to its title bar and down again.
#include <gtest/gtest.h>

#include <vector>

#include "veska/edit/text_area.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/rich/document.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/widgets/chrome.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

using namespace it;
using B = Chrome_Button;

TEST(Chrome, ButtonLayouts) {
    struct Case {
        const char* layout;
        std::vector<B> left, right;
    };
    // Names before the colon go left and those after it go right; without a colon all go left.
    // Unknown names are skipped, and a repeated one counts only where it comes first. A layout
    // that leaves out close gets it added on the right, so "maximize:" still has a close button.
    // Empty text gives the three default buttons.
    const Case cases[] = {
        {"", {}, {B::Minimize, B::Maximize, B::Close}},
        {"close,minimize,maximize", {B::Close, B::Minimize, B::Maximize}, {}},
        {":minimize,close", {}, {B::Minimize, B::Close}},
        {"maximize:", {B::Maximize}, {B::Close}},
        {"minimize,minimize:close", {B::Minimize}, {B::Close}},
        {"appmenu:Close,minimize", {}, {B::Minimize, B::Close}},  // names match exactly
        {"close:close", {B::Close}, {}},
    };
    for (const Case& c : cases) {
        Chrome_Prefs p = chrome_prefs(c.layout, Titlebar_Action::Roll_Up, Titlebar_Wheel::Roll_Up);
        EXPECT_TRUE(p.set);
        // Only the first n_left entries are in use, so the comparison stops there; the right side
        // works the same way with n_right.
        EXPECT_EQ(std::vector<B>(p.left.begin(), p.left.begin() + p.n_left), c.left) << c.layout;
        EXPECT_EQ(std::vector<B>(p.right.begin(), p.right.begin() + p.n_right), c.right) << c.layout;
        EXPECT_EQ(p.double_click, Titlebar_Action::Roll_Up);
    }
    Ui ui;
    EXPECT_EQ(chrome_prefs_of(ui).n_right, 3) << "the default record";
}

TEST(Chrome, ResizeBorder) {
    using namespace resize_edge;
    struct Case {
        Vec2 pos;
        std::uint8_t edges;
    };
    // A corner reaches further along the edge than the border is thick: at y = 4, x = 10 still
    // counts as left while x = 30 does not. In the same way {2, 590}, 10 px above the lower edge,
    // is left and bottom.
    const Case cases[] = {
        {{10, 4}, top | left},        {{30, 4}, top},   {{400, 300}, 0},
        {{796, 596}, bottom | right}, {{2, 300}, left}, {{2, 590}, left | bottom},
        {{795, 10}, right | top},
    };
    for (const Case& c : cases) EXPECT_EQ(chrome_edges({800, 600}, c.pos), c.edges) << c.pos.x << ',' << c.pos.y;

    vr::Event_Rig r{{800, 600}};
    r.build();
    // The hook is a lambda without captures, so the list it writes to has to be static. It then
    // survives a repeated run of the test, hence the clear().
    static std::vector<std::uint8_t> asked;
    asked.clear();
    // The rig opens no desktop window, so the record is filled by hand; the size must match the
    // rig's for the edges to fall in the right places.
    Window_Chrome& c = chrome_of(r.ui());
    c.has_window = true;
    c.size = {800, 600};
    c.hook.act = [](void*, platform::Surface, platform::Window_Act a, std::uint8_t e, Vec2) {
        if (a == platform::Window_Act::Resize) asked.push_back(e);
        return true;
    };
    r.press({10, 4}, true);
    r.press({10, 4}, false);
    // One entry for a press and a release: only the press asks for a resize.
    EXPECT_EQ(asked, std::vector<std::uint8_t>{top | left});
    EXPECT_EQ(chrome_cursor(r.ui(), {10, 4}).cursor, platform::Cursor::Resize_NWSE);
    c.maximized = true;
    EXPECT_FALSE(chrome_resize_press(r.ui(), {10, 4})) << "maximised: no resize";
    EXPECT_TRUE(chrome_cursor(r.ui(), {30, 4}).ok) << "but the cursor still shows";
    EXPECT_EQ(chrome_cursor(r.ui(), {30, 4}).cursor, platform::Cursor::Resize_NS);
}

TEST(Chrome, RollingUpMakesTheBodyInertAndRollingDownGivesTheFocusBack) {
    vr::Event_Rig r;
    Node bar{}, body{}, close{}, field{};
    bool disabled = false;
    r.view = [&](Ui& ui) {
        bar = box(ui, {.key = 1});
        scope_open(ui, bar, std::source_location::current());
        close = button(ui, "Close", m(1), {.key = 1});
        close_scope(ui);
        body = box(ui, {.key = 2});
        scope_open(ui, body, std::source_location::current());
        field = button(ui, "Save", m(2), {.disabled = disabled, .key = 1});
        close_scope(ui);
    };
    r.build();
    // The bar is a plain box here, so the record has to be told which node it is. roll_inert
    // leaves that node usable and makes the body inert.
    chrome_of(r.ui()).bar = bar;
    set_focus(r.ui(), field, true);
    roll_inert(r.ui(), true);
    EXPECT_TRUE(node_has(r.t(), body, Node_Flag::Inert));
    EXPECT_FALSE(node_has(r.t(), bar, Node_Flag::Inert));
    EXPECT_EQ(r.t().focus, close) << "the focus goes into the title bar";
    // The second call must not overwrite the remembered focus. By now the focus is on close, and
    // storing that would lose the field expected back below.
    roll_inert(r.ui(), true);  // twice is harmless
    EXPECT_TRUE(node_has(r.t(), body, Node_Flag::Inert));
    roll_inert(r.ui(), false);
    EXPECT_FALSE(node_has(r.t(), body, Node_Flag::Inert));
    EXPECT_EQ(r.t().focus, field);

    roll_inert(r.ui(), true);
    // Disabled while rolled up, so the remembered node still exists when the window comes down but
    // can no longer take the focus.
    disabled = true;
    r.build();
    roll_inert(r.ui(), false);
    EXPECT_EQ(r.t().focus, close) << "a control disabled meanwhile does not get it back";
}

namespace {

// A window drawing its own frame: a title bar (with a control placed in it when asked)
// over a body with one field, and a hook that writes down what the desktop is asked.
struct Chrome_Rig : vr::Event_Rig {
    // Shared by all rigs, because the hooks capture nothing, and cleared by each constructor. A
    // test with two rigs must check the first one's log before it makes the second.
    static inline std::vector<std::string> log;
    Node bar{}, tab{}, body{}, field{};
    bool tab_in_bar = false;
    Chrome_Rig() : Event_Rig({800, 600}) {
        log.clear();
        // Holds `this`, so a rig must stay where it was made. Each build writes the node fields
        // again, and tab becomes no_node when it is not asked for.
        view = [this](Ui& ui) {
            bar = title_bar_begin(ui, "Notes");
            tab = tab_in_bar ? button(ui, "Tab", m(7), {.key = 9}) : no_node;
            title_bar_end(ui);
            body = box(ui, {.flex = 1, .key = 2});
            scope_open(ui, body, std::source_location::current());
            field = button(ui, "Save", m(2), {.key = 1});
            close_scope(ui);
        };
        build();
        Window_Chrome& c = chrome_of(ui());
        c.has_window = true;
        c.size = {800, 600};
        c.hook.act = [](void*, platform::Surface, platform::Window_Act a, std::uint8_t e, Vec2 p) {
            // Indexed by the numeric value of Window_Act, so the names must stay in the enum's
            // order.
            static const char* names[] = {"move", "resize", "maximize", "unmaximize", "minimize", "menu"};
            std::string s = names[std::size_t(a)];
            if (a == platform::Window_Act::Resize) s += " " + std::to_string(e);
            if (a == platform::Window_Act::Menu) s += " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
            log.push_back(s);
            return true;
        };
        c.hook.close = [](void*, platform::Surface) { log.push_back("close"); };
        // Writes down the request and reports success, but leaves the record's rolled flag alone;
        // tests set rolled and maximized themselves to put the window into a state.
        c.hook.roll = [](void*, platform::Surface, bool up, float h) {
            log.push_back(up ? "roll up " + std::to_string(int(h)) : std::string("roll down"));
            return true;
        };
    }
    Window_Chrome& chrome() { return chrome_of(ui()); }
    void press_at(double ms, Vec2 p, platform::Mouse_Button b = platform::Mouse_Button::Left) {
        // The clock is set before the press, since the time between two presses decides whether
        // they make a double click.
        rt.now_ms = ms;
        press(p, true, b);
        press(p, false, b);
    }
    void wheel(float dy, Vec2 p) {
        // Sends the scroll straight to the dispatcher, then lets the loop take a turn so that its
        // effects are there when the test looks.
        dispatch_event(rt, platform::Ev_Scroll{.surface = platform::Surface(1), .delta = {0, dy}, .pos = {p.x, p.y}});
        turn();
    }
    Node button_of(Chrome_Button b) {
        // An entry counts only while its node is live, so a button that a new layout dropped gives
        // no_node and not an old handle.
        for (auto& [n, which] : chrome().buttons)
            if (which == b && node_live(t(), n)) return n;
        return no_node;
    }
};

using Strings = std::vector<std::string>;

}  // namespace

TEST(Chrome, TitleBarPressesMoveAndDoubleClicksMaximize) {
    struct Case {
        const char* what;
        std::vector<double> at;
        Strings asked;
    };
    // The first press asks for a move at once, without waiting for a second, so a double click
    // leaves both entries. The limit of 400 ms is inclusive. In the last case 1200 is only 100 ms
    // after 1100, yet it is a move, because the double click used up the press before it.
    const Case cases[] = {
        {"400 ms apart: a double click", {1000, 1400}, {"move", "maximize"}},
        {"401 ms apart: two moves", {1000, 1401}, {"move", "move"}},
        {"a third press starts over", {1000, 1100, 1200}, {"move", "maximize", "move"}},
    };
    for (const Case& c : cases) {
        // A new rig for each case starts with an empty log and no earlier press to pair with.
        Chrome_Rig r;
        for (double ms : c.at) r.press_at(ms, {300, 20});
        EXPECT_EQ(r.log, c.asked) << c.what;
    }
    Chrome_Rig r;
    r.chrome().maximized = true;
    r.press_at(1000, {300, 20});
    r.press_at(1200, {300, 20});
    EXPECT_EQ(r.log, (Strings{"move", "unmaximize"})) << "a maximised window is restored";
    Chrome_Rig rolled;
    rolled.chrome().rolled = true;
    rolled.press_at(1000, {300, 20});
    rolled.press_at(1200, {300, 20});
    EXPECT_EQ(rolled.log, (Strings{"move", "roll down", "maximize"})) << "rolled down before it maximises";
}

TEST(Chrome, ButtonsAndControlsInTheBarAreNotTitleBarPresses) {
    Chrome_Rig r;
    r.tab_in_bar = true;
    // The constructor has already built once without the tab, so the flag needs another build to
    // take effect.
    r.build();
    EXPECT_EQ(chrome_bar_at(r.ui(), r.centre(r.tab)), no_node) << "a control placed in the bar";
    EXPECT_EQ(chrome_bar_at(r.ui(), {300, 20}), r.bar);
    r.click(r.centre(r.tab));
    EXPECT_EQ(r.msgs(), std::vector<int>{7});
    EXPECT_TRUE(r.log.empty());

    // The default layout puts minimise, maximise and close on the right, in that order.
    Node mini = r.button_of(Chrome_Button::Minimize), maxi = r.button_of(Chrome_Button::Maximize),
         close = r.button_of(Chrome_Button::Close);
    ASSERT_NE(close, no_node);
    EXPECT_LT(r.abs(mini).x, r.abs(maxi).x);
    EXPECT_LT(r.abs(maxi).x, r.abs(close).x);
    EXPECT_GT(r.abs(close).x, 700) << "on the right";
    EXPECT_EQ(chrome_bar_at(r.ui(), r.centre(close)), no_node);
    r.click(r.centre(mini));
    r.click(r.centre(close));
    r.chrome().rolled = true;
    r.click(r.centre(maxi));
    // The maximise button on a rolled window makes two requests, rolling down first, just as the
    // double click does. Buttons of the frame go to the hooks and send the program no message.
    EXPECT_EQ(r.log, (Strings{"minimize", "close", "roll down", "maximize"}));
    EXPECT_TRUE(r.msgs().empty());

    // The desktop's layout moves them: close alone on the left.
    Chrome_Rig left;
    left.chrome().prefs = chrome_prefs("close:", Titlebar_Action::Maximize, Titlebar_Wheel::None);
    // The preferences are replaced after the constructor's build, so the buttons move only with
    // this one.
    left.build();
    EXPECT_LT(left.abs(left.button_of(Chrome_Button::Close)).x, 100);
    EXPECT_EQ(left.button_of(Chrome_Button::Minimize), no_node);
}

TEST(Chrome, RightPressAsksForTheWindowMenuAtThePointer) {
    Chrome_Rig r;
    r.press_at(1000, {312, 25}, platform::Mouse_Button::Right);
    EXPECT_EQ(r.log, Strings{"menu 312,25"});
    r.log.clear();
    r.press_at(2000, r.centre(r.field), platform::Mouse_Button::Right);
    EXPECT_TRUE(r.log.empty()) << "not on the bar";
}

// Alt+Space asks for the window menu below the title bar, wherever the focus is; a window
// whose program took the chord for itself keeps it.
TEST(Chrome, AltSpaceAsksForTheWindowMenuBelowTheTitleBar) {
    Chrome_Rig r;
    r.key(platform::Key::Space, platform::Mods{platform::Mod::Alt});
    ASSERT_EQ(r.log.size(), 1u);
    // The menu is asked for at the bar's lower left corner, cut to whole pixels in the same way as
    // in the hook.
    const Rect bar = r.abs(r.bar);
    EXPECT_EQ(r.log[0], "menu " + std::to_string(int(bar.x)) + "," + std::to_string(int(bar.y + bar.h)));
    r.log.clear();
    r.key(platform::Key::Space);
    EXPECT_TRUE(r.log.empty()) << "Space alone is the focused control's";
    // A copy of the rig's view. The new one calls it by this name, because calling r.view from
    // inside itself would never end.
    auto plain = r.view;
    r.view = [&](Ui& ui) {
        plain(ui);
        shortcut(ui, "Alt+Space", m(77));
    };
    r.build();
    r.key(platform::Key::Space, platform::Mods{platform::Mod::Alt});
    EXPECT_TRUE(r.log.empty()) << "the program's own Alt+Space";
}

// In a text field or a text area that has the keys, Alt+Space still asks for the window menu
// and Super+Space is not the field's; Space alone stays the field's, and the field keeps the
// keys.
TEST(Chrome, AltSpaceInATextFieldAsksForTheWindowMenu) {
    Chrome_Rig r;
    Text value;
    Document doc = document_make("some text");
    Node input{}, area{};
    // Replaces the rig's view, so its body and button are gone. The two fields work on value and
    // doc through pointers, and both must live as long as the view is built.
    r.view = [&](Ui& ui) {
        r.bar = title_bar_begin(ui, "Notes");
        title_bar_end(ui);
        input = text_input(ui, {.value = &value, .key = 3});
        area = text_area(ui, &doc, {.key = 4});
    };
    r.build();
    for (const Node field : {input, area}) {
        SCOPED_TRACE(field == input ? "field" : "area");
        set_focus(r.ui(), field, false);
        r.turn();
        // Cleared after the turn, so that what follows counts the chord alone.
        r.log.clear();
        r.key(platform::Key::Space, platform::Mods{platform::Mod::Alt});
        ASSERT_EQ(r.log.size(), 1u);
        EXPECT_TRUE(r.log[0].starts_with("menu ")) << r.log[0];
        r.log.clear();
        r.key(platform::Key::Space);
        EXPECT_TRUE(r.log.empty()) << "Space alone is the field's";
        // Dispatched directly because the outcome itself is checked: Ignored says that neither the
        // field nor the window used the key.
        const Key_Outcome super =
            key_dispatch(r.ui(), Key_Input{.key = platform::Key::Space, .pressed = true, .mods = Mods{Mod::Super}});
        EXPECT_EQ(super, Key_Outcome::Ignored) << "Super+Space is the desktop's";
        EXPECT_EQ(r.t().focus, field);
    }
}

TEST(Chrome, DoubleClickRollsUpAndWheelRollsUpAndDown) {
    Chrome_Rig r;
    r.chrome().prefs = chrome_prefs({}, Titlebar_Action::Roll_Up, Titlebar_Wheel::Roll_Up);
    r.build();
    r.press_at(1000, {300, 20});
    r.press_at(1200, {300, 20});
    EXPECT_EQ(r.log, (Strings{"move", "roll up 36"})) << "down to the bar's bottom edge";
    r.log.clear();
    // The flag is set here to put the window in its rolled state. The same double click now asks
    // to roll down, and with this preference no maximise follows.
    r.chrome().rolled = true;
    r.press_at(3000, {300, 20});
    r.press_at(3200, {300, 20});
    EXPECT_EQ(r.log, (Strings{"move", "roll down"}));
    r.log.clear();
    r.chrome().rolled = false;
    r.chrome().maximized = true;
    EXPECT_FALSE(chrome_roll(r.ui(), r.bar, true)) << "a maximised window does not roll up";

    r.chrome().maximized = false;
    // Scrolling is gathered over several events: −30 alone is too little, and −20 more makes −50.
    r.wheel(-30, {300, 20});
    EXPECT_TRUE(r.log.empty());
    r.wheel(-20, {300, 20});
    EXPECT_EQ(r.log, Strings{"roll up 36"}) << "on the second, at −50 gathered";
    r.chrome().rolled = true;
    // 48 is enough by itself, so the count started afresh after rolling up; had the −50 still
    // counted, only −2 would be left. The log was not cleared, so both entries are expected.
    r.wheel(48, {300, 20});
    EXPECT_EQ(r.log, (Strings{"roll up 36", "roll down"}));

    Chrome_Rig plain;  // the default preferences leave the wheel alone
    plain.wheel(-100, {300, 20});
    EXPECT_TRUE(plain.log.empty());
}
