// Scroll areas on an injected clock: jumps, smooth scrolls, flings, revealing rectangles,
// rows and items, and the scrollbar's geometry, zone, press and drag.
#include <gtest/gtest.h>

#include <cmath>

#include "veska/tree/anim.hpp"
#include "veska/paint/paint.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/tree/scroll_key.hpp"
#include "veska/testing/layout_helpers.hpp"

using namespace vt;

namespace {

// A 200 × 100 area at the top left scrolling ten 50-pixel rows (content 500).
struct Scroll_Fixture : Layout_Fixture {
    Node area;
    std::vector<Node> rows;
    explicit Scroll_Fixture(Layout_Props lp = {.width = 200, .height = 100}, int count = 10, float row_h = 50) {
        area = box(t.root, lp);
        d(area).set(Node_Flag::Scroll_V);
        d(area).set(Node_Flag::Clips);
        for (int i = 0; i < count; ++i) rows.push_back(fixed(area, 200, row_h));
        // Time stands still at 1000 unless a test ticks, so stamps and wake times can be compared
        // with exact numbers.
        t.now_ms = 1000;
        run({400, 300});
    }
    // Looked up anew on each call and used without a null check, so the area must already have its
    // scroll state.
    Scroll_State& s() { return *t.scrolls.find(area); }
    // Frames of 16 ms until nothing moves (at most `limit`); the number of frames.
    int frames(int limit = 400) {
        int n = 0;
        // The limit is tested first, so no tick runs once it is reached. Each tick is followed by
        // a layout, because the next one depends on up-to-date content and viewport sizes.
        while (n < limit && anim_tick(ui, t.now_ms + 16)) {
            run({400, 300});
            ++n;
        }
        // The tick that reports no more movement may itself have made the last step, and the loop
        // ends before laying that out. That tick is not counted either.
        run({400, 300});
        return n;
    }
};

}  // namespace

TEST(Scroll, ScrollToClampsIntoTheRange) {
    struct Case {
        Vec2 to, want;
        bool changed, at_end;
    };
    // Content 500 in a viewport of 100 gives offsets from 0 to 400, and at_end holds from 398 on.
    const Case cases[] = {
        {{0, 1000}, {0, 400}, true, true},  // beyond the end
        {{0, 398}, {0, 398}, true, true},   // two pixels before the end still counts
        {{0, 397}, {0, 397}, true, false},
        {{0, -50}, {0, 0}, false, false},    // already at 0
        {{0, NAN}, {0, 0}, false, false},    // not a number
        {{80, 120}, {0, 120}, true, false},  // the area does not scroll sideways
    };
    // A new fixture for each case, so that an offset from one case is not the start of the next.
    for (const Case& c : cases) {
        Scroll_Fixture f;
        ASSERT_EQ(f.s().content.y, 500);
        ASSERT_EQ(f.s().viewport.y, 100);
        EXPECT_EQ(scroll_to(f.ui, f.area, c.to), c.changed) << c.to.y;
        EXPECT_EQ(f.s().offset, c.want) << c.to.y;
        EXPECT_EQ(f.s().at_end, c.at_end) << c.to.y;
        if (c.changed) {
            EXPECT_EQ(f.s().last_activity_ms, 1000);
            // The wake is set 901 ms after the activity at 1000, one more than the 900 ms for
            // which the bar stays.
            EXPECT_EQ(f.t.wake_at_ms, 1901) << "a wake to hide the scrollbar";
            EXPECT_TRUE(f.d(f.area).has(Node_Flag::Dirty_Layout));
            f.run({400, 300});
            // Row 0 starts at content y 0 and the area at the top of the window, so the row's
            // position is the negated offset.
            EXPECT_EQ(f.abs(f.rows[0]).y, -c.want.y) << "the content moved";
        }
    }
    Scroll_Fixture f;
    Node plain = f.box(f.t.root);
    EXPECT_FALSE(scroll_to(f.ui, plain, {0, 10})) << "a node that does not scroll";
    EXPECT_FALSE(scroll_by(f.ui, no_node, {0, 10}));
    // Two steps of 30 add up to 60: scroll_by is relative to where the area stands, where
    // scroll_to is absolute.
    EXPECT_TRUE(scroll_by(f.ui, f.area, {0, 30}));
    EXPECT_TRUE(scroll_by(f.ui, f.area, {0, 30}));
    EXPECT_EQ(f.s().offset.y, 60);
}

TEST(Scroll, SmoothScrollLandsExactlyOnItsTarget) {
    Scroll_Fixture f;
    // Cleared by hand to show that starting a smooth scroll asks for frames again.
    f.t.anim_active = false;
    EXPECT_TRUE(scroll_to_smooth(f.ui, f.area, {0, 300}));
    EXPECT_TRUE(f.t.anim_active);
    EXPECT_EQ(f.s().offset.y, 0) << "nothing moves before the next frame";
    EXPECT_TRUE(f.s().at_end == false && f.s().smooth);
    anim_tick(f.ui, f.t.now_ms + 16);  // one frame: 1 - e^(-16 × 0.016) of the way
    // The factor is 1 - 0.774, so the first frame covers about 67.8 of the 300 pixels. Each frame
    // covers a share of what is left.
    EXPECT_NEAR(f.s().offset.y, 300 * (1 - std::exp(-0.256f)), 1e-3f);
    int n = f.frames();
    EXPECT_LT(n, 100);
    // Shares of the rest alone would only come near the target, so the last step has to set the
    // offset to exactly 300.
    EXPECT_EQ(f.s().offset.y, 300);
    EXPECT_FALSE(f.s().smooth);
    EXPECT_FALSE(scroll_to_smooth(f.ui, f.area, {0, 300})) << "already there";
    EXPECT_TRUE(scroll_to_smooth(f.ui, f.area, {0, 9999}));
    // at_end is judged by the target and not by the offset, which is still 300 here.
    EXPECT_TRUE(f.s().at_end) << "the clamped target is the end";
    EXPECT_EQ(f.s().target.y, 400);
}

TEST(Scroll, LongFrameGapsStepScrollingByATenthOfASecond) {
    Scroll_Fixture f;
    scroll_to_smooth(f.ui, f.area, {0, 300});
    anim_tick(f.ui, f.t.now_ms + 2000);
    // The gap of 2000 ms counts as 100 ms: 1 - e^(-16 × 0.1) is about 0.798, which gives roughly
    // 239 pixels. With the full gap the area would jump almost to the target.
    EXPECT_NEAR(f.s().offset.y, 300 * (1 - std::exp(-1.6f)), 1e-3f);
}

TEST(Scroll, SmoothScrollEndsWhenTheContentShrinksUnderIt) {
    Scroll_Fixture f;
    scroll_to_smooth(f.ui, f.area, {0, 400});
    anim_tick(f.ui, f.t.now_ms + 16);
    // Two rows of 50 remain and just fill the viewport, so the only offset left is 0. The old
    // target of 400 can no longer be reached, and the scroll has to end all the same.
    for (std::size_t i = 2; i < f.rows.size(); ++i) set_hidden(f.t, f.rows[i], true);  // content 100
    f.run({400, 300});
    f.frames();
    EXPECT_FALSE(f.s().smooth);
    EXPECT_EQ(f.s().offset.y, 0);
    EXPECT_FALSE(anim_tick(f.ui, f.t.now_ms + 16)) << "no frames asked for forever";
}

TEST(Scroll, FlingsDecayAndStop) {
    Scroll_Fixture f({.width = 200, .height = 100}, 100);  // content 5000
    scroll_fling(f.ui, f.area, {0, 30});
    EXPECT_FALSE(f.s().fling) << "too slow to start";
    scroll_fling(f.ui, f.area, {0, 1000});
    ASSERT_TRUE(f.s().fling);
    anim_tick(f.ui, f.t.now_ms + 100);
    // A step moves by the speed at its start, 1000 × 0.1 s = 100 pixels, and the speed decays
    // afterwards, to about 638.
    EXPECT_NEAR(f.s().offset.y, 100, 1e-3f);
    EXPECT_NEAR(f.s().velocity.y, 1000 * std::exp(-0.45f), 1e-2f);
    f.frames();
    EXPECT_FALSE(f.s().fling);
    EXPECT_EQ(f.s().velocity, Vec2{});
    // 100 pixels in the first step, then about the decayed speed / 4.5.
    EXPECT_GT(f.s().offset.y, 100 + 600 / 4.5f);
    // The rest is about 638 / 4.5 = 142 pixels, so the fling ends near 242, between the bounds of
    // 233 and 259. The extra 12 allow for the 16 ms frames, each moving at its starting speed and
    // so going slightly further than a smooth curve.
    EXPECT_LT(f.s().offset.y, 100 + 660 / 4.5f + 12);

    // Only 50 pixels remain before the end at 4900, and the first frame at this speed would cover
    // 80.
    scroll_to(f.ui, f.area, {0, 4850});
    scroll_fling(f.ui, f.area, {0, 5000});
    f.frames();
    EXPECT_EQ(f.s().offset.y, 4900);
    EXPECT_FALSE(f.s().fling) << "the end stops it";
    EXPECT_EQ(f.s().velocity, Vec2{});
}

TEST(Scroll, ReducedMotionJumpsAndNeverFlings) {
    Scroll_Fixture f;
    f.t.theme.motion.reduce = true;
    scroll_fling(f.ui, f.area, {0, 1000});
    EXPECT_FALSE(f.s().fling);
    // The call still reports a change, but the offset is at 250 at once, with no frame in between.
    EXPECT_TRUE(scroll_to_smooth(f.ui, f.area, {0, 250}));
    EXPECT_FALSE(f.s().smooth);
    EXPECT_EQ(f.s().offset.y, 250);
}

TEST(Scroll, RectIntoViewLeavesTheRingMargin) {
    // A 20-pixel lead, then the rows: row 0 at content y 20.
    Layout_Fixture f;
    Node area = f.box(f.t.root, {.width = 200, .height = 100});
    f.d(area).set(Node_Flag::Scroll_V);
    f.fixed(area, 200, 20);
    std::vector<Node> rows;
    for (int i = 0; i < 10; ++i) rows.push_back(f.fixed(area, 200, 50));
    f.run({400, 300});
    // Row 0 spans 20 to 70 in the content, so at offset 100 it lies wholly above the viewport.
    scroll_to(f.ui, area, {0, 100});
    f.run({400, 300});
    Scroll_State& s = *f.t.scrolls.find(area);

    EXPECT_TRUE(scroll_rect_into_view(f.ui, rows[0], true, f.abs(rows[0])));
    f.run({400, 300});
    // The row's top at 20 less the margin of 4.
    EXPECT_EQ(s.offset.y, 16);
    EXPECT_EQ(f.abs(rows[0]).y, 4) << "four pixels above it with the default ring";
    EXPECT_FALSE(scroll_rect_into_view(f.ui, rows[0], true, f.abs(rows[0]))) << "already in view";

    // Below the viewport: its bottom lands 4 pixels above the viewport's bottom.
    EXPECT_TRUE(scroll_rect_into_view(f.ui, rows[3], false, f.abs(rows[3])));
    EXPECT_TRUE(s.smooth) << "not instant: a glide";
    // Row 3 ends at 20 + 4 × 50 = 220; with the margin of 4 and the viewport of 100 the target is
    // 124.
    EXPECT_EQ(s.target.y, 20 + 4 * 50 + 4 - 100);
}

// A view that asks for the same row on every pass, with the rectangle of the last layout,
// while the offset moves before the next layout: a glide's step or a jump.
TEST(Scroll, RectIntoViewAskedAgainBeforeTheNextLayoutKeepsItsTarget) {
    Scroll_Fixture f;
    const Rect r = f.abs(f.rows[6]);  // 300..350, below the 100-pixel viewport
    // The row's bottom at 350 plus the margin of 4, less the viewport height: 254.
    const float want = 350 + 4 - 100;
    ASSERT_TRUE(scroll_rect_into_view(f.ui, f.rows[6], false, r));
    EXPECT_EQ(f.s().target.y, want);
    ASSERT_TRUE(anim_tick(f.ui, f.t.now_ms + 16));  // one step, no layout after it
    ASSERT_GT(f.s().offset.y, 0);
    // `r` still describes the layout at offset 0, while the offset has moved by about 57. Adding
    // the rectangle to the current offset would push the target that much too far, so it must be
    // taken against the offset of the last layout.
    scroll_rect_into_view(f.ui, f.rows[6], false, r);
    EXPECT_EQ(f.s().target.y, want) << "the same place, not one step further";
    f.frames();
    EXPECT_EQ(f.s().offset.y, want);

    Scroll_Fixture g;
    const Rect r2 = g.abs(g.rows[6]);
    // The same with a jump: measured from the current offset of 50, the result would be 304 and
    // not 254.
    scroll_to(g.ui, g.area, {0, 50});  // moved, not laid out again
    EXPECT_TRUE(scroll_rect_into_view(g.ui, g.rows[6], true, r2));
    EXPECT_EQ(g.s().offset.y, want);
    // The rectangle is as old as before, yet the offset already is where it leads, so nothing
    // changes.
    EXPECT_FALSE(scroll_rect_into_view(g.ui, g.rows[6], true, r2)) << "asked twice, moved once";
    EXPECT_EQ(g.s().offset.y, want);
}

TEST(Scroll, RectIntoViewScrollsEveryAncestor) {
    Layout_Fixture f;
    Node outer = f.box(f.t.root, {.width = 200, .height = 100});
    f.d(outer).set(Node_Flag::Scroll_V);
    f.fixed(outer, 200, 300);
    // The inner area starts at 300 inside the outer one. Its top padding of 10 leaves a viewport
    // of 70, and the 200-pixel box before the target puts that target at 510.
    Node inner = f.box(outer, {.width = 200, .height = 80, .padding = {10, 0, 0, 0}});
    f.d(inner).set(Node_Flag::Scroll_V);
    f.fixed(inner, 200, 200);
    Node target = f.fixed(inner, 200, 20);
    f.fixed(inner, 200, 100);
    f.fixed(outer, 200, 400);
    f.run({400, 300});
    Rect r = f.abs(target);
    EXPECT_TRUE(scroll_rect_into_view(f.ui, target, true, r));
    // The target's bottom with its margin is 534 and the inner viewport ends at 380, so the inner
    // offset becomes 154. The outer one becomes 534 - 100 = 434.
    EXPECT_EQ(f.t.scrolls.find(inner)->offset.y, r.y + 20 + 4 - (f.abs(inner).y + 10 + 70));
    EXPECT_EQ(f.t.scrolls.find(outer)->offset.y, r.y + 20 + 4 - 100) << "the rectangle as given, not adjusted";
}

TEST(Scrollbar, GeometryFromTheDefaults) {
    Scroll_Fixture f;
    scroll_to(f.ui, f.area, {0, 200});
    Scrollbar_Geometry g = scrollbar_geometry(f.t, f.area, 1);
    ASSERT_TRUE(g.ok);
    // The bar is 6 wide and keeps 3 pixels from the edges: x is 200 - 3 - 6 = 191 and the length
    // 100 - 2 × 3 = 94.
    EXPECT_EQ(g.track, (Rect{191, 3, 6, 94}));
    // In proportion the thumb would be 94 × 100 / 500 = 18.8 long, so the minimum of 24 applies.
    // That leaves 70 of free track, and offset 200 of 400 puts the thumb 35 down.
    EXPECT_EQ(g.thumb, (Rect{191, 3 + 35, 6, 24})) << "the shortest thumb, halfway down the free track";
    EXPECT_FALSE(scrollbar_geometry(f.t, f.area, 0).ok) << "no horizontal scrolling";

    f.t.bar_hover = f.area;
    f.t.bar_hover_axis = 1;
    // The bar grows to the left: its right edge stays at 197, so it does not slip from under the
    // pointer.
    EXPECT_EQ(scrollbar_geometry(f.t, f.area, 1).track, (Rect{187, 3, 10, 94})) << "hovered: wider";

    Scroll_Fixture tall({.width = 200, .height = 100}, 1, 100.5f);
    EXPECT_FALSE(scrollbar_geometry(tall.t, tall.area, 1).ok) << "half a pixel of overflow is none";
    // Only an overflow of more than half a pixel counts, so small rounding differences bring up no
    // bar.
    Scroll_Fixture taller({.width = 200, .height = 100}, 1, 100.6f);
    EXPECT_TRUE(scrollbar_geometry(taller.t, taller.area, 1).ok);
}

TEST(Scrollbar, BothWaysLeaveTheCornerFree) {
    Layout_Fixture f;
    Node area = f.box(f.t.root, {.width = 200, .height = 100, .content_w = 600});
    f.d(area).set(Node_Flag::Scroll_V);
    f.d(area).set(Node_Flag::Scroll_H);
    for (int i = 0; i < 5; ++i) f.fixed(area, 600, 50);
    f.run({400, 300});
    // When both bars exist, each track ends 16 pixels sooner so that they do not meet in the
    // corner: 78 here and 178 for the horizontal one.
    EXPECT_EQ(scrollbar_geometry(f.t, area, 1).track, (Rect{191, 3, 6, 100 - 6 - 16}));
    EXPECT_EQ(scrollbar_geometry(f.t, area, 0).track, (Rect{3, 91, 200 - 6 - 16, 6}));
}

TEST(Scrollbar, ZoneWidthFollowsTheAreaWidth) {
    struct Case {
        float width;
        float want;  // 0 = no zone
    };
    // The zone is a third of the area's width, at most 18. A width of 120 would give 40 and is
    // capped, 39 still gives 13, and 38 would give less than 13 and has no zone.
    const Case cases[] = {{45, 15}, {54, 18}, {120, 18}, {39, 13}, {38, 0}};
    for (const Case& c : cases) {
        Scroll_Fixture f({.width = c.width, .height = 100});
        std::optional<Rect> z = scrollbar_zone(f.t, f.area, 1);
        if (c.want == 0) {
            EXPECT_FALSE(z) << c.width;
            continue;
        }
        ASSERT_TRUE(z) << c.width;
        // The zone reaches the area's right edge, past the 3-pixel gap beside the bar, but along
        // the axis it covers the same stretch as the track.
        EXPECT_EQ(*z, (Rect{c.width - c.want, 3, c.want, 94})) << c.width;
    }
}

TEST(Scrollbar, TrackPressCentresTheThumbAndDragCoversTheRange) {
    Scroll_Fixture f;
    EXPECT_FALSE(scrollbar_press(f.ui, f.area, {100, 50})) << "not on the bar";
    // The free track is 94 - 24 = 70 long; the pointer at its middle plus half a thumb.
    ASSERT_TRUE(scrollbar_press(f.ui, f.area, {195, 3 + 12 + 35}));
    // The press at y 50 puts the thumb's top at 50 - 12 = 38, which is 35 into the free track. 35
    // / 70 of the range of 400 is 200.
    EXPECT_EQ(f.s().offset.y, 200) << "the thumb's centre is under the pointer";
    EXPECT_TRUE(f.s().thumb_drag);
    EXPECT_EQ(f.s().thumb_axis, 1);
    EXPECT_EQ(scrollbar_geometry(f.t, f.area, 1).track.w, 10) << "a dragged bar is wide";
    // Dragging is measured from the press at y 50: 35 pixels up take the thumb to the top of its
    // track, 35 down to the end.
    EXPECT_TRUE(scrollbar_drag(f.ui, f.area, {195, 50 - 35}));
    EXPECT_EQ(f.s().offset.y, 0);
    EXPECT_TRUE(scrollbar_drag(f.ui, f.area, {195, 50 + 35}));
    EXPECT_EQ(f.s().offset.y, 400) << "the free track length is the whole range";
    EXPECT_FALSE(scrollbar_drag(f.ui, f.area, {195, 500})) << "clamped at the end";

    Scroll_Fixture g;
    // At offset 0 the thumb covers y 3 to 27, so this press takes hold of it where it is.
    ASSERT_TRUE(scrollbar_press(g.ui, g.area, {195, 10}));  // on the thumb: no jump
    EXPECT_EQ(g.s().offset.y, 0);
    // Clearing the flag by hand ends the drag, and later pointer moves must then leave the offset
    // alone.
    g.s().thumb_drag = false;
    EXPECT_FALSE(scrollbar_drag(g.ui, g.area, {195, 60})) << "no drag without a press";
}

TEST(Scrollbar, HoverTracksTheAreaAndItsBar) {
    Scroll_Fixture f;
    f.run({400, 300});
    // Clears the mark left from building, so that the one checked below can only come from the
    // hover change.
    f.d(f.area).clear(Node_Flag::Dirty_Paint);
    EXPECT_TRUE(scroll_hover_update(f.ui, f.rows[0], {20, 20}));
    EXPECT_EQ(f.t.scroll_hover, f.area);
    EXPECT_EQ(f.t.bar_hover, no_node);
    EXPECT_TRUE(f.d(f.area).has(Node_Flag::Dirty_Paint));
    EXPECT_FALSE(scroll_hover_update(f.ui, f.rows[0], {30, 20})) << "nothing changed";
    // x 190 is left of the narrow track at 191 but inside the 18-pixel zone from 182, and that
    // already counts as being on the bar.
    EXPECT_TRUE(scroll_hover_update(f.ui, f.rows[0], {190, 20}));
    EXPECT_EQ(f.t.bar_hover, f.area);
    EXPECT_EQ(f.t.bar_hover_axis, 1);
    // Leaving everything resets both the hovered area and the hovered bar.
    EXPECT_TRUE(scroll_hover_update(f.ui, no_node, {-1, -1}));
    EXPECT_EQ(f.t.scroll_hover, no_node);
    EXPECT_EQ(f.t.bar_hover, no_node);
}

TEST(Scroll, AncestorsByAxis) {
    Scroll_Fixture f;
    EXPECT_EQ(scroll_ancestor(f.t, f.rows[2]), f.area);
    // The search starts with the node itself, so a scroll area is its own answer.
    EXPECT_EQ(scroll_ancestor(f.t, f.area), f.area);
    EXPECT_EQ(scroll_ancestor_axis(f.t, f.rows[2], 1), f.area);
    // Axis 0 is horizontal. The area scrolls only vertically, so it is passed over and nothing
    // further up scrolls either.
    EXPECT_EQ(scroll_ancestor_axis(f.t, f.rows[2], 0), no_node);
    EXPECT_EQ(scroll_ancestor(f.t, f.t.root), no_node);
}

TEST(Scroll, TableRowsAndIconViewItemsReveal) {
    Scroll_Fixture f({.width = 200, .height = 100, .gap = 2}, 20, 20);  // rows 22 apart
    Node table = f.box(f.t.root);
    Table_State& ts = f.t.tables[table];
    // The table is a separate node; revealing a row scrolls the area named as its list.
    ts.list = f.area;
    ts.row_height = 20;
    EXPECT_FALSE(table_reveal(f.ui, table, 2)) << "already shown";
    EXPECT_TRUE(table_reveal(f.ui, table, 10));
    EXPECT_EQ(f.s().target.y, 10 * 22 + 20 - 100) << "its bottom at the viewport's bottom";
    f.frames();
    EXPECT_TRUE(table_reveal(f.ui, table, 1));
    // Row 1 starts at 22 and the target is exactly that: rows are revealed without the 4-pixel
    // ring margin.
    EXPECT_EQ(f.s().target.y, 22) << "its top at the viewport's top";
    EXPECT_FALSE(table_reveal(f.ui, f.area, 1)) << "not a table";

    Node view = f.box(f.t.root);
    Icon_View_State& iv = f.t.icon_views[view];
    iv.list = f.area;
    iv.tile = {40, 30};
    iv.gap = 4;
    // Three columns put item 7 in row 7 / 3 = 2. Rows are 30 + 4 = 34 apart, which gives the tops
    // 68 and 102 used below.
    iv.cols = 3;
    f.frames();
    scroll_to(f.ui, f.area, {0, 0});
    EXPECT_FALSE(icon_view_reveal(f.ui, view, 7)) << "row 2, 68 to 98: shown";
    EXPECT_TRUE(icon_view_reveal(f.ui, view, 9));  // row 3, top 102
    EXPECT_EQ(f.s().target.y, 102 + 30 - 100);
    // With placed set, an item's cell decides its place and not its index: the second cell, {4,
    // 5}, is in row 5, with its top at 5 × 34 = 170.
    iv.placed = true;
    iv.cells = {{0, 0}, {4, 5}};
    EXPECT_TRUE(icon_view_reveal(f.ui, view, 1));  // row 5, top 170
    EXPECT_EQ(f.s().target.y, 170 + 30 - 100);
    // No frame has run since the last request, so the offset is still 0 and row 0 is in view.
    EXPECT_FALSE(icon_view_reveal(f.ui, view, 9)) << "outside the cells: row 0, shown";
}

TEST(Scrollbar, PaintedWhileRecentHoveredOrDragged) {
    Scroll_Fixture f;
    // With a layer of its own the area has its own command list, which the search below reads.
    set_layer(f.t, f.area, true);
    // Draws the area again and gives the alpha of the rectangle at the thumb's current place, or 0
    // if there is none. Drawing is also what notices that the bar should show or hide and starts
    // the fade, so some calls below ignore the result.
    auto thumb_alpha = [&]() -> float {
        mark_paint_dirty(f.t, f.area);
        emit_dirty_layers(f.t);
        Rect want = scrollbar_geometry(f.t, f.area, 1).thumb;
        for (const Draw_Cmd& c : f.t.layers.find(f.area)->cmds)
            if (const Draw_Rect* r = std::get_if<Draw_Rect>(&c); r && r->rect == want) return r->color[3];
        return 0;
    };
    const Motion& m = f.t.theme.motion;
    const float thumb = 1;  // the muted ink's colour, opaque
    EXPECT_EQ(thumb_alpha(), 0) << "hidden at rest";
    scroll_to(f.ui, f.area, {0, 100});
    f.run({400, 300});
    thumb_alpha();  // the bar starts to show
    // Fading in takes m.fast, so after that time the thumb has its full alpha.
    anim_tick(f.ui, f.t.now_ms + m.fast);
    EXPECT_NEAR(thumb_alpha(), thumb, 1e-6f) << "shown after a scroll";
    anim_tick(f.ui, f.t.now_ms + 901);
    // This drawing comes after the 900 ms and starts the fade-out, so the thumb is still visible
    // in it. Only after a further m.base is it gone.
    EXPECT_GT(thumb_alpha(), 0) << "900 ms later it starts to fade";
    anim_tick(f.ui, f.t.now_ms + m.base);
    EXPECT_EQ(thumb_alpha(), 0) << "and is gone";
    f.t.scroll_hover = f.area;
    thumb_alpha();
    anim_tick(f.ui, f.t.now_ms + m.fast);
    EXPECT_NEAR(thumb_alpha(), thumb, 1e-6f) << "shown whole while the area is hovered";
    f.t.bar_hover = f.area;
    // On the bar the thumb is wider, so the lambda looks for the new rectangle, which now has the
    // on_surface colour.
    thumb_alpha();
    anim_tick(f.ui, f.t.now_ms + m.fast);
    EXPECT_NEAR(thumb_alpha(), f.t.theme.color.on_surface[3], 1e-6f) << "full and lit on the bar";
}

TEST(Scroll, ResizedTabListsShowTheirSelectedTab) {
    Layout_Fixture f;
    Node tabs = f.row(f.t.root, {.height = 30});
    f.d(tabs).set(Node_Flag::Scroll_H);
    f.d(tabs).access.role = Role::Tab_List;
    std::vector<Node> tab;
    for (int i = 0; i < 10; ++i) tab.push_back(f.fixed(tabs, 60, 20));
    // The states are a bit set in which each state's number is its bit position.
    f.d(tab[8]).access.states |= 1u << unsigned(A11y_State::Selected);
    // Ten tabs of 60 just fill 600, so there is nothing to scroll until the list becomes narrower.
    f.run({600, 300});
    EXPECT_EQ(f.t.scrolls.find(tabs)->offset.x, 0);
    f.run({300, 300});
    // Tab 8 ends at 540; with the margin of 4 and the new width of 300 the offset is 244.
    EXPECT_EQ(f.t.scrolls.find(tabs)->offset.x, 8 * 60 + 60 + 4 - 300);
    EXPECT_EQ(f.abs(tab[8]).x, 300 - 4 - 60) << "placed in the same layout";
    EXPECT_FALSE(f.t.scrolls.find(tabs)->smooth) << "without animation";
}

TEST(Scroll, PendingRevealGlidesAfterLayout) {
    Scroll_Fixture f;
    // A request for the next layout, which takes it once and resets it to no_node.
    f.t.reveal = f.rows[5];
    f.run({400, 300});
    EXPECT_EQ(f.t.reveal, no_node);
    EXPECT_TRUE(f.s().smooth);
    // The row ends at 300, so the target is 204, and the row at 250 comes to rest at 46.
    EXPECT_EQ(f.s().target.y, 6 * 50 + 4 - 100);
    f.frames();
    EXPECT_EQ(f.abs(f.rows[5]).y, 100 - 4 - 50);
}

TEST(Scroll, PagingKeys) {
    struct Case {
        const char* name;
        Key key;
        Mods mods;
        float from, want_y, want_x;
        bool changed;
    };
    // A page is nine tenths of the viewport: 450 of 500 down and 180 of 200 sideways. The content
    // of 2000 leaves a range of 1500, so a page from 1400 stops there.
    const Case cases[] = {
        {"page down", Key::Page_Down, {}, 0, 450, 0, true},
        {"page down near the end", Key::Page_Down, {}, 1400, 1500, 0, true},
        {"page up", Key::Page_Up, {}, 1000, 550, 0, true},
        {"end", Key::End, {}, 0, 1500, 0, true},
        {"home", Key::Home, {}, 700, 0, 0, true},
        {"home at the top", Key::Home, {}, 0, 0, 0, false},
        {"shift pages sideways", Key::Page_Down, {Mod::Shift}, 0, 0, 180, true},
        {"another key", Key::Down, {}, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        Scroll_Fixture f({.width = 200, .height = 500, .content_w = 800}, 40);  // content 2000 × 800
        // Horizontal scrolling is switched on after the fixture was built, and the rows are then
        // widened to 800. Without both steps and a layout there would be no sideways range for the
        // Shift case.
        f.d(f.area).set(Node_Flag::Scroll_H);
        f.run({400, 600});
        for (Node r : f.rows) set_layout(f.t, r, {.width = 800, .height = 50});
        f.run({400, 600});
        // Paging scrolls the area around the focused node. The fall-back to the hovered area is
        // off in these cases, so a focus inside the list is needed.
        f.d(f.rows[0]).set(Node_Flag::Focusable);
        set_focus(f.t, f.rows[0], true);
        scroll_to(f.ui, f.area, {0, c.from});
        EXPECT_EQ(scroll_key(f.ui, c.key, false, c.mods), c.changed) << c.name;
        f.frames();
        // Vertical keys glide, so the offset is compared only after the frames have run out.
        EXPECT_EQ(f.s().offset, (Vec2{c.want_x, c.want_y})) << c.name;
    }
}

TEST(Scroll, PagingFallsBackToTheHoveredArea) {
    Scroll_Fixture f;
    EXPECT_FALSE(scroll_key(f.ui, Key::Page_Down, true, {})) << "no focus, nothing hovered";
    f.t.scroll_hover = f.area;
    EXPECT_FALSE(scroll_key(f.ui, Key::Page_Down, false, {})) << "no fall-back asked for";
    EXPECT_TRUE(scroll_key(f.ui, Key::Page_Down, true, {}));
    // Nine tenths of the 100-pixel viewport.
    EXPECT_EQ(f.s().target.y, 90);
    EXPECT_TRUE(scroll_key(f.ui, Key::Page_Down, true, {})) << "a second press goes on from the target";
    // No frame has run between the two presses and the offset is still 0; counting from the target
    // of 90 is what makes the second press add up to 180.
    EXPECT_EQ(f.s().target.y, 180);
    // A focused key area inside the list is no focus of its own: only the fall-back scrolls.
    f.d(f.rows[0]).set(Node_Flag::Focusable);
    f.d(f.rows[0]).set(Node_Flag::Key_Area);
    set_focus(f.t, f.rows[0], false);
    EXPECT_FALSE(scroll_key(f.ui, Key::Page_Down, false, {}));
    EXPECT_EQ(f.s().target.y, 180);
}
