// The subject finder's pixel work: the guide's size and block means, and a finder's coarse
// mask fitted back to a picture's size along the picture's own edges.
#include <gtest/gtest.h>

#include "apps/imagecore/files/files.hpp"
#include "apps/imagecore/imagecore.hpp"

using namespace imagecore;

namespace {

TEST(Subject_Guide, KeepsSmallPicturesAndAveragesBlocksOfLargeOnes) {
    std::vector<std::uint8_t> small(5 * 3 * 4, 0);
    for (std::size_t i = 0; i < 15; ++i) small[i * 4] = std::uint8_t(i * 10), small[i * 4 + 3] = 0;
    Guide g = subject_guide(small, 5, 3, gpu::Canvas_Format::RGBA8);
    ASSERT_EQ(g.w, 5);
    ASSERT_EQ(g.h, 3);
    EXPECT_EQ(g.rgb[7 * 3], 70) << "alpha is ignored";

    // 3000 × 2000 of a grey that rounds: 2048 × 1365, every pixel the same.
    std::vector<std::uint8_t> big(std::size_t(3000) * 2000, 100);
    Guide b = subject_guide(big, 3000, 2000, gpu::Canvas_Format::R8);
    EXPECT_EQ(b.w, 2048);
    EXPECT_EQ(b.h, 1365);
    EXPECT_EQ(b.rgb[std::size_t((700 * 2048 + 1000) * 3)], 100);
    // Halving a two-column stripe pattern averages each pair.
    std::vector<std::uint8_t> pairs(std::size_t(4096) * 2, 0);
    for (std::size_t x = 0; x < 4096; x += 2) pairs[x] = pairs[4096 + x] = 200;
    Guide h = subject_guide(pairs, 4096, 2, gpu::Canvas_Format::R8);
    EXPECT_EQ(h.w, 2048);
    EXPECT_EQ(h.h, 1);
    EXPECT_EQ(h.rgb[3], 100);
    EXPECT_TRUE(subject_guide(pairs, 4096, 3, gpu::Canvas_Format::R8).rgb.empty()) << "short pixels";
}

TEST(Subject_Fit, ACoarseMaskFollowsThePicturesEdge) {
    // A 64 × 64 picture: a bright square 20..43 on black; the finder's 8 × 8 mask marks the
    // blocks it overlaps, so the coarse mask reaches beyond the square's edges.
    const std::int64_t w = 64, h = 64;
    std::vector<std::uint8_t> px(std::size_t(w * h) * 4, 0);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const bool in = x >= 20 && x < 44 && y >= 20 && y < 44;
            for (int c = 0; c < 3; ++c) px[std::size_t((y * w + x) * 4 + c)] = in ? 230 : 10;
            px[std::size_t((y * w + x) * 4 + 3)] = 255;
        }
    std::vector<std::uint8_t> coarse(64, 0);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x) coarse[std::size_t(y * 8 + x)] = 255;
    const Guide g = subject_guide(px, w, h, gpu::Canvas_Format::RGBA8);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(subject_fit(coarse, 8, 8, g, px, w, h, gpu::Canvas_Format::RGBA8, 2, false, out));
    ASSERT_EQ(out.size(), std::size_t(w * h));
    EXPECT_EQ(out[std::size_t(32 * w + 32)], 255) << "inside";
    EXPECT_EQ(out[std::size_t(32 * w + 21)], 255) << "just inside the edge";
    EXPECT_EQ(out[std::size_t(2 * w + 2)], 0) << "far outside";
    // Across the middle row the fitted mask is nearer the square than the coarse mask
    // stretched to the picture.
    std::vector<float> cf(coarse.begin(), coarse.end());
    double fitted = 0, stretched = 0;
    for (std::int64_t x = 0; x < w; ++x) {
        const double truth = x >= 20 && x < 44 ? 255 : 0;
        const float up = bilinear_f32(cf, 8, 8, (float(x) + 0.5f) * 8 / 64 - 0.5f, (32.5f) * 8 / 64 - 0.5f);
        fitted += std::abs(out[std::size_t(32 * w + x)] - truth);
        stretched += std::abs(up - truth);
    }
    EXPECT_LT(fitted, stretched) << fitted << " against " << stretched;
    EXPECT_FALSE(subject_fit(coarse, 8, 9, g, px, w, h, gpu::Canvas_Format::RGBA8, 2, false, out)) << "short mask";
    EXPECT_TRUE(out.empty());
}

TEST(Subject_Fit, BoxMeansRepeatTheEdgesAndBilinearClamps) {
    const std::vector<float> plane = {0, 1, 2, 3};  // 4 × 1
    const auto m = box(plane, 4, 1, 1);
    EXPECT_FLOAT_EQ(m[0], (0 + 0 + 1) / 3.0f);
    EXPECT_FLOAT_EQ(m[3], (2 + 3 + 3) / 3.0f);
    EXPECT_FLOAT_EQ(bilinear_f32(plane, 4, 1, 1.25f, 0), 1.25f);
    EXPECT_FLOAT_EQ(bilinear_f32(plane, 4, 1, -5, 3), 0);
    EXPECT_FLOAT_EQ(bilinear_f32(plane, 4, 1, 9, 0), 3);
}

}  // namespace
