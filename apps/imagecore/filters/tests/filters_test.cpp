// The layer filters on the CPU host: the preview the composite draws equals the applied
// result bit for bit, with and without a selection, each apply one step; what each filter
// does to small pictures whose answer is known; and the Gaussian blur beside libvips.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "apps/imagecore/files/file_doc.hpp"
#include "apps/imagecore/files/files.hpp"
#include "apps/imagecore/testing/doc_fixture.hpp"
#include "testkit/testkit.hpp"

using namespace imagecore;
using namespace imagecore::testing;

namespace {

// Runs the filters on a 40 × 30 document with an opaque layer and compares the layer's stored
// pixels, the composite and the history. shown() reads what is drawn and at() what is stored, so a
// preview can be told from an applied result. The list `every` feeds the broad test, while the
// later ones check known values, refusals and nested edits. The last test has its own host and
// picture and sets the Gaussian blur beside the vips program, which has to be installed.
struct Filters : ::testing::Test {
    // Declared before doc, which is built on its address and is destroyed first.
    veska::Canvas_Host host;
    Doc_Ptr doc = doc_blank(&host, 40, 30);
    std::uint32_t id = add_pixels(*doc, 0, {0, 0, 0, 1}, {0, 0, 40, 30}, "Background");

    void scatter(unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<std::uint8_t> px(40 * 30 * 4);
        // Alpha stays 255, and the check outside the selection below relies on it.
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 255 : std::uint8_t(rng());
        veska::canvas_write(&host, layer(*doc, id)->canvas, 0, 0, 40, 30, px);
    }
    // Marks everything dirty before the update, so a comparison covers the whole picture, whatever
    // region a call marked.
    std::vector<std::uint8_t> shown() {
        doc->dirty = doc_rect(*doc);
        composite_update(*doc);
        return pixels(host, doc->composite);
    }
    std::array<int, 4> at(std::int64_t x, std::int64_t y) { return texel8(host, layer(*doc, id)->canvas, x, y); }
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        for (auto n : history_names(*doc).names) out.emplace_back(n);
        return out;
    }
};

// One entry per kind, with settings that must change the scattered picture. Entries 0 and 2 are
// also used by index below.
const Filter_Settings every[] = {
    {.kind = Filter_Effect::Gaussian_Blur, .radius = 4},
    {.kind = Filter_Effect::Motion_Blur, .angle = 30, .distance = 9},
    {.kind = Filter_Effect::Unsharp_Mask, .radius = 2, .amount = 80, .threshold = 4},
    {.kind = Filter_Effect::High_Pass, .radius = 3},
    {.kind = Filter_Effect::Add_Noise, .amount = 40, .gaussian = true, .seed = 5},
    {.kind = Filter_Effect::Box_Blur, .radius = 3},
    {.kind = Filter_Effect::Pixelate, .cell = 5},
};

TEST_F(Filters, ThePreviewIsWhatApplyWritesAndEachApplyIsOneStep) {
    for (bool selection : {false, true})
        for (const Filter_Settings& f : every) {
            SCOPED_TRACE(::testing::Message() << FILTER_NAMES[std::size_t(f.kind)] << (selection ? " in a selection" : ""));
            // A new document per case keeps the history and pixels of one filter out of the next.
            doc = doc_blank(&host, 40, 30);
            id = add_pixels(*doc, 0, {0, 0, 0, 1}, {0, 0, 40, 30}, "Background");
            scatter(std::uint32_t(f.kind) + 1);
            if (selection) {
                // The selection covers x 7 to 20 and y 11 to 19; the points checked later lie one
                // texel to its left, right and below, and in the document's corner.
                std::vector<std::uint8_t> cover(std::size_t(14 * 9), 255);
                cover[0] = 128;  // a partly selected texel takes a share
                ASSERT_TRUE(select_mask(*doc, {.origin = {7, 11}, .size = {14, 9}, .alpha = cover}, Select_Op::Replace,
                                        "Select"));
            }
            const std::vector<std::uint8_t> before = pixels(host, layer(*doc, id)->canvas);
            filter_preview(*doc, id, f);
            const std::vector<std::uint8_t> preview = shown();
            EXPECT_EQ(pixels(host, layer(*doc, id)->canvas), before) << "a preview changes no stored pixel";
            ASSERT_TRUE(filter_apply(*doc, id, f));
            EXPECT_EQ(doc->preview.layer, 0u);
            // Equality here takes in the partly selected texel too, so filter_pixels and
            // filter_apply must lay the result in the same way.
            EXPECT_EQ(shown(), preview);
            const std::vector<std::uint8_t> after = pixels(host, layer(*doc, id)->canvas);
            // Guards against both sides agreeing because the filter did nothing.
            EXPECT_NE(after, before);
            if (selection)
                for (auto [x, y] : {std::array<std::int64_t, 2>{6, 11}, {21, 15}, {10, 20}, {0, 0}})
                    EXPECT_EQ(texel8(host, layer(*doc, id)->canvas, x, y),
                              (std::array<int, 4>{before[std::size_t((y * 40 + x) * 4)],
                                                  before[std::size_t((y * 40 + x) * 4 + 1)],
                                                  before[std::size_t((y * 40 + x) * 4 + 2)], 255}))
                        << "outside the selection " << x << "," << y;
            EXPECT_EQ(steps().back(), FILTER_NAMES[std::size_t(f.kind)]);
            // A single undo has to bring back the old pixels, so the apply cannot have been split
            // into several steps.
            ASSERT_TRUE(undo(*doc));
            EXPECT_EQ(pixels(host, layer(*doc, id)->canvas), before);
        }
}

TEST_F(Filters, NoiseIsMidGreyAtNoAmountAndOneValueWhenMonochrome) {
    // No amount: the grain laid in Linear Light is level 128 everywhere, next to no change.
    ASSERT_TRUE(filter_apply(*doc, id, {.kind = Filter_Effect::Add_Noise, .amount = 0, .seed = 3}));
    // Slot 12 still holds the grain after the apply: at amount 0 each channel is 0.5 * 255 + 0.5 =
    // 128.
    for (auto [x, y] : {std::array<std::int64_t, 2>{5, 5}, {39, 29}})
        EXPECT_EQ(texel8(host, scratch(*doc, 12, 0), x, y), (std::array<int, 4>{128, 128, 128, 255}));
    // Linear Light adds 2 * 128/255 - 1 = 1/255, so black may rise by one level.
    EXPECT_LE(at(5, 5)[0], 1);
    veska::canvas_fill(&host, layer(*doc, id)->canvas, 0, 0, 40, 30, {0.5f, 0.5f, 0.5f, 1});
    ASSERT_TRUE(filter_apply(*doc, id, {.kind = Filter_Effect::Add_Noise, .amount = 100, .mono = true, .seed = 3}));
    int varied = 0;
    for (std::int64_t x = 0; x < 40; ++x) {
        const auto t = at(x, 7);
        EXPECT_EQ(t[0], t[1]);
        EXPECT_EQ(t[1], t[2]);
        varied += t[0] != 128;
    }
    EXPECT_GT(varied, 20);
    // The same seed over a part gives the same grain as over the whole.
    Doc_Ptr other = doc_blank(&host, 40, 30);
    std::uint32_t o = add_pixels(*other, 0, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 40, 30});
    veska::Canvas out = scratch(*other, 13, 0);
    // A strip of five texels starting at x = 10: it matches only if the hash takes document
    // positions, not positions in the strip.
    ASSERT_TRUE(filter_run(*other, layer(*other, o)->canvas, out, {10, 7, 5, 1},
                           {.kind = Filter_Effect::Add_Noise, .amount = 100, .mono = true, .seed = 3}));
    for (std::int64_t x = 10; x < 15; ++x) EXPECT_EQ(texel8(host, out, x, 7), at(x, 7)) << x;
}

TEST_F(Filters, KnownAnswers) {
    // One white texel at (20, 15) on opaque black, so each reading shows how much of it arrived
    // there.
    auto dot = [&] {
        veska::canvas_fill(&host, layer(*doc, id)->canvas, 0, 0, 40, 30, {0, 0, 0, 1});
        veska::canvas_fill(&host, layer(*doc, id)->canvas, 20, 15, 1, 1, {1, 1, 1, 1});
    };
    // Box Blur of radius 1 (and 0): a 3 × 3 window, the dot spread evenly over it.
    for (float radius : {0.0f, 1.0f}) {
        dot();
        ASSERT_TRUE(filter_apply(*doc, id, {.kind = Filter_Effect::Box_Blur, .radius = radius}));
        EXPECT_EQ(at(19, 14)[0], at(21, 16)[0]);
        // One ninth of 255 is 28; the tolerance leaves room for rounding over several blends.
        EXPECT_NEAR(at(20, 15)[0], 255 / 9, 2);
        EXPECT_EQ(at(22, 15)[0], 0);
    }
    // Motion Blur: at 0° only along the row, at 90° only down the column; below 2 nothing.
    for (auto [angle, along] : {std::pair{0.0f, true}, {90.0f, false}}) {
        dot();
        // Distance 5 gives shifts -2 to 2, so the dot just reaches x = 22 or y = 17.
        ASSERT_TRUE(filter_apply(*doc, id, {.kind = Filter_Effect::Motion_Blur, .angle = angle, .distance = 5}));
        EXPECT_GT((along ? at(22, 15) : at(20, 17))[0], 0);
        EXPECT_EQ((along ? at(20, 17) : at(22, 15))[0], 0);
    }
    dot();
    // 1.5 is cut to 1, which takes the plain-copy path.
    ASSERT_TRUE(filter_apply(*doc, id, {.kind = Filter_Effect::Motion_Blur, .angle = 0, .distance = 1.5f}));
    EXPECT_EQ(at(20, 15)[0], 255);
    // Pixelate: cells of 2 at least, lined up with the origin, each its exact mean.
    veska::canvas_fill(&host, layer(*doc, id)->canvas, 0, 0, 40, 30, {0, 0, 0, 1});
    veska::canvas_fill(&host, layer(*doc, id)->canvas, 4, 4, 1, 4, {1, 1, 1, 1});  // one column of a 4-cell
    ASSERT_TRUE(filter_apply(*doc, id, {.kind = Filter_Effect::Pixelate, .cell = 4}));
    // Four white texels out of 16 give 255 / 4 = 63.75, level 64, over the whole cell, also at
    // texels that were black.
    for (auto [x, y] : {std::array<std::int64_t, 2>{4, 4}, {7, 7}, {5, 6}}) EXPECT_NEAR(at(x, y)[0], 64, 1);
    EXPECT_EQ(at(8, 4)[0], 0);
    EXPECT_EQ(at(3, 4)[0], 0);
    // High Pass of a flat opaque layer is mid grey.
    veska::canvas_fill(&host, layer(*doc, id)->canvas, 0, 0, 40, 30, {0.8f, 0.2f, 0.4f, 1});
    ASSERT_TRUE(filter_apply(*doc, id, {.kind = Filter_Effect::High_Pass, .radius = 5}));
    // The blur of a flat colour is that colour, so 0.8 gives 0.8 / 2 + (1 - 0.8) / 2 = 0.5, and
    // the other channels likewise.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(20, 15)[std::size_t(c)], 128, 1);
}

TEST_F(Filters, ALockedLayerIsRefusedAndItsPreviewEnds) {
    Props p = layer(*doc, id)->props;
    p.locked = true;
    layer_set(*doc, id, p, "Lock", 0);
    // Taken after the lock, so that only the refused apply could add a name.
    const auto before = steps();
    filter_preview(*doc, id, every[0]);
    EXPECT_FALSE(filter_apply(*doc, id, every[0]));
    // filter_apply clears the preview before it looks at the lock.
    EXPECT_EQ(doc->preview.layer, 0u);
    EXPECT_EQ(steps(), before);
    const std::uint32_t group = add_group(*doc, 0);
    EXPECT_FALSE(filter_apply(*doc, group, every[0]));
    // Inside an edit the caller opened, the apply takes that edit's name.
    p.locked = false;
    layer_set(*doc, id, p, "Unlock", 0);
    edit_begin(*doc, "Sharpen Twice");
    ASSERT_TRUE(filter_apply(*doc, id, every[2]));
    ASSERT_TRUE(filter_apply(*doc, id, every[2]));
    edit_end(*doc);
    EXPECT_EQ(steps().back(), "Sharpen Twice");
}

}  // namespace

namespace {

// The Gaussian Blur beside libvips's gaussblur of the same picture and sigma: away from the
// edges (where the two extend the picture differently) within two levels.
TEST(Filters_Oracle, GaussianBlurAgreesWithVips) {
    testkit::Temp_Dir dir;
    const std::int64_t w = 64, h = 48;
    std::mt19937 rng(7);
    std::vector<std::uint8_t> px(std::size_t(w * h * 4));
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 255 : std::uint8_t(rng() % 256);
    // Blocks rather than noise, so that the blur has edges to soften.
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                px[std::size_t((y * w + x) * 4 + c)] = px[std::size_t(((y / 8 * 8) * w + x / 8 * 8) * 4 + c)];
    const auto png = png_encode(w, h, 4, 8, px);
    ASSERT_TRUE(png);
    const auto in = dir.path / "in.png", out = dir.path / "out.png";
    // The stream is a temporary, closed at the end of the statement, so vips finds the whole file.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    // vips takes sigma, not radius; this repeats the halving in blur_of and has to follow it.
    const float radius = 6, sigma = radius * 0.5f;
    const auto r = testkit::run({"vips", "gaussblur", in.string(), out.string(), std::to_string(sigma), "--precision",
                                 "float", "--min-ampl", "0.001"},
                                {}, std::chrono::seconds(60));
    ASSERT_EQ(r.status, 0) << r.output;
    File_Doc theirs;
    ASSERT_EQ(open_here(out.string(), &theirs), Open_Error::None);
    ASSERT_EQ(theirs.layers.size(), 1u);

    veska::Canvas_Host host;
    Doc_Ptr doc = doc_blank(&host, w, h);
    std::uint32_t id = add_pixels(*doc, 0, {0, 0, 0, 0}, {0, 0, 1, 1});
    veska::canvas_write(&host, layer(*doc, id)->canvas, 0, 0, w, h, px);
    ASSERT_TRUE(filter_apply(*doc, id, {.kind = Filter_Effect::Gaussian_Blur, .radius = radius}));
    const std::vector<std::uint8_t> ours = pixels(host, layer(*doc, id)->canvas);
    int worst = 0;
    // At 10 texels and sigma 3 the Gaussian weight is down to exp(-100 / 18), about 0.004 of its
    // peak, so the edges hardly count.
    const std::int64_t edge = 10;
    for (std::int64_t y = edge; y < h - edge; ++y)
        for (std::int64_t x = edge; x < w - edge; ++x)
            for (int c = 0; c < 3; ++c) {
                // The same index serves both pictures: four bytes per texel in rows of w.
                const std::size_t at = std::size_t((y * w + x) * 4 + c);
                worst = std::max(worst, std::abs(int(ours[at]) - int(theirs.layers[0].pixels[at])));
            }
    EXPECT_LE(worst, 2);
}

}  // namespace
