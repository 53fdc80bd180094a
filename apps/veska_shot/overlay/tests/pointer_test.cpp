// Pointer handling through the batches a screen's surface sends: clicks against drags,
// selections kept or not, edges flipped and held at 4 × 4, the grab zones with and without
// a tool, annotations drawn and moved, windows picked, and the one-shot region's Copy.
#include <gtest/gtest.h>

#include "apps/veska_shot/overlay/overlay.hpp"

namespace pointer_test {

namespace {

using namespace veska_shot;
using veska::Sample_Kind;

// The cast to size_t comes first, so the byte count, w × h × 4, is not computed in int.
compipc::Picture solid(int w, int h) {
    compipc::Picture p{w, h, {}};
    p.px.assign(std::size_t(w) * h * 4, 200);
    return p;
}

// Two screens side by side, the second at scale 2; two windows, the first on top.
State desk(Launch launch = {Mode::Region, Action::None}) {
    State s = init();
    s.launch = launch;
    s.screens.push_back({"A", {0, 0, 800, 600}, 1, solid(800, 600), 0});
    s.screens.push_back({"B", {800, 0, 400, 300}, 2, solid(800, 600), 0});
    // The order decides where windows overlap: 7 lies wholly within 9, so 150, 150 is on both and
    // picks 7, while 60, 60 is on 9 alone.
    s.wins = {{7, {100, 100, 200, 150}}, {9, {50, 50, 400, 400}}};
    s.frozen = true;
    return s;
}

veska::Pointer_Sample at(Sample_Kind k, Point p) {
    veska::Pointer_Sample v;
    v.kind = k;
    v.pos = {p[0], p[1]};
    return v;
}

// A press at a, moves to b, a release at b, on screen 0.
Cmd press_drag(State& s, Point a, Point b, int screen = 0) {
    // One batch carries the whole gesture, so a test sees the state only after the release. With a
    // equal to b it is a click.
    return pointer(s, msg::Pointer_Samples{
                          {at(Sample_Kind::Press, a), at(Sample_Kind::Move, b), at(Sample_Kind::Release, b)}, screen});
}
// The same by way of another point.
Cmd press_via(State& s, Point a, Point via, Point b) {
    return pointer(s, msg::Pointer_Samples{{at(Sample_Kind::Press, a), at(Sample_Kind::Move, via),
                                            at(Sample_Kind::Move, b), at(Sample_Kind::Release, b)},
                                           0});
}

State selected(Rect r, Tool tool = Tool::None) {
    State s = desk();
    s.sel = r;
    s.has_sel = true;
    s.tool = tool;
    return s;
}

TEST(Shot_Pointer, ClicksDragsAndTheSelectionsTheyLeave) {
    // The limit between a click and a drag holds for either axis alone: 503, 503 is 3 away on both
    // and stays a click, though its straight distance is 4.24, while 3.1 on one axis is a drag. A
    // selection is kept when both sides reach 2, so 1.5 × 40 is dropped and 2 × 2 stays. The row
    // by way of 520, 520 shows that coming back near the press does not turn a drag into a click.
    struct Case {
        Point from, via, to;
        bool has_sel;
        Rect sel;
        std::uint32_t win;
    } cases[] = {
        {{500, 500}, {503, 503}, {503, 503}, false, {}, 0},                   // 3 units: a click on no window
        {{150, 150}, {153, 150}, {153, 150}, true, {100, 100, 200, 150}, 7},  // a click on the top window
        {{460, 300}, {400, 300}, {400, 300}, false, {400, 300, 60, 0}, 0},    // a flat drag
        {{500, 500}, {503.1f, 503.1f}, {503.1f, 503.1f}, true, {500, 500, 503.1f - 500, 503.1f - 500}, 0},
        {{500, 500}, {501.5f, 540}, {501.5f, 540}, false, {500, 500, 1.5f, 40}, 0},
        {{500, 500}, {520, 520}, {502, 502}, true, {500, 500, 2, 2}, 0},
        {{150, 150}, {150, 153.1f}, {150, 153.1f}, false, {150, 150, 0, 153.1f - 150}, 0},  // a drag, not a pick
    };
    for (const Case& c : cases) {
        State s = desk();
        Cmd cmd = press_via(s, c.from, c.via, c.to);
        EXPECT_EQ(s.has_sel, c.has_sel) << c.to[0] << "," << c.to[1];
        // A dropped drag leaves its rectangle in sel with has_sel false, so it is compared as
        // well; only the first row, which has no size, goes unchecked.
        if (c.has_sel || c.sel.w > 0 || c.sel.h > 0) {
            EXPECT_EQ(s.sel, c.sel) << c.to[0] << "," << c.to[1];
        }
        EXPECT_EQ(s.win_id, c.win);
        // Picking a window answers with a Job; this desk's launch has no action, so a dragged
        // selection answers with nothing.
        EXPECT_EQ(cmd.core.kind, c.win ? veska::Cmd_Kind::Job : veska::Cmd_Kind::None);
        EXPECT_FALSE(s.pressed);
    }
}

TEST(Shot_Pointer, SamplesOfTheSecondScreenAreInItsPlace) {
    State s = desk();
    // Samples come in the screen's own units: x 10 on B, which starts at 800, is 810 on the
    // desktop. B's scale of 2 plays no part, so the size stays 100 × 50.
    press_drag(s, {10, 10}, {110, 60}, 1);
    EXPECT_EQ(s.sel, (Rect{810, 10, 100, 50}));
    EXPECT_EQ(s.pointer_screen, 1);
    pointer(s, msg::Pointer_Samples{{at(Sample_Kind::Leave, {0, 0})}, 0});
    EXPECT_EQ(s.pointer_screen, 1) << "a Leave of another screen changes nothing";
    pointer(s, msg::Pointer_Samples{{at(Sample_Kind::Leave, {0, 0})}, 1});
    EXPECT_EQ(s.pointer_screen, -1);
    EXPECT_EQ(pointer(s, msg::Pointer_Samples{{at(Sample_Kind::Press, {5, 5})}, 2}).core.kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(s.pressed) << "a batch of no screen is ignored";
}

TEST(Shot_Pointer, EdgesFlipAndTheSelectionStopsAtFourUnits) {
    // Each row starts again from 200 to 300 on both axes. An edge moves by the pointer's travel
    // and does not jump to the pointer: pressed at 195 and released at 180, the top goes from 200
    // to 185. Pulling the right edge by -99 would leave a width of 1, which is held at 4.
    struct Case {
        Tool tool;
        Point from, to;
        Rect sel;
    } cases[] = {
        {Tool::None, {200, 250}, {350, 250}, {300, 200, 50, 100}},   // left edge 50 past the right
        {Tool::None, {300, 250}, {201, 250}, {200, 200, 4, 100}},    // right edge onto the left
        {Tool::None, {302, 302}, {203, 203}, {200, 200, 4, 4}},      // bottom-right corner
        {Tool::None, {250, 195}, {250, 180}, {200, 185, 100, 115}},  // top edge, 5 above
        {Tool::None, {250, 250}, {260, 240}, {210, 190, 100, 100}},  // inside: the whole
        {Tool::Box, {195, 195}, {185, 185}, {190, 190, 110, 110}},   // corner 5 out with a tool
        {Tool::Box, {250, 295}, {250, 310}, {200, 200, 100, 115}},   // bottom handle
        {Tool::None, {309, 309}, {319, 319}, {200, 200, 110, 110}},  // 9 out, in the zone of 10
    };
    for (const Case& c : cases) {
        State s = selected({200, 200, 100, 100}, c.tool);
        press_drag(s, c.from, c.to);
        EXPECT_EQ(s.sel, c.sel) << int(c.tool) << " from " << c.from[0] << "," << c.from[1];
        EXPECT_EQ(s.grab, 0);
    }
}

TEST(Shot_Pointer, TheGrabZones) {
    // The zone's limit still counts: 10 units without a tool, 7 with one. The values seen here are
    // 2 for the top, 4 for the right, 7 for the top-left corner, 8 for the bottom-right and 9 for
    // the bottom-left; 0 is no edge, as in the middle.
    struct Case {
        Tool tool;
        Point p;
        std::uint8_t grab;
    } cases[] = {
        {Tool::None, {190, 190}, 7}, {Tool::None, {189, 190}, 0}, {Tool::None, {250, 210}, 2},
        {Tool::None, {250, 250}, 0}, {Tool::None, {310, 250}, 4}, {Tool::None, {205, 295}, 9},
        {Tool::Box, {193, 193}, 7},  {Tool::Box, {192, 193}, 0},  {Tool::Box, {250, 207}, 2},
        {Tool::Box, {250, 208}, 0},  {Tool::Box, {307, 250}, 4},  {Tool::Arrow, {300, 300}, 8},
    };
    for (const Case& c : cases) {
        State s = selected({200, 200, 100, 100}, c.tool);
        EXPECT_EQ(grab_at(s, c.p), c.grab) << int(c.tool) << " at " << c.p[0] << "," << c.p[1];
    }
}

TEST(Shot_Pointer, ClicksOnTheSelectionOrThePickedWindowDoNothing) {
    State s = desk();
    EXPECT_EQ(press_drag(s, {150, 150}, {150, 150}).core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(s.win_id, 7u);
    // The picture and the annotation are put in by hand, so that the clicks below show whether
    // they are kept or dropped.
    s.win_pic = solid(200, 150);
    s.annots.push_back(Annot{});
    // The picked window's rectangle is the selection: a click there grabs it and lets go.
    EXPECT_EQ(press_drag(s, {160, 160}, {160, 160}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.win_id, 7u);
    EXPECT_EQ(s.win_pic.w, 200);
    EXPECT_EQ(s.annots.size(), 1u);
    // Clicking the window below picks it and drops the annotations.
    EXPECT_EQ(press_drag(s, {60, 60}, {60, 60}).core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(s.win_id, 9u);
    EXPECT_EQ(s.win_pic.w, 0);
    EXPECT_TRUE(s.annots.empty());
    // Resizing the picked window's selection forgets the window.
    press_drag(s, {450, 450}, {440, 440});
    EXPECT_EQ(s.win_id, 0u);
    // 450, 450 is the bottom-right corner of window 9; pulled in by 10, it leaves 400 - 10 = 390
    // on both sides.
    EXPECT_EQ(s.sel, (Rect{50, 50, 390, 390}));
}

TEST(Shot_Pointer, ADragDrawsWithTheToolAndOnlyInsideTheSelection) {
    State s = selected({200, 200, 100, 100}, Tool::Box);
    pointer(s, msg::Pointer_Samples{{at(Sample_Kind::Press, {220, 220}), at(Sample_Kind::Move, {400, 250})}, 0});
    ASSERT_TRUE(s.drawing);
    EXPECT_EQ(s.live.points[1], (Point{300, 250})) << "clamped at the edge";
    pointer(s, msg::Pointer_Samples{{at(Sample_Kind::Release, {400, 250})}, 0});
    ASSERT_EQ(s.annots.size(), 1u);
    EXPECT_EQ(s.sel, (Rect{200, 200, 100, 100})) << "drawing leaves the selection";

    s.tool = Tool::Pen;
    // The distance is measured from the last point kept: 231, 231 is 1.41 from 230, 230 and is
    // skipped, then 232, 230 is 2 from 230, 230 and is kept, though only 1.41 from the skipped
    // sample. 233, 233 follows at 3.16, which makes three.
    pointer(s, msg::Pointer_Samples{{at(Sample_Kind::Press, {230, 230}), at(Sample_Kind::Move, {231, 231}),
                                     at(Sample_Kind::Move, {232, 230}), at(Sample_Kind::Move, {233, 233})},
                                    0});
    EXPECT_EQ(s.live.points.size(), 3u) << "points closer than 1.5 are skipped";
    pointer(s, msg::Pointer_Samples{{at(Sample_Kind::Release, {233, 233})}, 0});
    EXPECT_EQ(s.annots.size(), 2u);

    s.tool = Tool::Step;
    press_drag(s, {250, 250}, {250, 250});
    press_drag(s, {600, 500}, {600, 500});  // outside: nothing
    EXPECT_EQ(s.annots.size(), 3u);
    EXPECT_EQ(s.win_id, 0u);

    s.tool = Tool::Text;
    press_drag(s, {260, 260}, {260, 260});
    EXPECT_TRUE(s.typing);
    EXPECT_EQ(s.text_at, (Point{260, 260}));
    veska::text_set(s.text, "first");
    press_drag(s, {270, 270}, {270, 270});
    EXPECT_EQ(s.annots.back().text, "first") << "the next Text press commits the open entry";
    EXPECT_EQ(s.text_at, (Point{270, 270}));

    State rec = selected({200, 200, 100, 100}, Tool::Box);
    rec.launch.action = Action::Record;
    press_drag(rec, {220, 220}, {260, 260});
    EXPECT_TRUE(rec.annots.empty()) << "a recording draws nothing";
}

TEST(Shot_Pointer, WithoutAToolABakedAnnotationIsMovedEvenOutsideTheSelection) {
    State s = selected({200, 200, 100, 100});
    Annot a;
    a.kind = Tool::Box;
    a.points = {{290, 290}, {300, 300}};
    // The picture covers 280 to 320 on both axes, more than the two points span, and it is the
    // picture that the press below hits.
    picture_new(a, {280, 280}, {40, 40}, 1);
    a.stale = false, a.scale = 1;
    s.annots.push_back(std::move(a));
    // 315, 315 lies 15 past the selection's corner, beyond its grab zone of 10, but on the
    // picture. The travel of 20, 10 moves both the rectangle and the points.
    press_drag(s, {315, 315}, {335, 325});
    EXPECT_EQ(s.annots[0].rect, (Rect{300, 290, 40, 40}));
    EXPECT_EQ(s.annots[0].points[0], (Point{310, 300}));
    EXPECT_EQ(s.sel, (Rect{200, 200, 100, 100}));
    EXPECT_EQ(s.moving, -1);
    // A new selection drops the annotations.
    press_drag(s, {500, 400}, {600, 500});
    EXPECT_TRUE(s.annots.empty());
}

TEST(Shot_Pointer, AOneShotRegionCopiesAtOnce) {
    // Copy and Save answer the release with a Delay, and a window click under Copy does so too
    // instead of sending the capture Job. Record sends nothing here, as its bar has a button for
    // that.
    struct Case {
        Action action;
        Point from, to;
        bool sent;
    } cases[] = {
        {Action::Copy, {500, 400}, {600, 500}, true},    {Action::Save, {500, 400}, {600, 500}, true},
        {Action::Copy, {500, 400}, {501, 500}, false},  // too narrow
        {Action::Copy, {150, 150}, {150, 150}, true},   // a window click, its capture skipped
        {Action::Record, {500, 400}, {600, 500}, false},
    };
    for (const Case& c : cases) {
        State s = desk({Mode::Region, c.action});
        Cmd cmd = press_drag(s, c.from, c.to);
        EXPECT_EQ(cmd.core.kind, c.sent ? veska::Cmd_Kind::Delay : veska::Cmd_Kind::None) << int(c.action);
    }
}

}  // namespace

}  // namespace pointer_test
