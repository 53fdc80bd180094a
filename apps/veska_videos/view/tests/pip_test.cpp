// Picture in picture: the corner surface declared for the video's shape, dragged by 0.6 of
// the pointer's offset, its controls while the pointer is over it or nothing plays, and the
// ways back to the window.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_videos/core/state.hpp"
#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"

namespace veska_videos::pip_test {
namespace {

// Drives the picture-in-picture state through update() and checks it without a compositor:
// pip_size and surfaces() are asked directly, while the controls are judged by the texts in a
// laid-out tree. Each call here builds the view into a new Ui, so only the State carries over from
// one call to the next. The surface tag is 2, the one surfaces() gives the corner surface, and
// must be set before view() runs; the texts and the keep-awake flag are read after layout.
std::vector<std::string> pip_texts(State& s, bool* awake = nullptr) {
    veska::Ui ui{std::pmr::get_default_resource()};
    ui.surface_tag = 2;
    ui.tree.viewport = {400, 225};
    veska::build_begin(ui);
    veska::input_view_begin(ui);
    view(s, veska::Ui_Of<Msg>{&ui});
    veska::build_finish(ui);
    veska::layout(ui, {400, 225});
    if (awake) *awake = veska::input_of(ui).keep_awake;
    return veska_test::tree_texts(ui.tree, true);
}

TEST(VideosPip, TheSurfaceFollowsTheVideosShapeInTheCorner) {
    // A tall video is held to 360 high, so 1080:1920 gives 360 * 1080 / 1920 = 202.5 wide. 4:1 at
    // 400 wide would be 100 high and is raised to 120, giving up the video's shape. No size yet
    // falls back to 16:9.
    struct Case {
        std::int64_t vw, vh;
        std::array<float, 2> size;
    } cases[] = {{1920, 1080, {400, 225}}, {1080, 1920, {202.5f, 360}}, {4, 1, {400, 120}}, {0, 0, {400, 225}}};
    for (const Case& c : cases) {
        State s;
        s.video_w = c.vw;
        s.video_h = c.vh;
        const auto size = pip_size(s);
        EXPECT_FLOAT_EQ(size[0], c.size[0]) << c.vw << ":" << c.vh;
        EXPECT_FLOAT_EQ(size[1], c.size[1]) << c.vw << ":" << c.vh;
    }
    State s;
    s.loaded = true;
    update(s, msg::Pip_Set{true});
    ASSERT_TRUE(s.pip);
    s.pip_offset = {30, 40};
    std::vector<veska::Surface_Desc> out;
    surfaces(s, out);
    ASSERT_EQ(out.size(), 1u) << "the main window gives way";
    EXPECT_EQ(out[0].tag, 2u);
    EXPECT_EQ(out[0].kind, platform::Surface_Kind::Layer);
    EXPECT_EQ(out[0].layer.layer, 2u) << "the top layer";
    EXPECT_TRUE(out[0].layer.anchors.has(platform::Edge::Bottom) && out[0].layer.anchors.has(platform::Edge::Right));
    EXPECT_EQ(out[0].layer.margins, (std::array<std::int32_t, 4>{0, 30, 40, 0}));
    EXPECT_EQ(out[0].shape.radius, 12);
    update(s, msg::Pip_Set{false});
    out.clear();
    surfaces(s, out);
    EXPECT_EQ(out[0].tag, 1u);

    State loading;
    update(loading, msg::Pip_Set{true});
    EXPECT_FALSE(loading.pip) << "nothing loaded yet";
}

TEST(VideosPip, DraggingMovesTheCornerByPartOfTheOffset) {
    State s;
    s.controls_until = 7;
    update(s, msg::Pip_Drag{{150, 60}, {100, 80}, false, false});
    EXPECT_FALSE(s.pip_hover);
    EXPECT_EQ(s.controls_until, 7) << "outside and not held: only the hover goes";
    // The pointer is (50, -20) from the grab point, and 0.6 of that is (30, -12). Margins grow
    // away from the corner, so from 24 each the right one becomes 24 - 30, held at 0, and the
    // bottom one 24 + 12 = 36.
    update(s, msg::Pip_Drag{{150, 60}, {100, 80}, true, true});
    EXPECT_EQ(s.pip_offset, (std::array<std::int32_t, 2>{0, 36})) << "the right margin stops at 0";
    EXPECT_TRUE(s.pip_held);
    EXPECT_GT(s.controls_until, 7);
    update(s, msg::Pip_Drag{{99, 79}, {100, 80}, true, true});
    EXPECT_EQ(s.pip_offset, (std::array<std::int32_t, 2>{0, 36})) << "0.6 of a pixel moves nothing";
    // Held, this offset of (-10, 20) would give margins of 6 and 24, so unchanged values show that
    // the held flag decides.
    update(s, msg::Pip_Drag{{90, 100}, {100, 80}, true, false});
    EXPECT_EQ(s.pip_offset, (std::array<std::int32_t, 2>{0, 36})) << "not held: no move";
    EXPECT_FALSE(s.pip_held);
}

TEST(VideosPip, ControlsShowWhileNothingPlaysOrThePointerIsOver) {
    State s;
    s.pip = true;
    s.tracks = {{.kind = Track_Kind::Video, .id = 1}};
    // Rebuilds the view on each call, so it answers for the state as it stands then.
    const auto shows = [&](std::string_view what) { return std::ranges::contains(pip_texts(s), std::string(what)); };
    EXPECT_TRUE(shows("Back to the Window")) << "still loading: black with its controls";
    Player p;
    s.player = &p;
    s.loaded = true;
    bool awake = false;
    pip_texts(s, &awake);
    EXPECT_FALSE(shows("Back to the Window")) << "playing, the pointer away";
    EXPECT_FALSE(shows("Pause"));
    EXPECT_TRUE(awake);
    s.paused = true;
    EXPECT_TRUE(shows("Play")) << "paused: the play button even with the pointer away";
    s.paused = false;
    update(s, msg::Pip_Drag{{10, 10}, {}, true, false});
    EXPECT_TRUE(shows("Pause"));
    EXPECT_FALSE(shows("Subtitles")) << "none of the main window's controls";
    // The player is a local declared after the state and is destroyed first, so the pointer to it
    // is dropped here.
    s.player = nullptr;
}

}  // namespace
}  // namespace veska_videos
