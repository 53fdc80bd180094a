// Splits: the sizes a split keeps, drags and keys on its divider, and narrow mode.
#include <gtest/gtest.h>

#include <cmath>

#include "veska/testing/input_helpers.hpp"
#include "veska/widgets/split.hpp"
#include "veska/widgets/widgets.hpp"

using namespace it;

namespace {

// The first pane's size as sent: a message per value.
struct Sized {
    float v = 0;
};
// Carries the float unrounded, so the tests compare exact sizes.
Sized sized_msg(const Ev<float>& e) {
    return Sized{e.value};
}

// Returns the sizes in the order they were sent and empties the whole queue, messages of other
// types included. Each call therefore covers what happened since the previous one.
std::vector<float> sent(Ui& ui) {
    std::vector<float> out;
    for (Msg_Box& b : ui.msgs)
        if (Sized* s = msg_get<Sized>(b)) out.push_back(s->v);
    ui.msgs.clear();
    return out;
}

struct Split_Scene {
    Ui ui;
    // Defaults shared by the tests: a 200 pixel first pane that may not go below 100, and no
    // maximum. Changes to `o` count from the next `build`.
    Split_Options o{.size = 200, .on_change = handler_fn(sized_msg), .min = 100, .flex = 1};
    Pane_Options first_pane;
    Node split{}, first{}, second{};
    Vec2 window{800, 600};
    // Each split and pane opened needs its own `end`, hence three of them. Layout comes last
    // because hit tests, clamping and `divider_at` all read the rectangles it computes. The node
    // handles are refreshed on each build.
    void build() {
        build_begin(ui);
        split = veska::split(ui, o);
        first = pane(ui, first_pane);
        end(ui);
        second = pane(ui);
        end(ui);
        end(ui);
        build_finish(ui);
        layout(ui, window);
    }
    Split_State& state() { return *split_state(ui.tree, split); }
    Node_Data& at(Node n) { return *node_get(ui.tree, n); }
    // The middle of the divider along the split's axis: 200.5 for the default scene, whose line
    // covers 200 to 201.
    float divider_at() {
        const Rect& r = at(state().divider).abs;
        return o.axis == Axis::Row ? r.x + r.w / 2 : r.y + r.h / 2;
    }
    // Turns a position along the axis into a window point; the other coordinate stays at the
    // middle of the 800 by 600 window, 300 or 400.
    Vec2 point(float along) { return o.axis == Axis::Row ? Vec2{along, 300} : Vec2{400, along}; }
    // Hit-tests the point first, since `split_press` takes both the node under the pointer and the
    // position.
    bool press(float along) { return split_press(ui, hit_test(ui, point(along)), point(along)); }
};

}  // namespace

TEST(Split, TheSizeIsKeptWithinMinAndMax) {
    // A maximum of 0 means no limit, so 300 passes unchanged in the last case, where the negative
    // minimum is stored as 0. The others show 50 raised to 100, 9 lowered to 5 and 300 lowered to
    // 250.
    struct Case {
        float size, min, max, stored;
    } cases[] = {{50, 100, 0, 100}, {9, 0, 5, 5}, {300, 100, 250, 250}, {300, -10, 0, 300}};
    for (const Case& c : cases) {
        Split_Scene sc;
        sc.o.size = c.size;
        sc.o.min = c.min;
        sc.o.max = c.max;
        sc.build();
        EXPECT_EQ(sc.state().size, c.stored) << c.size;
        EXPECT_EQ(sc.state().min, std::max(c.min, 0.0f));
        EXPECT_EQ(sc.at(sc.first).abs.w, c.stored) << "the first pane takes the size";
        EXPECT_EQ(sc.at(sc.second).abs.x, c.stored + 1) << "after the one-pixel divider";
    }
}

// A pane given a label is a grouping readers hear by it; without one it is layout alone.
TEST(Split, ALabelledPaneIsAGroupingOfThatName) {
    Split_Scene sc;
    sc.first_pane.label = "Sidebar";
    sc.build();
    EXPECT_EQ(sc.at(sc.first).access.role, Role::Group);
    EXPECT_EQ(sc.at(sc.first).access.name, "Sidebar");
    EXPECT_EQ(sc.at(sc.second).access.role, Role::None);
    // The same pane is built again without its label, to show that role and name are cleared and
    // not left over from the previous build.
    sc.first_pane.label = {};
    sc.build();
    EXPECT_EQ(sc.at(sc.first).access.role, Role::None);
    EXPECT_EQ(sc.at(sc.first).access.name, "");
}

TEST(Split, ClampingKeepsTheOtherPaneAtItsMinimum) {
    Split_Scene sc;
    sc.build();
    // The limit comes from the window: 800 less the 1 pixel divider and the other pane's minimum
    // of 100 leaves 699, so 699 passes and 700 is cut back. NAN fails ordinary comparisons, yet
    // has to come out as a usable size, the minimum.
    struct Case {
        float value, clamped;
    } cases[] = {{300, 300}, {50, 100}, {NAN, 100}, {1e30f, 800 - 1 - 100}, {699, 699}, {700, 699}};
    for (const Case& c : cases) EXPECT_EQ(split_clamp(sc.ui, sc.split, c.value), c.clamped) << c.value;
    sc.window = {150, 600};  // the upper limit falls below the minimum: both meet at it
    sc.build();
    // 150 − 1 − 100 = 49 is less than the minimum of 100, and the minimum wins, so 120 gives 100
    // and not 49.
    EXPECT_EQ(split_clamp(sc.ui, sc.split, 120), 100);
    sc.o.max = 250;
    sc.window = {800, 600};
    sc.build();
    // The pane's own maximum is tighter than the 699 the window allows, so it decides.
    EXPECT_EQ(split_clamp(sc.ui, sc.split, 1e30f), 250);
    // Without a split there are no limits to apply, and the value comes back unchanged.
    EXPECT_EQ(split_clamp(sc.ui, no_node, 42), 42);
}

TEST(Split, DraggingSendsEachNewSizeOnce) {
    Split_Scene sc;
    sc.build();
    float d = sc.divider_at();
    EXPECT_FALSE(sc.press(d + 40)) << "outside the grab band";
    // The drag remembers where in the band it was grabbed. A pointer still at d + 3 therefore
    // means the old size of 200, and the divider does not jump by 3.
    ASSERT_TRUE(sc.press(d + 3)) << "inside the band, off the line";
    EXPECT_EQ(splits_find(sc.ui.tree)->drag, sc.split);
    EXPECT_EQ(sc.ui.tree.focus, sc.state().divider) << "the divider takes the keyboard";
    EXPECT_FALSE(split_drag(sc.ui, sc.point(d + 3))) << "the first move compares with the size";
    // 50 pixels beyond the grab point gives 250. Repeating the same position returns false, even
    // though the application has not rebuilt with the new size.
    EXPECT_TRUE(split_drag(sc.ui, sc.point(d + 53)));
    EXPECT_FALSE(split_drag(sc.ui, sc.point(d + 53)));
    // Far outside the window the size clamps to 100. Moving back to −400 clamps to the same 100,
    // so nothing new is sent.
    EXPECT_TRUE(split_drag(sc.ui, sc.point(-500)));
    EXPECT_FALSE(split_drag(sc.ui, sc.point(-400))) << "still clamped to the minimum";
    EXPECT_EQ(sent(sc.ui), (std::vector<float>{250, 100}));
    split_release(sc.ui, sc.point(10));
    EXPECT_EQ(splits_find(sc.ui.tree)->drag, no_node);
    EXPECT_FALSE(sc.state().dragging);
}

// The divider is no Tab stop: Tab goes from the first pane's control to the second's.
TEST(Split, TabPassesTheDividerBy) {
    Ui ui;
    build_begin(ui);
    veska::split(ui, {.size = 200, .min = 100, .flex = 1});
    pane(ui);
    Node one = vt::leaf(ui);
    end(ui);
    pane(ui);
    Node two = vt::leaf(ui);
    end(ui);
    end(ui);
    build_finish(ui);
    layout(ui, {800, 600});
    // Focusability is set by hand after the build, which gives each pane one Tab stop for the
    // divider to be compared with.
    for (Node n : {one, two}) node_get(ui.tree, n)->set(Node_Flag::Focusable);
    set_focus(ui, one, true);
    ASSERT_TRUE(focus_next(ui, false));
    EXPECT_EQ(ui.tree.focus, two);
    // The second argument reverses the direction, so the divider is passed over both ways.
    ASSERT_TRUE(focus_next(ui, true));
    EXPECT_EQ(ui.tree.focus, one);
}

TEST(Split, TheSecondPaneSizedShrinksAsTheDividerMovesTowardIt) {
    Split_Scene sc;
    sc.o.sized = Split_Sized::Second;
    sc.build();
    // The second pane takes the 200, leaving 800 − 1 − 200 = 599 for the first, with the divider's
    // middle at 599.5.
    EXPECT_EQ(sc.at(sc.second).abs.w, 200);
    float d = sc.divider_at();
    ASSERT_TRUE(sc.press(d));
    split_drag(sc.ui, sc.point(d + 30));
    split_release(sc.ui, sc.point(d + 30));
    sc.ui.tree.focus = sc.state().divider;
    EXPECT_TRUE(split_key(sc.ui, Key::Right, {}));
    // Moving 30 to the right shrinks the second pane to 170. The key then sends 192, which is 200
    // − 8 and not 170 − 8: no build has handed the 170 back, so the key still counts from the size
    // last built.
    EXPECT_EQ(sent(sc.ui), (std::vector<float>{170, 192}));
}

TEST(Split, KeysOnTheFocusedDivider) {
    // An arrow moves by 8 and with Shift by 32, from a size of 200. Arrows across the axis are
    // left unhandled for others to use. End goes to the window's limit: 800 − 1 − 100 = 699 in a
    // row, 600 − 1 − 100 = 499 in a column.
    struct Case {
        Axis axis;
        Key key;
        bool shift;
        bool handled;
        std::vector<float> sends;
    } cases[] = {
        {Axis::Row, Key::Right, false, true, {208}},  {Axis::Row, Key::Right, true, true, {232}},
        {Axis::Row, Key::Left, false, true, {192}},   {Axis::Row, Key::Up, false, false, {}},
        {Axis::Column, Key::Left, false, false, {}},  {Axis::Column, Key::Down, false, true, {208}},
        {Axis::Row, Key::Home, false, true, {100}},   {Axis::Row, Key::End, false, true, {699}},
        {Axis::Column, Key::End, false, true, {499}}, {Axis::Row, Key::Enter, false, false, {}},
    };
    for (const Case& c : cases) {
        Split_Scene sc;
        sc.o.axis = c.axis;
        sc.build();
        sc.ui.tree.focus = sc.state().divider;
        Mods mods;
        if (c.shift) mods.set(Mod::Shift);
        EXPECT_EQ(split_key(sc.ui, c.key, mods), c.handled) << int(c.key);
        EXPECT_EQ(sent(sc.ui), c.sends) << int(c.key);
    }
    Split_Scene sc;
    sc.o.size = 100;
    sc.build();
    sc.ui.tree.focus = sc.state().divider;
    EXPECT_TRUE(split_key(sc.ui, Key::Home, {})) << "at the minimum already: handled, nothing sent";
    EXPECT_TRUE(sent(sc.ui).empty());
    // Focus on a pane of the split is not enough; the divider itself has to hold it.
    sc.ui.tree.focus = sc.first;
    EXPECT_FALSE(split_key(sc.ui, Key::Right, {})) << "only a focused divider";
}

TEST(Split, HoverPicksTheInnermostSplit) {
    Ui ui;
    Node outer{}, inner{};
    // The inner split fills the outer one's first pane, so its divider runs across x 0 to 400 at y
    // 200, while the outer divider runs down at x 400.
    auto build = [&] {
        build_begin(ui);
        outer = veska::split(ui, {.size = 400, .flex = 1});
        pane(ui, {.align = Align::Stretch});
        inner = veska::split(ui, {.size = 200, .axis = Axis::Column, .flex = 1});
        pane(ui);
        end(ui);
        pane(ui);
        end(ui);
        end(ui);
        end(ui);
        pane(ui);
        end(ui);
        end(ui);
        build_finish(ui);
        layout(ui, {800, 600});
    };
    build();
    // Inside both splits but on the inner divider alone.
    Vec2 on_inner{100, 200.5f};
    EXPECT_EQ(split_at(ui, hit_test(ui, on_inner), on_inner), inner);
    // Returns whether the hover changed. The hovered split is recorded twice, for the whole tree
    // and as a flag on the split, and both have to agree.
    EXPECT_TRUE(split_hover_update(ui, hit_test(ui, on_inner), on_inner));
    EXPECT_EQ(splits_find(ui.tree)->hover, inner);
    EXPECT_TRUE(split_state(ui.tree, inner)->hover);
    EXPECT_FALSE(split_hover_update(ui, hit_test(ui, on_inner), on_inner)) << "no change";
    // On the outer divider, and at y 500 well clear of the inner one.
    Vec2 on_outer{400, 500};
    EXPECT_EQ(split_at(ui, hit_test(ui, on_outer), on_outer), outer);
}

TEST(Split, NarrowModeShowsOnePaneAndLeadsBack) {
    Split_Scene sc;
    // Narrow regardless of the window, so the 800 pixel width need not change.
    sc.o.collapse = Collapse::Always;
    sc.o.back_label = "Back";
    sc.build();
    EXPECT_FALSE(sc.at(sc.first).has(Node_Flag::Hidden));
    EXPECT_TRUE(sc.at(sc.second).has(Node_Flag::Hidden));
    EXPECT_TRUE(sc.at(sc.state().divider).has(Node_Flag::Hidden));
    EXPECT_EQ(split_at(sc.ui, sc.second, sc.point(200)), no_node) << "no grab band";

    // `detail` chooses which of the two panes is shown; the divider stays out of use either way.
    sc.o.detail = true;
    sc.build();
    EXPECT_TRUE(sc.at(sc.first).has(Node_Flag::Hidden));
    EXPECT_FALSE(sc.at(sc.second).has(Node_Flag::Hidden));
    EXPECT_EQ(sc.at(sc.second).first, no_node) << "no close message, no back button";
    EXPECT_FALSE(split_escape(sc.ui));

    // The close message is what makes a way back possible: with it the second pane gets the back
    // button as its first child, and Escape sends the same message.
    sc.o.on_close = m(7);
    sc.build();
    Node back = sc.at(sc.second).first;
    ASSERT_NE(back, no_node);
    EXPECT_EQ(sc.at(back).key, split_back_key);
    EXPECT_TRUE(split_escape(sc.ui));
    EXPECT_EQ(take(sc.ui), std::vector<int>{7});
}

TEST(Split, TheDividerLightsUpWhileHoveredOrDragged) {
    Split_Scene sc;
    // With motion reduced the indicator is there in full on the next paint, so the test needs no
    // clock.
    sc.ui.tree.theme.motion.reduce = true;
    sc.build();
    Node dv = sc.state().divider;
    Layer out;
    paint_split_divider(sc.ui.tree, dv, sc.at(dv), out);
    EXPECT_EQ(out.cmds.size(), 1u) << "the line alone";
    ASSERT_TRUE(sc.press(sc.divider_at()));
    // Emptied so that the count below covers the second paint alone.
    layer_clear(out);
    paint_split_divider(sc.ui.tree, dv, sc.at(dv), out);
    ASSERT_EQ(out.cmds.size(), 2u);
    const auto& lit = std::get<Draw_Rect>(out.cmds[1]);
    EXPECT_EQ(lit.rect.w, 3) << "the indicator is wider than the line";
    EXPECT_EQ(lit.color[0], sc.ui.tree.theme.color.primary[0]);
}
