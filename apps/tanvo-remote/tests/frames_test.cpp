#include <gtest/gtest.h>

#include <cstring>

#include "apps/tanvo-remote/frames/frames.hpp"

namespace {

std::vector<std::uint8_t> pattern(int w, int h, int stride) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(stride) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) p[y * stride + x * 4 + c] = static_cast<std::uint8_t>(x * 7 + y * 13 + c * 61);
    return p;
}

TEST(RemoteFrames, HalvingTakesEveryOtherPixelExactly) {
    const int w = 2560, h = 1440, stride = w * 4 + 64;
    auto src = pattern(w, h, stride);
    std::vector<std::uint8_t> out(1280 * 720 * 4);
    remote::downscale_4bpp({src.data(), w, h, stride}, out.data(), 1280, 720);
    for (int j = 0; j < 720; j += 7)
        for (int i = 0; i < 1280; i += 3)
            ASSERT_EQ(std::memcmp(&out[(j * 1280 + i) * 4], &src[2 * j * stride + 2 * i * 4], 4), 0) << j << "," << i;
}

TEST(RemoteFrames, ThreeToTwoBlendsEverySecondColumnHalfAndHalf) {
    const int w = 1920, h = 1080;
    auto src = pattern(w, h, w * 4);
    std::vector<std::uint8_t> out(1280 * 720 * 4);
    remote::downscale_4bpp({src.data(), w, h, w * 4}, out.data(), 1280, 720);
    // Output (0, 1) sits at source x 1.5, row 0: half of columns 1 and 2.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[4 + c], (src[4 + c] + src[8 + c]) / 2) << c;
    EXPECT_EQ(std::memcmp(&out[8], &src[3 * 4], 4), 0);  // output 2 sits exactly on column 3
}

TEST(RemoteFrames, ChangedRowsBand) {
    const int w = 64, h = 200, stride = w * 4 + 16;
    auto pic = pattern(w, h, stride);
    std::vector<std::uint8_t> previous;
    auto first = remote::changed_rows({pic.data(), w, h, stride}, previous);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, 0);
    EXPECT_EQ(first->last, h);
    EXPECT_FALSE(remote::changed_rows({pic.data(), w, h, stride}, previous));
    // Bytes past the row's width (stride padding) are no change.
    pic[50 * stride + w * 4 + 3] ^= 0xFF;
    EXPECT_FALSE(remote::changed_rows({pic.data(), w, h, stride}, previous));
    for (int y = 100; y <= 140; y += 40) pic[y * stride + 9] ^= 0x55;
    auto band = remote::changed_rows({pic.data(), w, h, stride}, previous);
    ASSERT_TRUE(band);
    EXPECT_EQ(band->first, 100);
    EXPECT_EQ(band->last - band->first, 41);
    EXPECT_FALSE(remote::changed_rows({pic.data(), w, h, stride}, previous));
}

TEST(RemoteFrames, CapabilitySetChoice) {
    using C = remote::Gfx_Caps;
    std::vector<C> a{{0x00080105, 0}, {0x000A0600, 0}};
    EXPECT_EQ(remote::choose_caps(a), 1);
    std::vector<C> b{{0x12345678, 0}, {0x00000001, 0}};
    EXPECT_EQ(remote::choose_caps(b), 0);
    EXPECT_EQ(remote::choose_caps({}), -1);
}

}  // namespace
