// Retouching on plain buffers: coverage and growing, Remove and Fill replacing exactly the
// grown hole from what is around it (the same for the same seed), refusals, and Heal
// taking the surroundings' colour while keeping the cloned texture.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/imagecore/files/files.hpp"
#include "apps/imagecore/imagecore.hpp"

using namespace imagecore;

namespace {

using Px = std::array<float, 4>;

std::vector<std::uint8_t> picture(std::int64_t w, std::int64_t h, gpu::Canvas_Format f, auto colour) {
    const auto bpp = std::size_t(format_bytes(f));
    std::vector<std::uint8_t> px(std::size_t(w * h) * bpp);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            texel_put(std::span(px).subspan(std::size_t(y * w + x) * bpp, bpp), f, colour(x, y));
    return px;
}

Px at(const std::vector<std::uint8_t>& px, std::int64_t w, std::int64_t x, std::int64_t y, gpu::Canvas_Format f) {
    const auto bpp = std::size_t(format_bytes(f));
    return texel_get(std::span(px).subspan(std::size_t(y * w + x) * bpp, bpp), f);
}

// Vertical stripes four pixels wide, two shades of blue.
Px stripes(std::int64_t x, std::int64_t) {
    return x / 4 % 2 ? Px{0.1f, 0.2f, 0.9f, 1} : Px{0.6f, 0.7f, 0.95f, 1};
}

TEST(Retouch, CoverageFollowsTheDabProfileAndKeepsTheLargest) {
    const gpu::Dab soft{.centre = {10, 10}, .radius = 8, .hardness = 0.5f, .strength = 1, .angle = 0};
    const gpu::Dab faint{.centre = {14, 10}, .radius = 8, .hardness = 1, .strength = 0.25f, .angle = 0};
    const Rect r{2, 2, 20, 16};
    auto k = dab_coverage(std::vector<gpu::Dab>{soft}, r);
    ASSERT_EQ(k.size(), 320u);
    auto v = [&](const std::vector<float>& c, int x, int y) { return c[std::size_t((y - r.y) * r.w + x - r.x)]; };
    EXPECT_FLOAT_EQ(v(k, 9, 9), 1) << "inside the hard core";
    // (15.5, 10.5) − (10, 10): d = √(5.5² + 0.5²) / 8 ≈ 0.6903; 1 − (d − 0.5) / 0.5.
    EXPECT_NEAR(v(k, 15, 10), 1 - (std::hypot(5.5f, 0.5f) / 8 - 0.5f) / 0.5f, 1e-5);
    EXPECT_EQ(v(k, 19, 10), 0) << "beyond the radius";
    auto both = dab_coverage(std::vector<gpu::Dab>{soft, faint}, r);
    EXPECT_FLOAT_EQ(v(both, 20, 10), 0.25f) << "only the faint dab reaches here";
    EXPECT_FLOAT_EQ(v(both, 9, 9), 1) << "the larger value is kept";
}

TEST(Retouch, GrowingSpreadsThroughEdgeNeighboursOnly) {
    std::vector<std::uint8_t> m(9 * 9, 0);
    m[4 * 9 + 4] = 1;
    grow(m, 9, 9, 2);
    int n = 0;
    for (std::int64_t y = 0; y < 9; ++y)
        for (std::int64_t x = 0; x < 9; ++x) {
            const bool in = std::abs(x - 4) + std::abs(y - 4) <= 2;
            EXPECT_EQ(m[std::size_t(y * 9 + x)] != 0, in) << x << "," << y;
            n += in;
        }
    EXPECT_EQ(n, 13);
}

struct Hole_Case {
    Fix_Kind kind;
    gpu::Canvas_Format format;
};

TEST(Retouch, RemoveAndFillReplaceTheGrownHoleFromAroundItAndNothingElse) {
    const std::int64_t w = 72, h = 60;
    for (const Hole_Case c : {Hole_Case{Fix_Kind::Remove, gpu::Canvas_Format::RGBA8},
                              Hole_Case{Fix_Kind::Fill, gpu::Canvas_Format::RGBA16},
                              Hole_Case{Fix_Kind::Fill, gpu::Canvas_Format::RGBA32F}}) {
        // A red blot on the stripes, brushed over (Remove) or selected (Fill).
        auto blot = [](std::int64_t x, std::int64_t y) { return std::hypot(float(x) - 35.5f, float(y) - 30.5f) < 6; };
        auto px = picture(w, h, c.format, [&](std::int64_t x, std::int64_t y) { return blot(x, y) ? Px{1, 0, 0, 1} : stripes(x, y); });
        const auto before = px;
        Fix fix{.kind = c.kind, .r = {100, 50, w, h}, .format = c.format, .seed = 7};
        std::vector<std::uint8_t> hole(std::size_t(w * h), 0);
        if (c.kind == Fix_Kind::Remove) {
            fix.dabs = {{.centre = {135.5f, 80.5f}, .radius = 7, .hardness = 1, .strength = 1, .angle = 0}};
            auto k = dab_coverage(fix.dabs, fix.r);
            for (std::size_t i = 0; i < hole.size(); ++i) hole[i] = k[i] > 0.02f;
        } else {
            fix.sel.assign(std::size_t(w * h) * 4, 0);
            for (std::int64_t y = 0; y < h; ++y)
                for (std::int64_t x = 0; x < w; ++x)
                    if (blot(x, y)) {
                        fix.sel[std::size_t(y * w + x) * 4] = 200;
                        hole[std::size_t(y * w + x)] = 1;
                    }
        }
        grow(hole, w, h, 2);
        ASSERT_TRUE(fix_run(px, fix)) << int(c.kind);
        const auto bpp = std::size_t(format_bytes(c.format));
        double error = 0;
        int holes = 0;
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y * w + x);
                if (!hole[i]) {
                    ASSERT_TRUE(std::equal(px.begin() + std::ptrdiff_t(i * bpp), px.begin() + std::ptrdiff_t((i + 1) * bpp),
                                           before.begin() + std::ptrdiff_t(i * bpp)))
                        << "outside the grown hole: " << x << "," << y;
                    continue;
                }
                const Px got = at(px, w, x, y, c.format);
                EXPECT_LT(got[0], 0.8f) << "no red left at " << x << "," << y;
                holes += 1;
                // The stripes run through the hole: the fill is close to one of the two shades.
                const Px a = stripes(0, 0), b = stripes(4, 0);
                double da = 0, db = 0;
                for (std::size_t ch = 0; ch < 3; ++ch) {
                    da += std::abs(got[ch] - a[ch]);
                    db += std::abs(got[ch] - b[ch]);
                }
                error += std::min(da, db) / 3;
            }
        EXPECT_GT(holes, 150);
        EXPECT_LT(error / holes, 0.08) << "filled from the stripes around, kind " << int(c.kind);

        auto again = before;
        ASSERT_TRUE(fix_run(again, fix));
        EXPECT_EQ(again, px) << "the same seed gives the same fill";
    }
}

TEST(Retouch, RefusalsLeaveTheBufferAsItWas) {
    const std::int64_t w = 30, h = 30;
    auto px = picture(w, h, gpu::Canvas_Format::RGBA8, stripes);
    const auto before = px;
    Fix all{.kind = Fix_Kind::Fill, .r = {0, 0, w, h}, .format = gpu::Canvas_Format::RGBA8};
    all.sel.assign(std::size_t(w * h) * 4, 255);
    EXPECT_FALSE(fix_run(px, all)) << "nothing whole around the hole";
    all.sel.resize(all.sel.size() - 1);
    EXPECT_FALSE(fix_run(px, all)) << "a short selection";
    Fix empty{.kind = Fix_Kind::Remove, .r = {0, 0, 0, 5}};
    EXPECT_FALSE(fix_run(px, empty));
    Fix wide{.kind = Fix_Kind::Remove, .r = {0, 0, w, h + 1}};
    EXPECT_FALSE(fix_run(px, wide)) << "a short buffer";
    Fix faint{.kind = Fix_Kind::Remove, .r = {0, 0, w, h}};
    faint.dabs = {{.centre = {15, 15}, .radius = 6, .hardness = 1, .strength = 0.01f, .angle = 0}};
    EXPECT_TRUE(fix_run(px, faint)) << "coverage never above 0.02: nothing to remove";
    Fix unknown{.kind = Fix_Kind(9), .r = {0, 0, w, h}};
    EXPECT_TRUE(fix_run(px, unknown));
    EXPECT_EQ(px, before);
}

TEST(Retouch, HealingKeepsTheClonedTextureInTheSurroundingsColour) {
    // Left: a dark checkerboard (mean 0.3); right: flat light grey 0.8.
    const std::int64_t w = 80, h = 40;
    auto colour = [](std::int64_t x, std::int64_t y) {
        const float v = x < 40 ? ((x + y) % 2 ? 0.2f : 0.4f) : 0.8f;
        return Px{v, v, v, 1};
    };
    const auto f = gpu::Canvas_Format::RGBA32F;
    auto px = picture(w, h, f, colour);
    Fix fix{.kind = Fix_Kind::Heal, .r = {0, 0, w, h}, .format = f, .from = {40, 0}, .radius = 4};
    fix.dabs = {{.centre = {60, 20}, .radius = 8, .hardness = 1, .strength = 1, .angle = 0}};
    ASSERT_TRUE(fix_run(px, fix));
    float sum = 0, lo = 1, hi = 0;
    for (std::int64_t y = 18; y < 22; ++y)
        for (std::int64_t x = 58; x < 62; ++x) {
            const float v = at(px, w, x, y, f)[0];
            sum += v, lo = std::min(lo, v), hi = std::max(hi, v);
        }
    EXPECT_NEAR(sum / 16, 0.8f, 0.08f) << "the surroundings' brightness";
    EXPECT_GT(hi - lo, 0.12f) << "the checkerboard's texture came along";
    EXPECT_EQ(at(px, w, 10, 10, f), colour(10, 10)) << "outside the dabs nothing changes";

    // A radius of 0 or 1 blurs as 2 does.
    auto two = picture(w, h, f, colour), one = two;
    fix.radius = 2;
    ASSERT_TRUE(fix_run(two, fix));
    fix.radius = 1;
    ASSERT_TRUE(fix_run(one, fix));
    EXPECT_EQ(one, two);

    // A source outside the rectangle keeps the stored pixels; only the correction applies.
    auto flat = picture(w, h, f, [](std::int64_t, std::int64_t) { return Px{0.5f, 0.5f, 0.5f, 1}; });
    fix.from = {200, 0};
    ASSERT_TRUE(fix_run(flat, fix));
    EXPECT_NEAR(at(flat, w, 60, 20, f)[0], 0.5f, 1e-5);
}

}  // namespace
