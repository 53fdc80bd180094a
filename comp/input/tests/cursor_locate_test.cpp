// Shake to find the pointer: what counts as a shake, and the steps by which the pointer
// grows, holds and shrinks on an injected clock.
#include "comp/input/cursor_locate.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace comp;

namespace {
struct Pt {
    double x, y;
    std::int64_t t;
};
// Feeds the samples in order; the index of the first one that counted as a shake, or -1.
int first_shake(Shake_Ring& r, const std::vector<Pt>& pts) {
    for (std::size_t i = 0; i < pts.size(); ++i)
        if (shake_sample(r, pts[i].x, pts[i].y, pts[i].t)) return static_cast<int>(i);
    return -1;
}
// Back and forth along x by `reach` px, a sample every `every` ms.
std::vector<Pt> zigzag(int n, double reach, std::int64_t every, std::int64_t t0 = 1000) {
    std::vector<Pt> v;
    for (int i = 0; i < n; ++i) v.push_back({500 + (i % 2) * reach, 400, t0 + i * every});
    return v;
}
}  // namespace

TEST(CompCursorLocate, OnlyAQuickWideBackAndForthCountsAsAShake) {
    struct Case {
        const char* what;
        std::vector<Pt> pts;
        int want;  // index of the sample that completes the shake, -1 for none
    } cases[] = {
        // 150 px a stroke: after five samples the path (600) is four times the span (150).
        {"back and forth", zigzag(8, 150, 20), 4},
        {"too narrow: the box is under 100 px across", zigzag(12, 90, 20), -1},
        {"one straight sweep is no shake", {{0, 0, 0}, {100, 0, 20}, {200, 0, 40}, {300, 0, 60}, {400, 0, 80}}, -1},
        {"samples closer than 8 ms are ignored", zigzag(12, 150, 4), -1},
        {"the strokes spread over more than a second", zigzag(8, 150, 400), -1},
        {"a shake needs more than three samples", zigzag(3, 400, 20), -1},
        {"diagonal strokes, one short",
         {{0, 0, 0}, {120, 120, 20}, {10, 10, 40}, {120, 120, 60}, {0, 0, 80}, {120, 120, 100}},
         5},
    };
    for (const Case& c : cases) {
        Shake_Ring r;
        EXPECT_EQ(first_shake(r, c.pts), c.want) << c.what;
    }
}

TEST(CompCursorLocate, AShakeEmptiesTheRingAndAClockGoingBackStartsItAfresh) {
    Shake_Ring r;
    ASSERT_EQ(first_shake(r, zigzag(5, 150, 20)), 4);
    EXPECT_EQ(r.n, 0);
    // Right after a shake the next strokes must make a whole shake of their own.
    EXPECT_EQ(first_shake(r, zigzag(4, 150, 20, 1100)), -1);
    // Timestamps that wrap around (or go back) do not leave the ring refusing every sample.
    r.clear();
    ASSERT_EQ(first_shake(r, zigzag(3, 150, 20, 90'000)), -1);
    EXPECT_EQ(first_shake(r, zigzag(5, 150, 20, 10)), 4);
}

TEST(CompCursorLocate, ThePointerGrowsHoldsAndShrinksBackOnTheClock) {
    Cursor_Locate c;
    EXPECT_FALSE(cursor_locate_advance(c, 0)) << "nothing runs before a shake";
    cursor_locate_start(c, 1000);
    struct Step {
        std::int64_t now;
        int step;
        bool on;
    } steps[] = {
        {1000, 0, true},   // just started
        {1035, 4, true},   // e = 1 − (1 − 0.25)² = 0.4375 → round(3.94)
        {1070, 7, true},   // e = 0.75 → round(6.75)
        {1140, 9, true},   // grown
        {1500, 9, true},   // held
        {1700, 9, true},   // held until 1700, shrinking begins now
        {1795, 2, true},   // e = (1 − 0.5)² = 0.25 → round(2.25)
        {1889, 0, true},   // e ≈ 0.00003
        {1890, 0, false},  // shrunk: over
        {2000, 0, false},
    };
    for (const Step& s : steps) {
        const bool on = cursor_locate_advance(c, s.now);
        EXPECT_EQ(c.step, s.step) << "at " << s.now;
        EXPECT_EQ(on, s.on) << "at " << s.now;
    }
}

TEST(CompCursorLocate, AnotherShakeHoldsTheLargePointerLongerOrGrowsItBackWhileShrinking) {
    Cursor_Locate c;
    cursor_locate_start(c, 0);
    cursor_locate_advance(c, 150);
    cursor_locate_start(c, 600);  // shaken again while held: held until 1300, no new growth
    EXPECT_TRUE(cursor_locate_advance(c, 1200));
    EXPECT_EQ(c.step, 9);
    EXPECT_FALSE(c.shrinking);
    cursor_locate_advance(c, 1300);
    EXPECT_TRUE(c.shrinking);
    cursor_locate_advance(c, 1400);
    EXPECT_LT(c.step, 9);
    cursor_locate_start(c, 1410);  // shaken while shrinking: straight back to full size
    cursor_locate_advance(c, 1420);
    EXPECT_EQ(c.step, 9);
    EXPECT_FALSE(c.shrinking);
}

TEST(CompCursorLocate, StepSizesGrowToThreeTimesTheNormalSize) {
    EXPECT_EQ(cursor_step_size(1, 24), 29);  // 24 × 11/9 = 29.3
    EXPECT_EQ(cursor_step_size(5, 24), 51);  // 24 × 19/9 = 50.7
    EXPECT_EQ(cursor_step_size(9, 24), 72);
    EXPECT_EQ(cursor_step_size(9, 48), 144);
}
