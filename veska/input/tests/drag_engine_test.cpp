// The drag engine on a window of the fake backend: presses that become drags, drop
// positions, kinds, resting, cancelling and drops on a view's background.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "veska/input/drag.hpp"
#include "veska/testing/view_rig.hpp"

using namespace veska;
using it::Msg;

namespace {

// Drives the drag engine with simulated presses, moves, keys and clock times, then checks its
// state and the drops and rests it reports. Rows builds the tree on each view pass, and Rig owns
// the Rows and wraps the input steps. The handlers append to function-local statics that outlive a
// test, so the Rig constructor clears them: construct the Rig first and read the records while it
// is the latest one. Changes to the fields of Rows take effect at the next build.
std::vector<Drop>& dropped() {
    static std::vector<Drop> d;
    return d;
}
// The message tells whether the event named a node (1) or not (0); the tests read the recorded
// value instead.
Msg record_drop(const Ev<Drop>& e) {
    dropped().push_back(e.value);
    return Msg{int(e.node == no_node ? 0 : 1)};
}
std::vector<Drag_Rest>& rested() {
    static std::vector<Drag_Rest> r;
    return r;
}
Msg record_rest(const Ev<Drag_Rest>& e) {
    rested().push_back(e.value);
    return Msg{2};
}

// A list (a drop target for every kind, its background included) of three 40-pixel rows
// that drag as `kind` and take drops of `accepts` at `positions`.
struct Rows {
    Node list{}, row[3]{};
    std::string kind = "item", accepts;
    Drop_Positions positions =
        drop_bit(Drop_Position::On) | drop_bit(Drop_Position::Before) | drop_bit(Drop_Position::After);
    Axis axis = Axis::Column;
    bool rest_on_last = false;
    bool focusable = false;    // rows dragged on their own, which the keyboard reaches
    bool bind_ctrl_x = false;  // the application's own Ctrl+X
    // Runs on each view pass and stores the nodes again. The keys, 99 for the list and 1 to 3 for
    // the rows, stay the same so that reconciling can find the same nodes. The rows must be made
    // between scope_open and end to become children of the list.
    void build(Ui& ui) {
        auto loc = std::source_location::current();
        list = reconcile_child(ui, Kind_Tag::Box, 99, loc, "list").n;
        set_layout(ui.tree, list, {.axis = axis, .width = 300, .height = 250});
        // The list shares the rows' drop handler, so a background drop lands in the same record
        // and is told apart by its background flag.
        grid_drag_register(ui, list, "", handler_fn(record_drop), "", nullptr, nullptr, nullptr);
        scope_open(ui, list, loc);
        for (int i = 0; i < 3; ++i) {
            row[i] = reconcile_child(ui, Kind_Tag::Box, std::uint64_t(i + 1), loc, "row").n;
            // Three rows fill 120 of the 250 pixels of height in a column, or 240 of the 300 of
            // width in a row, so part of the list stays bare.
            set_layout(ui.tree, row[i], {.width = axis == Axis::Row ? 80.0f : 300.0f, .height = 40});
            if (focusable)
                draggable(ui, row[i], kind, std::uint64_t(i), 1, nullptr, nullptr, {}, nullptr);
            else
                drag_register(ui, row[i], kind, std::uint64_t(i), 1, nullptr, nullptr, nullptr);
            drop_target(ui, row[i], handler_fn(record_drop), accepts, positions, {}, 0);
        }
        if (rest_on_last) drag_rest(ui, row[2], handler_fn(record_rest), {}, false);
        end(ui, loc);
        if (bind_ctrl_x) shortcut(ui, "Ctrl+X", it::m(77));
    }
};

struct Rig : vr::Event_Rig {
    Rows rows;
    Rig() {
        dropped().clear();
        rested().clear();
        // Captures this, so a Rig must stay where it was constructed.
        view = [this](Ui& ui) { rows.build(ui); };
        build();
        build();
    }
    Drag_State& d() { return in().drag_state; }
    // A press on row i, moved by `by`.
    void lift(int i, Vec2 by = {0, 10}) {
        // The default move of 10 pixels down is enough to start a drag and still ends inside the
        // 40-pixel row, 30 from its top. The button stays down; the test releases it with press(p,
        // false).
        Vec2 c = centre(rows.row[i]);
        move(c);
        press(c, true);

        move({c.x + by.x, c.y + by.y});
    }
    // fx and fy are fractions of the node's size: 0.2 down a 40-pixel row is 8 pixels.
    Vec2 at(Node n, float fx, float fy) {
        Rect r = abs(n);
        return {r.x + r.w * fx, r.y + r.h * fy};
    }
    void at_ms(double ms) {
        // Sets an absolute time, not a step; the turn then lets timers and animations act on it.
        rt.now_ms = ms;
        turn();
    }
    void focus(Node n) {
        // A failed ASSERT leaves only this helper, and the test itself goes on.
        ASSERT_TRUE(set_focus(ui(), n, true));
        turn();
    }
    void ctrl(platform::Key k) { key(k, {platform::Mod::Ctrl}); }
};

}  // namespace

TEST(Drag_Engine, APressBecomesADragOnceThePointerMovesSixPixels) {
    struct Case {
        Vec2 by;
        bool drags;
    };
    // The distance is taken per axis: {5.9, 5.9} is about 8.3 pixels along the diagonal and still
    // no drag, while 6 along one axis is enough in either direction.
    const Case cases[] = {{{5.9f, 5.9f}, false}, {{6, 0}, true}, {{0, -6}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.by.x << "," << c.by.y);
        Rig r;
        r.lift(0, c.by);
        EXPECT_EQ(r.d().active, c.drags);
        EXPECT_EQ(r.t().drag_source, c.drags ? r.rows.row[0] : no_node);
        if (c.drags) {
            EXPECT_TRUE(node_has(r.t(), r.rows.row[0], Node_Flag::Layer)) << "the source is on its own layer";
        }
        Vec2 p = r.centre(r.rows.row[0]);
        r.press({p.x + c.by.x, p.y + c.by.y}, false);
        // Over its own row the drag is over the list that holds it.
        EXPECT_EQ(dropped().size(), c.drags ? 1u : 0u);
        // Releasing must also disarm a press that never became a drag.
        EXPECT_FALSE(r.d().armed);
        EXPECT_FALSE(r.d().active);
    }
}

TEST(Drag_Engine, DropPositionsSplitTheTargetAlongItsParentsAxis) {
    const Drop_Positions all =
        drop_bit(Drop_Position::On) | drop_bit(Drop_Position::Before) | drop_bit(Drop_Position::After);
    const Drop_Positions sides = drop_bit(Drop_Position::Before) | drop_bit(Drop_Position::After);
    struct Case {
        const char* name;
        Drop_Positions positions;
        Axis axis;
        float f;
        Drop_Position want;
    };
    // With all three positions the probes lie on both sides of the quarter lines: in a 40-pixel
    // row 0.2 is 8, above the line at 10, and 0.3 is 12, below it. Without On the split is at the
    // middle, 20, between 18 and 22. Laid out as a row, the same holds for the 80-pixel width.
    const Case cases[] = {
        {"all, top quarter", all, Axis::Column, 0.2f, Drop_Position::Before},
        {"all, middle", all, Axis::Column, 0.3f, Drop_Position::On},
        {"all, bottom quarter", all, Axis::Column, 0.8f, Drop_Position::After},
        {"sides, upper half", sides, Axis::Column, 0.45f, Drop_Position::Before},
        {"sides, lower half", sides, Axis::Column, 0.55f, Drop_Position::After},
        {"on only", drop_bit(Drop_Position::On), Axis::Column, 0.1f, Drop_Position::On},
        {"in a row, left quarter", all, Axis::Row, 0.2f, Drop_Position::Before},
        {"in a row, right quarter", all, Axis::Row, 0.9f, Drop_Position::After},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.rows.positions = c.positions;
        r.rows.axis = c.axis;
        // The constructor has already built with the defaults, so the new positions and axis need
        // another pass, and the point has to be measured after it.
        r.build();
        Vec2 p = c.axis == Axis::Row ? r.at(r.rows.row[2], c.f, 0.5f) : r.at(r.rows.row[2], 0.5f, c.f);
        r.lift(0, {0, 10});
        r.move(p);
        EXPECT_EQ(r.d().target, r.rows.row[2]);
        EXPECT_EQ(r.d().target_pos, c.want);
        r.press(p, false);
        ASSERT_EQ(dropped().size(), 1u);
        const Drop& d = dropped()[0];
        EXPECT_EQ(d.position, c.want);
        EXPECT_EQ(d.tag, 0u);
        EXPECT_EQ(d.source, r.rows.row[0]);
        EXPECT_FALSE(d.background);
        EXPECT_EQ(d.kind, "item");
        EXPECT_FALSE(r.d().active);
        EXPECT_EQ(r.t().drag_source, no_node);
    }
}

TEST(Drag_Engine, AKindThatIsOnlyAPrefixIsNotTakenAndTheWalkGoesOnToTheParent) {
    Rig r;
    // The rows drag as "item", which is only the beginning of "items", so a comparison by prefix
    // would wrongly let the row take the drop.
    r.rows.accepts = "items";
    r.rows.positions = drop_bit(Drop_Position::On);
    r.build();
    r.lift(0);
    EXPECT_EQ(r.t().drag_over, no_node) << "over its own row nothing is highlighted";
    Vec2 p = r.centre(r.rows.row[1]);
    r.move(p);
    EXPECT_EQ(r.d().target, r.rows.list);
    EXPECT_EQ(r.t().drag_over, no_node) << "the list holds the dragged row: no highlight";
    r.press(p, false);
    ASSERT_EQ(dropped().size(), 1u);
    EXPECT_TRUE(dropped()[0].background) << "dropped on the view itself";
    // A background drop reports its point relative to the list's corner, not to the window.
    EXPECT_EQ(dropped()[0].at, (Vec2{p.x - r.abs(r.rows.list).x, p.y - r.abs(r.rows.list).y}));
}

TEST(Drag_Engine, RestingFiresOnceAndSmallMovesKeepTheTimer) {
    Rig r;
    r.rows.rest_on_last = true;
    r.rows.positions = drop_bit(Drop_Position::On);
    r.build();
    // The clock is set before the lift because the rest is timed from it: 1000 plus a delay of 700
    // gives 1700.
    r.at_ms(1000);
    r.lift(0);
    Vec2 p = r.centre(r.rows.row[2]);
    r.move(p);
    const double due = r.d().rest_due;
    EXPECT_EQ(due, 1700);
    // Both axes move by 4, about 5.7 along the diagonal, so this allowance is per axis too.
    r.move({p.x + 4, p.y - 4});
    EXPECT_EQ(r.d().rest_due, due) << "4 pixels keep the timer";
    r.at_ms(1699);
    EXPECT_TRUE(rested().empty());
    r.at_ms(1700);
    ASSERT_EQ(rested().size(), 1u);
    EXPECT_EQ(rested()[0].tag, 0u);
    EXPECT_EQ(rested()[0].kind, "item");
    r.at_ms(2500);
    // Neither more time nor a new view pass may fire the same rest again.
    r.build();
    r.at_ms(3500);
    EXPECT_EQ(rested().size(), 1u) << "a resting place that does not repeat fires once";
    // Measured from where the timer started, not from the last position: the pointer was at p.x +
    // 4, p.y - 4, so this step is only 0.1 and 4. The new due time is 3500 + 700 = 4200.
    r.move({p.x + 4.1f, p.y});
    EXPECT_EQ(r.d().rest_due, 4200) << "4.1 pixels start it again";
    r.at_ms(4200);
    EXPECT_EQ(rested().size(), 2u);
}

TEST(Drag_Engine, ACancelledDragFliesBackUnlessMotionIsReduced) {
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "with motion");
        Rig r;
        r.t().theme.motion.reduce = reduce;
        r.at_ms(500);
        r.lift(0);
        Vec2 away{150, 280};  // below the list: no target
        r.move(away);
        r.press(away, false);
        EXPECT_TRUE(dropped().empty());
        // With motion the drag stays active after the release, until the flight back ends; with
        // reduced motion it ends at once.
        EXPECT_EQ(r.d().active, !reduce);
        if (reduce) {
            EXPECT_EQ(r.t().drag_source, no_node);
            continue;
        }
        EXPECT_TRUE(r.d().returning);
        Rect src = r.abs(r.rows.row[0]);
        // The flight ends 14 pixels left of and 10 above the source's corner, not at the spot
        // where the row was grabbed.
        Vec2 home{src.x - 14, src.y - 10};
        // The flight takes 220 ms and slows towards its end: at t = 0.5 a cubic ease-out gives 1 -
        // 0.5³ = 0.875.
        r.at_ms(500 + 110);  // half way in time, seven eighths of the way
        EXPECT_NEAR(r.d().pos.x, away.x + 0.875f * (home.x - away.x), 0.5f);
        EXPECT_NEAR(r.d().pos.y, away.y + 0.875f * (home.y - away.y), 0.5f);
        r.at_ms(500 + 220);
        EXPECT_FALSE(r.d().active);
        EXPECT_EQ(r.t().drag_source, no_node);
    }
}

TEST(Drag_Engine, ADropWithoutAPointLandsNearTheTargetsLeftEdge) {
    Rig r;
    r.lift(0);
    ASSERT_TRUE(r.d().active);
    Rect t = r.abs(r.rows.row[1]);
    // Calls the drop directly with no point, as a drop without a pointer would. The row is 300
    // wide, so the limit of 24 applies, and y is half its height.
    drag_drop(r.ui(), r.rows.row[1], Drop_Position::On, {}, platform::Drag_Action::Copy, std::nullopt);
    ASSERT_EQ(dropped().size(), 1u);
    EXPECT_EQ(dropped()[0].at, (Vec2{24, t.h / 2})) << "at most 24 pixels in";
    EXPECT_EQ(dropped()[0].action, platform::Drag_Action::Copy);
    EXPECT_FALSE(r.d().active);
}

TEST(Drag_Engine, EscapeCancelsAPointerDrag) {
    Rig r;
    // Without this, Escape would start the flight back and the drag would still be active at the
    // check below.
    r.t().theme.motion.reduce = true;
    r.lift(0);
    ASSERT_TRUE(r.d().active);
    r.key(platform::Key::Escape);
    EXPECT_FALSE(r.d().active);
    EXPECT_TRUE(dropped().empty());
}

TEST(Drag_Engine, TheKeyboardPicksUpMovesWithTheFocusAndDropsWhereTheTargetAllows) {
    const Drop_Positions all =
        drop_bit(Drop_Position::On) | drop_bit(Drop_Position::Before) | drop_bit(Drop_Position::After);
    struct Case {
        const char* name;
        Drop_Positions positions;
        Drop_Position want;
    };
    // The order of preference for a keyboard drop: On if allowed, otherwise After, and Before only
    // when nothing else is.
    const Case cases[] = {
        {"on, before and after", all, Drop_Position::On},
        {"before and after", drop_bit(Drop_Position::Before) | drop_bit(Drop_Position::After), Drop_Position::After},
        {"before only", drop_bit(Drop_Position::Before), Drop_Position::Before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.rows.focusable = true;
        r.rows.positions = c.positions;
        r.build();
        // Ctrl+X picks up the focused row, so the focus has to be set first.
        r.focus(r.rows.row[0]);
        r.ctrl(platform::Key::X);
        ASSERT_TRUE(r.d().active);
        EXPECT_TRUE(r.d().keyboard);
        EXPECT_EQ(r.t().drag_source, r.rows.row[0]);
        EXPECT_EQ(r.d().pos, r.centre(r.rows.row[0])) << "the preview sits at the source";
        r.focus(r.rows.row[2]);
        EXPECT_EQ(r.d().target, r.rows.row[2]);
        EXPECT_EQ(r.d().target_pos, c.want);
        // Previewing the drop can move the source in the layout; after another turn the position
        // must match its new centre.
        r.turn();
        EXPECT_EQ(r.d().pos, r.centre(r.rows.row[0])) << "and follows it when the preview moved it";
        r.ctrl(platform::Key::V);
        ASSERT_EQ(dropped().size(), 1u);
        const Drop& d = dropped()[0];
        EXPECT_EQ(d.position, c.want);
        EXPECT_EQ(d.source, r.rows.row[0]);
        EXPECT_EQ(d.action, platform::Drag_Action::Default);
        // Ctrl is held for Ctrl+V itself, yet it must not show up in the drop's modifiers or
        // change its action.
        EXPECT_TRUE(d.mods.empty());
        Rect tr = r.abs(r.rows.row[2]);
        EXPECT_EQ(d.at, (Vec2{24, tr.h / 2})) << "no point: near the target's left edge";
        EXPECT_FALSE(r.d().active);
    }
}

TEST(Drag_Engine, AKeyboardDragWaitsForATargetAndEscapePutsItBack) {
    Rig r;
    r.rows.focusable = true;
    // Without On the preview is an insertion, so it changes the order of the siblings, which the
    // checks on next can see.
    r.rows.positions = drop_bit(Drop_Position::Before) | drop_bit(Drop_Position::After);
    r.build();
    r.focus(r.rows.row[0]);
    r.ctrl(platform::Key::X);
    ASSERT_TRUE(r.d().keyboard);
    r.ctrl(platform::Key::V);
    EXPECT_TRUE(r.d().active) << "the source itself is no target: the drag goes on";
    EXPECT_TRUE(dropped().empty());
    r.focus(r.rows.row[1]);
    EXPECT_EQ(node_get(r.t(), r.rows.row[1])->next, r.rows.row[0]) << "the preview shows it after the focused row";
    r.key(platform::Key::Escape);
    EXPECT_FALSE(r.d().active);
    EXPECT_TRUE(dropped().empty());
    // Escape has to undo the preview's reordering as well as end the drag.
    EXPECT_EQ(node_get(r.t(), r.rows.row[0])->next, r.rows.row[1]) << "back in its place";
    EXPECT_EQ(r.t().drag_source, no_node);
}

TEST(Drag_Engine, CtrlXPicksUpNothingWhenTheApplicationBindsItOrTheFocusIsNoSource) {
    for (bool bound : {true, false}) {
        SCOPED_TRACE(bound ? "bound" : "no source focused");
        Rig r;
        r.rows.focusable = true;
        r.rows.bind_ctrl_x = bound;
        r.build();
        // Takes the messages queued so far, so the last check compares only what Ctrl+X produced.
        r.msgs();
        // In the bound case a draggable row has the focus, so only the application's shortcut can
        // be what prevents the pick-up.
        if (bound) r.focus(r.rows.row[0]);
        r.ctrl(platform::Key::X);
        EXPECT_FALSE(r.d().active);
        EXPECT_EQ(r.msgs(), bound ? std::vector<int>{77} : std::vector<int>{});
    }
}
