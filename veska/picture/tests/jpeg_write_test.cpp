// The JPEG writer, read back through the decoding hub.
#include <gtest/gtest.h>

#include <cmath>

#include "veska/picture/image.hpp"

namespace veska {
namespace {

// A photo-like frame: smooth gradients with a few hard edges.
std::vector<std::uint8_t> scene(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            // Dividing by w - 1 makes the last column exactly 255, so both w and h must be at
            // least 2.
            p[0] = std::uint8_t(x * 255 / (w - 1));
            p[1] = std::uint8_t(y * 255 / (h - 1));
            // At w = 320 the edge falls at column 106: 0 to 105 hold 40, the rest 200.
            p[2] = x < w / 3 ? 40 : 200;
            p[3] = std::uint8_t(x % 7 == 0 ? 0 : 255);  // alpha is not stored
        }
    return px;
}

// Mean squared error over R, G and B only; b must be at least as long as a, and equal inputs give
// infinity.
double psnr_rgb(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c, ++n) {
            double d = double(a[i + c]) - double(b[i + c]);
            sum += d * d;
        }
    return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

TEST(JpegWrite, ReadsBackCloseToTheFrameAndTheRightWayRound) {
    const int w = 320, h = 180;
    auto px = scene(w, h);
    auto jpeg = image_encode_jpeg(px, w, h, 92);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(image_sniff(*jpeg), "image/jpeg");
    auto back = image_load(*jpeg);
    ASSERT_TRUE(back);
    // Fatal checks, because the pixel indexing below relies on these dimensions.
    ASSERT_EQ(back->width, w);
    ASSERT_EQ(back->height, h);
    // 35 dB allows a mean squared error of about 20.6, roughly 4.5 levels a sample.
    EXPECT_GT(psnr_rgb(px, back->pixels), 35.0);
    // Not mirrored: the left third stays the darker blue.
    EXPECT_LT(back->pixels[(90 * w + 10) * 4 + 2], 100);
    EXPECT_GT(back->pixels[(90 * w + 300) * 4 + 2], 150);
    // The source had alpha 0 in every seventh column.
    for (std::size_t i = 3; i < back->pixels.size(); i += 4) ASSERT_EQ(back->pixels[i], 255);
}

TEST(JpegWrite, OddSizesAndTheRefusals) {
    // Built by hand, since scene would divide by zero at 1 × 1.
    auto one = std::vector<std::uint8_t>{10, 200, 30, 255};
    auto j = image_encode_jpeg(one, 1, 1, 92);
    ASSERT_TRUE(j);
    auto back = image_load(*j);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 1);
    auto px = scene(33, 17);
    EXPECT_TRUE(image_encode_jpeg(px, 33, 17, 100));
    // 33 × 18 needs 2376 bytes; px holds 2244.
    EXPECT_FALSE(image_encode_jpeg(px, 33, 18, 92)) << "a short buffer";
    EXPECT_FALSE(image_encode_jpeg(px, 0, 17, 92));
    EXPECT_FALSE(image_encode_jpeg(px, 33, 17, 0));
    EXPECT_FALSE(image_encode_jpeg(px, 33, 17, 101));
    // 2^40 pixels would wrap to 0 in 32 bits and so match the empty buffer.
    EXPECT_FALSE(image_encode_jpeg({}, 1 << 20, 1 << 20, 92));
}

}  // namespace
}  // namespace veska
