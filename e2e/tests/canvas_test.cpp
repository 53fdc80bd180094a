// A GPU canvas on screen: the canvas widget in a window of the software compositor, drawn
// from the canvas page on lavapipe (with the device made before the window shows, and after)
// and from the sRGB copy on the reference path.
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

// The canvas node: 256 × 128 at (16, 16), red on its left half and blue on its right.
constexpr int x0 = 16, y0 = 16, half = 128, tall = 128;
constexpr Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};

// Most of each half in its colour, a margin of 4 left out for the edges.
bool canvas_shown(const Picture& p) {
    int area = (half - 8) * (tall - 8);
    return count_like(p, x0 + 4, y0 + 4, half - 8, tall - 8, red, 24) > area * 9 / 10 &&
           count_like(p, x0 + half + 4, y0 + 4, half - 8, tall - 8, blue, 24) > area * 9 / 10;
}

TEST(Canvas_End_To_End, ACanvasShowsInItsWindowOnBothPaths) {
    struct Case {
        const char* path;
        std::vector<std::string> env;
    } cases[] = {{"gpu", {}},
                 // The device comes after the window has opened and shown its first frame from
                 // memory: the canvas is made in the turn the device is taken in, with no other
                 // event to wake the program.
                 {"gpu-late-device", {"VESKA_SLOW_DEVICE_MS=300"}},
                 {"reference", {"VESKA_GPU_REFERENCE=1"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        auto s = start_session(error);
        ASSERT_TRUE(s) << error;
        ASSERT_TRUE(run_app(*s, {(bin_dir() / "canvas-sample").string()}, c.env, error)) << error;
        ASSERT_TRUE(s->wait_log("canvas: made")) << s->log();
        auto win = wait_window(*s, "org.tanvo.CanvasSample");
        ASSERT_TRUE(win) << "no window from the sample:\n" << s->log() << "\ncompositor:\n" << s->comp->log();
        auto shot = capture_until(*s, win->id, canvas_shown);
        ASSERT_TRUE(shot) << "no capture of the window";
        std::filesystem::path png = artifact_dir() / (std::string("canvas-") + c.path + ".png");
        ASSERT_TRUE(write_png(*shot, png));
        std::printf("capture of the canvas sample (%s): %s\n", c.path, png.c_str());
        EXPECT_TRUE(canvas_shown(*shot)) << keep(*shot, "canvas-failed.png");
        // Beside the node the window's own background, not the canvas.
        Rgba ground = shot->at(4, 4);
        EXPECT_GT(distance(ground, red), 60);
        EXPECT_GT(count_like(*shot, x0 + 2 * half + 4, y0, 8, tall, ground, 8), 8 * tall * 9 / 10)
            << "the canvas is drawn only inside its node" << keep(*shot, "canvas-failed.png");
    }
}

}  // namespace
