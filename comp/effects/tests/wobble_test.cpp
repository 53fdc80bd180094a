// Wobbly windows as plain data: the springs lag behind a move less near the held point,
// settle once let go, run slower with the slow-down, and bend the window's picture into
// shards without gaps along the cuts.
#include "comp/effects/wobble.hpp"

#include "comp/effects/anim_time.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace comp;

namespace {
constexpr Box box = {100, 76, 400, 324};  // a 400 × 300 window under a 24 px title bar

double off_x(const Wobble& w, int i) {
    return w.off[static_cast<std::size_t>(2 * i)];
}

// Held at its top-left corner and moved 200 px right in one step.
Wobble jerked(const Wobble_Feel& f = {}) {
    Wobble w;
    wobble_hold(w, false, box, 100, 100, 110, 86, 0);
    wobble_step(w, 300, 100, {300, 76, 400, 324}, 16, f);
    return w;
}
}  // namespace

TEST(CompWobble, AMovedWindowLagsBehindAwayFromWhereItIsHeldUpToItsLimit) {
    const Wobble w = jerked();
    EXPECT_GT(off_x(w, 0), -20) << "the held corner goes along";
    // Limit: 0.3 × min(400, 324) = 97.2 px for the normal amount.
    EXPECT_NEAR(off_x(w, 15), -97.2, 0.01) << "the far corner lags, clamped";
    EXPECT_LT(off_x(w, 3), off_x(w, 1)) << "farther along the top, more lag";
    EXPECT_LT(off_x(w, 12), off_x(w, 4)) << "farther down the left side, more lag";
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(w.off[2 * i + 1], 0, 1e-3) << "a level move bends nothing up or down";
    EXPECT_NEAR(wobble_reach(w), 97.2, 0.01);
    // Gentle windows bend less (0.3 × 0.55 × 324), jelly ones more (up to 141 px).
    EXPECT_NEAR(off_x(jerked({0, 0, 1, 1}), 15), -0.3 * 0.55 * 324, 0.01);
    EXPECT_NEAR(off_x(jerked({2, 0, 1, 1}), 15), -0.3 * 1.45 * 324, 0.01);
}

TEST(CompWobble, ALetGoWindowSettlesAndTheSlowDownStretchesThePhysics) {
    const auto settle_ms = [](const Wobble_Feel& f) {
        Wobble w = jerked(f);
        w.held = false;
        for (std::int64_t t = 32; t < 600'000; t += 16)
            if (!wobble_step(w, 300, 100, {300, 76, 400, 324}, t, f)) return t;
        return std::int64_t{-1};
    };
    const std::int64_t plain = settle_ms({});
    ASSERT_GT(plain, 0) << "it settles";
    EXPECT_LT(plain, 5000);
    const std::int64_t slow = settle_ms({1, 0, 1, 10});
    EXPECT_NEAR(double(slow) / plain, 10, 1.5) << "anim_slow 10 is ten times slower";
    EXPECT_LT(settle_ms({1, Feel_Snappy, 1, 1}), plain) << "snappy damps harder";
    // A held window does not settle by itself, however still.
    Wobble held = jerked();
    bool going = true;
    for (std::int64_t t = 32; t < 20'000 && going; t += 16)
        going = wobble_step(held, 300, 100, {300, 76, 400, 324}, t, {});
    EXPECT_TRUE(going);
    // No time passed: no step (and it goes on).
    Wobble same = jerked();
    const Wobble before = same;
    EXPECT_TRUE(wobble_step(same, 500, 100, box, 16, {}));
    EXPECT_EQ(same.off, before.off);
}

TEST(CompWobble, TheShiftIsTheGridsOffsetAtItsPointsAndBlendsBetween) {
    Wobble w;
    w.off[2 * 5] = 12;      // point (1, 1): u = v = 1/3
    w.off[2 * 15 + 1] = 8;  // point (3, 3): the bottom-right corner
    EXPECT_NEAR(wobble_shift(w, 1 / 3.0, 1 / 3.0).dx, 12, 1e-9);
    EXPECT_NEAR(wobble_shift(w, 0.5, 1 / 3.0).dx, 6, 1e-9) << "half way to the next point";
    EXPECT_NEAR(wobble_shift(w, 1, 1).dy, 8, 1e-9);
    EXPECT_NEAR(wobble_shift(w, 7, 9).dy, 8, 1e-9) << "outside the box counts as its edge";
    EXPECT_NEAR(wobble_shift(w, 0, 0).dx, 0, 1e-9);
}

TEST(CompWobble, TheMeshTilesThePictureAndBentShardsShareTheirCuts) {
    const Box rect = {0, 0, 400, 300};  // the surface, below the title bar
    const Box wbox = {0, -24, 400, 324};
    const std::vector<Mesh_Shard> flat = wobble_mesh(Wobble{}, wbox, rect, 48);
    ASSERT_EQ(flat.size(), 9u * 7u);
    long area = 0;
    for (const Mesh_Shard& p : flat) area += long(p.dst.width) * p.dst.height;
    EXPECT_EQ(area, 400L * 300) << "unbent shards tile the picture";
    EXPECT_EQ(flat.front().dst, (Box{0, 0, 44, 43}));
    EXPECT_EQ(flat.back().dst.x + flat.back().dst.width, 400);
    EXPECT_DOUBLE_EQ(flat.back().u1, 1);

    const Wobble w = jerked();
    const std::vector<Mesh_Shard> bent = wobble_mesh(w, wbox, rect, 48);
    ASSERT_EQ(bent.size(), flat.size());
    for (int b = 0; b < 7; ++b)
        for (int a = 0; a < 9; ++a) {
            const Box& p = bent[static_cast<std::size_t>(b * 9 + a)].dst;
            if (a < 8) {
                EXPECT_EQ(p.x + p.width, bent[static_cast<std::size_t>(b * 9 + a + 1)].dst.x) << a << "," << b;
            }
            if (b < 6) {
                EXPECT_EQ(p.y + p.height, bent[static_cast<std::size_t>((b + 1) * 9 + a)].dst.y) << a << "," << b;
            }
        }
    EXPECT_LT(bent.back().dst.x, flat.back().dst.x - 60) << "the far corner's shard lags";
    EXPECT_NEAR(bent.front().dst.x, 0, 20) << "the held corner's shard stays";
    EXPECT_TRUE(wobble_mesh(w, wbox, {0, 0, 0, 10}, 48).empty());
}
