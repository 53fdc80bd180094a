/*
 * Checks how one dragged screen finds its spot, how the rest of the layout closes up around it,
 * and how the compositor is walked from the old layout to the new one. A drop passes through three
 * functions in turn: `place` picks the position, `settle` repairs the other rectangles with the
 * dropped one held still, and `moves` turns the difference into ordered steps. Tables with worked
 * numbers come first. The random test at the end chains all three and replays the steps with
 * `apply`, a small model of the compositor, checking for overlaps after each one.
 */
#include <gtest/gtest.h>

#include <random>

#include "apps/screens/layout.hpp"
#include "testkit/cost.hpp"

namespace {

using namespace screens;

// With one fixed size the edges are easy to read in the tables: hd(1920, 0) begins where hd(0, 0)
// ends, and hd(0, 1080) lies directly under it.
constexpr Rect hd(std::int64_t x, std::int64_t y) {
    return {x, y, 1920, 1080};
}

TEST(ScreensPlace, SnapsPushesAndDocks) {
    // Both start at the same origin, so the position asked for decides the result. With a snap of
    // 14, asking for {1925, 10} is 5 off the neighbour's right end and 10 off its top, so both
    // coordinates snap.
    const std::vector<Rect> two = {hd(0, 0), hd(0, 0)};
    struct Case {
        const char* what;
        std::vector<Rect> rects;
        std::size_t index;
        // Where the top left corner is dropped. {1820, 900} overlaps the first screen by 100
        // across and 180 down, so the shorter push wins and y stays 900.
        Point asked;
        std::int64_t snap;
        // For the 1000x500 screen docked on the left, x is 0 - 1000 and y is 1080 - 500 = 580,
        // which lines up the bottoms. In the last row, 5700 is 60 short of the right end at 5760
        // and is pushed there, while y = 30 is beyond the snap distance and stays.
        Point want;
    } cases[] = {
        {"snaps to the neighbour's end and its top", two, 1, {1925, 10}, 14, {1920, 0}},
        {"without snapping, docks at the nearest touching spot", two, 1, {1925, 10}, 0, {1920, 0}},
        {"an overlap of 100 across is pushed that way", two, 1, {1820, 900}, 0, {1920, 900}},
        {"tied pushes go left first", {{0, 0, 100, 100}, {0, 0, 100, 100}}, 1, {0, 0}, 0, {-100, 0}},
        {"far below and left docks at the nearest spot: left, bottoms aligned",
         {hd(0, 0), {0, 0, 1000, 500}},
         1,
         {-5000, 3000},
         0,
         {-1000, 580}},
        {"equal distances keep the spot tried first: right, tops aligned",
         {hd(0, 0), {0, 0, 1920, 1080}},
         1,
         {960, -1620},
         0,
         {0, -1080}},
        {"one screen alone goes where asked", {hd(0, 0)}, 0, {77, 88}, 14, {77, 88}},
        {"an index past the end goes where asked", two, 2, {77, 88}, 14, {77, 88}},
        {"the middle of a row dropped below docks under the left one",
         {hd(0, 0), hd(1920, 0), hd(3840, 0)},
         1,
         {900, 2000},
         14,
         {0, 1080}},
        {"the left of a row dropped past the right snaps to its end only across",
         {hd(0, 0), hd(1920, 0), hd(3840, 0)},
         0,
         {5700, 30},
         14,
         {5760, 30}},
    };
    for (const Case& c : cases) EXPECT_EQ(place(c.rects, c.index, c.asked.x, c.asked.y, c.snap), c.want) << c.what;
}

TEST(ScreensPlace, AllocatesNothing) {
    // Without a working meter a peak of zero would prove nothing, so the test stops here.
    ASSERT_TRUE(testkit::heap_meter_available());
    const std::vector<Rect> row = {hd(0, 0), hd(1920, 0), hd(3840, 0), {0, 1080, 1280, 1024}};
    Point p;
    auto cost = testkit::cost_of([&] {
        // The drop runs along a slope from {-4000, 2833} to {7931, -1143}, straight through the
        // row, so free, overlapping and far positions all occur.
        for (int x = -4000; x < 8000; x += 97) p = place(row, 3, x, 1500 - x / 3, 14);
    });
    EXPECT_EQ(cost.peak_bytes, 0);
    (void)p;
}

TEST(ScreensSettle, WorkedExamples) {
    // L grows: M and R are pushed out, ring by ring.
    const std::vector<Rect> row = {hd(0, 0), hd(1920, 0), hd(3840, 0)};
    std::vector<Rect> grown = row;
    // The extra 200 covers M's left part, so M goes to 2120. M then ends at 4040 and covers R,
    // which is pushed there in turn.
    grown[0].w = 2120;
    EXPECT_EQ(settle(row, grown, 0), (std::vector<Rect>{{0, 0, 2120, 1080}, hd(2120, 0), hd(4040, 0)}));
    // M dropped under L: R lost its neighbour and docks beside L.
    std::vector<Rect> dropped = {hd(0, 0), hd(0, 1080), hd(3840, 0)};
    // The drop is already in the list, so the same list serves as before and after, and index 1 is
    // the anchor that must stay.
    auto settled = settle(dropped, dropped, 1);
    EXPECT_EQ(settled, (std::vector<Rect>{hd(0, 0), hd(0, 1080), hd(1920, 0)}));
    // Moves are counted from the original row, not from `dropped`, since that is what the
    // compositor still shows. M leaves first, which frees 1920 for R.
    EXPECT_EQ(moves(row, settled), (std::vector<Move>{{1, 0, 1080}, {2, 1920, 0}}));
    // L dropped after R: everything still touches, nothing else moves.
    std::vector<Rect> after = {hd(5760, 30), hd(1920, 0), hd(3840, 0)};
    // L at 5760 touches R's right end (3840 + 1920) and M still touches R's left, so there is no
    // gap to close.
    EXPECT_EQ(settle(after, after, 0), after);
    // A bad anchor or mismatched lists give the current rects.
    EXPECT_EQ(settle(row, grown, 3), grown);
    EXPECT_EQ(settle(std::vector<Rect>(row.begin(), row.begin() + 2), grown, 0), grown);
}

TEST(ScreensMoves, WorkedExamples) {
    // A swap parks the first beyond the right edge: three moves.
    EXPECT_EQ(moves(std::vector{hd(0, 0), hd(1920, 0)}, std::vector{hd(1920, 0), hd(0, 0)}),
              (std::vector<Move>{{0, 3840, 0}, {1, 0, 0}, {0, 1920, 0}}));
    // Going left of the origin: the compositor shifts everything, later moves follow.
    EXPECT_EQ(moves(std::vector{hd(0, 0), hd(1920, 0)}, std::vector{hd(0, 0), hd(-1920, 0)}),
              (std::vector<Move>{{1, -1920, 0}}));
    // Moving the second screen to -1920 makes the compositor shift everything right by 1920. The
    // first screen is then at 1920, so the spot under it is {1920, 1080} and no longer {0, 1080}.
    EXPECT_EQ(moves(std::vector{hd(0, 0), hd(1920, 0), hd(3840, 0)}, std::vector{hd(0, 0), hd(-1920, 0), hd(0, 1080)}),
              (std::vector<Move>{{1, -1920, 0}, {2, 1920, 1080}}))
        << "the third screen's target follows the shift";
    EXPECT_TRUE(moves(std::vector{hd(0, 0), hd(1920, 0)}, std::vector{hd(0, 0), hd(1920, 0)}).empty());
    // A rectangle without a size, in the old or the new list, gives no moves at all.
    EXPECT_TRUE(moves(std::vector{hd(0, 0), Rect{}}, std::vector{hd(0, 0), hd(1920, 0)}).empty());
    EXPECT_TRUE(moves(std::vector{hd(0, 0), hd(1920, 0)}, std::vector{hd(0, 0), Rect{5, 5, 0, 0}}).empty());
}

// The compositor's side of a move: the screen goes there, then the layout is shifted off
// negative coordinates.
void apply(std::vector<Rect>& live, const Move& m) {
    live[m.index].x = m.x;
    live[m.index].y = m.y;
    // Starting at 0 means only negative coordinates cause a shift: a layout whose left edge is at
    // 100 is not pulled back to 0.
    std::int64_t mx = 0, my = 0;
    for (const Rect& r : live) mx = std::min(mx, r.x), my = std::min(my, r.y);
    for (Rect& r : live) r.x -= mx, r.y -= my;
}

// Walks from rectangle 0 over touching neighbours; the list is joined when the walk reaches all of
// them. It needs at least one rectangle, as `seen[0]` is written unconditionally.
bool joined(const std::vector<Rect>& rs) {
    std::vector<bool> seen(rs.size(), false);
    std::vector<std::size_t> q{0};
    seen[0] = true;
    // The queue grows while it is read, so it is walked by index: a push may reallocate and would
    // invalidate iterators.
    for (std::size_t k = 0; k < q.size(); ++k)
        for (std::size_t j = 0; j < rs.size(); ++j)
            if (!seen[j] && touch(rs[q[k]], rs[j])) seen[j] = true, q.push_back(j);
    return q.size() == rs.size();
}

bool any_overlap(const std::vector<Rect>& rs) {
    for (std::size_t i = 0; i < rs.size(); ++i)
        for (std::size_t j = i + 1; j < rs.size(); ++j)
            if (overlap(rs[i], rs[j])) return true;
    return false;
}

// Random joined arrangements, a random drop of one screen: the drop overlaps nothing and
// touches a neighbour, the settled layout is joined and overlap-free, and the moves reach
// it (up to the compositor's shift) without an overlap at any step.
TEST(ScreensProperty, DropsSettleAndMovesStaySound) {
    // The fixed seed repeats the same rounds on each run with the same standard library, so the
    // round number printed on a failure is enough to find the case again.
    std::mt19937_64 rng(72);
    const Rect sizes[] = {{0, 0, 1920, 1080}, {0, 0, 2560, 1440}, {0, 0, 1280, 1024},
                          {0, 0, 1080, 1920}, {0, 0, 3840, 2160}, {0, 0, 1366, 768}};
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    int checked = 0;
    for (int round = 0; round < 400; ++round) {
        const std::size_t n = std::size_t(pick(2, 5));
        std::vector<Rect> rs;
        for (std::size_t i = 0; i < n; ++i) {
            Rect r = sizes[pick(0, 5)];
            if (rs.empty()) {
                rs.push_back(r);
                continue;
            }
            // The new screen joins the list before `place` is called, because `place` takes its
            // size from the list by index. Its position is filled in afterwards.
            rs.push_back(r);
            Point p = place(rs, i, pick(-6000, 9000), pick(-6000, 9000), pick(0, 1) * 40);
            rs.back().x = p.x, rs.back().y = p.y;
        }
        ASSERT_FALSE(any_overlap(rs)) << round;
        ASSERT_TRUE(joined(rs)) << round;
        const std::size_t i = std::size_t(pick(0, std::int64_t(n) - 1));
        std::vector<Rect> dropped = rs;
        // The drop is computed against the untouched layout `rs`, which is kept as the starting
        // point for the moves below.
        Point p = place(rs, i, pick(-8000, 12000), pick(-8000, 12000), pick(0, 60));
        dropped[i].x = p.x, dropped[i].y = p.y;
        for (std::size_t j = 0; j < n; ++j)
            if (j != i) {
                ASSERT_FALSE(overlap(dropped[i], dropped[j])) << round;
            }
        bool touching = false;
        for (std::size_t j = 0; j < n; ++j) touching = touching || (j != i && touch(dropped[i], dropped[j]));
        ASSERT_TRUE(touching) << round;
        std::vector<Rect> target = settle(dropped, dropped, i);
        ASSERT_FALSE(any_overlap(target)) << round;
        ASSERT_TRUE(joined(target)) << round;
        ASSERT_EQ(target[i], dropped[i]) << "the anchor never moves";
        // Replaying starts from the layout before the drop, the same one given to `moves`; from
        // any other start the steps would not lead to the target.
        std::vector<Rect> live = rs;
        for (const Move& m : moves(rs, target)) {
            apply(live, m);
            ASSERT_FALSE(any_overlap(live)) << round;
        }
        // Equal up to one shift of the whole layout.
        const std::int64_t dx = live[0].x - target[0].x, dy = live[0].y - target[0].y;
        for (std::size_t j = 0; j < n; ++j)
            ASSERT_EQ(live[j], (Rect{target[j].x + dx, target[j].y + dy, target[j].w, target[j].h})) << round;
        ++checked;
    }
    EXPECT_EQ(checked, 400);
}

}  // namespace
