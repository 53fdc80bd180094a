// The board's geometry as tables: lane tops and heights, clip boxes, trim bands, fade
// handles, the lane a drop lands on, the scroll bar, the ruler's steps and labels.
#include <gtest/gtest.h>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/keys/keys.hpp"
#include "apps/videocore/tests/fixture.hpp"

namespace veska_clips::geometry_test {
namespace {

using testing::fresh;
using videocore::Fixture;
using videocore::Track_Kind;

// Each test builds a State with fresh(), puts clips straight into its project through a Fixture,
// and asks the board's layout and hit functions for boxes, lanes or ids; no message is sent. Times
// are in microseconds, and points are board pixels worked out from the default 40 px per second or
// from a px_per_sec set first. A hit whose clip is 0 means nothing is there, so the tables probe
// both sides of a limit. When a test changes heads_top or tl_height, the next call answers for the
// new value.
constexpr Time sec = 1'000'000;

// Lanes stack from y 28 down: two video lanes of 58 end at 144, the gap puts the first sound lane
// at 152, and the last ends at 244. lanes_height leaves out the 28 above the lanes: 244 - 28 =
// 216.
TEST(Clips_Geometry, LanesOfTheFourTrackProject) {
    State s = fresh();
    const auto ls = lanes(s);
    ASSERT_EQ(ls.size(), 4u);
    struct Row {
        Track_Kind kind;
        float top, h;
    } const rows[] = {{Track_Kind::Video, 28, 58},
                      {Track_Kind::Video, 86, 58},
                      {Track_Kind::Audio, 152, 46},  // after the gap of 8
                      {Track_Kind::Audio, 198, 46}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ls[i].kind, rows[i].kind) << i;
        EXPECT_FLOAT_EQ(ls[i].top, rows[i].top) << i;
        EXPECT_FLOAT_EQ(ls[i].h, rows[i].h) << i;
    }
    EXPECT_FLOAT_EQ(lanes_height(s), 216);
    s.heads_top = 30;
    EXPECT_FLOAT_EQ(lanes(s)[2].top, 122);
}

TEST(Clips_Geometry, ClipBoxesAndLaneAt) {
    State s = fresh();
    Fixture f(s.project);
    const auto ls = lanes(s);
    const auto v = f.place_video(0, 2 * sec, sec, false);  // lane 0: the lower video lane
    const auto a = f.place_sound(0, 3 * sec, 0);
    auto vb = clip_box(s, f.clip(v)), ab = clip_box(s, f.clip(a));
    ASSERT_TRUE(vb && ab);
    // Two seconds from 1 s give x 40 and w 80. A box starts 2 px below its lane's top, 86 + 2, and
    // is 5 px shorter than the lane, 58 - 5.
    EXPECT_FLOAT_EQ(vb->x, 40);
    EXPECT_FLOAT_EQ(vb->w, 80);
    EXPECT_FLOAT_EQ(vb->y, 88);
    EXPECT_FLOAT_EQ(vb->h, 53);
    EXPECT_FLOAT_EQ(ab->x, 0);
    EXPECT_FLOAT_EQ(ab->w, 120);
    EXPECT_FLOAT_EQ(ab->y, 154);
    EXPECT_FLOAT_EQ(ab->h, 41);

    // Video lanes count up from the lowest and sound lanes down from the highest, so both kinds
    // have lane 0 beside the gap. A y past the outermost lane gives one more than the last index,
    // 2 here; a y on the other kind's side gives 0.
    struct Row {
        Track_Kind kind;
        float y;
        int lane;
    } const rows[] = {
        {Track_Kind::Video, 20, 2},  {Track_Kind::Video, 28, 1},  {Track_Kind::Video, 100, 0},
        {Track_Kind::Video, 148, 0}, {Track_Kind::Video, 160, 0}, {Track_Kind::Audio, 20, 0},
        {Track_Kind::Audio, 148, 0}, {Track_Kind::Audio, 160, 0}, {Track_Kind::Audio, 200, 1},
        {Track_Kind::Audio, 243, 1}, {Track_Kind::Audio, 244, 2}, {Track_Kind::Audio, 390, 2},
    };
    for (const Row& r : rows) EXPECT_EQ(lane_at(s, r.kind, r.y), r.lane) << int(r.kind) << " at y " << r.y;
}

TEST(Clips_Geometry, TrimBandsAndFadeHandles) {
    State s = fresh();
    s.px_per_sec = 100;
    Fixture f(s.project);
    // 15 px: bands of 5 px.
    const auto narrow = f.place_video(0, 150'000, 0, false);
    const std::uint32_t track = f.clip(narrow).track;
    struct Row {
        float x;
        bool edge, end;
    } const rows[] = {{0, true, false}, {4, true, false}, {5, false, false}, {6, false, false},
                      {9.9f, false, false}, {10, true, true}, {11, true, true}, {14.9f, true, true}};
    // A narrow clip's bands take a third of it each. Their limits are half-open: 5 is already the
    // body, while 10 already belongs to the end band.
    for (const Row& r : rows) {
        const Hit h = hit(s, track, r.x);
        EXPECT_EQ(h.clip, narrow) << r.x;
        EXPECT_EQ(h.edge, r.edge) << r.x;
        EXPECT_EQ(h.end, r.end) << r.x;
    }
    EXPECT_EQ(hit(s, track, 15).clip, 0u);

    // A wide clip's bands are 7 px.
    const auto wide = f.place_video(0, sec, sec, false);
    // The clip starts at x 100, and its band stops at 107 instead of taking a third of 100 px.
    EXPECT_TRUE(hit(s, track, 106.9f).edge);
    EXPECT_FALSE(hit(s, track, 107).edge);

    // Fade handles: 24 px wide has them, 23.9 px has none; no fades sit 5 px inside.
    State t = fresh();
    t.px_per_sec = 100;
    Fixture g(t.project);
    const auto c24 = g.place_video(0, 240'000, 0, false);
    const auto c239 = g.place_video(0, 239'000, sec, false);
    const auto lane = g.clip(c24).track;
    const float top = clip_box(t, g.clip(c24))->y;
    EXPECT_EQ(fade_hit(t, lane, 5, top).clip, c24);
    EXPECT_FALSE(fade_hit(t, lane, 5, top).out) << "the fade-in handle wins where both meet";
    EXPECT_EQ(fade_hit(t, lane, 5, top + 12).clip, c24);
    EXPECT_EQ(fade_hit(t, lane, 5, top + 12.5f).clip, 0u) << "below the fade band";
    // The second clip starts at x 100, so 105 is where its fade-in handle would be if it were 0.1
    // px wider.
    EXPECT_EQ(fade_hit(t, lane, 105, top).clip, 0u) << "23.9 px wide";
    EXPECT_EQ(fade_hit(t, lane, 102, top).clip, 0u);
    (void)c239;
    (void)wide;

    State u = fresh();
    u.px_per_sec = 100;
    Fixture h(u.project);
    const auto c = h.place_video(0, 2 * sec, 0, false);
    const float utop = clip_box(u, h.clip(c))->y;
    const auto ut = h.clip(c).track;
    EXPECT_FALSE(fade_hit(u, ut, 5, utop).out);
    EXPECT_EQ(fade_hit(u, ut, 5, utop).clip, c);
    EXPECT_TRUE(fade_hit(u, ut, 195, utop).out);
    EXPECT_EQ(fade_hit(u, ut, 100, utop).clip, 0u);
    // Half a second is 50 px: the handle moves from x 5 to x 50 with the fade, and its old place
    // no longer answers.
    h.edit_clip(c).fade_in = sec / 2;
    EXPECT_EQ(fade_hit(u, ut, 50, utop).clip, c);
    EXPECT_EQ(fade_hit(u, ut, 5, utop).clip, 0u);
}

TEST(Clips_Geometry, VolumeLine) {
    State s = fresh();
    Fixture f(s.project);
    const auto a = f.place_sound(0, 4 * sec);
    const auto b = *clip_box(s, f.clip(a));
    const std::uint32_t track = f.clip(a).track;
    // The sound box starts at y 154 and is 41 high, so the line travels between 172 and 192.
    const float top = b.y + 18, bottom = b.y + b.h - 3;
    // The scale is linear in decibels from -30 to 12, a span of 42: 0 dB lies 30/42 of the way up
    // and -9 dB 21/42. Values beyond, such as 20 and -60, stay at the ends.
    struct Row {
        float db, line;  // the line's place from the bottom line to the top line
    } const rows[] = {{0, 30.f / 42}, {12, 1}, {20, 1}, {-30, 0}, {-60, 0}, {-9, 0.5f}};
    for (const Row& r : rows) {
        f.edit_clip(a).volume_db = r.db;
        const float y = bottom - (bottom - top) * r.line;
        EXPECT_EQ(vol_hit(s, track, 60, y), a) << r.db;
        EXPECT_EQ(vol_hit(s, track, 60, y + 4), a) << r.db;
        EXPECT_EQ(vol_hit(s, track, 60, y + 4.5f), 0u) << r.db;
        EXPECT_EQ(vol_hit(s, track, b.x + 7, y), 0u) << "within 8 px of the start";
    }
    // Not on a video lane.
    const auto v = f.place_video(0, 4 * sec, 0, false);
    EXPECT_EQ(vol_hit(s, f.clip(v).track, 60, clip_box(s, f.clip(v))->y + 30), 0u);
}

TEST(Clips_Geometry, KeyMarksSitEightPixelsAboveTheVisibleBottom) {
    State s = fresh();
    Fixture f(s.project);
    const auto v = f.place_video(0, 4 * sec, 0, false);
    ASSERT_EQ(videocore::key_set(s.project, v, sec, videocore::Key{.scale = 1, .opacity = 1}),
              videocore::Edit_Result::Done);
    const std::uint32_t track = f.clip(v).track;
    const auto b = *clip_box(s, f.clip(v));
    const auto marks = videocore::keys_shown(f.clip(v));
    ASSERT_EQ(marks.size(), 1u);
    const float kx = float(x_of(s, marks[0]));
    const float row = b.y + b.h - 8;
    EXPECT_EQ(key_hit(s, track, kx, row).clip, v);
    EXPECT_EQ(key_hit(s, track, kx, row).at, marks[0]);
    EXPECT_EQ(key_hit(s, track, kx + 7, row + 7).clip, v);
    EXPECT_EQ(key_hit(s, track, kx + 7.5f, row).clip, 0u);
    EXPECT_EQ(key_hit(s, track, kx, row - 7.5f).clip, 0u);
    // The board cut short: the row follows the visible bottom.
    s.tl_height = b.y + 30;
    EXPECT_EQ(key_hit(s, track, kx, b.y + 22).clip, v);
    // 20 px or less in sight: no marks.
    s.tl_height = b.y + 20;
    EXPECT_EQ(key_hit(s, track, kx, b.y + 12).clip, 0u);
}

TEST(Clips_Geometry, ScrollBarFromHalfAPixelOfOverflow) {
    State s = fresh();  // lanes 216 px
    // The lanes need 28 + 216 = 244 px. Missing 0.4 px still counts as fitting, 0.5 px does not. A
    // board of 34 px has 6 px left for lanes and gets no bar, however much overflows.
    struct Row {
        float board_h;
        bool bar;
    } const rows[] = {{28 + 216, false}, {28 + 216 - 0.4f, false}, {28 + 216 - 0.5f, true}, {100, true}, {34, false}};
    for (const Row& r : rows) {
        s.tl_height = r.board_h;
        EXPECT_EQ(vbar(s).exists, r.bar) << r.board_h;
    }
    s.tl_height = 128;  // 100 visible, 116 over
    Bar b = vbar(s);
    // The bar is 6 px wide and keeps 3 px clear of the edges, so its track is 94 of the 100
    // visible px. The thumb takes the visible share of that, 94 * 100 / 216, about 43.5 px.
    EXPECT_FLOAT_EQ(b.track.x, 1000 - 6 - 3);
    EXPECT_FLOAT_EQ(b.track.y, 31);
    EXPECT_FLOAT_EQ(b.track.h, 94);
    EXPECT_NEAR(b.thumb.h, 100 * 94 / 216.f, 1e-3);
    // 116 is the whole overflow, 216 - 100, so the thumb's end meets the track's end.
    s.heads_top = 116;
    b = vbar(s);
    EXPECT_FLOAT_EQ(b.thumb.y + b.thumb.h, 31 + 94);
    s.drag = Drag_Kind::Bar;
    EXPECT_FLOAT_EQ(vbar(s).track.w, 10) << "wide while dragged";
}

TEST(Clips_Geometry, RulerStepsAndLabels) {
    // Steps keep the labels apart: 5 s at 40 px per second is 200 px. At 2000 px per second one
    // frame of 25 fps would be 80 px, so two are taken; at 3000 a single frame is 120 px. At the
    // far end an hour is used although it is 36 px wide, and a rate of 0 must still give a step.
    struct Row {
        double fps;
        float px_per_sec;
        double step;
    } const rows[] = {
        {25, 40, 5}, {25, 100, 1}, {25, 2000, 2.0 / 25}, {25, 3000, 1.0 / 25}, {25, 8000, 1.0 / 25},
        {25, 4, 30}, {25, 0.5f, 300}, {25, 0.01f, 3600}, {30, 40, 5}, {0, 40, 5},
    };
    for (const Row& r : rows) EXPECT_DOUBLE_EQ(ruler_step(r.fps, r.px_per_sec), r.step) << r.fps << " " << r.px_per_sec;
    // The flag adds frames as the last field: 0.6 s at 25 fps is frame 15. Without it, three
    // fields mean hours, minutes and seconds.
    EXPECT_EQ(clock(5 * sec, false, 25), "0:05");
    EXPECT_EQ(clock(65 * sec + 600'000, true, 25), "1:05:15");
    EXPECT_EQ(clock(3600 * sec, false, 25), "1:00:00");
}

}  // namespace
}  // namespace veska_clips::geometry_test
