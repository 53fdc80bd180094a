// The viewer's handles on a 1920 × 1080 picture in a Wide frame shown at half size: moved by
// its body (snapping to the centre), sized from a corner within its limits, a turned
// picture's corners, Alt and the arrows nudging a pixel or ten (a run one step), and the
// zoom box making four keys.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_clips/look/look.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/veska_clips/viewer/viewer.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "apps/videocore/zoom/zoom.hpp"

namespace veska_clips::handles_test {
namespace {

using testing::fresh;
using testing::send;

constexpr Time sec = 1'000'000;

struct Viewer {
    State s = fresh();
    videocore::Fixture f{s.project};
    std::uint32_t clip = 0;
    Viewer() {
        clip = f.place_video(0, 4 * sec, 0, false);
        s.sel = {clip};
        s.playhead = 1 * sec;
        s.view_scale = 0.5f;  // 960 × 540 on screen
    }
    const videocore::Clip& c() const { return *videocore::find_clip(s.project, clip); }
    // A drag in screen pixels of the viewer.
    void drag(veska::Vec2 from, veska::Vec2 to) { send(s, msg::View_Samples{testing::drag_samples(from, to, {960, 540})}); }
    std::string last_step() const { return std::string(s.history.undo.back().name); }
};

TEST(Clips_Handles, MovingTheBodyIsOneStepAndSnapsToTheCentre) {
    Viewer v;
    const auto steps = v.s.history.undo.size();
    v.drag({480, 270}, {576, 243});  // 192 × −54 frame pixels
    EXPECT_FLOAT_EQ(v.c().look.pos[0], 0.1f);
    EXPECT_FLOAT_EQ(v.c().look.pos[1], -0.05f);
    ASSERT_EQ(v.s.history.undo.size(), steps + 1);
    EXPECT_EQ(v.last_step(), "Move");
    EXPECT_EQ(v.s.handle_drag, 0);
    // Back to 5 frame pixels off the centre across: exactly centred on that axis only.
    v.drag({576, 243}, {482.5f, 200});
    EXPECT_EQ(v.c().look.pos[0], 0.f);
    EXPECT_NEAR(v.c().look.pos[1], -0.05f - 86.f / 1080, 1e-6);
    send(v.s, msg::Undo{});
    EXPECT_FLOAT_EQ(v.c().look.pos[0], 0.1f) << "one undo takes one drag back";
}

TEST(Clips_Handles, ACornerSizesThePictureWithinItsLimits) {
    Viewer v;
    v.drag({2, 2}, {241, 136});  // from the top-left corner half way to the centre
    EXPECT_NEAR(v.c().look.scale, 0.5f, 0.01f);
    EXPECT_EQ(v.last_step(), "Size");
    v.drag({241, 136}, {480, 270});
    EXPECT_FLOAT_EQ(v.c().look.scale, 0.1f) << "never below a tenth";
    send(v.s, msg::Fx_Set{Fx_Field::Scale, 1, true});
    v.drag({0, 0}, {-2000, -1200});
    EXPECT_FLOAT_EQ(v.c().look.scale, 4.f) << "never above four times";
}

TEST(Clips_Handles, ATurnedPictureHasItsCornersTurned) {
    Viewer v;
    send(v.s, msg::Fx_Set{Fx_Field::Scale, 0.5f, true});
    send(v.s, msg::Fx_Set{Fx_Field::Rotate, 90, true});
    const auto q = sel_quad(v.s);
    ASSERT_TRUE(q);
    EXPECT_NEAR((*q)[0][0], 960 + 270, 0.5f);
    EXPECT_NEAR((*q)[0][1], 540 - 480, 0.5f);
    EXPECT_TRUE(inside(*q, {960, 100}));
    EXPECT_FALSE(inside(*q, {600, 540})) << "where it was before it turned";
    testing::Pointer p;
    send(v.s, msg::View_Samples{p.hover(615, 30).take({960, 540})});
    EXPECT_EQ(v.s.handle_hover, 2) << "its turned corner";
    send(v.s, msg::View_Samples{p.hover(300, 270).take({960, 540})});
    EXPECT_EQ(v.s.handle_hover, 0);
    EXPECT_FLOAT_EQ(seg_dist({0, 0}, {10, 0}, {5, 3}), 3);
    EXPECT_FLOAT_EQ(seg_dist({0, 0}, {0, 0}, {3, 4}), 5);
}

TEST(Clips_Handles, AltAndTheArrowsNudgeAPixelOrTenAndARunIsOneStep) {
    Viewer v;
    const auto steps = v.s.history.undo.size();
    send(v.s, msg::Nudge{{1, 0}});
    EXPECT_FLOAT_EQ(v.c().look.pos[0], 1.f / 1920);
    for (int i = 0; i < 4; ++i) send(v.s, msg::Nudge{{0, 10}});
    EXPECT_FLOAT_EQ(v.c().look.pos[1], 40.f / 1080);
    EXPECT_EQ(v.s.history.undo.size(), steps + 1) << "five presses in a row";
    EXPECT_EQ(v.last_step(), "Nudge");
    v.s.nudge_at -= 2'000'000'001;  // a pause
    send(v.s, msg::Nudge{{-10, 0}});
    EXPECT_EQ(v.s.history.undo.size(), steps + 2);

    send(v.s, msg::Key_Here{});
    v.s.playhead = 9 * sec;
    const auto before = v.s.history.undo.size();
    send(v.s, msg::Nudge{{1, 0}});
    EXPECT_EQ(v.s.notice, "Put the playhead on the clip to move it there (it has keyframes).");
    EXPECT_EQ(v.s.history.undo.size(), before);
}

TEST(Clips_Handles, TheZoomBoxMakesFourKeysIntoItsRectangle) {
    Viewer v;
    send(v.s, msg::Zoom_Pick{});
    ASSERT_EQ(v.s.zoom_clip, v.clip);
    EXPECT_EQ(v.s.notice, "Drag a box round the part to zoom in on, in the picture (Esc: never mind).");
    const auto before = v.c();
    v.drag({240, 135}, {480, 270});  // the top-left quarter
    ASSERT_EQ(v.c().key_count, 4);
    EXPECT_EQ(v.s.zoom_clip, 0u);
    EXPECT_EQ(v.last_step(), "Zoom In");
    EXPECT_EQ(v.s.notice, "Zoomed in for 3.0 seconds from the playhead. Its keyframes are in the panel to change.");
    const videocore::Key want = videocore::zoom_key(
        v.s.project, before, videocore::zoom_now(v.s.project, before, 1'400'000), {0.25f, 0.25f}, {0.5f, 0.5f});
    EXPECT_FLOAT_EQ(v.c().keys[1].scale, want.scale);
    EXPECT_FLOAT_EQ(v.c().keys[1].pos[0], want.pos[0]);
    EXPECT_FLOAT_EQ(v.c().keys[0].scale, 1.f) << "it starts as it was";
    EXPECT_FLOAT_EQ(v.c().keys[3].scale, 1.f) << "and ends so";

    // Esc lets a pick go.
    send(v.s, msg::Zoom_Pick{});
    ASSERT_EQ(v.s.zoom_clip, v.clip);
    send(v.s, msg::Track_Stop{});
    EXPECT_EQ(v.s.zoom_clip, 0u);

    // A fifth key: the pick is refused before anything changes.
    v.s.playhead = 3'900'000;
    send(v.s, msg::Key_Here{});
    ASSERT_EQ(v.c().key_count, 5);
    send(v.s, msg::Zoom_Pick{});
    EXPECT_EQ(v.s.notice, "It has 5 keyframes already: a zoom needs 4 more (a clip can have 8).");
    EXPECT_EQ(v.s.zoom_clip, 0u);

    // A click zooms two times round it; the playhead near the start zooms the whole clip.
    Viewer w;
    w.s.playhead = 100'000;
    send(w.s, msg::Zoom_Pick{});
    testing::Pointer p;
    send(w.s, msg::View_Samples{p.press(480, 270).release(481, 270).take({960, 540})});
    ASSERT_EQ(w.c().key_count, 4);
    EXPECT_EQ(w.s.notice, "Zoomed in for the whole clip. For a moment of it instead, put the playhead there first.");
    EXPECT_EQ(w.c().keys[3].src, 4 * sec);
}

}  // namespace
}  // namespace veska_clips
