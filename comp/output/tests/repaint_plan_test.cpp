// The repaint deadline, the render-time ring and the mirror letterbox as plain data.
#include "comp/output/repaint_plan.hpp"

#include <gtest/gtest.h>

using namespace comp;

namespace {

// Times in this file are in nanoseconds, except the delay a plan gives, which is in whole
// milliseconds.
constexpr std::int64_t ms = 1'000'000;
// One refresh at 60 Hz: 1,000,000,000 / 60, rounded up.
constexpr std::int64_t hz60 = 16'666'667;

// Records the values in the order given, so the count of values is also the count of readings the
// automatic mode finds.
Render_Times measured(std::initializer_list<std::int64_t> values) {
    Render_Times rt;
    for (std::int64_t v : values) render_time_record(rt, v);
    return rt;
}

}  // namespace

// The wait is the time to the next vblank less the render budget, cut to whole milliseconds. With
// 5 ms fixed and 3 ms gone, 16.67 − 3 − 5 = 8.67 gives 8. At 11 ms gone, 0.67 is left and the
// frame renders at once. When two intervals and 3 ms have passed, the target is the third vblank,
// which gives 8 again.
TEST(CompRepaint, DeadlineTable) {
    const Render_Times none;
    const Render_Times fast = measured({2 * ms, 3 * ms, 1 * ms, 2 * ms});
    const Render_Times slow = measured({4 * ms, 15 * ms, 3 * ms, 5 * ms});
    const Render_Times three = measured({2 * ms, 2 * ms, 2 * ms});
    Render_Times gave_up;
    // Failed readings alone, up to the limit, with no success among them, since one success would
    // keep the ring from giving up.
    for (int i = 0; i < render_time_fail_limit; ++i) render_time_record(gave_up, -1);
    // Must not be zero, because a last presentation of 0 stands for nothing presented yet.
    const std::int64_t vblank = 1000 * ms;
    struct Case {
        const char* what;
        int max_render_time;
        std::int64_t refresh, last_present, now;
        const Render_Times* rt;
        bool tearing;
        Frame_Plan want;
    } cases[] = {
        {"fixed 5 ms, 60 Hz, 3 ms after vblank: wait 8 ms", 5, hz60, vblank, vblank + 3 * ms, &none, false, {false, 8}},
        {"off renders at once", 0, hz60, vblank, vblank + 3 * ms, &none, false, {true, 0}},
        {"auto with a measured worst of 3 ms: 16.67 − 1 − 5",
         -1,
         hz60,
         vblank,
         vblank + 1 * ms,
         &fast,
         false,
         {false, 10}},
        {"auto with a worst of 15 ms renders at once", -1, hz60, vblank, vblank + 1 * ms, &slow, false, {true, 0}},
        {"auto with fewer than four readings renders at once",
         -1,
         hz60,
         vblank,
         vblank + 1 * ms,
         &three,
         false,
         {true, 0}},
        {"auto after giving up renders at once", -1, hz60, vblank, vblank + 1 * ms, &gave_up, false, {true, 0}},
        {"refresh unknown", 5, 0, vblank, vblank + 3 * ms, &none, false, {true, 0}},
        {"nothing presented yet", 5, hz60, 0, 3 * ms, &none, false, {true, 0}},
        {"tearing renders at once", 5, hz60, vblank, vblank + 3 * ms, &none, true, {true, 0}},
        {"less than a millisecond left", 5, hz60, vblank, vblank + 11 * ms, &none, false, {true, 0}},
        {"two intervals late: aims at the next vblank after now",
         5,
         hz60,
         vblank,
         vblank + 2 * hz60 + 3 * ms,
         &none,
         false,
         {false, 8}},
    };
    for (const Case& c : cases) {
        Frame_Inputs in;
        in.max_render_time = c.max_render_time;
        in.refresh_ns = c.refresh;
        in.last_present_ns = c.last_present;
        in.now_ns = c.now;
        in.rt = c.rt;
        in.tearing = c.tearing;
        const Frame_Plan got = frame_plan(in);
        EXPECT_EQ(got.now, c.want.now) << c.what;
        // The delay means something only when the plan is to wait.
        if (!c.want.now) {
            EXPECT_EQ(got.delay_ms, c.want.delay_ms) << c.what;
        }
    }
}

TEST(CompRepaint, ThirtyTwoFailedReadingsGiveUpOnceAndLaterFailuresAfterASuccessAreIgnored) {
    Render_Times rt;
    // Stops one short of the limit, so the next failure is the one that gives up. ASSERT ends the
    // test at the first wrong answer, as the later counts would be off too.
    for (int i = 1; i < render_time_fail_limit; ++i) ASSERT_EQ(render_time_record(rt, -1), Reading::Failed) << i;
    EXPECT_FALSE(rt.giveup);
    EXPECT_EQ(render_time_record(rt, -1), Reading::Gave_Up) << "the 32nd failure gives up: one log line";
    EXPECT_TRUE(rt.giveup);
    EXPECT_EQ(render_time_record(rt, -1), Reading::Ignored) << "and no more lines after it";

    Render_Times ok;
    EXPECT_EQ(render_time_record(ok, 3 * ms), Reading::Stored);
    // Forty failures are more than the limit. After a single stored reading they must not count
    // towards giving up.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(render_time_record(ok, -1), Reading::Ignored);
    EXPECT_FALSE(ok.giveup);

    Render_Times ring;
    // Twenty readings of 1 to 20 ms go into sixteen slots. The readings 17 to 20 overwrite slots 0
    // to 3, so slot 3 holds the newest, 20 ms, slot 4 the oldest left, 5 ms, and the next write
    // goes to slot 4.
    for (int i = 0; i < 20; ++i) render_time_record(ring, (i + 1) * ms);
    EXPECT_EQ(ring.n, 16) << "the ring holds the last sixteen";
    EXPECT_EQ(ring.idx, 4);
    EXPECT_EQ(ring.hist[3], 20 * ms);
    EXPECT_EQ(ring.hist[4], 5 * ms);
}

// The smaller of the two ratios decides. For 2560 × 1440 on 1920 × 1200 that is 0.75 against 0.83,
// giving 1920 × 1080 and (1200 − 1080) / 2 = 60 above. For the tall source, 607.5 columns become
// 608, and the scale expected is 608 / 1080, taken from the rounded width and not the plain
// 0.5625.
TEST(CompRepaint, MirrorLetterbox) {
    struct Case {
        const char* what;
        int ow, oh, sw, sh;
        Mirror_Fit want;
    } cases[] = {
        {"2560 × 1440 on 1920 × 1200", 1920, 1200, 2560, 1440, {true, 0.75, 0, 60, 1920, 1080}},
        {"taller source: bars left and right", 1920, 1080, 1080, 1920, {true, 608.0 / 1080, 656, 0, 608, 1080}},
        {"same size", 800, 600, 800, 600, {true, 1, 0, 0, 800, 600}},
        {"no source size", 800, 600, 0, 600, {}},
        {"no output size", 0, 600, 800, 600, {}},
    };
    for (const Case& c : cases) {
        const Mirror_Fit f = mirror_fit(c.ow, c.oh, c.sw, c.sh);
        EXPECT_EQ(f.ok, c.want.ok) << c.what;
        // Without a usable size there is no fit, and the other fields are not looked at.
        if (!c.want.ok) continue;
        EXPECT_EQ(f.x, c.want.x) << c.what;
        EXPECT_EQ(f.y, c.want.y) << c.what;
        EXPECT_EQ(f.width, c.want.width) << c.what;
        EXPECT_EQ(f.height, c.want.height) << c.what;
        EXPECT_NEAR(f.scale, c.want.scale, 1e-9) << c.what;
    }
}
