// The classic programs' framework on screen: its small sample program in a window of the
// software compositor, drawn on lavapipe under the validation layer, clicked through the seat.
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

// The sample's boxes (logical pixels; the headless output has scale 1) and their colours
// as the sRGB swapchain encodes them from the linear values the sample draws with.
constexpr std::array<int, 4> box_a{40, 40, 120, 80}, box_b{220, 40, 120, 80};
constexpr Rgba blue{63, 124, 231, 255}, red{231, 63, 63, 255}, green{63, 203, 89, 255}, ground{243, 243, 243, 255};

int like_in(const Picture& p, const std::array<int, 4>& box, Rgba colour) {
    // The middle of the box, 8 pixels in from its edges.
    return count_like(p, box[0] + 8 + 8, box[1] + 8, box[2] - 32, box[3] - 16, colour, 20);
}
int inner_area(const std::array<int, 4>& box) {
    return (box[2] - 32) * (box[3] - 16);
}

bool boxes_shown(const Picture& p, Rgba a) {
    return p.w >= 400 && p.h >= 240 && like_in(p, box_a, a) > inner_area(box_a) * 9 / 10 &&
           like_in(p, box_b, green) > inner_area(box_b) * 9 / 10;
}

TEST(Morrin_End_To_End, TheSampleShowsItsBoxesAndAClickRecoloursTheFirst) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "morrin-sample").string()},
                        {"SDL_APP_ID=org.tanvo.MorrinSample", "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"}, error))
        << error;
    ASSERT_TRUE(s->wait_log("morrin-sample: drawn")) << s->log();
    EXPECT_TRUE(s->log_has("morrin: gpu ")) << s->log();
    auto win = wait_window(*s, "org.tanvo.MorrinSample");
    ASSERT_TRUE(win) << "no window from the sample:\n" << s->log() << "\ncompositor:\n" << s->comp->log();
    auto shot = capture_until(*s, win->id, [](const Picture& p) { return boxes_shown(p, blue); });
    ASSERT_TRUE(shot) << "no capture of the window";
    std::filesystem::path png = artifact_dir() / "morrin-sample.png";
    ASSERT_TRUE(write_png(*shot, png));
    std::printf("capture of the morrin sample: %s\n", png.c_str());
    ASSERT_TRUE(boxes_shown(*shot, blue)) << keep(*shot, "morrin-failed.png");

    // Around the boxes the theme's background; the rounded corners leave it showing.
    EXPECT_LE(distance(shot->at(200, 200), ground), 6) << keep(*shot, "morrin-failed.png");
    EXPECT_LE(distance(shot->at(box_a[0] + 1, box_a[1] + 1), ground), 12) << "the corner is cut by the radius";
    EXPECT_LE(distance(shot->at(box_b[0] + 2, box_b[1] + box_b[3] - 3), ground), 12);
    EXPECT_LE(distance(shot->at(box_a[0] + 60, box_a[1] + 1), blue), 20) << "the top edge is straight";
    // The shadow under the first box, darker than the background and fading downwards;
    // none under the second.
    Rgba under = shot->at(box_a[0] + 60, box_a[1] + box_a[3] + 4);
    Rgba further = shot->at(box_a[0] + 60, box_a[1] + box_a[3] + 14);
    EXPECT_LT(under[0], ground[0] - 30) << keep(*shot, "morrin-failed.png");
    EXPECT_LT(under[0], further[0]);
    EXPECT_LT(further[0], ground[0] + 1);
    EXPECT_LE(distance(shot->at(box_b[0] + 60, box_b[1] + box_b[3] + 4), ground), 6);
    // The picture at (40, 150), 64 × 64: its two halves as the pixels gave them (sRGB in,
    // sRGB out), its corners rounded.
    EXPECT_GT(count_like(*shot, 48, 158, 20, 48, {250, 140, 20, 255}, 6), 20 * 48 * 9 / 10)
        << keep(*shot, "morrin-failed.png");
    EXPECT_GT(count_like(*shot, 76, 158, 20, 48, {120, 40, 200, 255}, 6), 20 * 48 * 9 / 10)
        << keep(*shot, "morrin-failed.png");
    EXPECT_LE(distance(shot->at(40, 150), ground), 12) << "the picture's corner is cut";

    // A click inside the first box, hit-tested by the sample from its window's input.
    ASSERT_TRUE(click_centre(*s, *win, box_a));
    ASSERT_TRUE(s->wait_log("morrin-sample: hit")) << s->log();
    auto after = capture_until(*s, win->id, [](const Picture& p) { return boxes_shown(p, red); });
    ASSERT_TRUE(after);
    ASSERT_TRUE(write_png(*after, artifact_dir() / "morrin-sample-clicked.png"));
    EXPECT_TRUE(boxes_shown(*after, red)) << keep(*after, "morrin-clicked-failed.png");
    // A click beside the boxes changes nothing.
    ASSERT_TRUE(click_centre(*s, *win, {180, 150, 20, 20}));
    ASSERT_TRUE(settle(*s, win->id));
    auto still = capture_window(*s, win->id);
    ASSERT_TRUE(still);
    EXPECT_TRUE(boxes_shown(*still, red)) << keep(*still, "morrin-still-failed.png");

    EXPECT_FALSE(s->log_has("Validation Error")) << s->log();
    EXPECT_FALSE(s->log_has("VUID-")) << s->log();
}

}  // namespace
