// Screens and the frame clock under Xvfb.
#include <chrono>

#include "platform/tests/x11_fixture.hpp"

namespace {

using namespace x11test;
using Clock = std::chrono::steady_clock;

using X11Outputs = Display;
using X11Frames = Display;

// The rate is the pixel clock over the total pixels of a frame, in thousandths of a hertz:
// 148,500,000 / (2200 * 1125) is 60 Hz, so 60000. The second mode gives 59940.47 and drops the
// fraction. A zero total yields 0 instead of a division by zero.
TEST(X11Clock, RefreshAndTransform) {
    EXPECT_EQ(x11::refresh_mhz(148'500'000, 2200, 1125), 60000);
    EXPECT_EQ(x11::refresh_mhz(148'500'000, 0, 1125), 0);
    EXPECT_EQ(x11::refresh_mhz(25'175'000, 800, 525), 59940);
    struct Case {
        std::uint16_t rotation;
        std::uint8_t transform;
    };
    // RandR uses one bit per rotation (1, 2, 4, 8) and 16 and 32 for mirroring. Rotation 2 maps to
    // 3, and mirrored with 32 to 3 + 4 = 7. No bits at all reads as unturned.
    for (Case c : {Case{1, 0}, Case{2, 3}, Case{4, 2}, Case{8, 1}, Case{1 | 16, 4}, Case{2 | 32, 7}, Case{4 | 16, 6},
                   Case{8 | 16 | 32, 5}, Case{0, 0}})
        EXPECT_EQ(x11::transform_of(c.rotation), c.transform) << c.rotation;
}

TEST(X11Clock, DeadlineGrid) {
    constexpr std::int64_t ms = 1'000'000;
    constexpr double p = 16.7;
    const std::int64_t d = 1000 * ms;
    struct Case {
        std::int64_t deadline, now;
        std::optional<std::int64_t> next;
        const char* why;
    };
    // The period is 16.7 ms. Ten late keeps the old grid, so the next deadline is d + 16.7 and not
    // d + 26.7; forty late is over a period, so counting restarts from now and gives d + 56.7. An
    // empty result means that no frame is due.
    Case cases[] = {
        {0, d, d + 16'700'000, "first frame starts at now"},
        {d, d + 40 * ms, d + 40 * ms + 16'700'000, "more than a period late restarts the grid"},
        {d, d + 10 * ms, d + 16'700'000, "a little late stays on the grid"},
        {d, d - 400'000, d + 16'700'000, "under half a millisecond early is due"},
        {d, d - 2 * ms, std::nullopt, "not due yet"},
    };
    for (auto& c : cases) EXPECT_EQ(x11::next_deadline(c.deadline, c.now, p), c.next) << c.why;
}

TEST_F(X11Outputs, TheScreenIsListed) {
    connect();
    auto outs = b->outputs(*b);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_FALSE(outs[0].name.empty());
    EXPECT_EQ(outs[0].pos, (Vec2i{0, 0}));
    EXPECT_EQ(outs[0].size_px, (Vec2i{1024, 768}));
    EXPECT_EQ(outs[0].size, (Vec2i{1024, 768}));
    EXPECT_EQ(outs[0].scale, 1.0f);
    EXPECT_EQ(outs[0].transform, 0);
    EXPECT_FALSE(outs[0].primary);
}

TEST_F(X11Outputs, LogicalSizeFollowsTheSessionScale) {
    start_x(false);
    // The resource has to be in place before init for the first listing to use it: 192 / 96 is
    // scale 2, so 1024 x 768 pixels become 512 x 384 logical.
    auto r = testkit::run({"sh", "-c", "echo 'Xft.dpi: 192' | xrdb -merge"}, {"DISPLAY=" + x->display});
    ASSERT_EQ(r.status, 0) << r.output;
    b = x11::backend(&pool);
    ASSERT_TRUE(b->init(*b));
    auto outs = b->outputs(*b);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].size, (Vec2i{512, 384}));
    EXPECT_EQ(outs[0].size_px, (Vec2i{1024, 768}));
    EXPECT_EQ(outs[0].scale, 2.0f);
}

TEST_F(X11Frames, FramesArriveForEachWindowAtTheDeadline) {
    connect();
    Surface a = b->surface_create(*b, {.title = "a"});
    Surface c = b->surface_create(*b, {.title = "c"});
    ASSERT_TRUE(pump_until([&](const Log&) { return last_configure(a) && last_configure(c); }));
    b->frames_wanted(*b, a, true);
    b->frames_wanted(*b, c, true);
    log.clear();
    auto t0 = Clock::now();
    auto batch = pump(500);
    // The pump may wait 500 ms, so returning before 450 shows that a frame deadline cut the wait
    // short.
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(450)) << "the wait ends at the frame deadline";
    ASSERT_FALSE(batch.empty());
    // Within a few turns both windows get frames from the one deadline.
    ASSERT_TRUE(pump_until([&](const Log& l) {
        bool fa = false, fc = false;
        // Only these two windows exist, so a frame that is not for a counts for c.
        for (auto& f : l.all<Ev_Frame>()) (f.surface == a ? fa : fc) = true;
        return fa && fc;
    }));
    for (auto& f : log.all<Ev_Frame>()) {
        EXPECT_GE(f.refresh_ms, 1.0);
        EXPECT_LE(f.refresh_ms, 100.0);
        EXPECT_EQ(f.ahead_ms, f.refresh_ms);
    }
    // Off: no more frames.
    b->frames_wanted(*b, a, false);
    b->frames_wanted(*b, c, false);
    // A frame already under way may still come out of this pump; clearing the log after it leaves
    // only frames made with both windows off.
    pump(0);
    log.clear();
    pump(200);
    EXPECT_EQ(log.count<Ev_Frame>(), 0u);
}

TEST_F(X11Frames, RedrawOnRequest) {
    connect();
    Surface w = b->surface_create(*b, {.title = "w"});
    ASSERT_TRUE(pump_until([&](const Log&) { return last_configure(w).has_value(); }));
    // Takes out redraws left over from creating the window, so that the count below covers the
    // requests alone.
    pump(0);
    log.clear();
    b->surface_request_frame(*b, w);
    b->surface_request_frame(*b, w);
    b->surface_request_frame(*b, Surface{42});  // unknown: ignored
    pump(0);
    auto redraws = log.all<Ev_Redraw>();
    // Two requests before one pump merge into a single redraw.
    ASSERT_EQ(redraws.size(), 1u);
    EXPECT_EQ(redraws[0].surface, w);
}

}  // namespace
