// Snapshot motions: where a snapshot stands and how opaque it is along each path.
#include "comp/motion.hpp"

#include <gtest/gtest.h>

using namespace comp;

namespace {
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
    EXPECT_NEAR(standin_at(plain(Si_Minimize), 0.8).alpha, 0.5, 1e-9);
    Motion r = plain(Si_Restore);
    r.a0 = 0, r.a1 = 1;
    EXPECT_NEAR(standin_at(r, 0.2).alpha, 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(standin_at(r, 0.4).alpha, 1);
    EXPECT_NEAR(standin_at(plain(Si_Close), 0.5).alpha, 0.5, 1e-9) << "other jobs fade linearly";
}

TEST(CompMotion, OutOfRangeValuesAreClampedAndBackwardsPlaysFromTheTarget) {
    Motion m = plain(Si_Close);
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
    EXPECT_NEAR(standin_at(fwd, 0.5).box.w, 400 - 360 * 0.125, 1e-9);
    EXPECT_NEAR(standin_at(back, 0.5).box.w, 40 + 360 * 0.125, 1e-9);

    // A zero-size box still shows every node: scale floors at 1 %.
    const Show_Scale k = show_scale({0, 0, 0, 0}, 400, 300);
    EXPECT_DOUBLE_EQ(k.kx, 0.01);
    EXPECT_DOUBLE_EQ(k.ky, 0.01);
    const Show_Scale none = show_scale({0, 0, 50, 50}, 0, 0);
    EXPECT_DOUBLE_EQ(none.kx, 1) << "a window without size is drawn unscaled";
}

TEST(CompMotion, TheBarSpotIsInsideTheIconOrFiftySixPixelsAcross) {
    const Fbox icon = {1000, 1040, 40, 40};
    const Fbox in = bar_spot(400, 200, &icon, 0, 0);
    EXPECT_NEAR(in.w, 40, 1e-9);
    EXPECT_NEAR(in.h, 20, 1e-9);
    EXPECT_NEAR(in.x + in.w / 2, 1020, 1e-9);
    EXPECT_NEAR(in.y + in.h / 2, 1060, 1e-9);
    const Fbox bar = bar_spot(400, 200, nullptr, 960, 1056);
    EXPECT_NEAR(bar.w, 56, 1e-9);
    EXPECT_NEAR(bar.h, 28, 1e-9);
    EXPECT_NEAR(bar.x + bar.w / 2, 960, 1e-9);
}
