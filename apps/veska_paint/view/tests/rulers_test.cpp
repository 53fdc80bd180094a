// The rulers' scale and ticks: a 1-2-5 major step at least 64 window units wide, its
// subdivisions, tick lengths and numbers, on either side of zero.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_paint/view/rulers.hpp"

using namespace veska_paint;

TEST(Paint_Rulers, TheMajorStepFollowsTheZoom) {
    const struct {
        double e;
        double major;
        int subdivisions;
    } cases[] = {
        {1, 100, 10}, {64, 1, 1}, {200, 1, 1}, {0.05, 2000, 10}, {2, 50, 10}, {8, 10, 10}, {3, 50, 10}, {1.5, 50, 10}, {0.5, 200, 10},
        {32, 2, 2}, {0.3, 500, 10},   {0, 1, 1},  {-3, 1, 1},
    };
    for (const auto& c : cases) {
        const Ruler_Scale r = ruler_scale(c.e);
        EXPECT_EQ(r.major, c.major) << c.e;
        EXPECT_EQ(r.subdivisions, c.subdivisions) << c.e;
        if (c.e > 0 && c.e < 64) EXPECT_GE(c.e * r.major, 64) << c.e;
    }
}

TEST(Paint_Rulers, TicksLieOnTheirPixelsAndNegativeOnesAreNumbered) {
    // E = 1, the image's x = 0 in the middle of a 1000-long ruler.
    const auto ticks = ruler_ticks(1, 0, 1000, 1000, 1, 28);
    auto at = [&](std::int64_t u) {
        auto it = std::ranges::find_if(ticks, [&](const Ruler_Tick& t) { return t.at == float(u + 500); });
        EXPECT_NE(it, ticks.end()) << u;
        return it == ticks.end() ? Ruler_Tick{} : *it;
    };
    EXPECT_EQ(ticks.size(), 101u) << "every 10 image pixels from -500 to 500";
    for (std::int64_t u : {-300, -100, 0, 200}) {
        EXPECT_EQ(at(u).length, 20) << u;
        EXPECT_TRUE(at(u).numbered) << u;
        EXPECT_EQ(at(u).number, u);
    }
    for (std::int64_t u : {-150, -50, 50, 250}) EXPECT_EQ(at(u).length, 10) << "a major step's middle " << u;
    for (std::int64_t u : {-10, -160, 10, 90}) EXPECT_EQ(at(u).length, 6) << u;
    EXPECT_FALSE(at(500).numbered) << "too near the far end for its number";
    EXPECT_FALSE(at(-250).numbered);

    // At E = 64 every image pixel is a numbered major tick but for those at the far end.
    const auto close = ruler_ticks(64, 10, 640, 640, 1, 28);
    ASSERT_FALSE(close.empty());
    for (const Ruler_Tick& t : close) {
        EXPECT_EQ(t.length, 20);
        EXPECT_EQ(t.numbered, t.at <= 640 - 28) << t.at;
    }
    // On a display scale of 2 every tick falls on a whole device pixel.
    for (const Ruler_Tick& t : ruler_ticks(0.37, 12.3, 701, 701, 2, 28)) {
        EXPECT_EQ(t.at * 2, std::round(t.at * 2)) << t.at;
        EXPECT_GE(t.at, 0);
        EXPECT_LE(t.at, 701);
    }
    EXPECT_TRUE(ruler_ticks(std::nan(""), 0, 100, 100, 1, 28).empty());
}
