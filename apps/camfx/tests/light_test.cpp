#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "apps/camfx/engine/fx.hpp"

namespace camfx {
namespace {

std::vector<std::uint8_t> small_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> s(small_bytes);
    for (std::size_t i = 0; i < s.size(); i += 3) {
        s[i] = r;
        s[i + 1] = g;
        s[i + 2] = b;
    }
    return s;
}

TEST(CamfxLight, ExposureBrightensOnlyADarkPicture) {
    struct Case {
        std::uint8_t grey;
        float exposure;
    } cases[] = {
        {102, 1.8f},                  // brightest at 0.4: 0.88 / 0.4 is 2.2, at most 1.8
        {150, 0.88f / (37.5f / 64)},  // 0.59: brightened to 0.88
        {210, 1.0f},                  // 0.82: left as it is
    };
    for (auto c : cases) {
        auto s = small_of(c.grey, c.grey, c.grey);
        auto t = light_targets(s.data(), nullptr);
        EXPECT_NEAR(t.exposure, c.exposure, 1e-4) << int(c.grey);
        EXPECT_FLOAT_EQ(t.gamma, 1.f);
    }
}

TEST(CamfxLight, ColourGainsPullTowardsGreyByAtMostTwelvePercent) {
    auto grey = small_of(128, 128, 128);
    auto even = light_targets(grey.data(), nullptr);
    for (float g : even.gains) EXPECT_NEAR(g, 1.f, 1e-5);
    // Blue at half the grey (200, 200, 80: grey 160) would get 1.4.
    auto cast = small_of(200, 200, 80);
    auto t = light_targets(cast.data(), nullptr);
    EXPECT_NEAR(t.gains[2], 1.12f, 1e-5);
    EXPECT_NEAR(t.gains[0], 1 + (160.f / 200 - 1) * 0.4f, 1e-4);
}

TEST(CamfxLight, BacklitPersonGetsTheMidTonesLiftedButNotTheWindow) {
    // A bright window behind a dark person in the middle columns of the lower part.
    auto s = small_of(230, 230, 230);
    std::vector<float> mask(grid_cells, 0.f);
    for (int y = 60; y < 256; ++y)
        for (int x = 64; x < 192; ++x) {
            mask[y * grid_side + x] = 1.f;
            for (int c = 0; c < 3; ++c) s[(std::size_t(y) * grid_side + x) * 3 + c] = 77;
        }
    auto t = light_targets(s.data(), mask.data());
    EXPECT_FLOAT_EQ(t.exposure, 1.f);
    EXPECT_FLOAT_EQ(t.gamma, 0.6f) << "about 0.42, at least 0.6";
    // Without the mask there is no face to lift.
    EXPECT_FLOAT_EQ(light_targets(s.data(), nullptr).gamma, 1.f);
    // A person filling the picture has no background to compare with.
    std::fill(mask.begin(), mask.end(), 1.f);
    EXPECT_FLOAT_EQ(light_targets(s.data(), mask.data()).gamma, 1.f);

    auto fx = fx_make(16, 16, {}, 1);
    light_update(*fx, {.exposure = 1, .gamma = 0.6f, .gains = {1, 1, 1}});
    for (int v : {0, 40, 128, 255}) EXPECT_EQ(fx->background_table[0][v], v) << "the window is not changed";
    EXPECT_GT(fx->person_table[0][40], 40 * 1.5);
    EXPECT_EQ(fx->person_table[1][255], 255);
}

TEST(CamfxLight, ValuesMoveEightPercentAFrame) {
    auto fx = fx_make(16, 16, {}, 1);
    light_update(*fx, {});
    EXPECT_TRUE(fx->light_valid);
    Light_Targets bright{.exposure = 1.8f};
    std::vector<float> seen;
    for (int i = 0; i < 28; ++i) {
        light_update(*fx, bright);
        seen.push_back((fx->exposure - 1) / 0.8f);
    }
    EXPECT_LT(seen[7], 0.5f);  // half the change after about 8 frames
    EXPECT_GT(seen[8], 0.5f);
    EXPECT_GT(seen[27], 0.9f);  // 90 % after about 28
    EXPECT_LT(seen[26], 0.9f);
    // Switched off and on again: the first frame takes its targets at once.
    fx_settings_change(*fx, Fx_Settings{});
    EXPECT_FALSE(fx->light_valid);
    light_update(*fx, {});
    EXPECT_FLOAT_EQ(fx->exposure, 1.f);
}

TEST(CamfxLight, LightAloneCorrectsTheFrameWithoutAFinder) {
    Fx_Settings s;
    s.light = true;
    auto fx = fx_make(64, 36, s, 1);
    std::vector<std::uint8_t> frame(64 * 36 * 4, 60);
    fx->masks = {};
    fx_apply(*fx, frame);
    // 60 of 255 brightened by 1.8: 0.4235 of 255 is 108.
    EXPECT_EQ(frame[0], 108);
    EXPECT_EQ(frame[3], 255);
    EXPECT_EQ(frame[std::size_t(64 * 36 - 1) * 4 + 2], 108);
}

}  // namespace
}  // namespace camfx
