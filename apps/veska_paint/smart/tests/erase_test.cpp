// The smart eraser's shaping: outlines that the found object covers too little of, the
// area grown by the reach, hover previews, the ERASE grid of a small crop, and the filled
// picture laid back with the grain of the picture around the hole and nothing else changed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "apps/imagecore/files/files.hpp"
#include "apps/veska_paint/smart/erase.hpp"

using namespace veska_paint;

namespace erase_test {
namespace {

void fill(std::vector<std::uint8_t>& a, std::int64_t w, std::int64_t x0, std::int64_t y0, std::int64_t x1,
          std::int64_t y1, std::uint8_t v = 255) {
    for (std::int64_t y = y0; y < y1; ++y)
        for (std::int64_t x = x0; x < x1; ++x) a[std::size_t(y * w + x)] = v;
}

std::size_t count_set(const std::vector<std::uint8_t>& a) {
    return std::size_t(std::count_if(a.begin(), a.end(), [](std::uint8_t v) { return v >= 128; }));
}

const std::array<float, 2> square[] = {{20, 20}, {80, 20}, {80, 80}, {20, 80}};

TEST(Smart_Erase, AnOutlineTheObjectBarelyCoversIsErasedWhole) {
    const std::int64_t w = 100, h = 100;
    std::vector<std::uint8_t> small(std::size_t(w * h), 0);
    fill(small, w, 50, 50, 53, 53);
    erase_outline(small, w, h, square, 2);
    EXPECT_EQ(count_set(small), 60u * 60u) << "the outline's pixel centres, 20 to 79";
    EXPECT_EQ(small[std::size_t(20 * w + 20)], 255);
    EXPECT_EQ(small[std::size_t(79 * w + 79)], 255);
    EXPECT_EQ(small[std::size_t(80 * w + 50)], 0);

    // An object that fills enough of it is kept, trimmed to `keep` pixels around it.
    std::vector<std::uint8_t> big(std::size_t(w * h), 0);
    fill(big, w, 30, 30, 82, 70);
    fill(big, w, 90, 90, 96, 96);
    erase_outline(big, w, h, square, 2);
    EXPECT_EQ(big[std::size_t(50 * w + 81)], 255) << "two pixels past the outline";
    EXPECT_EQ(big[std::size_t(92 * w + 92)], 0) << "far outside the outline";
    EXPECT_EQ(big[std::size_t(30 * w + 30)], 255);

    // Two points are no outline; a short mask is left alone.
    std::vector<std::uint8_t> same = small;
    erase_outline(same, w, h, std::span(square).first(2), 2);
    EXPECT_EQ(same, small);
    erase_outline(std::span(same).first(99), w, h, square, 0);
    EXPECT_EQ(same, small);
}

TEST(Smart_Erase, TheAreaGrowsByTheReachOrIsEmpty) {
    // A 3 × 3 object with Close: 4K = 1.6 loses to 2, the cap of 8 does not bind.
    const int w = 1000, h = 1000;
    std::vector<std::uint8_t> a(std::size_t(w * h), 0);
    fill(a, w, 50, 50, 53, 53);
    const imagecore::Rect r = erase_area(veska::Mask{{0, 0}, {w, h}, a}, imagecore::Erase_Reach::Close);
    EXPECT_EQ(r, (imagecore::Rect{48, 48, 7, 7}));
    EXPECT_EQ(a[std::size_t(50 * w + 48)], 255);
    EXPECT_EQ(a[std::size_t(48 * w + 48)], 0) << "a chamfer reach of 6 stops short of the corner";

    std::vector<std::uint8_t> none(std::size_t(64 * 64), 100);
    EXPECT_LE(erase_area(veska::Mask{{0, 0}, {64, 64}, none}, imagecore::Erase_Reach::Wide).w, 0);
}

TEST(Smart_Erase, HoverPreviewIsReducedStretchedAndForTheEraserGrown) {
    // 256 × 256 over 1536 × 1024: a 768 × 512 preview.
    std::vector<std::uint8_t> answer(256 * 256, 100);
    fill(answer, 256, 96, 96, 160, 160, 140);
    fill(answer, 256, 10, 10, 11, 11, 255);  // a speck far from the object
    const Preview plain = hover_preview(answer, 256, 256, 1536, 1024, false, imagecore::Erase_Reach::Normal);
    ASSERT_EQ(plain.w, 768);
    ASSERT_EQ(plain.h, 512);
    EXPECT_EQ(plain.alpha[std::size_t(256 * 768 + 384)], 177) << "(140 − 127.5) × 4 + 127.5";
    EXPECT_EQ(plain.alpha[std::size_t(500 * 768 + 700)], 17);
    EXPECT_GE(plain.alpha[std::size_t(21 * 768 + 31)], 128) << "the speck shows in a plain preview";

    const Preview erase = hover_preview(answer, 256, 256, 1536, 1024, true, imagecore::Erase_Reach::Normal);
    ASSERT_EQ(erase.alpha.size(), plain.alpha.size());
    EXPECT_EQ(erase.alpha[std::size_t(21 * 768 + 31)], 0) << "the speck is cleaned away";
    for (std::size_t i = 0; i < plain.alpha.size(); ++i)
        if (plain.alpha[i] >= 128 && i % 768 > 100) ASSERT_EQ(erase.alpha[i], 255) << i % 768 << "," << i / 768;
    EXPECT_GT(count_set(erase.alpha), count_set(plain.alpha)) << "grown by the reach";

    const Preview small = hover_preview(answer, 256, 256, 300, 2, false, imagecore::Erase_Reach::Normal);
    EXPECT_EQ(small.w, 300) << "a small picture keeps its size";
    EXPECT_EQ(small.h, 2);
    EXPECT_TRUE(hover_preview(std::span(answer).first(100), 256, 256, 64, 64, false, {}).alpha.empty());
}

TEST(Smart_Erase, TheEraseGridAveragesAtLeastOnePixelPerCell) {
    // 300 × 200 of R8 with a value per column and row: every cell is one source pixel.
    const std::int64_t w = 300, h = 200;
    std::vector<std::uint8_t> px(std::size_t(w * h)), fm(std::size_t(w * h), 0);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) px[std::size_t(y * w + x)] = std::uint8_t((x + y) % 256);
    fm[std::size_t(100 * w + 150)] = 1;
    const Erase_Data e = erase_data(px, w, h, gpu::Canvas_Format::R8, fm);
    ASSERT_EQ(e.rgb.size(), 512u * 512u * 3);
    ASSERT_EQ(e.fill.size(), 512u * 512u);
    std::size_t filled = 0;
    for (std::int64_t r = 0; r < 512; ++r)
        for (std::int64_t c = 0; c < 512; ++c) {
            const auto cell = std::size_t(r * 512 + c);
            const std::int64_t x = c * w / 512, y = r * h / 512;
            ASSERT_EQ(e.rgb[cell * 3], px[std::size_t(y * w + x)]) << r << "," << c;
            ASSERT_EQ(e.rgb[cell * 3 + 2], e.rgb[cell * 3]);
            filled += e.fill[cell] == 255;
            if (x == 150 && y == 100) ASSERT_EQ(e.fill[cell], 255);
        }
    EXPECT_GE(filled, 1u);
    EXPECT_LE(filled, 4u * 3u) << "only the cells of the one marked pixel";
    const Erase_Data bad = erase_data(std::span(px).first(10), w, h, gpu::Canvas_Format::R8, fm);
    EXPECT_TRUE(std::all_of(bad.rgb.begin(), bad.rgb.end(), [](std::uint8_t v) { return v == 0; }));
}

struct Laid {
    std::vector<std::uint8_t> before, after;
    std::string_view why;
};

// A 128 × 128 RGBA8 grey picture of the given noise with a hole at 40..87, filled by a
// flat 512 × 512 answer of grey 128.
Laid lay(int noise, std::uint64_t serial, std::int64_t hole0 = 40, std::int64_t hole1 = 88) {
    const std::int64_t w = 128, h = 128;
    std::mt19937 rng(7);
    Laid l;
    l.before.resize(std::size_t(w * h * 4));
    for (std::size_t i = 0; i < std::size_t(w * h); ++i) {
        const auto v = std::uint8_t(100 + (noise ? int(rng() % unsigned(2 * noise + 1)) - noise : 0));
        l.before[i * 4] = l.before[i * 4 + 1] = l.before[i * 4 + 2] = v;
        l.before[i * 4 + 3] = 200;
    }
    std::vector<std::uint8_t> fm(std::size_t(w * h), 0);
    fill(fm, w, hole0, 40, hole1, 88, 1);
    const std::vector<std::uint8_t> answer(512 * 512 * 3, 128);
    l.after = l.before;
    l.why = erase_lay_back(l.after, w, h, gpu::Canvas_Format::RGBA8, fm, answer, 512, 512, serial);
    return l;
}

double deviation(const std::vector<std::uint8_t>& px, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                 std::int64_t y1) {
    double sum = 0, sq = 0, n = 0;
    for (std::int64_t y = y0; y < y1; ++y)
        for (std::int64_t x = x0; x < x1; ++x) {
            const double v = px[std::size_t((y * 128 + x) * 4)];
            sum += v, sq += v * v, ++n;
        }
    return std::sqrt(sq / n - (sum / n) * (sum / n));
}

TEST(Smart_Erase, TheFillIsLaidOnlyInTheHoleWithThePicturesGrain) {
    // A flat picture gets no grain: the hole's depth is the answer's grey exactly.
    const Laid flat = lay(0, 4);
    ASSERT_EQ(flat.why, "");
    for (std::int64_t y = 0; y < 128; ++y)
        for (std::int64_t x = 0; x < 128; ++x) {
            const auto i = std::size_t((y * 128 + x) * 4);
            const bool in = x >= 40 && x < 88 && y >= 40 && y < 88;
            const bool deep = x >= 42 && x < 86 && y >= 42 && y < 86;
            if (!in) ASSERT_EQ(std::memcmp(&flat.after[i], &flat.before[i], 4), 0) << x << "," << y;
            if (deep) ASSERT_EQ(flat.after[i], 128) << x << "," << y;
            if (in && !deep) ASSERT_TRUE(flat.after[i] > 100 && flat.after[i] <= 128) << "blended at " << x << "," << y;
            ASSERT_EQ(flat.after[i + 3], 200) << "alpha is kept";
            ASSERT_EQ(flat.after[i], flat.after[i + 1]) << "one grain for the three channels";
        }

    // A noisy picture: the flat fill gets about the surroundings' deviation, the same for
    // the same serial and different for another.
    const Laid noisy = lay(20, 4), again = lay(20, 4), other = lay(20, 6);
    ASSERT_EQ(noisy.why, "");
    const double around = deviation(noisy.before, 0, 0, 128, 30), hole = deviation(noisy.after, 44, 44, 84, 84);
    EXPECT_GT(hole, 0.6 * around) << hole << " against " << around;
    EXPECT_LT(hole, 1.5 * around) << hole << " against " << around;
    EXPECT_EQ(noisy.after, again.after);
    EXPECT_NE(noisy.after, other.after);
    for (std::size_t i = 0; i < noisy.after.size(); i += 4) {
        const auto p = i / 4;
        const bool in = p % 128 >= 40 && p % 128 < 88 && p / 128 >= 40 && p / 128 < 88;
        if (!in) ASSERT_EQ(noisy.after[i], noisy.before[i]) << p;
    }

    // A hole two pixels wide has no residual of its own: the whole grain is added.
    const Laid thin = lay(20, 4, 60, 62);
    ASSERT_EQ(thin.why, "");
    EXPECT_GT(deviation(thin.after, 60, 44, 62, 84), 0.4 * around);
}

TEST(Smart_Erase, NothingToFillOrAShortAnswerIsSaid) {
    std::vector<std::uint8_t> px(16 * 16 * 4, 50), fm(16 * 16, 0);
    const std::vector<std::uint8_t> answer(512 * 512 * 3, 9);
    const auto before = px;
    EXPECT_EQ(erase_lay_back(px, 16, 16, gpu::Canvas_Format::RGBA8, fm, answer, 512, 512, 1), erase_nothing);
    fm[20] = 1;
    EXPECT_EQ(erase_lay_back(px, 16, 16, gpu::Canvas_Format::RGBA8, fm, std::span(answer).first(1000), 512, 512, 1),
              erase_senseless);
    EXPECT_EQ(erase_lay_back(px, 16, 16, gpu::Canvas_Format::RGBA8, fm, answer, 0, 512, 1), erase_senseless);
    EXPECT_EQ(px, before);
    // Every format: the hole takes the answer's colour.
    for (auto f : {gpu::Canvas_Format::RGBA8, gpu::Canvas_Format::RGBA16, gpu::Canvas_Format::RGBA32F,
                   gpu::Canvas_Format::R8, gpu::Canvas_Format::R16}) {
        const std::size_t bpp = imagecore::pixel_bytes(f);
        std::vector<std::uint8_t> p(64 * 64 * bpp, 0), m(64 * 64, 0);
        fill(m, 64, 10, 10, 50, 50, 1);
        ASSERT_EQ(erase_lay_back(p, 64, 64, f, m, answer, 512, 512, 3), "");
        const auto t = imagecore::texel_get(std::span(p).subspan((30 * 64 + 30) * bpp, bpp), f);
        EXPECT_NEAR(t[0], 9.0f / 255, 1.0f / 255) << "format " << int(f);
    }
}

}  // namespace

namespace {

TEST(Smart_Erase, TheWindowIsASquareOfAtLeast512AroundTheBoxInsideThePicture) {
    using imagecore::Rect;
    struct Case {
        Rect box;
        std::int64_t w, h;
        Rect window;
    };
    const Case cases[] = {
        {{100, 100, 10, 10}, 2000, 1000, {0, 0, 512, 512}},          // moved inside at the corner
        {{900, 400, 10, 10}, 2000, 1000, {649, 149, 512, 512}},      // centred
        {{1500, 700, 400, 100}, 2000, 1000, {960, 0, 1040, 1000}},   // 2.6 × 400, cut to the height
        {{10, 10, 5, 5}, 300, 200, {0, 0, 300, 200}},                // a small picture whole
        {{1900, 900, 0, 0}, 2000, 1000, {1488, 488, 512, 512}},      // an empty box: the square
        {{1800, 900, 300, 300}, 2000, 1000, {1220, 220, 780, 780}},  // a box past the edge, clipped
    };
    for (const Case& c : cases)
        EXPECT_EQ(erase_window(c.box, c.w, c.h), c.window) << c.box.x << "," << c.box.y << " " << c.box.w;
}

}  // namespace

}  // namespace erase_test
