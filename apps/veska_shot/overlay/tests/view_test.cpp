// Where the overlay puts things: handles by the selection's size, the size readout above or
// inside, the cut-out on every screen the selection touches, the toolbar on the one
// holding its bottom-right point and its place, the loupe flipping at the screen's edge,
// and the hint.
#include <gtest/gtest.h>

#include "apps/veska_shot/overlay/view.hpp"

namespace view_test {

namespace {

using namespace veska_shot;

// Both screens have empty stills, since nothing tested here reads pixels. B starts where A ends,
// at x 1280.
State two_screens() {
    State s = init();
    s.screens.push_back({"A", {0, 0, 1280, 720}, 1, {}, 0});
    s.screens.push_back({"B", {1280, 0, 640, 360}, 2, {}, 0});
    s.frozen = true;
    return s;
}

State with_sel(Rect r) {
    State s = two_screens();
    s.sel = r;
    s.has_sel = true;
    return s;
}

TEST(Shot_View, EdgeHandlesFromSixtyUnits) {
    // One side of 59 is enough to drop all four handles in the middles of the edges, which leaves
    // the corners.
    EXPECT_EQ(handle_centres(with_sel({100, 100, 59, 200}), 0).size(), 4u);
    EXPECT_EQ(handle_centres(with_sel({100, 100, 200, 59}), 0).size(), 4u);
    const auto all = handle_centres(with_sel({100, 100, 60, 60}), 0);
    ASSERT_EQ(all.size(), 8u);
    // The order runs by rows from the top, skipping the centre: 1 is the middle of the top edge,
    // 100 + 60 / 2, and 7 the bottom-right corner.
    EXPECT_EQ(all[1], (Point{130, 100}));
    EXPECT_EQ(all[7], (Point{160, 160}));
    State drawing = with_sel({100, 100, 60, 60});
    drawing.drawing = true;
    EXPECT_TRUE(handle_centres(drawing, 0).empty()) << "none while drawing";
    EXPECT_TRUE(handle_centres(with_sel({100, 100, 60, 60}), 1).empty()) << "not on the other screen";
}

TEST(Shot_View, TheReadoutGoesInsideNearTheTop) {
    // 44 is the last top at which the text goes inside: 45 - 42 = 3 puts it above, 44 + 8 = 52
    // within.
    EXPECT_EQ(readout_at({10, 45, 100, 100}), (Point{10, 3}));
    EXPECT_EQ(readout_at({10, 44, 100, 100}), (Point{10, 52}));
    EXPECT_EQ(readout_at({10, 0, 100, 100}), (Point{10, 8}));
    // 100.3 × 2 = 200.6 rounds to 201.
    State s = with_sel({1290, 10, 100.3f, 50});
    EXPECT_EQ(readout_text(s, 1), "201 \u00d7 100") << "device pixels at the screen's scale";
    s.win_id = 4;
    s.win_pic = {333, 222, {}};
    EXPECT_EQ(readout_text(s, 1), "333 \u00d7 222") << "the picked window's own size";
}

TEST(Shot_View, ASelectionOverTwoScreensShowsOnBothAndTheBarOnOne) {
    // The selection runs from 1200 to 1400 across the border at 1280, so A shows 80 of it and B
    // 120, starting at B's own 0.
    State s = with_sel({1200, 100, 200, 100});
    EXPECT_EQ(cut_out(s, 0), (Rect{1200, 100, 80, 100}));
    EXPECT_EQ(cut_out(s, 1), (Rect{0, 100, 120, 100}));
    EXPECT_EQ(handle_centres(s, 0).size(), 8u);
    EXPECT_EQ(handle_centres(s, 0)[0], (Point{1200, 100}));
    // Handles are not clipped as the cut-out is: 1200 - 1280 = -80 lies left of B.
    EXPECT_EQ(handle_centres(s, 1)[0], (Point{-80, 100}));
    EXPECT_EQ(bar_screen(s), 1);
    s.sel = {1200, 100, 80, 100};
    EXPECT_EQ(bar_screen(s), 0) << "the bottom-right point is the last pixel inside";
    // The point is 1399, 399: right of A and below B, which ends at 360.
    s.sel = {1200, 300, 200, 100};
    EXPECT_EQ(bar_screen(s), -1) << "a corner below the smaller screen";
}

TEST(Shot_View, TheShadeLightsTheSelectionOrTheHoveredWindow) {
    State s = two_screens();
    s.wins = {{3, {100, 100, 200, 100}}};
    s.pointer = {150, 150};
    s.pointer_screen = 0;
    EXPECT_EQ(cut_out(s, 0), (Rect{100, 100, 200, 100}));
    EXPECT_FALSE(cut_out(s, 1)) << "the other screen is shaded whole";
    s.pressed = true;
    EXPECT_FALSE(cut_out(s, 0)) << "a press before a drag shades everything";
    s.pressed = false;
    s.pointer = {500, 500};
    EXPECT_FALSE(cut_out(s, 0));
}

TEST(Shot_View, TheBarStaysBesideTheSelectionAndOnTheScreen) {
    const Screen wide{"A", {0, 0, 1280, 720}, 1, {}, 0};
    const Screen narrow{"B", {1280, 0, 600, 360}, 1, {}, 0};
    // The bar needs a gap of 10 and a height of 92 below the selection's last row. In the third
    // case that row is 669, and 771 passes 720; above would be 100 - 102 = -2, so it goes inside
    // at 669 - 102 = 567.
    struct Case {
        const Screen* sc;
        Rect sel;
        Point at;
    } cases[] = {
        {&wide, {100, 100, 200, 100}, {620, 209}},   // right edge held at 620, below
        {&wide, {900, 100, 380, 100}, {1270, 209}},  // touching the right: 10 inside
        {&wide, {100, 100, 200, 570}, {620, 567}},   // no room below or above: inside
        {&wide, {100, 0, 200, 720}, {620, 617}},     // the whole height: inside near the bottom
        {&narrow, {1300, 10, 100, 40}, {590, 59}},   // a screen narrower than 630
    };
    for (const Case& c : cases) EXPECT_EQ(bar_place(*c.sc, c.sel), c.at) << c.sel.x << "," << c.sel.y;
    EXPECT_EQ(bar_place(wide, {100, 300, 200, 370}), (Point{620, 198})) << "above when 50 from the bottom";
}

TEST(Shot_View, TheLoupeFlipsAtTheScreensEdge) {
    EXPECT_EQ(loupe_place({100, 100}, {1280, 720}), (Point{124, 124}));
    EXPECT_EQ(loupe_place({1270, 710}, {1280, 720}), (Point{1125, 531}));
    // 1135 + 145 and 541 + 179 just equal the screen's size, which still fits; one more on an axis
    // flips it there.
    EXPECT_EQ(loupe_place({1135, 541}, {1280, 720}), (Point{1159, 565}));
    EXPECT_EQ(loupe_place({1136, 542}, {1280, 720}), (Point{991, 363}));
}

TEST(Shot_View, TheHint) {
    State s = two_screens();
    EXPECT_EQ(hint(s), "Drag an area, or click a window  \u00b7  C copies a colour  \u00b7  Esc leaves");
    s.launch.action = Action::Record;
    EXPECT_EQ(hint(s), "Drag an area, or click a window, to record it  \u00b7  Esc leaves");
    s.has_sel = true;
    EXPECT_EQ(hint(s), "");
    // The selection is still set, so this shows that typing comes before it.
    s.typing = true;
    EXPECT_EQ(hint(s), "Type, then Enter places it  \u00b7  the wheel sizes it (22)  \u00b7  Esc drops it");
    s.note = "Copied #1A2B3C";
    EXPECT_EQ(hint(s), "Copied #1A2B3C") << "a note replaces every other hint";
}

}  // namespace

}  // namespace view_test
