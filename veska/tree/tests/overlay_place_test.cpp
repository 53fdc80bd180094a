// Overlay placement: beside anchors with flips and alignment, at points, at window
// edges, inside a sidebar, after the overlay that holds the anchor, and popup origins.
#include <gtest/gtest.h>

#include "veska/testing/layout_helpers.hpp"

using namespace vt;

namespace {

// A window whose root is a stack, so an anchor goes exactly where its offset says.
struct Place_Fixture : Layout_Fixture {
    Place_Fixture() { d(t.root).layout.axis = Axis::Stack; }
    // The offset is measured from the corner of the root, so r is also the anchor's rectangle in
    // the window.
    Node anchor(Rect r) { return fixed(t.root, r.w, r.h, {.offset = {r.x, r.y}}); }
};

}  // namespace

TEST(Overlay_Place, TheRuleTable) {
    struct Case {
        const char* what;
        Rect anchor;
        Overlay_Rule rule;  // the anchor is filled in
        // The size is the overlay's own; the window differs from the usual one only in the last
        // row.
        Vec2 size, window;
        // Alignment works on the other axis than the placement. Centred below, x is 100 + (40 -
        // 100) / 2 = 70; end-aligned, it is 100 + 40 - 100 = 40. To the right, the same sums run
        // on y: 100 + (20 - 50) / 2 = 85 and 100 + 20 - 50 = 70.
        Vec2 want;
    };
    const Vec2 w{400, 300}, card{100, 50};
    // Below puts y at anchor bottom plus gap: 10 + 20 + 4 = 34. With the anchor at 260 the card
    // would end at 260 + 20 + 4 + 50 = 334, past 300, so it flips to 260 - 4 - 50 = 206. The other
    // sides mirror this: right of 330 would end at 474, past 400, so x becomes 330 - 4 - 100 =
    // 226. A point flips the same way, with at_avoid as the distance: 280 - 8 - 50 = 222.
    const Case cases[] = {
        {"below", {10, 10, 40, 20}, {.placement = Placement::Below, .gap = 4}, card, w, {10, 34}},
        {"below, flipped above at the bottom", {10, 260, 40, 20}, {.gap = 4}, card, w, {10, 206}},
        {"above", {10, 100, 40, 20}, {.placement = Placement::Above, .gap = 4}, card, w, {10, 46}},
        {"above, flipped below at the top",
         {10, 20, 40, 20},
         {.placement = Placement::Above, .gap = 4},
         card,
         w,
         {10, 44}},
        {"right", {10, 10, 40, 20}, {.placement = Placement::Right, .gap = 4}, card, w, {54, 10}},
        {"right, flipped left at the edge",
         {330, 10, 40, 20},
         {.placement = Placement::Right, .gap = 4},
         card,
         w,
         {226, 10}},
        {"left", {200, 10, 40, 20}, {.placement = Placement::Left, .gap = 4}, card, w, {96, 10}},
        {"left, flipped right at the edge",
         {50, 10, 40, 20},
         {.placement = Placement::Left, .gap = 4},
         card,
         w,
         {94, 10}},
        {"over", {30, 40, 40, 20}, {.placement = Placement::Over}, card, w, {30, 40}},
        {"below, centred", {100, 10, 40, 20}, {.align = Align::Center}, card, w, {70, 30}},
        {"below, end-aligned", {100, 10, 40, 20}, {.align = Align::End}, card, w, {40, 30}},
        {"below, stretch aligns the starts", {100, 10, 40, 20}, {.align = Align::Stretch}, card, w, {100, 30}},
        {"right, centred",
         {10, 100, 40, 20},
         {.placement = Placement::Right, .align = Align::Center},
         card,
         w,
         {50, 85}},
        {"right, end-aligned",
         {10, 100, 40, 20},
         {.placement = Placement::Right, .align = Align::End},
         card,
         w,
         {50, 70}},
        {"right with the submenu's nudge",
         {10, 100, 40, 20},
         {.placement = Placement::Right, .nudge = {0, -6}},
         card,
         w,
         {50, 94}},
        {"kept inside the window on the right", {350, 10, 40, 20}, {}, card, w, {300, 30}},
        {"kept inside the window at the top", {10, -40, 40, 20}, {.placement = Placement::Over}, card, w, {10, 0}},
        {"at a point", {}, {.fixed = true, .at = {50, 60}}, card, w, {50, 60}},
        {"at a point near the right edge: left of it", {}, {.fixed = true, .at = {350, 60}}, card, w, {250, 60}},
        {"at a point near the bottom: above it and its band",
         {},
         {.fixed = true, .at = {50, 280}, .at_avoid = 8},
         card,
         w,
         {50, 222}},
        {"at a point, the nudge does not apply",
         {},
         {.fixed = true, .at = {50, 60}, .nudge = {5, 5}},
         card,
         w,
         {50, 60}},
        {"bottom edge, first",
         {},
         {.edge = Overlay_Edge::Bottom, .edge_margin = 10, .stack_gap = 6},
         card,
         w,
         {150, 240}},
        {"bottom edge, second",
         {},
         {.edge = Overlay_Edge::Bottom, .stack = 1, .edge_margin = 10, .stack_gap = 6},
         card,
         w,
         {150, 184}},
        {"top edge, second",
         {},
         {.edge = Overlay_Edge::Top, .stack = 1, .edge_margin = 10, .stack_gap = 6},
         card,
         w,
         {150, 66}},
        {"bottom edge of a window too small for it",
         {},
         {.edge = Overlay_Edge::Bottom, .edge_margin = 10},
         {500, 50},
         {400, 40},
         {0, 0}},
    };
    for (const Case& c : cases) {
        // Each row gets a fresh tree, so overlays and rules from earlier rows cannot affect it.
        Place_Fixture f;
        Overlay_Rule rule = c.rule;
        // Rows placed at a point or a window edge leave the anchor rectangle empty, and their rule
        // then keeps its default anchor.
        if (c.anchor.w > 0) rule.anchor = f.anchor(c.anchor);
        Node pop = f.fixed(f.t.overlay, c.size.x, c.size.y);
        // Edge rows centre x, (400 - 100) / 2 = 150, and count y from the edge: 300 - 10 - 50 =
        // 240 for the first at the bottom, and 50 + 6 less, 184, for the second. In the small
        // window both sums go negative, -50 and -20, and are held at 0.
        f.t.overlay_rules[pop] = rule;
        f.run(c.window);
        EXPECT_EQ(f.rect(pop).x, c.want.x) << c.what;
        EXPECT_EQ(f.rect(pop).y, c.want.y) << c.what;
        // Placement moves the overlay after its size is known, so the absolute position has to be
        // updated along with the rectangle.
        EXPECT_EQ(f.abs(pop).x, c.want.x) << c.what << ": the absolute place follows";
    }
}

TEST(Overlay_Place, BelowWithNoRoomEitherWayStaysBelowClampedIntoTheWindow) {
    Place_Fixture f;
    Node a = f.anchor({10, 20, 40, 20});
    Node pop = f.fixed(f.t.overlay, 100, 50);
    f.t.overlay_rules[pop] = {.anchor = a, .gap = 4};
    f.run({400, 60});
    // Below would start at 20 + 20 + 4 = 44 and end at 94, past 60; above would start at 20 - 4 -
    // 50 = -34. Neither fits, so it stays below and is pushed up to 60 - 50 = 10.
    EXPECT_EQ(f.rect(pop).y, 60 - f.rect(pop).h);
}

TEST(Overlay_Place, WithinASidebar) {
    struct Case {
        float pop_w, anchor_x;
        float want;
    };
    // With the sidebar 150 wide, the first row is pulled back from 120 to 150 - 100 = 50. In the
    // last row 150 - 200 is negative, so the left edge wins and x is 0.
    const Case cases[] = {
        {100, 120, 50},  // would reach past the sidebar's right edge
        {100, 10, 10},   // fits: unchanged
        {200, 120, 0},   // wider than the sidebar: starts at its left edge
    };
    for (const Case& c : cases) {
        Place_Fixture f;
        // The sidebar and the anchor are siblings: within only supplies bounds and need not be an
        // ancestor of the anchor. The window is wide enough for each row, so any shift comes from
        // the sidebar.
        Node sidebar = f.anchor({0, 0, 150, 300});
        Node a = f.anchor({c.anchor_x, 10, 20, 20});
        Node pop = f.fixed(f.t.overlay, c.pop_w, 50);
        f.t.overlay_rules[pop] = {.anchor = a, .within = sidebar};
        f.run({400, 300});
        EXPECT_EQ(f.rect(pop).x, c.want) << c.pop_w << " at " << c.anchor_x;
    }
}

TEST(Overlay_Place, OverlaysWithoutARuleOrCoveringAreNotMoved) {
    Place_Fixture f;
    Node loose = f.fixed(f.t.overlay, 30, 30, {.offset = {7, 9}});
    Node dim = f.box(f.t.overlay);
    // The node gets no size of its own; covering is what makes it fill the 400 by 300 window.
    f.t.overlay_rules[dim].cover = true;
    f.run({400, 300});
    EXPECT_EQ(f.rect(loose), (Rect{7, 9, 30, 30}));
    EXPECT_EQ(f.rect(dim), (Rect{0, 0, 400, 300}));
}

TEST(Overlay_Place, OverlaysFollowAnAnchorThatMovedWithoutRelayingThemOut) {
    Place_Fixture f;
    Node a = f.anchor({10, 10, 40, 20});
    Node pop = f.fixed(f.t.overlay, 100, 50);
    f.t.overlay_rules[pop] = {.anchor = a};
    f.run({400, 300});
    ASSERT_EQ(f.rect(pop).y, 30);
    f.d(a).layout.offset = {60, 70};
    // Only the anchor is marked, not the overlay, so the new place has to come from the placement
    // step, which runs again: x is 60 and y is 70 + 20 = 90.
    mark_layout_dirty(f.t, a);
    f.run({400, 300});
    EXPECT_EQ(f.rect(pop).x, 60);
    EXPECT_EQ(f.rect(pop).y, 90);
}

namespace {

// A chain of menus, each anchored on a row of the one before: level 0 hangs from the
// window, level k from the row inside level k − 1. `reversed` builds the deepest first.
struct Chain {
    std::vector<Node> levels, rows;
};
Chain chain(Place_Fixture& f, int n, bool reversed) {
    Chain c;
    c.levels.resize(std::size_t(n));
    c.rows.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        // With five levels reversed, i = 0 makes level 4 and i = 4 makes level 0, so the overlay's
        // children run against the order in which they depend on each other.
        std::size_t k = std::size_t(reversed ? n - 1 - i : i);
        c.levels[k] = f.box(f.t.overlay);
        c.rows[k] = f.fixed(c.levels[k], 20, 20);
    }
    // Rules are filled in only after the loop above, since level k is anchored on a row that, in
    // reversed order, is made after level k itself.
    Node root_anchor = f.anchor({0, 0, 20, 20});
    for (std::size_t k = 0; k < c.levels.size(); ++k)
        f.t.overlay_rules[c.levels[k]] = {.anchor = k == 0 ? root_anchor : c.rows[k - 1],
                                          .placement = Placement::Right};
    return c;
}

}  // namespace

TEST(Overlay_Place, SubmenusArePlacedAfterTheMenuThatHoldsTheirRow) {
    // In reversed order each menu comes before the one holding its row, so one pass over the
    // children would place it against a row that has not moved yet.
    for (bool reversed : {false, true}) {
        Place_Fixture f;
        Chain c = chain(f, 5, reversed);
        // The window is wide enough that no level flips to the left. Each level is as wide as its
        // 20-unit row, so level 0 starts at 20, level 1 at 40 and level 4 at 100.
        f.run({2000, 300});
        for (std::size_t k = 0; k < c.levels.size(); ++k)
            EXPECT_EQ(f.abs(c.levels[k]).x, 20.0f * float(k + 1)) << "level " << k << (reversed ? " reversed" : "");
    }
}

TEST(Overlay_Place, LevelsBeyondTheEighthSweepKeepTheirPlace) {
    Place_Fixture f;
    // Deepest first is the slowest order, as each sweep settles just one more level. Eight sweeps
    // settle levels 0 to 7, the last at 20 * 8 = 160.
    Chain c = chain(f, 10, true);
    f.run({2000, 300});
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(f.abs(c.levels[k]).x, 20.0f * float(k + 1)) << "level " << k;
    EXPECT_EQ(f.rect(c.levels[8]).x, 0) << "the ninth level waits";
    // Levels past the limit are left at the x they got from layout, which is 0 here.
    EXPECT_EQ(f.rect(c.levels[9]).x, 0);
}

TEST(Overlay_Place, PopupSurfacesTakeTheirPopupsOrigin) {
    Place_Fixture f;
    // Being static, the variable can be read by the lambda below without a capture. It must be set
    // before the run that calls the lambda.
    static Node popup_node;
    Node a = f.anchor({10, 10, 40, 20});
    Node pop = f.fixed(f.t.overlay, 100, 50);
    popup_node = pop;
    f.t.overlay_rules[pop] = {.anchor = a};
    f.t.popups_on = true;
    f.t.popup_candidate = [](const Tree&, Node n) { return n == popup_node; };
    // The anchor rule alone would give x = 10 and the origin gives 70, so the 0 checked after the
    // first run shows that an unplaced popup uses neither.
    f.t.popups[pop] = {.origin = {70, 5}, .placed = false};
    f.run({400, 300});
    EXPECT_EQ(f.rect(pop).x, 0) << "not placed yet: left where it is";
    EXPECT_TRUE(f.d(pop).has(Node_Flag::Layer)) << "a popup is drawn on a layer of its own";
    // Once placed, the popup takes the origin (70, 5) in place of the anchored position (10, 30),
    // though nothing is marked dirty between the two runs.
    f.t.popups[pop].placed = true;
    f.run({400, 300});
    EXPECT_EQ(f.rect(pop).x, 70);
    EXPECT_EQ(f.rect(pop).y, 5);
}
