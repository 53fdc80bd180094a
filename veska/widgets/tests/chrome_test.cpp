// Title-bar preferences from the desktop's layout text, the resize border, and rolling
// a window up to its title bar and down again.
#include <gtest/gtest.h>

#include <vector>

#include "veska/testing/view_rig.hpp"
#include "veska/widgets/chrome.hpp"
#include "veska/widgets/widgets.hpp"

using namespace it;
using B = Chrome_Button;

TEST(Chrome, ButtonLayouts) {
    struct Case {
        const char* layout;
        std::vector<B> left, right;
    };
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
    const Case cases[] = {
        {{10, 4}, top | left},        {{30, 4}, top},   {{400, 300}, 0},
        {{796, 596}, bottom | right}, {{2, 300}, left}, {{2, 590}, left | bottom},
        {{795, 10}, right | top},
    };
    for (const Case& c : cases) EXPECT_EQ(chrome_edges({800, 600}, c.pos), c.edges) << c.pos.x << ',' << c.pos.y;

    vr::Event_Rig r{{800, 600}};
    r.build();
    static std::vector<std::uint8_t> asked;
    asked.clear();
    Chrome_State& c = chrome_of(r.ui());
    c.has_window = true;
    c.size = {800, 600};
    c.begin_resize = [](Ui&, std::uint8_t e) {
        asked.push_back(e);
        return true;
    };
    r.press({10, 4}, true);
    r.press({10, 4}, false);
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
    chrome_of(r.ui()).bar = bar;
    set_focus(r.ui(), field, true);
    roll_inert(r.ui(), true);
    EXPECT_TRUE(node_has(r.t(), body, Node_Flag::Inert));
    EXPECT_FALSE(node_has(r.t(), bar, Node_Flag::Inert));
    EXPECT_EQ(r.t().focus, close) << "the focus goes into the title bar";
    roll_inert(r.ui(), true);  // twice is harmless
    EXPECT_TRUE(node_has(r.t(), body, Node_Flag::Inert));
    roll_inert(r.ui(), false);
    EXPECT_FALSE(node_has(r.t(), body, Node_Flag::Inert));
    EXPECT_EQ(r.t().focus, field);

    roll_inert(r.ui(), true);
    disabled = true;
    r.build();
    roll_inert(r.ui(), false);
    EXPECT_EQ(r.t().focus, close) << "a control disabled meanwhile does not get it back";
}
