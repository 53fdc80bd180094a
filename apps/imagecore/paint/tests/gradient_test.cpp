// Gradient texels: every kind against its closed form in double precision, the 8-bit
// ordered dither, the undithered deep formats and the one-channel ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "apps/imagecore/imagecore.hpp"

using namespace imagecore;

namespace {

// t of texel (j, i) of r, computed independently in double.
double closed_t(Gradient_Kind k, std::array<float, 2> a, std::array<float, 2> b, const Rect& r, std::int64_t j,
                std::int64_t i) {
    // The endpoints are widened before subtracting, so the reference value carries no
    // single-precision rounding of its own.
    const double dx = double(b[0]) - a[0], dy = double(b[1]) - a[1];
    // The floor keeps the divisions below defined when both ends coincide. For {5, 5} to {5, 5} a
    // linear gradient then gives 0 / 1e-6 = 0.
    const double l2 = std::max(dx * dx + dy * dy, 1e-6);
    // Texels are sampled at their centres, in canvas coordinates: with r.x = 2, column 0 lies at
    // 2.5, which is -0.5 from an end at x = 3.
    const double vx = double(r.x + j) + 0.5 - a[0], vy = double(r.y + i) + 0.5 - a[1];
    // Radial divides a distance by the length of the line. The other two project onto the line,
    // and Reflected drops the sign so both sides of the start look alike.
    double t = k == Gradient_Kind::Radial      ? std::hypot(vx, vy) / std::sqrt(l2)
               : k == Gradient_Kind::Reflected ? std::fabs(vx * dx + vy * dy) / l2
                                               : (vx * dx + vy * dy) / l2;
    // Only t is clamped. Colours outside 0 to 1 pass through, which the float test relies on.
    return std::clamp(t, 0.0, 1.0);
}

// Reads channel c, 0 to 3, of a texel counted row by row in RGBA32F data, 16 bytes each. The copy
// avoids reading a float through a byte pointer.
float f32_at(const std::vector<std::uint8_t>& px, std::size_t texel, int c) {
    float v;
    std::memcpy(&v, px.data() + texel * 16 + std::size_t(c) * 4, 4);
    return v;
}

struct Case {
    Gradient_Kind kind;
    std::array<float, 2> from, to;
};
const Case cases[] = {
    {Gradient_Kind::Linear, {3, 4}, {40, 20}},   {Gradient_Kind::Linear, {30, 2}, {30, 3}},
    {Gradient_Kind::Radial, {20, 12}, {32, 12}}, {Gradient_Kind::Reflected, {24, 14}, {30, 26}},
    {Gradient_Kind::Linear, {5, 5}, {5, 5}},  // no length: t is 0 behind, 1 beyond
};

TEST(Gradient, FloatTexelsFollowTheClosedFormUnclamped) {
    // An origin away from (0, 0) exposes code that counts texels from the rectangle instead of the
    // canvas.
    const Rect r{2, 3, 45, 29};
    // The third channel runs from -0.5 to 1.5, so clamping the colour would show: at t = 0.1 it
    // must be -0.3.
    const std::array<float, 4> c0{0.1f, 0.9f, -0.5f, 1}, c1{0.7f, 0.2f, 1.5f, 0};
    for (const Case& c : cases) {
        auto px = gradient_texels(c.kind, c.from, c.to, c0, c1, r, gpu::Canvas_Format::RGBA32F);
        ASSERT_EQ(px.size(), std::size_t(r.w * r.h * 16));
        for (std::int64_t i = 0; i < r.h; ++i)
            for (std::int64_t j = 0; j < r.w; ++j) {
                const double t = closed_t(c.kind, c.from, c.to, r, j, i);
                for (int ch = 0; ch < 4; ++ch) {
                    const double want = c0[std::size_t(ch)] + t * (c1[std::size_t(ch)] - c0[std::size_t(ch)]);
                    // The tolerance covers single-precision arithmetic measured against the double
                    // closed form.
                    ASSERT_NEAR(f32_at(px, std::size_t(i * r.w + j), ch), want, 2e-5)
                        << "kind " << int(c.kind) << " texel " << j << "," << i << " channel " << ch;
                }
            }
    }
}

TEST(Gradient, EightBitsAreDitheredByTheirPlaceAndDeepFormatsAreNot) {
    // Both sides exceed 16, the period of the dither along a row and along a column, so each of
    // its offsets occurs.
    const Rect r{0, 0, 33, 17};
    const std::array<float, 4> c0{0, 0.25f, 1, 1}, c1{1, 0.5f, 0, 1};
    const Case c{Gradient_Kind::Linear, {0, 0}, {33, 0}};  // t depends on the column only
    auto px8 = gradient_texels(c.kind, c.from, c.to, c0, c1, r, gpu::Canvas_Format::RGBA8);
    auto px16 = gradient_texels(c.kind, c.from, c.to, c0, c1, r, gpu::Canvas_Format::RGBA16);
    auto r8 = gradient_texels(c.kind, c.from, c.to, c0, c1, r, gpu::Canvas_Format::R8);
    auto r16 = gradient_texels(c.kind, c.from, c.to, c0, c1, r, gpu::Canvas_Format::R16);
    // The blended colour as the renderer computes it (checked against the closed form above),
    // then each encoding's rule in single precision.
    auto f = gradient_texels(c.kind, c.from, c.to, c0, c1, r, gpu::Canvas_Format::RGBA32F);
    ASSERT_EQ(px8.size(), std::size_t(r.w * r.h * 4));
    ASSERT_EQ(px16.size(), std::size_t(r.w * r.h * 8));
    ASSERT_EQ(r8.size(), std::size_t(r.w * r.h));
    ASSERT_EQ(r16.size(), std::size_t(r.w * r.h * 2));
    for (std::int64_t i = 0; i < r.h; ++i)
        for (std::int64_t j = 0; j < r.w; ++j) {
            const std::size_t at = std::size_t(i * r.w + j);
            // The offset runs from -0.5 to 0.4375 in sixteenths. At i = 1, j = 1 it is 20 % 16 =
            // 4, giving -0.25.
            const float e = float((13 * i + 7 * j) % 16) * 0.0625f - 0.5f;
            for (int ch = 0; ch < 4; ++ch) {
                const float q = f32_at(f, at, ch);
                // 0.5 + e lies in 0 to 0.9375 and the cast truncates, so a whole level never
                // changes. A value of 63.75 becomes 63 for 4 of the 16 offsets and 64 for the
                // other 12, which averages to 63.75.
                const int want8 = int(std::clamp(q * 255 + 0.5f + e, 0.0f, 255.0f));
                ASSERT_NEAR(px8[at * 4 + std::size_t(ch)], want8, 0) << j << "," << i << " channel " << ch;
                // Deep channels are stored low byte first, two bytes each, eight to a texel.
                const int got16 = px16[at * 8 + std::size_t(ch) * 2] | px16[at * 8 + std::size_t(ch) * 2 + 1] << 8;
                ASSERT_EQ(got16, int(std::clamp(q, 0.0f, 1.0f) * 65535 + 0.5f)) << j << "," << i;
                // Down a column t is the same: deep texels are equal, 8-bit ones differ by a level at most.
                if (i > 0) {
                    EXPECT_EQ(got16, px16[(at - std::size_t(r.w)) * 8 + std::size_t(ch) * 2] |
                                         px16[(at - std::size_t(r.w)) * 8 + std::size_t(ch) * 2 + 1] << 8);
                    // Two offsets differ by at most 15/16 of a level, so truncating the same
                    // colour cannot land more than one level apart.
                    EXPECT_LE(std::abs(int(px8[at * 4 + std::size_t(ch)]) - int(px8[(at - std::size_t(r.w)) * 4 + std::size_t(ch)])), 1);
                }
            }
            // One-channel formats take the first channel of the blended colour.
            const float q0 = f32_at(f, at, 0);
            EXPECT_EQ(r8[at], int(std::clamp(q0 * 255 + 0.5f, 0.0f, 255.0f))) << "one channel, no dither";
            EXPECT_EQ(r16[at * 2] | r16[at * 2 + 1] << 8, int(std::clamp(q0, 0.0f, 1.0f) * 65535 + 0.5f));
        }
}

TEST(Gradient, FlatBeyondTheEndsAndMirroredWhenReflected) {
    const Rect r{0, 0, 60, 1};
    // From 0 to 1 in the first channel, so the value read back is t itself.
    const std::array<float, 4> c0{0, 0, 0, 1}, c1{1, 1, 1, 1};
    // y = 0.5 is the centre line of the only row, so the vertical distance is 0 and t depends on x
    // alone.
    auto lin = gradient_texels(Gradient_Kind::Linear, {20, 0.5f}, {21, 0.5f}, c0, c1, r, gpu::Canvas_Format::RGBA32F);
    auto ref = gradient_texels(Gradient_Kind::Reflected, {30, 0.5f}, {40, 0.5f}, c0, c1, r, gpu::Canvas_Format::RGBA32F);
    auto rad = gradient_texels(Gradient_Kind::Radial, {30, 0.5f}, {40, 0.5f}, c0, c1, r, gpu::Canvas_Format::RGBA32F);
    for (std::size_t x = 0; x < 60; ++x) {
        const float l = f32_at(lin, x, 0);
        if (x < 20) {
            EXPECT_EQ(l, 0) << x;
        } else if (x > 20) {
            EXPECT_EQ(l, 1) << x;
        }
        if (x < 30) {
            // Column 20 has its centre at 20.5 and column 39 at 39.5. Both are 9.5 from x = 30, so
            // both give 0.95.
            EXPECT_FLOAT_EQ(f32_at(ref, x, 0), f32_at(ref, 59 - x, 0)) << "mirrored about 30: " << x;
        }
        // The centres of columns 19 and 40 lie 10.5 from x = 30, past the radius of 10, so t is
        // clamped to 1.
        if (x >= 40 || x < 20) {
            EXPECT_EQ(f32_at(rad, x, 0), 1) << "radial from distance 10 on: " << x;
        }
    }
    EXPECT_FLOAT_EQ(f32_at(lin, 20, 0), 0.5f) << "a line one pixel long is one pixel wide";
}

TEST(Gradient, NothingForEmptyOrHugeRectangles) {
    const std::array<float, 4> c{0, 0, 0, 1};
    EXPECT_TRUE(gradient_texels(Gradient_Kind::Linear, {0, 0}, {1, 1}, c, c, {0, 0, 0, 5}, gpu::Canvas_Format::RGBA8).empty());
    // The byte count of this rectangle does not fit in 64 bits, so the sides must be checked
    // before they are multiplied.
    EXPECT_TRUE(gradient_texels(Gradient_Kind::Linear, {0, 0}, {1, 1}, c, c, {0, 0, INT64_MAX, 3}, gpu::Canvas_Format::RGBA8).empty());
    // The rectangle is valid here. The kind alone, a number cast to the enum, makes the result
    // empty.
    EXPECT_TRUE(gradient_texels(Gradient_Kind(7), {0, 0}, {1, 1}, c, c, {0, 0, 2, 2}, gpu::Canvas_Format::RGBA8).empty());
}

}  // namespace
