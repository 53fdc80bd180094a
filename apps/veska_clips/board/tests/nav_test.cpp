// Timeline navigation: zoom steps in their range around the playhead, fitting, wheel and
// touchpad scrolling over the board and the lane heads, the overview strip's seeking and
// the cell colours it is made of.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/tests/fixture.hpp"

namespace veska_clips::nav_test {
namespace {

using testing::fresh;
using testing::send;

// The navigation tests send messages to a fresh State and read back px_per_sec, tl_left and
// heads_top, which together decide what the board shows. tl_left is in seconds and heads_top in
// pixels, so a scroll through time is divided by the zoom and a scroll through the lanes is not. A
// zoom has to change tl_left along with px_per_sec to keep one moment under one pixel, which
// seconds_at checks. The last two tests call average and video_under directly.
constexpr Time sec = 1'000'000;

// The moment shown at pixel x: with tl_left 5 at 40 px per second, x 200 shows 5 + 200 / 40 = 10
// s.
double seconds_at(const State& s, float x) {
    return s.tl_left + double(x) / double(s.px_per_sec);
}

TEST(Clips_Nav, ZoomStepsStayInRangeAndKeepThePlayheadWhereItIs) {
    State s = fresh();
    s.playhead = 10 * sec;
    s.tl_left = 5;  // the playhead at 200 px
    // A step multiplies the zoom by 1.5. Ten steps reach about 2307 px per second and the eleventh
    // would give 3460, so it stops at 3000; the playhead must stay at 200 px even in that
    // shortened step.
    for (int i = 0; i < 11; ++i) {
        send(s, msg::Zoom_Step{1});
        EXPECT_NEAR(seconds_at(s, 200), 10.0, 1e-6) << "step " << i;
    }
    EXPECT_EQ(s.px_per_sec, 3000.f);
    send(s, msg::Zoom_Step{1});
    EXPECT_EQ(s.px_per_sec, 3000.f);
    // About 24 steps lead from 3000 down to 0.2, so thirty press against the lower limit. Holding
    // the playhead at 200 px would then need a negative tl_left, which stops at 0.
    for (int i = 0; i < 30; ++i) send(s, msg::Zoom_Step{-1});
    EXPECT_FLOAT_EQ(s.px_per_sec, 0.2f);
    EXPECT_GE(s.tl_left, 0.0) << "never scrolled before the start";
    // Off screen, the board's middle stays.
    State o = fresh();
    // 100 s is at x 4000 on a board 1000 px wide. The middle shows 12.5 s before the step and has
    // to show it afterwards, so tl_left becomes 12.5 - 8.33 = 4.17 s.
    o.playhead = 100 * sec;
    send(o, msg::Zoom_Step{1});
    EXPECT_FLOAT_EQ(o.px_per_sec, 60.f);
    EXPECT_NEAR(o.tl_left, 500.0 / 40 - 500.0 / 60, 1e-9);
}

TEST(Clips_Nav, FitShowsTheWholeProjectTenSecondsAtLeast) {
    struct Case {
        float width;
        Time length;
        float px;
    };
    // The project takes 92 % of the width: 920 px over 40 s is 23, and 0 or 4 s count as 10 s. At
    // width 100 the result is what a 900 px board would give, 828 / 10. The longest case asks for
    // 0.0092 and stops at the lowest zoom.
    for (const Case& c : {Case{1000, 0, 92}, Case{1000, 4 * sec, 92}, Case{1000, 40 * sec, 23}, Case{100, 0, 82.8f},
                          Case{1000, 100000 * sec, 0.2f}}) {
        State s = fresh();
        s.tl_width = c.width;
        s.tl_left = 30;
        if (c.length) videocore::Fixture(s.project).place_video(0, c.length, 0, false);
        send(s, msg::Zoom_Fit{});
        EXPECT_FLOAT_EQ(s.px_per_sec, c.px) << c.width << " " << c.length;
        EXPECT_EQ(s.tl_left, 0.0);
    }
}

TEST(Clips_Nav, WheelAndTouchpadOverTheBoardAndTheHeads) {
    using veska::Mod;
    // Builds a scroll event at x 300: a wheel fills steps with whole notches, a touchpad fills
    // delta with pixels and sets precise.
    auto scroll = [](std::int64_t sx, std::int64_t sy, veska::Vec2 delta, bool precise, veska::Mods mods) {
        veska::Scroll e;
        e.steps = {sx, sy};
        e.delta = delta;
        e.precise = precise;
        e.mods = mods;
        e.pos = {300, 50};
        return e;
    };
    veska::Mods none, shift, ctrl;
    shift.set(Mod::Shift);
    ctrl.set(Mod::Ctrl);
    // A left of -1 marks the zoom case, where the time under the pointer is checked instead of
    // tl_left.
    struct Case {
        bool heads;
        veska::Scroll e;
        double left;
        float top, px;
        const char* what;
    };
    // A notch counts as 48 px: 1.2 s of time, or with Shift heads_top from 20 to 68. The swipe's
    // two axes are added, 30 + 10. With Ctrl the 48 px become an exponent and the zoom falls to
    // about 35.5. A notch back on the heads would give 20 - 48, so it ends at 0.
    const std::vector<Case> cases = {
        {false, scroll(0, 1, {}, false, none), 10 + 48.0 / 40, 20, 40, "a notch scrolls time"},
        {false, scroll(0, 0, {30, 10}, true, none), 10 + 40.0 / 40, 20, 40, "a swipe both ways scrolls time"},
        {false, scroll(0, 1, {}, false, shift), 10, 68, 40, "Shift scrolls the lanes"},
        {false, scroll(0, 1, {}, false, ctrl), -1, 20, 40 * std::pow(1.0025f, -48.f), "Ctrl zooms at the pointer"},
        {true, scroll(0, 0, {30, 0}, true, none), 10, 20, 40, "a sideways swipe on the heads does nothing"},
        {true, scroll(0, 0, {30, 0}, true, shift), 10, 50, 40, "with Shift it scrolls the lanes"},
        {true, scroll(0, -1, {}, false, none), 10, 0, 40, "the lanes stop at the top"},
    };
    for (const Case& c : cases) {
        State s = fresh();
        // A short board leaves 216 - 72 = 144 px to scroll, so no case here meets the lower end.
        s.tl_height = 100;  // lanes 216 px high, 72 shown
        s.tl_left = 10;
        s.heads_top = 20;
        send(s, c.heads ? Msg(msg::Heads_Scroll{c.e}) : Msg(msg::Tl_Scroll{c.e}));
        EXPECT_FLOAT_EQ(s.px_per_sec, c.px) << c.what;
        EXPECT_FLOAT_EQ(s.heads_top, c.top) << c.what;
        if (c.left >= 0)
            EXPECT_NEAR(s.tl_left, c.left, 1e-9) << c.what;
        else
            EXPECT_NEAR(seconds_at(s, 300), 10 + 300.0 / 40, 1e-4) << c.what;
    }
}

TEST(Clips_Nav, TheOverviewStripSeeksWithTheLeftButtonOnly) {
    State s = fresh();
    // The extra 10 ms lie between two frames, which are 40 ms apart.
    videocore::Fixture(s.project).place_video(0, 100 * sec + 10'000, 0, false);  // 25 fps
    testing::Pointer p;
    send(s, msg::Overview_Samples{p.press(320, 5, veska::Mouse_Button::Right).take({320, 10})});
    EXPECT_EQ(s.playhead, 0) << "a right press";
    send(s, msg::Overview_Samples{p.hover(160, 5).take({320, 10})});
    EXPECT_EQ(s.playhead, 0) << "a move without the button";
    // x 400 is beyond the strip's 320 px and counts as its end.
    send(s, msg::Overview_Samples{p.press(400, 5).take({320, 10})});
    EXPECT_EQ(s.playhead, 100 * sec) << "the far right: the end on the frame grid";
    EXPECT_NEAR(s.tl_left, 100 - 500.0 / 40, 1e-9) << "the playhead centred";
    // The button is still down from the batch before, so a move alone goes on seeking: 80 of 320
    // px is a quarter of the length, put on the frame grid.
    send(s, msg::Overview_Samples{p.move(80, 5).take({320, 10})});
    EXPECT_EQ(s.playhead, 25 * sec);
}

TEST(Clips_Nav, TheAverageOfACell) {
    std::vector<std::uint8_t> px(16 * 12 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const bool left = (i / 4) % 16 < 8;
        px[i] = left ? 200 : 0, px[i + 1] = 100, px[i + 2] = left ? 0 : 50, px[i + 3] = 255;
    }
    // The result packs alpha, blue, green and red from the high byte down: C8 is red 200, 64 is
    // green 100. Over both halves red averages 100 and blue 25, which is 19 in hex. Where no pixel
    // is covered, a fixed dark colour comes back.
    EXPECT_EQ(average(px, 16, 0, 0, 8, 12), 0xFF0064C8u) << "the left half";
    EXPECT_EQ(average(px, 16, 0, 0, 16, 12), 0xFF196464u) << "half and half";
    EXPECT_EQ(average(px, 16, 100, 100, 8, 8), 0xFF1C1818u) << "wholly outside";
    EXPECT_EQ(average({}, 16, 0, 0, 8, 8), 0xFF1C1818u);
}

TEST(Clips_Nav, TheVideoUnderAPictureIsOnAVisibleVideoTrackListedAfterIt) {
    State s = fresh();
    videocore::Fixture f(s.project);
    const std::uint32_t upper = f.place_video(1, 4 * sec, 0, false);  // V2, listed first
    const std::uint32_t lower = f.place_video(0, 4 * sec, 0, false);  // V1
    // A copy, so it stays as it was while the tracks are reordered and hidden below.
    const videocore::Clip top = *videocore::find_clip(s.project, upper);
    auto found = video_under(s, top, 2 * sec);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, lower);
    EXPECT_FALSE(video_under(s, top, 5 * sec)) << "past its end";
    EXPECT_FALSE(video_under(s, *videocore::find_clip(s.project, lower), 2 * sec)) << "nothing listed after V1";
    // V1 listed before V2: nothing under the upper clip.
    std::swap(s.project.tracks.edit()[0], s.project.tracks.edit()[1]);
    EXPECT_FALSE(video_under(s, top, 2 * sec));
    // The order is put back so that hiding alone explains the next miss.
    std::swap(s.project.tracks.edit()[0], s.project.tracks.edit()[1]);
    // A hidden track, or a photo, is passed over.
    for (auto& t : s.project.tracks.edit())
        if (t.id == videocore::find_clip(s.project, lower)->track) t.hidden = true;
    EXPECT_FALSE(video_under(s, top, 2 * sec));
    State p = fresh();
    videocore::Fixture g(p.project);
    const std::uint32_t over = g.place_video(1, 4 * sec, 0, false);
    const std::uint32_t photo = g.media(videocore::Media_Kind::Image, 0);
    videocore::place(p.project, photo, videocore::at_lane(p.project, videocore::Track_Kind::Video, 0, false), 0);
    EXPECT_FALSE(video_under(p, *videocore::find_clip(p.project, over), 2 * sec));
}

}  // namespace
}  // namespace veska_clips
