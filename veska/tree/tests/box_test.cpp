// Box layout: rows and columns with flex, shrinking and stretch, stacks, wrapping lines.
#include <gtest/gtest.h>

#include <limits>

#include "veska/testing/layout_helpers.hpp"

using namespace vt;

// Builds small node trees through a Layout_Fixture, runs layout for a given window size and
// compares the placed rectangles with numbers worked out by hand. Nodes hang under the fixture's
// root or overlay, and run has to come before rect, because the rectangles are its result. A test
// that alters scroll state directly calls mark_layout_dirty before it runs layout again. The table
// tests make a new fixture for each case, so no node or scroll state carries over from one case to
// the next.
TEST(Box_Layout, RowShrinksByWhatEachChildCanGive) {
    struct Case {
        float width;
        std::array<float, 3> want_w, want_x;
    };
    // Natural widths 105, 105 and 90; minimum content widths 50, 50 and 90.
    const Case cases[] = {
        {300, {105, 105, 90}, {0, 105, 210}},
        {200, {55, 55, 90}, {0, 55, 110}},   // 100 to give back out of 110
        {100, {50, 50, 90}, {0, 50, 100}},   // even the minimums do not fit: the row overflows
    };
    for (const Case& c : cases) {
        Layout_Fixture f;
        Node row = f.row(f.t.root);
        // Text is 5 wide per character here: 21 characters make 105 and one word of 10 makes 50.
        // The third text is a single word of 18, so its minimum equals its natural 90 and it can
        // give nothing back.
        Node a = f.text(row, "aaaaaaaaaa aaaaaaaaaa");
        Node b = f.text(row, "bbbbbbbbbb bbbbbbbbbb");
        Node d = f.text(row, "cccccccccccccccccc");
        f.run({c.width, 100});
        Node kids[] = {a, b, d};
        for (int i = 0; i < 3; ++i) {
            // At width 200 the row is 100 short, and the first two texts can each give 105 − 50 =
            // 55. Each gives 55 × 100 / 110 = 50 and ends at 55.
            EXPECT_EQ(f.rect(kids[i]).w, c.want_w[i]) << "width " << c.width << " child " << i;
            EXPECT_EQ(f.rect(kids[i]).x, c.want_x[i]) << "width " << c.width << " child " << i;
        }
        // The row keeps the width it was given even when its children, 190 at their least, run
        // past its end at 100.
        EXPECT_EQ(f.rect(row).w, c.width);
    }
}

TEST(Box_Layout, FlexSharesTheFreeSpace) {
    Layout_Fixture f;
    Node row = f.row(f.t.root, {.gap = 10});
    Node fixed = f.fixed(row, 30, 10);
    Node one = f.box(row, {.flex = 1});
    // The minimum is set aside before the free space is shared, then added back on top of the
    // share; it is not a floor under the share.
    Node two = f.box(row, {.min_w = 10, .flex = 2});
    f.run({220, 50});
    // 220 − 30 − 20 of gaps − 10 of minimum = 160 free: 53.33 and 106.67 + 10.
    EXPECT_EQ(f.rect(fixed).x, 0);
    EXPECT_NEAR(f.rect(one).w, 160.0f / 3, 1e-3);
    EXPECT_NEAR(f.rect(two).w, 320.0f / 3 + 10, 1e-3);
    // The last flexible child must end at the row's edge, so the shares together use up all the
    // free space.
    EXPECT_NEAR(f.rect(two).x + f.rect(two).w, 220, 1e-3);
}

TEST(Box_Layout, FlexChildInAnUnboundedColumnTakesItsNaturalSize) {
    Layout_Fixture f;
    Node scroller = f.box(f.t.root, {.height = 100});
    f.d(scroller).set(Node_Flag::Scroll_V);
    Node a = f.fixed(scroller, 10, 40);
    // A vertical scroller puts no limit on the height of its content, so there is no free space
    // for flex to divide. The child falls back to its content, 30, which is above its minimum of
    // 15.
    Node grow = f.box(scroller, {.min_h = 15, .flex = 1});
    f.fixed(grow, 10, 30);
    f.run({200, 300});
    EXPECT_EQ(f.rect(grow).h, 30);
    EXPECT_EQ(f.rect(grow).y, 40);
    EXPECT_EQ(f.rect(a).h, 40);
    // The flex minimum is counted once in the content height.
    EXPECT_EQ(f.t.scrolls[scroller].content.y, 70);
}

TEST(Box_Layout, Justify) {
    struct Case {
        Justify j;
        int children;
        std::vector<float> want_x;
    };
    // Two children of 50 in 200 leave 100 free. Space_Evenly cuts that into three equal gaps, so
    // the second child starts at 33.33 + 50 + 33.33.
    const float third = 100.0f / 3;
    const Case cases[] = {
        {Justify::Start, 2, {0, 50}},
        {Justify::Center, 2, {50, 100}},
        {Justify::End, 2, {100, 150}},
        {Justify::Space_Between, 1, {0}},
        {Justify::Space_Between, 2, {0, 150}},
        {Justify::Space_Around, 2, {25, 125}},
        {Justify::Space_Evenly, 2, {third, 50 + 2 * third}},
    };
    // Space_Around gives each child 50 of the free space, half on either side: 25, then 25 + 50 +
    // 25 + 25 = 125. Space_Between with a single child has no gap to fill, so the child stays at
    // the start.
    for (const Case& c : cases) {
        Layout_Fixture f;
        Node row = f.row(f.t.root, {.justify = c.j});
        std::vector<Node> kids;
        for (int i = 0; i < c.children; ++i) kids.push_back(f.fixed(row, 50, 10));
        f.run({200, 50});
        for (std::size_t i = 0; i < kids.size(); ++i)
            EXPECT_NEAR(f.rect(kids[i]).x, c.want_x[i], 1e-3) << static_cast<int>(c.j) << " child " << i;
    }
}

TEST(Box_Layout, CrossAlignment) {
    struct Case {
        Align a;
        float want_y, want_h;
    };
    const Case cases[] = {{Align::Start, 0, 10}, {Align::Center, 20, 10}, {Align::End, 40, 10}, {Align::Stretch, 0, 50}};
    for (const Case& c : cases) {
        Layout_Fixture f;
        Node row = f.row(f.t.root, {.height = 50, .align = c.a});
        // The child has a minimum height but no fixed one, which leaves Stretch free to grow it
        // from 10 to 50. The other alignments keep it at 10 and split the remaining 40: none, half
        // or all of it above.
        Node n = f.box(row, {.width = 20, .min_h = 10});
        f.run({200, 100});
        EXPECT_EQ(f.rect(n).y, c.want_y) << static_cast<int>(c.a);
        EXPECT_EQ(f.rect(n).h, c.want_h) << static_cast<int>(c.a);
    }
}

TEST(Box_Layout, LooseStretchMatchesTheWidestChild) {
    Layout_Fixture f;
    Node outer = f.row(f.t.root);  // gives its children loose constraints
    // With loose constraints the column has no width to stretch to until its children are
    // measured. The widest, 80, sets it, and the narrower child is then stretched to match.
    Node col = f.box(outer, {.align = Align::Stretch});
    Node a = f.box(col, {.min_w = 40, .min_h = 5});
    Node b = f.box(col, {.min_w = 80, .min_h = 5});
    Node fixed = f.box(col, {.width = 20, .height = 5});
    f.run({300, 100});
    EXPECT_EQ(f.rect(a).w, 80);
    EXPECT_EQ(f.rect(b).w, 80);
    // An explicit width wins over Stretch.
    EXPECT_EQ(f.rect(fixed).w, 20);
    // The column takes 80, not the 300 on offer.
    EXPECT_EQ(f.rect(col).w, 80);
}

TEST(Box_Layout, ColumnOverflowsItsMaximum) {
    Layout_Fixture f;
    Node outer = f.row(f.t.root);
    Node col = f.box(outer, {.max_h = 100});
    Node c[3];
    // Three fixed children need 180 in a column of at most 100. They are not shrunk: the third
    // still starts at 2 × 60 = 120, wholly below the column's end.
    for (Node& n : c) n = f.fixed(col, 10, 60);
    f.run({200, 400});
    EXPECT_EQ(f.rect(col).h, 100);
    EXPECT_EQ(f.rect(c[2]).y, 120);
    EXPECT_EQ(f.rect(c[2]).h, 60);
}

TEST(Box_Layout, ScrollOffsetIsClampedAndFollowsTheEnd) {
    Layout_Fixture f;
    Node sc = f.box(f.t.root, {.height = 100});
    f.d(sc).set(Node_Flag::Scroll_V);
    Node kids[3];
    for (Node& n : kids) n = f.fixed(sc, 10, 80);
    f.run({200, 300});
    // This reference is used across the later runs, so the scroller's entry has to stay in place
    // while layout updates it.
    Scroll_State& s = f.t.scrolls[sc];
    EXPECT_EQ(s.content.y, 240);
    EXPECT_EQ(s.viewport.y, 100);
    // The largest valid offset is content less viewport, 240 − 100 = 140. The field is written
    // directly, so the scroller is marked dirty by hand to have the next run clamp it.
    s.offset.y = 500;
    mark_layout_dirty(f.t, sc);
    f.run({200, 300});
    EXPECT_EQ(s.offset.y, 140);
    // The offset is already part of the children's rectangles: the first child moves up by all of
    // it.
    EXPECT_EQ(f.rect(kids[0]).y, -140);
    // The node is unlinked from its parent before it is freed. Content drops to 160, which leaves
    // 60 as the largest offset.
    node_detach(f.t, kids[2]);
    node_free_rec(f.t, kids[2]);
    f.run({200, 300});
    EXPECT_EQ(s.offset.y, 60);  // content shrank below the offset

    // Both flags are set: the scroller wants to follow and stands at the end. Content then grows
    // to 210, and the offset moves to 210 − 100 = 110.
    s.follow_end = s.at_end = true;
    f.fixed(sc, 10, 50);
    f.run({200, 300});
    EXPECT_EQ(s.offset.y, 110);  // glued to the end as content grows
    // Comparisons with NaN are false, so an ordinary clamp would let it through; layout has to
    // turn it into 0. Following is switched off so that the jump to the end cannot hide the
    // result.
    s.offset.y = std::numeric_limits<float>::quiet_NaN();
    s.follow_end = false;
    mark_layout_dirty(f.t, sc);
    f.run({200, 300});
    EXPECT_EQ(s.offset.y, 0);
}

TEST(Box_Layout, HorizontalScrollerWidensItsContent) {
    Layout_Fixture f;
    // content_w sets the width of the scrolled content apart from the scroller's own: the scroller
    // stays at the 200 of the window while its child stretches to 500.
    Node sc = f.box(f.t.root, {.align = Align::Stretch, .content_w = 500});
    f.d(sc).set(Node_Flag::Scroll_H);
    Node a = f.box(sc, {.min_h = 10});
    f.run({200, 100});
    EXPECT_EQ(f.rect(sc).w, 200);
    EXPECT_EQ(f.rect(a).w, 500);
    EXPECT_EQ(f.t.scrolls[sc].content.x, 500);
}

TEST(Box_Layout, HiddenChildrenTakeNoSpaceOrGap) {
    // 400 holds all three boxes on one line, so the wrapping axes do not break and can be checked
    // with the same numbers.
    for (Axis axis : {Axis::Row, Axis::Column, Axis::Wrap, Axis::Wrap_Column}) {
        Layout_Fixture f;
        Node box = f.box(f.t.root, {.axis = axis, .gap = 10});
        Node a = f.fixed(box, 50, 50);
        Node h = f.fixed(box, 50, 50);
        Node b = f.fixed(box, 50, 50);
        set_hidden(f.t, h, true);
        f.run({400, 400});
        bool along_x = axis == Axis::Row || axis == Axis::Wrap;
        // 50 + one gap of 10. If the hidden child still brought its gap, this would be 70, and
        // with its size as well 120.
        EXPECT_EQ(along_x ? f.rect(b).x : f.rect(b).y, 60) << static_cast<int>(axis);
        EXPECT_EQ(f.rect(a).x + f.rect(a).y, 0);
        EXPECT_EQ(f.rect(h).w, 0);
    }
}

TEST(Box_Layout, WrapBreaksOnlyPastTheTolerance) {
    struct Case {
        float second;
        float want_y;
    };
    // With the first child of 50 the lines come to 100.005 and 100.02 against a width of 100. The
    // first excess is taken as rounding and stays on the line, the second breaks it.
    const Case cases[] = {{50.005f, 0}, {50.02f, 20}};
    for (const Case& c : cases) {
        Layout_Fixture f;
        Node w = f.box(f.t.root, {.axis = Axis::Wrap, .width = 100});
        f.fixed(w, 50, 20);
        Node b = f.fixed(w, c.second, 20);
        f.run({400, 400});
        EXPECT_EQ(f.rect(b).y, c.want_y) << c.second;
    }
    Layout_Fixture f;
    Node w = f.box(f.t.root, {.axis = Axis::Wrap, .width = 100, .gap = 5});
    // A child wider than the whole line is placed all the same and overflows; the next one starts
    // at 20 + 5 = 25, so the gap also separates lines. The height is 20 + 5 + 10.
    Node wide = f.fixed(w, 150, 20);
    Node next = f.fixed(w, 30, 10);
    f.run({400, 400});
    EXPECT_EQ(f.rect(wide).y, 0);
    EXPECT_EQ(f.rect(next).y, 25);  // the wide child stays alone on its line
    EXPECT_EQ(f.rect(w).h, 35);
}

TEST(Box_Layout, WrapLinesGrowFlexAndAlign) {
    Layout_Fixture f;
    Node w = f.box(f.t.root, {.axis = Axis::Wrap, .width = 100, .align = Align::End});
    Node a = f.fixed(w, 40, 10);
    // Lines are broken using the minimum of the flexible child: 40 + 20 fits in 100, and adding 70
    // does not. Only then is the 40 left over given to it.
    Node b = f.box(w, {.min_w = 20, .min_h = 30, .flex = 1});
    Node c = f.fixed(w, 70, 10);
    f.run({400, 400});
    EXPECT_EQ(f.rect(b).w, 60);  // 20 + the 40 left on its line
    EXPECT_EQ(f.rect(a).y, 20);  // bottom of a 30-high line
    EXPECT_EQ(f.rect(b).y, 0);
    // The second line starts below the tallest child of the first, and its own height is 10, so
    // End moves nothing there.
    EXPECT_EQ(f.rect(c).y, 30);
}

// Text beside a control in a wrapping row: the text's least width decides whether the
// control stays on its line; the text then grows into the rest of the line.
TEST(Box_Layout, AFlexibleChildWrapsAtItsLeastWidth) {
    struct Case {
        float width;
        bool beside;
    };
    // The limit is 100 + 10 + 80 = 190: at 190 the control just fits, at 189 it drops to the next
    // line. At 80 even the text's minimum is too wide.
    for (const Case c : {Case{400, true}, Case{190, true}, Case{189, false}, Case{80, false}}) {
        Layout_Fixture f;
        Node w = f.box(f.t.root, {.axis = Axis::Wrap, .width = c.width, .gap = 10});
        Node texts = f.box(w, {.min_w = 100, .flex = 1});
        f.text(texts, "a description far longer than any line of the row it sits in, so that it wraps");
        Node control = f.fixed(w, 80, 20);
        f.run({400, 400});
        SCOPED_TRACE(c.width);
        // Beside the control the text gets the row less 80 and the gap of 10: 310 at width 400 and
        // 100 at 190. Alone it fills the row, even at 80, where it is narrower than its own
        // minimum.
        const float text_w = std::min(c.width, c.beside ? c.width - 90 : c.width);
        EXPECT_EQ(f.rect(texts).w, text_w);
        if (c.beside) {
            EXPECT_EQ(f.rect(control).y, 0);
            EXPECT_EQ(f.rect(control).x, c.width - 80);
        } else {
            EXPECT_GT(f.rect(control).y, 0) << "under the text";
            EXPECT_EQ(f.rect(control).x, 0);
        }
        EXPECT_LE(f.rect(control).x + f.rect(control).w, std::max(c.width, 80.0f));
    }
}

TEST(Box_Layout, StackPlacesByOffsetAndAlignment) {
    Layout_Fixture f;
    Node s = f.box(f.t.root, {.axis = Axis::Stack, .width = 100, .height = 80, .align = Align::Center});
    Node a = f.fixed(s, 20, 10);
    // The offset is added after alignment: centring gives (100 − 20) / 2 = 40 and (80 − 10) / 2 =
    // 35, which 5 and −3 turn into 45 and 32.
    Node b = f.fixed(s, 20, 10, {.offset = {5, -3}});
    f.run({400, 400});
    EXPECT_EQ(f.rect(a).x, 40);
    EXPECT_EQ(f.rect(a).y, 35);
    EXPECT_EQ(f.rect(b).x, 45);
    EXPECT_EQ(f.rect(b).y, 32);
}

TEST(Box_Layout, OverlayHeightIsLimitedToTheRoomBesideItsAnchor) {
    struct Case {
        float vh, anchor_y;
        float want;
    };
    const Case cases[] = {
        {600, 500, 488},  // more room above: 500 − 4 − 8
        {600, 40, 508},   // more room below: 600 − 80 − 4 − 8
        {200, 80, 120},   // little room either way: never below 120
        {100, 30, 84},    // …unless the window is smaller
    };
    for (const Case& c : cases) {
        Layout_Fixture f;
        Node anchor = f.fixed(f.t.root, 10, 40, {.offset = {}});
        // At 1000 the popup is taller than any room in the table, so its height always shows the
        // limit. In the first case that is the room above, although the rule asks for Below.
        Node pop = f.fixed(f.t.overlay, 100, 1000);
        f.t.overlay_rules[pop] = {anchor, Placement::Below, 4};
        // Place the anchor by hand: a spacer above it.
        Node spacer = f.box(f.t.root, {.height = c.anchor_y});
        // The spacer was added after the anchor, so it is moved in front to push the anchor down
        // to anchor_y.
        node_insert_before(f.t, f.t.root, spacer, anchor);
        f.run({400, c.vh});
        mark_layout_dirty(f.t, f.t.overlay);  // the room is read from the anchor's placed rectangle
        f.run({400, c.vh});
        // In the third case both sides leave 68, which is raised to 120. In the last, 120 would
        // not fit in a window of 100, so the result is 100 − 2 × 8 = 84.
        EXPECT_EQ(f.rect(pop).h, c.want) << c.vh << " " << c.anchor_y;
    }
}

TEST(Box_Layout, CoverRuleFillsTheOverlay) {
    Layout_Fixture f;
    // The box has no size or content of its own, so the full rectangle can only come from the
    // cover rule.
    Node dim = f.box(f.t.overlay);
    f.t.overlay_rules[dim].cover = true;
    f.run({300, 200});
    EXPECT_EQ(f.rect(dim), (Rect{0, 0, 300, 200}));
}
