// Keep me in frame: where the view aims for a mask, when it moves, how it glides and
// settles, and the crop it makes of the frame.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/camfx/engine/fx.hpp"

namespace camfx {
namespace {

constexpr int G = grid_side;

// A mask with the cells of rows [top, bottom] and columns [left, right) set.
std::vector<float> block(int top, int bottom, int left, int right) {
    std::vector<float> m(grid_cells, 0.f);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c < right; ++c) m[r * G + c] = 1.f;
    return m;
}

TEST(CamfxFraming, AimForMasks) {
    const float mid = 85.f / G * 1.25f + 0.1f;  // 85 rows of 256
    struct Case {
        const char* what;
        std::vector<float> mask;
        float x, y, scale;
    } cases[] = {
        {"an empty room", std::vector<float>(grid_cells, 0.f), 0, 0, 1},
        {"300 cells", block(100, 149, 100, 106), 0, 0, 1},
        // Head centre 0.5 + 127.5 = 128 of 256.
        {"the lower half", block(128, 255, 0, G), 0.5f - 0.5f * 0.725f, 0.275f, 0.725f},
        {"a third in the middle", block(85, 169, 118, 138), 0.5f - 0.5f * mid, 85.f / G - 0.12f * mid, mid},
        {"near the left edge", block(100, 184, 0, 10), 0, 100.f / G - 0.12f * mid, mid},
    };
    for (const Case& c : cases) {
        Frame_Rect r = framing_aim(c.mask.data());
        EXPECT_NEAR(r.scale, c.scale, 1e-4) << c.what;
        EXPECT_NEAR(r.x, c.x, 1e-4) << c.what;
        EXPECT_NEAR(r.y, c.y, 1e-4) << c.what;
        EXPECT_GE(r.x, 0.f) << c.what;
        EXPECT_LE(r.x, 1 - r.scale + 1e-6f) << c.what;
    }
    EXPECT_NEAR(mid, 0.52f, 0.005f);
}

TEST(CamfxFraming, SmallStepsDoNotMoveTheTarget) {
    const Frame_Rect start = framing_aim(block(85, 170, 100, 120).data());
    // 3 columns of 256 is 1.2 % of the frame, under 4 % of the scale.
    EXPECT_EQ(framing_target(start, block(85, 170, 103, 123).data()), start);
    // 20 columns is 7.8 % of the frame: followed.
    const Frame_Rect moved = framing_target(start, block(85, 170, 120, 140).data());
    EXPECT_NE(moved, start);
    EXPECT_GT(moved.x, start.x);
}

TEST(CamfxFraming, GlidesSevenPercentAFrameAndSettles) {
    const Frame_Rect target = framing_aim(block(128, 255, 0, G).data());
    Frame_Rect now;
    for (int i = 0; i < 10; ++i) now = framing_step(now, target);
    // After ten frames about half the way is left (0.93^10 ≈ 0.48).
    EXPECT_NEAR((now.scale - target.scale) / (1 - target.scale), 0.484f, 0.01f);
    int frames = 10;
    while (now != target && frames < 1000) {
        now = framing_step(now, target);
        ++frames;
    }
    EXPECT_EQ(now, target) << "settled exactly";
    EXPECT_LT(frames, 120);
    EXPECT_EQ(framing_step(now, target), target) << "and stays still";
}

bool lower_half(void*, const std::uint8_t*, std::uint8_t* mask) {
    for (int k = 0; k < grid_cells; ++k) mask[k] = k >= grid_cells / 2 ? 255 : 0;
    return true;
}

TEST(CamfxFraming, CropFollowsThePersonAndOffResetsAtOnce) {
    const int w = 256, h = 144;
    // Rows numbered by their brightness, so the crop shows which rows it took.
    std::vector<std::uint8_t> base(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &base[(std::size_t(y) * w + x) * 4];
            p[0] = std::uint8_t(y);
            p[1] = std::uint8_t(x);
            p[2] = 0;
            p[3] = 255;
        }
    Fx_Settings s;
    s.framing = true;
    auto fx = fx_make(w, h, s, 8);
    fx->masks = {nullptr, lower_half};
    std::vector<std::uint8_t> frame;
    for (int i = 0; i < 200; ++i) {
        frame = base;
        fx_apply(*fx, frame);
    }
    ASSERT_EQ(fx->view_rect, fx->target_rect);
    EXPECT_NEAR(fx->view_rect.scale, 0.725f, 1e-4);
    EXPECT_NEAR(fx->view_rect.y, 0.275f, 1e-4);
    // The top row shown is row 0.275 × 144 ≈ 39.6; the last about 39.6 + 0.725 × 144.
    EXPECT_NEAR(frame[0], 39.6 + 0.5 * 0.725 - 0.5, 1.0);
    EXPECT_NEAR(frame[(std::size_t(h - 1) * w) * 4], 143, 1.0);
    EXPECT_NEAR(frame[((std::size_t(h - 1) * w) + (w - 1)) * 4 + 1], 0.1375 * 256 + 0.725 * 256 - 1, 1.5);
    // Framing off: the whole frame again at once.
    s.framing = false;
    fx_settings_change(*fx, s);
    EXPECT_EQ(fx->view_rect, Frame_Rect{});
    EXPECT_EQ(fx->target_rect, Frame_Rect{});
}

TEST(CamfxFraming, WithoutMasksTheViewKeepsGoingToTheLastTarget) {
    Fx_Settings s;
    s.framing = true;
    auto fx = fx_make(64, 36, s, 1);
    fx->masks = {nullptr, lower_half};
    std::vector<std::uint8_t> frame(64 * 36 * 4, 100);
    fx_apply(*fx, frame);
    const Frame_Rect target = fx->target_rect;
    const Frame_Rect first = fx->view_rect;
    fx->masks = {};
    fx_apply(*fx, frame);
    EXPECT_EQ(fx->target_rect, target);
    EXPECT_LT(fx->view_rect.scale, first.scale);
}

}  // namespace
}  // namespace camfx
