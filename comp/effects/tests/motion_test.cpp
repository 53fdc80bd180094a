// Snapshot motions: where a snapshot stands and how opaque it is along each path.
#include "comp/effects/motion.hpp"
#include "comp/effects/anim_time.hpp"

#include <gtest/gtest.h>

using namespace comp;

namespace {
// A fade from opaque to clear while the box shrinks to a tenth of its size. The width loses 360 on
// the way, the figure the curve checks below work with. Tests change the fields they care about on
// the returned copy.
Motion plain(Standin_Job job) {
    Motion m;
    m.job = job;
    m.from = {100, 100, 400, 300};
    m.to = {700, 900, 40, 30};
    m.a0 = 1;
    m.a1 = 0;
    return m;
}
}  // namespace

TEST(CompMotion, EndsAreExactAndOpacityFollowsTheJob) {
    // The curves differ between the ends, but each must start and land exactly on the given boxes,
    // or the snapshot would jump when it takes over from the window or gives way.
    for (Standin_Motion mot : {Mot_Plain, Mot_Fall_Bar, Mot_Squeeze, Mot_Spring}) {
        SCOPED_TRACE(static_cast<int>(mot));
        Motion m = plain(Si_Minimize);
        m.motion = mot;
        const Motion_Sample a = standin_at(m, 0), b = standin_at(m, 1);
        EXPECT_NEAR(a.box.x, 100, 1e-9);
        EXPECT_NEAR(a.box.w, 400, 1e-9);
        EXPECT_NEAR(b.box.x, 700, 1e-9);
        EXPECT_NEAR(b.box.h, 30, 1e-9);
    }
    // A minimize keeps full opacity until 60 %, a restore is opaque from 40 %.
    EXPECT_DOUBLE_EQ(standin_at(plain(Si_Minimize), 0.59).alpha, 1);
    // The fade fills the last 40 % of the time, so 0.8 is its middle and gives 0.5.
    EXPECT_NEAR(standin_at(plain(Si_Minimize), 0.8).alpha, 0.5, 1e-9);
    Motion r = plain(Si_Restore);
    // A restore fades the other way, so its opacities are swapped. The fade covers the first 40 %,
    // which puts 0.2 at half.
    r.a0 = 0, r.a1 = 1;
    EXPECT_NEAR(standin_at(r, 0.2).alpha, 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(standin_at(r, 0.4).alpha, 1);
    EXPECT_NEAR(standin_at(plain(Si_Close), 0.5).alpha, 0.5, 1e-9) << "other jobs fade linearly";
}

TEST(CompMotion, OutOfRangeValuesAreClampedAndBackwardsPlaysFromTheTarget) {
    Motion m = plain(Si_Close);
    // Both ends are deliberately outside 0 to 1, to show that the resulting opacity is held in
    // range.
    m.a0 = 3;
    m.a1 = -2;
    EXPECT_DOUBLE_EQ(standin_at(m, 0).alpha, 1) << "opacity above 1 is clamped";
    EXPECT_DOUBLE_EQ(standin_at(m, 1).alpha, 0) << "and below 0";
    EXPECT_NEAR(standin_at(plain(Si_Close), -4).box.x, 100, 1e-9) << "progress is clamped";
    EXPECT_NEAR(standin_at(plain(Si_Close), 9).box.x, 700, 1e-9);
    Motion back = plain(Si_Restore);
    back.motion = Mot_Fall_Bar;
    back.backwards = true;
    // Backwards keeps both ends but runs the curve the other way: a fall to the bar
    // shrinks late, so played backwards the snapshot is small early.
    EXPECT_NEAR(standin_at(back, 0).box.w, 400, 1e-9);
    EXPECT_NEAR(standin_at(back, 1).box.w, 40, 1e-9);
    Motion fwd = back;
    fwd.backwards = false;
    // The fall follows the cube of the progress: at half time 0.5³ = 0.125 of the 360 is gone,
    // leaving 355. Played backwards only 0.125 is still to go, so the width is 85.
    EXPECT_NEAR(standin_at(fwd, 0.5).box.w, 400 - 360 * 0.125, 1e-9);
    EXPECT_NEAR(standin_at(back, 0.5).box.w, 40 + 360 * 0.125, 1e-9);

    // A zero-size box still shows every node: scale floors at 1 %.
    const Show_Scale k = show_scale({0, 0, 0, 0}, 400, 300);
    EXPECT_DOUBLE_EQ(k.kx, 0.01);
    EXPECT_DOUBLE_EQ(k.ky, 0.01);
    // A window of 0 × 0 offers nothing to divide by, so the scale falls back to 1 and the box is
    // not used.
    const Show_Scale none = show_scale({0, 0, 50, 50}, 0, 0);
    EXPECT_DOUBLE_EQ(none.kx, 1) << "a window without size is drawn unscaled";
}

TEST(CompMotion, TheBarSpotIsInsideTheIconOrFiftySixPixelsAcross) {
    const Fbox icon = {1000, 1040, 40, 40};
    // The window is fitted into the icon with its proportions kept: 400 × 200 into 40 × 40 gives a
    // scale of 0.1 and a box of 40 × 20, centred on the icon at (1020, 1060). The point in the
    // last two arguments plays no part when there is an icon.
    const Fbox in = bar_spot(400, 200, &icon, 0, 0);
    EXPECT_NEAR(in.w, 40, 1e-9);
    EXPECT_NEAR(in.h, 20, 1e-9);
    EXPECT_NEAR(in.x + in.w / 2, 1020, 1e-9);
    EXPECT_NEAR(in.y + in.h / 2, 1060, 1e-9);
    // Without an icon the spot is centred on the given point. The width is 56 and the height
    // follows the proportions: 56 / 400 × 200 = 28.
    const Fbox bar = bar_spot(400, 200, nullptr, 960, 1056);
    EXPECT_NEAR(bar.w, 56, 1e-9);
    EXPECT_NEAR(bar.h, 28, 1e-9);
    EXPECT_NEAR(bar.x + bar.w / 2, 960, 1e-9);
}

TEST(CompMotion, OpenEffectsStartSmallOrLowAndLandOnTheBox) {
    const Fbox box = {100, 200, 400, 300};
    struct Case {
        int fx, feel;
        double p;
        // Compared at the start of an effect, and for the slide also on its way. Other rows check
        // the opacity alone, so their boxes may be zeros.
        Fbox want;
        double alpha;
    } cases[] = {
        {Open_Zoom, Feel_Smooth, 0, {120, 215, 360, 270}, 0},  // 90 % about the centre
        {Open_Pop, Feel_Smooth, 0, {200, 275, 200, 150}, 0},   // half size about the centre
        {Open_Pop, Feel_Snappy, 0, {200, 275, 200, 150}, 0},
        {Open_Slide, Feel_Smooth, 0, {100, 256, 400, 300}, 0},   // 56 px low
        {Open_Unfold, Feel_Smooth, 0, {100, 345.5, 400, 9}, 0},  // 3 % tall, centred
        {Open_Unfold, Feel_Snappy, 0, {100, 345.5, 400, 9}, 0},
        {Open_Slide, Feel_Smooth, 0.3, {100, 200 + 0.343 * 56, 400, 300}, 0.5},
        {Open_Unfold, Feel_Smooth, 0.125, {100, 200, 400, 300}, 0.5},  // only the opacity checked
        {Open_Pop, Feel_Smooth, 0.175, {0, 0, 0, 0}, 0.5},
        {Open_Zoom, Feel_Smooth, 0.35, {0, 0, 0, 0}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fx << " feel " << c.feel << " at " << c.p);
        const Motion_Sample m = open_at(c.fx, box, c.p, c.feel);
        EXPECT_NEAR(m.alpha, c.alpha, 1e-9);
        // The slide at 0.3 has (1 - 0.3)³ = 0.343 of its 56 pixels left, about 19.2. Only its y
        // changes, so the whole box can be compared midway.
        if (c.p == 0 || c.fx == Open_Slide) {
            EXPECT_NEAR(m.box.x, c.want.x, 1e-6);
            EXPECT_NEAR(m.box.y, c.want.y, 1e-6);
            EXPECT_NEAR(m.box.w, c.want.w, 1e-6);
            EXPECT_NEAR(m.box.h, c.want.h, 1e-6);
        }
    }
    // Each effect with each feel must rest on the box at the end, also when progress runs past 1.
    // Even the bouncy feel may not leave an offset.
    for (int fx : {int(Open_Zoom), int(Open_Pop), int(Open_Slide), int(Open_Unfold)})
        for (int feel : {int(Feel_Smooth), int(Feel_Snappy), int(Feel_Bouncy)})
            for (double p : {1.0, 2.5}) {
                const Motion_Sample m = open_at(fx, box, p, feel);
                EXPECT_NEAR(m.box.x, box.x, 1e-6) << fx << " " << feel;
                EXPECT_NEAR(m.box.y, box.y, 1e-6) << fx << " " << feel;
                EXPECT_NEAR(m.box.w, box.w, 1e-6) << fx << " " << feel;
                EXPECT_NEAR(m.box.h, box.h, 1e-6) << fx << " " << feel;
                EXPECT_EQ(m.alpha, 1);
            }
    EXPECT_EQ(open_base_ms(Open_Pop), 300);
    EXPECT_EQ(open_base_ms(Open_Slide), 260);
    EXPECT_EQ(open_base_ms(Open_Unfold), 320);
    EXPECT_EQ(open_base_ms(Open_Zoom), 210);
    EXPECT_FALSE(open_on_snapshot(1)) << "the fade plays on the window";
    EXPECT_FALSE(open_on_snapshot(16)) << "a shader kind plays the fade";
    // Materialise and glitch bring the window together from its parts, at its box, over
    // their shader time.
    for (int fx : {17, 19}) {
        EXPECT_TRUE(open_on_snapshot(fx)) << fx;
        for (double p : {0.0, 0.5}) {
            // The snapshot itself neither moves nor fades for these kinds, not even at progress 0,
            // where the other effects start clear.
            const Motion_Sample m = open_at(fx, box, p, Feel_Smooth);
            EXPECT_EQ(m.box.x, box.x);
            EXPECT_EQ(m.box.w, box.w);
            EXPECT_EQ(m.alpha, 1);
        }
    }
    // These match what fx_shader_ms gives for the same two settings, so the snapshot and the
    // shader effect end together.
    EXPECT_EQ(open_base_ms(17), 560);
    EXPECT_EQ(open_base_ms(19), 400);
}

TEST(CompMotion, MorphsRunFromTheOldBoxToTheNewAndFadeOnceTheWindowShows) {
    const Fbox from = {440, 260, 400, 300}, to = {0, 30, 1280, 690};
    for (int fx : {int(Morph_Ease), int(Morph_Bounce), int(Morph_Jelly)})
        for (int feel : {int(Feel_Smooth), int(Feel_Snappy), int(Feel_Bouncy)}) {
            SCOPED_TRACE(testing::Message() << fx << " feel " << feel);
            // Progress below 0 or above 1 is held at the ends. This matters for bounce and jelly,
            // whose curves pass the target on the way yet must settle on it.
            for (const auto& [d, want] :
                 {std::pair{0.0, from}, std::pair{-1.0, from}, std::pair{1.0, to}, std::pair{3.0, to}}) {
                const Fbox b = morph_box(fx, from, to, d, feel);
                EXPECT_NEAR(b.x, want.x, 1e-6) << d;
                EXPECT_NEAR(b.y, want.y, 1e-6) << d;
                EXPECT_NEAR(b.w, want.w, 1e-6) << d;
                EXPECT_NEAR(b.h, want.h, 1e-6) << d;
            }
        }
    // Bounce and jelly go past the new size on the way; the plain morph never does.
    double most_bounce = 0, most_jelly = 0, most_ease = 0;
    for (double d = 0; d <= 1; d += 0.01) {
        most_bounce = std::max(most_bounce, morph_box(Morph_Bounce, from, to, d, Feel_Smooth).w);
        most_jelly = std::max(most_jelly, morph_box(Morph_Jelly, from, to, d, Feel_Smooth).w);
        most_ease = std::max(most_ease, morph_box(Morph_Ease, from, to, d, Feel_Smooth).w);
    }
    // The 10 pixels of margin tell a real overshoot from a rounding error. The width grows from
    // 400 to 1280, so these two must pass 1290 at some step.
    EXPECT_GT(most_bounce, to.w + 10);
    EXPECT_GT(most_jelly, to.w + 10);
    EXPECT_LE(most_ease, to.w + 1e-9);

    EXPECT_EQ(morph_base_ms(Morph_Ease), 230);
    EXPECT_EQ(morph_base_ms(Morph_Bounce), 360);
    EXPECT_EQ(morph_base_ms(Morph_Jelly), 560);
    EXPECT_EQ(morph_show_point(Morph_Ease), 0.6);
    EXPECT_EQ(morph_show_point(Morph_Jelly), 0.85);
    struct Fade {
        // Times are shares of the morph, and a shown_at of -1 means the window has not been shown
        // yet. The fade starts when the window shows and ends at 1.25. Shown at 0.6 it lasts 0.65,
        // so its middle is 0.925; shown at 1.0 it lasts 0.25 and its middle is 1.125.
        double p, shown_at, alpha;
        bool over;
    } fades[] = {
        {0.5, -1, 1, false},   // hidden window: the picture stays opaque
        {1.0, -1, 1, true},    // and ends at 100 %
        {0.6, 0.6, 1, false},  // shown at the show point
        {0.925, 0.6, 0.5, false}, {1.25, 0.6, 0, true},
        {1.0, 1.0, 1, false},  // never drew its size: shown at 100 %, fading to 125 %
        {1.125, 1.0, 0.5, false},
    };
    for (const Fade& f : fades) {
        EXPECT_NEAR(morph_alpha(f.p, f.shown_at), f.alpha, 1e-9) << f.p << " " << f.shown_at;
        // Without a shown window the morph is over at 1.0 although the picture is still opaque.
        // Once the window has shown, it is over only when the fade is done.
        EXPECT_EQ(morph_over(f.p, f.shown_at), f.over) << f.p << " " << f.shown_at;
    }
}
