// The selection: combining coverage, paths, invert, feather, clear and fill; flood fills
// and the outline.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>

#include "apps/imagecore/files/files.hpp"
#include "apps/imagecore/testing/doc_fixture.hpp"
#include "testkit/cost.hpp"

using namespace imagecore;
using namespace imagecore::testing;

namespace {

// The host is declared before the document because the document is built on its address; members
// are destroyed in reverse, so the host also outlives it.
struct Select : ::testing::Test {
    veska::Canvas_Host host;
    Doc_Ptr doc = doc_blank(&host, 200, 160);
    std::vector<std::vector<std::uint8_t>> keep;

    // The mask views its bytes rather than owning them, so each buffer is parked in keep for the
    // length of the test. Growing keep moves the inner vectors without moving their bytes, so
    // earlier masks stay valid.
    veska::Mask box(int x, int y, int w, int h, std::uint8_t v = 255) {
        keep.emplace_back(std::size_t(w * h), v);
        return {.origin = {x, y}, .size = {w, h}, .alpha = keep.back()};
    }
    // Red alone is enough, since coverage is written as equal red, green and blue.
    int sel_at(std::int64_t x, std::int64_t y) { return texel8(host, doc->sel, x, y)[0]; }
    std::size_t steps() const { return doc->history.steps.size(); }
};

// Refused ops must return before an edit opens, hence the check for zero history steps. Add with
// no selection is then treated as Replace, so the rectangle is exactly the box.
TEST_F(Select, SubtractAndIntersectNeedASelectionAndAddStartsOne) {
    EXPECT_FALSE(select_mask(*doc, box(0, 0, 5, 5), Select_Op::Subtract, "Subtract"));
    EXPECT_FALSE(select_mask(*doc, box(0, 0, 5, 5), Select_Op::Intersect, "Intersect"));
    EXPECT_EQ(steps(), 0u);
    ASSERT_TRUE(select_mask(*doc, box(10, 10, 20, 20), Select_Op::Add, "Add"));
    EXPECT_TRUE(doc->sel_on);
    EXPECT_EQ(doc->sel_rect, (Rect{10, 10, 20, 20}));
    EXPECT_EQ(sel_at(15, 15), 255);
    EXPECT_EQ(sel_at(5, 5), 0);
}

// Runs one selection through every op in turn, checking both pixels and bounds after each, then
// replays part of it through undo and redo.
TEST_F(Select, TheFourOpsCombineAsTheirTablesSay) {
    ASSERT_TRUE(select_mask(*doc, box(10, 10, 20, 20), Select_Op::Replace, "Rectangle Select"));
    // Overlaps the first box in columns 25 to 29, where the larger value must win, and extends the
    // bounds to column 44: 10 + 35 = 45.
    ASSERT_TRUE(select_mask(*doc, box(25, 10, 20, 20, 128), Select_Op::Add, "Add"));
    EXPECT_EQ(doc->sel_rect, (Rect{10, 10, 35, 20}));
    EXPECT_EQ(sel_at(27, 15), 255) << "the maximum";
    EXPECT_EQ(sel_at(40, 15), 128);
    ASSERT_TRUE(select_mask(*doc, box(12, 12, 4, 4), Select_Op::Subtract, "Subtract"));
    EXPECT_EQ(sel_at(13, 13), 0);
    // Subtracting leaves the bounds as they were, even though pixels inside them are now 0.
    EXPECT_EQ(doc->sel_rect, (Rect{10, 10, 35, 20}));
    // The box is taller than the document, so it is clipped to 160 rows before the rectangles are
    // met.
    ASSERT_TRUE(select_mask(*doc, box(0, 0, 20, 200), Select_Op::Intersect, "Intersect"));
    EXPECT_EQ(doc->sel_rect, (Rect{10, 10, 10, 20}));
    EXPECT_EQ(sel_at(18, 20), 255);
    EXPECT_EQ(sel_at(27, 15), 0) << "outside the coverage";
    // Boxes that don't overlap still make a successful edit; its result is no selection and an
    // empty rectangle.
    ASSERT_TRUE(select_mask(*doc, box(100, 100, 5, 5), Select_Op::Intersect, "Intersect"));
    EXPECT_FALSE(doc->sel_on);
    EXPECT_EQ(doc->sel_rect, (Rect{}));
    while (undo(*doc)) {
    }
    EXPECT_FALSE(doc->sel_on);
    // Two redos bring back Replace and Add only, so the pixels must show the state before Subtract
    // and both Intersects.
    ASSERT_TRUE(redo(*doc) && redo(*doc));
    EXPECT_EQ(sel_at(27, 15), 255);
    EXPECT_EQ(sel_at(40, 15), 128);
}

TEST_F(Select, ReplaceWithNothingClearsTheOldArea) {
    ASSERT_TRUE(select_mask(*doc, box(10, 10, 20, 20), Select_Op::Replace, "Select"));
    // Lies wholly outside the 200 by 160 document, so the clipped rectangle is empty and only the
    // clearing of the old area runs.
    ASSERT_TRUE(select_mask(*doc, box(500, 500, 5, 5), Select_Op::Replace, "Select"));
    EXPECT_FALSE(doc->sel_on);
    EXPECT_EQ(sel_at(15, 15), 0);
}

TEST_F(Select, PathsOutsideTheCanvasDeselectOnlyForReplace) {
    veska::Path path;
    veska::path_rect(&path, {20, 20}, {40, 30});
    ASSERT_TRUE(select_path(*doc, path, {20, 20, 40, 30}, Select_Op::Replace, "Rectangle Select"));
    EXPECT_EQ(sel_at(30, 30), 255);
    EXPECT_EQ(sel_at(70, 30), 0);
    // The bounds decide, not the path: the same path is passed with a rectangle beyond the canvas.
    // Add must leave the selection on.
    EXPECT_FALSE(select_path(*doc, path, {300, 300, 10, 10}, Select_Op::Add, "Lasso"));
    EXPECT_TRUE(doc->sel_on);
    ASSERT_TRUE(select_path(*doc, path, {300, 300, 10, 10}, Select_Op::Replace, "Lasso"));
    EXPECT_FALSE(doc->sel_on);
    // Replace goes through deselect, so the step carries that name and not the one passed in.
    EXPECT_EQ(history_names(*doc).names.back(), "Deselect");
}

// Starts from partial coverage, 200, because a selection of only 0 and 255 would not show a
// rounding loss.
TEST_F(Select, InvertTwiceRestoresThePixelsOverTheWholeCanvas) {
    ASSERT_TRUE(select_mask(*doc, box(10, 10, 20, 20, 200), Select_Op::Replace, "Select"));
    auto before = pixels(host, doc->sel);
    select_invert(*doc);
    EXPECT_EQ(sel_at(15, 15), 55);
    // This pixel was outside the selection and must become fully selected.
    EXPECT_EQ(sel_at(100, 100), 255);
    select_invert(*doc);
    EXPECT_EQ(pixels(host, doc->sel), before);
    // The pixels return to their first state but the bounds do not shrink back, as they are not
    // recomputed from coverage.
    EXPECT_EQ(doc->sel_rect, doc_rect(*doc));
    EXPECT_EQ(history_names(*doc).names.back(), "Inverse");
}

TEST_F(Select, FeatherBlursTheGrownArea) {
    ASSERT_TRUE(select_mask(*doc, box(100, 100, 50, 50), Select_Op::Replace, "Select"));
    std::int64_t v = doc->sel_version;
    select_feather(*doc, 4);
    // Radius 4 pads by ceil(6) + 1 = 7 on each side: 100 - 7 = 93 and 50 + 14 = 64.
    EXPECT_EQ(doc->sel_rect, (Rect{93, 93, 64, 64}));
    EXPECT_GT(doc->sel_version, v);
    // Column 98 is just outside the old edge and gains coverage, column 101 just inside loses
    // some, and (125, 125) is too deep for the blur to change it.
    EXPECT_GT(sel_at(98, 120), 0);
    EXPECT_LT(sel_at(101, 120), 255);
    EXPECT_EQ(sel_at(125, 125), 255);
    // A radius of 0 must not open an edit, so the count stays at the selection and one feather.
    select_feather(*doc, 0);
    EXPECT_EQ(history_names(*doc).names.back(), "Feather");
    EXPECT_EQ(steps(), 2u);
}

TEST_F(Select, ClearAndFillKeepToPixelLayersThatAreNotLocked) {
    std::uint32_t a = add_pixels(*doc, 0, {1, 0, 0, 1}, doc_rect(*doc));
    EXPECT_FALSE(clear_selection(*doc, a, false)) << "no selection";
    // The far corner is read afterwards to show that the fill reached the whole layer.
    ASSERT_TRUE(fill_selection(*doc, a, false, {0, 0, 1, 1}));
    EXPECT_EQ(texel8(host, layer(*doc, a)->canvas, 199, 159), (std::array<int, 4>{0, 0, 255, 255}))
        << "without a selection the whole layer";
    ASSERT_TRUE(select_mask(*doc, box(0, 0, 10, 10), Select_Op::Replace, "Select"));
    ASSERT_TRUE(clear_selection(*doc, a, false));
    // Clearing a layer lowers alpha to 0 inside the selection, and the pixel at column 15, outside
    // it, stays opaque.
    EXPECT_EQ(texel8(host, layer(*doc, a)->canvas, 5, 5)[3], 0);
    EXPECT_EQ(texel8(host, layer(*doc, a)->canvas, 15, 5)[3], 255);
    ASSERT_TRUE(mask_add(*doc, a));
    ASSERT_TRUE(clear_selection(*doc, a, true));
    EXPECT_EQ(texel8(host, layer(*doc, a)->mask, 5, 5), (std::array<int, 4>{0, 0, 0, 255})) << "a mask blackens";
    Props p = layer(*doc, a)->props;
    p.locked = true;
    layer_set(*doc, a, p, "Lock", 0);
    // Counted after the lock step, so the refusals below can be shown to add nothing.
    std::size_t n = steps();
    EXPECT_FALSE(clear_selection(*doc, a, false));
    EXPECT_FALSE(fill_selection(*doc, a, false, {1, 1, 1, 1}));
    std::uint32_t t = *layer_make(*doc, Layer_Kind::Text, "T");
    // A text layer is neither locked nor empty of meaning to the stack; its kind alone must make
    // paint_target refuse it.
    doc->stack.push_back({t, 0});
    EXPECT_FALSE(clear_selection(*doc, t, false));
    EXPECT_EQ(steps(), n);
}

TEST_F(Select, SubjectCoverageIsCutToItsInk) {
    auto m = box(0, 0, 30, 30, 0);
    // Writes through to the bytes m already views. The two inked pixels are (10, 12) and (20, 14),
    // so the cut box is 20 - 10 + 1 = 11 wide and 14 - 12 + 1 = 3 high.
    keep.back()[std::size_t(12 * 30 + 10)] = 255;
    keep.back()[std::size_t(14 * 30 + 20)] = 100;
    ASSERT_TRUE(select_subject(*doc, m, Select_Op::Replace, "Select Subject"));
    EXPECT_EQ(doc->sel_rect, (Rect{10, 12, 11, 3}));
    // Coverage with no ink is refused even for Replace, where an empty path would deselect.
    EXPECT_FALSE(select_subject(*doc, box(0, 0, 4, 4, 0), Select_Op::Replace, "Select Subject"));
}

// Tolerance is 0, so column 1 with its red of 90 joins the fill only through the rule for
// transparent pixels.
TEST(Flood, TransparentSeedsFillEveryConnectedTransparentPixel) {
    std::vector<std::uint8_t> px(8 * 4 * 4, 0);
    for (int y = 0; y < 4; ++y) {  // an opaque wall at column 4
        px[std::size_t((y * 8 + 4) * 4 + 3)] = 255;
        px[std::size_t((y * 8 + 1) * 4)] = 90;  // transparent, other colour
    }
    auto f = flood_mask(px, {8, 4}, gpu::Canvas_Format::RGBA8, {0, 0}, 0, true);
    ASSERT_TRUE(f);
    // The wall stays 0, not 128: each of its pixels has just one filled neighbour, to its left.
    // The bounds still take in that column, which makes them 5 wide.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(f->coverage[std::size_t(y * 8 + x)], x < 4 ? 255 : 0) << x << "," << y;
    EXPECT_EQ(f->bounds, (Rect{0, 0, 5, 4}));
    auto all = flood_mask(px, {8, 4}, gpu::Canvas_Format::RGBA8, {0, 0}, 0, false);
    EXPECT_EQ(all->coverage[7], 255) << "not contiguous: beyond the wall";
}

// The same picture is filled both ways, so the corner contact shows the difference between
// matching anywhere and matching by connection.
TEST(Flood, ToleranceZeroTakesEqualColoursOnlyAndDiagonalsMakeSoftEdges) {
    // Two filled pixels touching at a corner: (1,1) and (2,2) red, the rest blue.
    std::vector<std::uint8_t> px(4 * 4 * 4, 0);
    for (int i = 0; i < 16; ++i) px[std::size_t(i * 4 + 2)] = px[std::size_t(i * 4 + 3)] = 255;
    for (int at : {1 * 4 + 1, 2 * 4 + 2}) {
        px[std::size_t(at * 4)] = 255;
        px[std::size_t(at * 4 + 2)] = 0;
    }
    auto f = flood_mask(px, {4, 4}, gpu::Canvas_Format::RGBA8, {1, 1}, 0, false);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->coverage[1 * 4 + 1], 255);
    EXPECT_EQ(f->coverage[2 * 4 + 2], 255);
    // Pixel (2, 1) has a filled neighbour to its left and one below, which reaches the two needed
    // for 128. Pixel (0, 0) has none.
    EXPECT_EQ(f->coverage[1 * 4 + 2], 128);
    EXPECT_EQ(f->coverage[2 * 4 + 1], 128);
    EXPECT_EQ(f->coverage[0], 0);
    // The tolerance of -3 acts as 0; without the clamp not even the seed would match itself.
    auto near = flood_mask(px, {4, 4}, gpu::Canvas_Format::RGBA8, {1, 1}, -3, true);
    EXPECT_EQ(near->coverage[2 * 4 + 2], 0) << "contiguous: diagonals are not neighbours";
}

// Each refused call breaks one precondition of an otherwise valid 2 by 2 picture, whose four RGBA8
// texels need exactly 16 bytes.
TEST(Flood, RefusesSeedsOutsideAndShortPixels) {
    std::vector<std::uint8_t> px(16, 0);
    EXPECT_FALSE(flood_mask(px, {2, 2}, gpu::Canvas_Format::RGBA8, {2, 0}, 0, true));
    EXPECT_FALSE(flood_mask(px, {2, 2}, gpu::Canvas_Format::RGBA8, {-1, 0}, 0, true));
    EXPECT_FALSE(flood_mask(std::span(px).first(15), {2, 2}, gpu::Canvas_Format::RGBA8, {0, 0}, 0, true));
    // INT64_MAX times 2 still fits in 64 unsigned bits, so it is the second product, by bytes per
    // texel, that overflows.
    EXPECT_FALSE(flood_mask(px, {INT64_MAX, 2}, gpu::Canvas_Format::RGBA8, {0, 0}, 0, true));
    EXPECT_FALSE(flood_mask(px, {2, 2}, gpu::Canvas_Format::RGBA32F, {1, 0}, 0, true)) << "16 bytes a texel";
    std::vector<std::uint8_t> wide(64, 0);
    EXPECT_TRUE(flood_mask(wide, {2, 2}, gpu::Canvas_Format::RGBA32F, {1, 0}, 0, true));
    // The third pixel differs but stands between two filled ones, so it gets the soft edge even in
    // a picture one row high.
    std::vector<std::uint8_t> grey = {10, 10, 200, 10};
    auto g = flood_mask(grey, {4, 1}, gpu::Canvas_Format::R8, {0, 0}, 0, false);
    EXPECT_EQ(g->coverage, (std::vector<std::uint8_t>{255, 255, 128, 255}));
}

// The oracle: a breadth-first flood over the four edge neighbours (or every pixel when not
// contiguous), with the match rule on 0–255 channels, then the soft edge around it.
std::vector<std::uint8_t> flood_oracle(const std::vector<std::array<float, 4>>& px, std::int64_t w, std::int64_t h,
                                       std::array<std::int64_t, 2> seed, float tolerance, bool contiguous) {
    const auto s = px[std::size_t(seed[1] * w + seed[0])];
    auto matches = [&](std::int64_t i) {
        const auto& p = px[std::size_t(i)];
        if (p[3] < 1 && s[3] < 1) return true;
        for (int c = 0; c < 4; ++c)
            if (std::fabs(p[c] - s[c]) > tolerance) return false;
        return true;
    };
    std::vector<std::uint8_t> m(std::size_t(w * h), 0);
    if (!contiguous) {
        for (std::int64_t i = 0; i < w * h; ++i) m[std::size_t(i)] = matches(i) ? 255 : 0;
    } else {
        std::deque<std::int64_t> q{seed[1] * w + seed[0]};
        // Pixels are marked when queued, not when taken out, so each enters the queue once.
        m[std::size_t(q.front())] = 255;
        while (!q.empty()) {
            const std::int64_t i = q.front(), x = i % w, y = i / w;
            q.pop_front();
            const std::array<std::array<std::int64_t, 2>, 4> near{{{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}};
            for (auto [nx, ny] : near) {
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const std::int64_t j = ny * w + nx;
                if (m[std::size_t(j)] || !matches(j)) continue;
                m[std::size_t(j)] = 255;
                q.push_back(j);
            }
        }
    }
    // Edges go into a copy, so neighbour counts read the plain fill. flood_mask reaches the same
    // result in one buffer by counting only values of 255.
    std::vector<std::uint8_t> out = m;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            if (m[std::size_t(y * w + x)]) continue;
            int n = 0;
            if (x > 0) n += m[std::size_t(y * w + x - 1)] == 255;
            if (x + 1 < w) n += m[std::size_t(y * w + x + 1)] == 255;
            if (y > 0) n += m[std::size_t((y - 1) * w + x)] == 255;
            if (y + 1 < h) n += m[std::size_t((y + 1) * w + x)] == 255;
            if (n >= 2) out[std::size_t(y * w + x)] = 128;
        }
    return out;
}

// Compares every pixel of flood_mask with the oracle for five formats, four tolerances, both modes
// and three seeds.
TEST(Flood, AgreesWithABreadthFirstFloodInEveryFormat) {
    // Blobs of a few colours with noise and some transparent pixels: spans, holes and
    // pockets reached only around corners.
    const std::int64_t w = 61, h = 37;
    // A fixed seed keeps the picture, and so a failure, repeatable.
    std::mt19937 rng(7);
    std::vector<std::array<float, 4>> values(std::size_t(w * h));
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const int blob = int((x / 7 + y / 5 + (x * y) % 3) % 4);
            // Noise spans 0 to 8 levels and blobs are 0.2 × 255 = 51 apart. So tolerance 0 splits
            // the noise, 4 joins part of it, 12 bridges it within a blob, and 60 also reaches the
            // next grey.
            const float noise = float(rng() % 9) / 255.0f;
            const float grey = 0.2f * float(blob) + noise;
            // The first seed, (0, 0), lands on a transparent pixel and the other two on opaque
            // ones, so both match rules are used in the formats that store alpha.
            const float alpha = (x + 2 * y) % 23 == 0 ? 0.0f : 1.0f;
            values[std::size_t(y * w + x)] = {grey, grey, grey, alpha};
        }
    for (auto format : {gpu::Canvas_Format::RGBA8, gpu::Canvas_Format::RGBA16, gpu::Canvas_Format::RGBA32F,
                        gpu::Canvas_Format::R8, gpu::Canvas_Format::R16}) {
        const auto bpp = std::size_t(format_bytes(format));
        std::vector<std::uint8_t> px(std::size_t(w * h) * bpp);
        for (std::size_t i = 0; i < values.size(); ++i) texel_put(std::span(px).subspan(i * bpp, bpp), format, values[i]);
        // What the flood sees: the stored texels on its 0–255 scale.
        std::vector<std::array<float, 4>> seen(values.size());
        // Decoded from the stored bytes and not taken from values, because storing rounds and a
        // tolerance of 0 would then disagree. The decoding is written out again here so that it
        // also checks the one in flood.cpp.
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::uint8_t* p = px.data() + i * bpp;
            auto u16 = [&](int c) { return float(std::uint16_t(p[2 * c] | p[2 * c + 1] << 8)) / 257.0f; };
            switch (format) {
                case gpu::Canvas_Format::RGBA8: seen[i] = {float(p[0]), float(p[1]), float(p[2]), float(p[3])}; break;
                case gpu::Canvas_Format::RGBA16: seen[i] = {u16(0), u16(1), u16(2), u16(3)}; break;
                case gpu::Canvas_Format::RGBA32F: {
                    float f[4];
                    std::memcpy(f, p, 16);
                    seen[i] = {f[0] * 255, f[1] * 255, f[2] * 255, f[3] * 255};
                    break;
                }
                case gpu::Canvas_Format::R8: seen[i] = {float(p[0]), float(p[0]), float(p[0]), 255}; break;
                case gpu::Canvas_Format::R16: seen[i] = {u16(0), u16(0), u16(0), 255}; break;
            }
        }
        for (float tolerance : {0.0f, 4.0f, 12.0f, 60.0f})
            for (bool contiguous : {true, false})
                for (std::array<std::int64_t, 2> seed : {std::array<std::int64_t, 2>{0, 0}, {30, 18}, {60, 36}}) {
                    auto f = flood_mask(px, {w, h}, format, seed, tolerance, contiguous);
                    ASSERT_TRUE(f);
                    const auto want = flood_oracle(seen, w, h, seed, tolerance, contiguous);
                    // Mismatches are counted so that a broken fill reports one line per case, not
                    // one per pixel.
                    std::int64_t wrong = 0;
                    for (std::size_t i = 0; i < want.size(); ++i) wrong += f->coverage[i] != want[i];
                    EXPECT_EQ(wrong, 0) << "format " << int(format) << " tolerance " << tolerance << " contiguous "
                                        << contiguous << " seed " << seed[0] << "," << seed[1];
                }
    }
}

TEST(Flood, AWindingCorridorIsFilledThroughEveryTurn) {
    // A serpentine: walls across the picture with a gap at alternating ends, so the fill
    // must run back along rows it has passed.
    const std::int64_t w = 40, h = 21;
    std::vector<std::uint8_t> px(std::size_t(w * h), 0);
    for (std::int64_t y = 1; y < h; y += 2)
        for (std::int64_t x = 0; x < w; ++x)
            if ((y / 2) % 2 ? x != 0 : x != w - 1) px[std::size_t(y * w + x)] = 255;
    auto f = flood_mask(px, {w, h}, gpu::Canvas_Format::R8, {0, 0}, 0, true);
    ASSERT_TRUE(f);
    for (std::int64_t i = 0; i < w * h; ++i) {
        // Only corridor pixels are checked, since wall pixels between two filled rows rightly
        // become 128.
        if (px[std::size_t(i)] == 0) ASSERT_EQ(f->coverage[std::size_t(i)], 255) << i % w << "," << i / w;
    }
    // The corridor touches all four sides, so growing the bounds by one is cut back to the
    // picture.
    EXPECT_EQ(f->bounds, (Rect{0, 0, w, h}));
}

TEST(Flood, ALargeFillHoldsOneSeedPerRunAndNoSecondPicture) {
    if (!testkit::heap_meter_available()) GTEST_SKIP() << "the heap meter runs in the sanitized build";
    const std::int64_t side = 2048;
    std::vector<std::uint8_t> px(std::size_t(side * side), 77);
    std::optional<Flood> f;
    // The picture is allocated outside the measured call, so the peak counts only what flood_mask
    // itself holds.
    const auto cost = testkit::cost_of([&] { f = flood_mask(px, {side, side}, gpu::Canvas_Format::R8, {1024, 1024}, 0, true); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->bounds, (Rect{0, 0, side, side}));
    EXPECT_EQ(f->coverage[std::size_t(side * side - 1)], 255);
    // The mask itself plus a work list of a few points: a point per pixel pushed would be
    // hundreds of megabytes, a copy of the mask for the soft edge another 4 MiB.
    EXPECT_LT(cost.peak_bytes, side * side + (1 << 20));
}

// Checks the position and direction of loops, using the sign of the enclosed area to tell an outer
// border from a hole.
TEST(Outline, OnePixelIsOneSquareAndAHoleRunsTheOtherWay) {
    std::vector<std::uint8_t> one(3 * 3 * 4, 0);
    one[(1 * 3 + 1) * 4] = 255;
    Outline o = sel_outline(one, {10, 20, 3, 3});
    ASSERT_EQ(o.size(), 1u);
    ASSERT_EQ(o[0].size(), 4u);
    // The first edge is the pixel's top, directed leftwards, so the loop starts at its upper right
    // corner: (2, 1) shifted by (10, 20).
    EXPECT_EQ(o[0][0], (std::array<float, 2>{12, 21}));
    std::vector<std::uint8_t> ring(5 * 5 * 4, 0);
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x)
            if (x != 2 || y != 2) ring[std::size_t((y * 5 + x) * 4)] = 200;
    Outline r = sel_outline(ring, {0, 0, 5, 5});
    ASSERT_EQ(r.size(), 2u);
    // The shoelace formula, whose sign follows the direction in which the points run.
    auto area = [](const std::vector<std::array<float, 2>>& loop) {
        double a = 0;
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const auto &p = loop[i], &q = loop[(i + 1) % loop.size()];
            a += double(p[0]) * q[1] - double(q[0]) * p[1];
        }
        return a / 2;
    };
    EXPECT_LT(area(r[0]) * area(r[1]), 0) << "the loops run in opposite directions";
    // The outer square encloses 9 and the hole 1; the signs differ, so the sizes are added.
    EXPECT_DOUBLE_EQ(std::abs(area(r[0])) + std::abs(area(r[1])), 9 + 1);
    // An empty rectangle and a buffer too short for its rectangle both give no loops instead of a
    // read out of range.
    EXPECT_TRUE(sel_outline(ring, {0, 0, 0, 5}).empty());
    EXPECT_TRUE(sel_outline(std::span(ring).first(10), {0, 0, 5, 5}).empty());
}

}  // namespace
