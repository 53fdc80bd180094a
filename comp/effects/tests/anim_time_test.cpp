// Animation timing on an injected clock: scaled durations, landing curves, the workspace
// slide and the start-up curtain.
#include "comp/effects/anim_time.hpp"

#include <gtest/gtest.h>

using namespace comp;

// A duration is the base scaled by the feel, divided by the speed and multiplied by the slow-down,
// with speed held to 0.5..2 and slow-down to 1..50. The fraction is dropped, not rounded: 161 *
// 0.75 = 120.75 gives 120. The result has a floor of 1, so even a zero base yields a usable
// divisor.
TEST(CompAnimTime, DurationsFollowFeelSpeedAndSlowDownWithinTheirClamps) {
    struct Case {
        const char* what;
        int base;
        Anim_Feel feel;
        int want;
    } cases[] = {
        {"plain", 160, {}, 160},
        {"snappy is three quarters", 160, {Feel_Snappy, 1, 1}, 120},
        {"bouncy is a fifth longer", 150, {Feel_Bouncy, 1, 1}, 180},
        {"double speed halves", 160, {Feel_Smooth, 2, 1}, 80},
        {"speed above 2 counts as 2", 160, {Feel_Smooth, 7, 1}, 80},
        {"speed below 0.5 counts as 0.5", 160, {Feel_Smooth, 0.1, 1}, 320},
        {"slow-down 10 is ten times slower", 150, {Feel_Smooth, 1, 10}, 1500},
        {"slow-down above 50 counts as 50", 10, {Feel_Smooth, 1, 400}, 500},
        {"slow-down below 1 counts as 1", 160, {Feel_Smooth, 1, -3}, 160},
        {"truncated", 161, {Feel_Snappy, 1, 1}, 120},
        {"never below 1 ms", 0, {}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(anim_ms(c.base, c.feel), c.want) << c.what;
}

TEST(CompAnimTime, LandingCurvesStartAtZeroEndAtOneAndOnlyBouncyOvershoots) {
    for (int feel : {Feel_Smooth, Feel_Snappy, Feel_Bouncy}) {
        SCOPED_TRACE(feel);
        EXPECT_NEAR(ease_land(0, feel), 0, 1e-12);
        EXPECT_NEAR(ease_land(1, feel), 1, 1e-12);
        EXPECT_NEAR(ease_land(-0.5, feel), 0, 1e-12) << "progress is clamped";
        EXPECT_NEAR(ease_land(3, feel), 1, 1e-12);
    }
    // Halfway values pin the shape of each curve: 1 - 0.5^3 for smooth and 1 - 0.5^5 for snappy,
    // so snappy is closer to its target at the same progress.
    EXPECT_NEAR(ease_land(0.5, Feel_Smooth), 1 - 0.125, 1e-12);
    EXPECT_NEAR(ease_land(0.5, Feel_Snappy), 1 - 0.03125, 1e-12);
    double most = 0;
    for (int i = 0; i <= 100; ++i) most = std::max(most, ease_land(i / 100.0, Feel_Bouncy));
    EXPECT_GT(most, 1.05) << "the bouncy landing overshoots";
    for (int i = 0; i <= 100; ++i) EXPECT_LE(ease_land(i / 100.0, Feel_Smooth), 1.0);
}

// With 70 percent already swiped, 0.3 * 1920 = 576 pixels remain. The new tree starts at 576 and
// the old one at 576 - 1920 = -1344, a screen width apart.
TEST(CompAnimTime, ASwipeReleasedAtSeventyPercentFinishesInOneSlideDuration) {
    const int d = anim_ms(150, {});
    Slide_State s;
    s.t0 = 1000;
    s.dir = 1;
    s.width = 1920;
    s.from_frac = 0.7;
    const Slide_Pos start = slide_at(s, 1000, d);
    EXPECT_EQ(start.to_x, static_cast<int>(0.3 * 1920)) << "the new workspace starts where the swipe left it";
    EXPECT_EQ(start.from_x, start.to_x - 1920);
    const Slide_Pos mid = slide_at(s, 1000 + d / 2, d);
    EXPECT_FALSE(mid.done);
    EXPECT_GT(mid.to_x, 0);
    EXPECT_LT(mid.to_x, start.to_x);
    const Slide_Pos end = slide_at(s, 1000 + d, d);
    EXPECT_TRUE(end.done) << "the rest takes one slide duration, not a full slide";
    // Both offsets read 0 once the slide is done, so the one-width gap between the trees holds
    // only while it is running.
    EXPECT_EQ(end.from_x, 0);
    EXPECT_EQ(end.to_x, 0);

    Slide_State full = s;
    full.from_frac = 0;
    full.dir = -1;
    EXPECT_EQ(slide_at(full, 1000, d).to_x, -1920) << "a keyboard switch slides in from the side of `dir`";

    // A swipe that springs back starts from back_off, not from_frac: the copied 0.7 would put the
    // new tree at 576, but it sits at 400 + 1920 = 2320 while the old one returns from 400 towards
    // 0.
    Slide_State back = s;
    back.back = true;
    back.back_off = 400;
    const Slide_Pos b0 = slide_at(back, 1000, d);
    EXPECT_EQ(b0.from_x, 400);
    EXPECT_EQ(b0.to_x, 400 + 1920);
    EXPECT_LT(slide_at(back, 1000 + d / 2, d).from_x, 400);

    Slide_State alone = s;
    alone.has_to = false;
    EXPECT_EQ(slide_at(alone, 1000 + d / 2, d).to_x, 0) << "without a target only the old tree moves";
}

TEST(CompAnimTime, TheCurtainWaitsTwoSecondsThenFadesOutBy2450ms) {
    // Nothing ever comes: it stays black until 2000 ms, fades from there and is gone at 2450.
    const std::int64_t born = 5000;
    // Zero means no fade has begun. The caller keeps this value and passes it in on each call.
    std::int64_t fade_t0 = 0;
    for (std::int64_t t = 0; t < 2000; t += 16) {
        const Curtain_Step st = curtain_at(born, fade_t0, false, born + t);
        ASSERT_FALSE(st.begin_fade) << t;
        ASSERT_DOUBLE_EQ(st.alpha, 1) << t;
    }
    // The step that asks for the fade is still fully black; alpha drops only after the caller has
    // stored the start time, as done below.
    const Curtain_Step begin = curtain_at(born, 0, false, born + 2000);
    EXPECT_TRUE(begin.begin_fade);
    EXPECT_DOUBLE_EQ(begin.alpha, 1);
    fade_t0 = born + 2000;
    // The fade lasts 450 ms, so 225 ms into it alpha is 1 - 225 / 450 = 0.5.
    const Curtain_Step half = curtain_at(born, fade_t0, false, born + 2225);
    EXPECT_NEAR(half.alpha, 0.5, 1e-9);
    EXPECT_FALSE(curtain_at(born, fade_t0, false, born + 2449).gone);
    EXPECT_TRUE(curtain_at(born, fade_t0, false, born + 2450).gone);
    // Something to show starts the fade at once; the fade is fixed whatever the feel says.
    EXPECT_TRUE(curtain_at(born, 0, true, born + 10).begin_fade);
    // The end counts from the fade's start, not from birth plus two seconds: 10 + 450 = 460.
    EXPECT_TRUE(curtain_at(born, born + 10, true, born + 460).gone);
}

// Smooth and bouncy pass the target midway (1.025 and 1.125 at half progress) yet land on exactly
// 1, while snappy gives the same 0.96875 there as its landing curve.
TEST(CompAnimTime, TheSnapPreviewGlidesPastItsTargetUnlessSnappy) {
    struct Case {
        double e;
        int feel;
        double want;
    } cases[] = {
        {0, Feel_Smooth, 0},         {1, Feel_Smooth, 1}, {0.5, Feel_Smooth, 1.025}, {0.5, Feel_Bouncy, 1.125},
        {0.5, Feel_Snappy, 0.96875}, {1, Feel_Bouncy, 1}, {-1, Feel_Smooth, 0},      {2, Feel_Bouncy, 1},  // clamped
    };
    for (const Case& c : cases) EXPECT_NEAR(snap_glide(c.e, c.feel), c.want, 1e-9) << c.e << " feel " << c.feel;
    double most = 0;
    for (double e = 0; e <= 1; e += 0.01) most = std::max(most, snap_glide(e, Feel_Snappy));
    EXPECT_LE(most, 1) << "the snappy glide never overshoots";
}
