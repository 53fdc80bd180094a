// Free transform: exact quarter turns, bounds, the preview against the commit, the
// selected part and its selection, and what is refused.
#include <gtest/gtest.h>

#include <numbers>

#include "apps/imagecore/testing/doc_fixture.hpp"

using namespace imagecore;
using namespace imagecore::testing;

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// Each test gets a 64 by 48 document with a white background. A transform is opened by
// xform_begin, which sets the box. The test then writes the matrix itself, and xform_end lays the
// result or refuses it.
struct Transforms : ::testing::Test {
    veska::Canvas_Host host;
    Doc_Ptr doc = doc_blank(&host, 64, 48);
    std::uint32_t base = add_pixels(*doc, 0, {1, 1, 1, 1}, {0, 0, 64, 48}, "Background");
    std::vector<std::vector<std::uint8_t>> keep;

    // Composites everything anew, so a preview and a commit can be compared over the whole canvas.
    std::vector<std::uint8_t> shown() {
        doc->dirty = doc_rect(*doc);
        composite_update(*doc);
        return pixels(host, doc->composite);
    }
    veska::Mask box(int x, int y, int w, int h) {
        keep.emplace_back(std::size_t(w * h), 255);
        return {.origin = {x, y}, .size = {w, h}, .alpha = keep.back()};
    }
    // A layer with a texel of its own colour at each place of `r`.
    std::uint32_t patch(const Rect& r) {
        std::uint32_t id = add_pixels(*doc, 0, {0, 0, 0, 0}, {0, 0, 1, 1}, "Patch");
        std::vector<std::uint8_t> px(std::size_t(r.w * r.h * 4));
        // Red and green wrap at 256, so colours recur every 256 texels. The 12 texels of a 4 by 3
        // patch all differ.
        for (std::int64_t i = 0; i < r.w * r.h; ++i)
            px[std::size_t(i * 4)] = std::uint8_t(20 + i * 17), px[std::size_t(i * 4 + 1)] = std::uint8_t(i * 5),
                            px[std::size_t(i * 4 + 2)] = 200, px[std::size_t(i * 4 + 3)] = 255;
        veska::canvas_write(&host, layer(*doc, id)->canvas, r.x, r.y, r.w, r.h, px);
        return id;
    }
};

// The nearest float to pi / 2 has a cosine that is not quite 0. Exact equality here means quarter
// turns are snapped, without which turned pixels would fall slightly off the grid.
TEST_F(Transforms, QuarterTurnsAreExact) {
    struct Case {
        float angle;
        float c, s;
    };
    const Case cases[] = {{pi / 2, 0, 1}, {-pi / 2, 0, -1}, {pi, -1, 0}, {2 * pi, 1, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        Matrix m = xform_matrix({0, 0, 10, 6}, {5, 3}, {1, 1}, c.angle);
        // The matrix is stored by columns: cosine and sine first, then their turned pair, then the
        // translation from index 6.
        EXPECT_EQ(m[0], c.c);
        EXPECT_EQ(m[1], c.s);
        EXPECT_EQ(m[3], -c.s);
        EXPECT_EQ(m[4], c.c);
        EXPECT_EQ(m[2], 0);
        EXPECT_EQ(m[5], 0);
        EXPECT_EQ(m[8], 1);
    }
    // The centre (5, 3) must land on (20, 30), so the translation is 20 - 2 * 5 = 10 and 30 - 0.5
    // * 3 = 28.5.
    Matrix m = xform_matrix({0, 0, 10, 6}, {20, 30}, {2, 0.5f}, 0);
    EXPECT_EQ(m, (Matrix{2, 0, 0, 0, 0.5f, 0, 10, 28.5f, 1})) << "scaled about the centre, placed at (20, 30)";
}

TEST_F(Transforms, BoundsDoNotGrowOnWholePixels) {
    EXPECT_EQ(xform_bounds(matrix_identity, {0, 0, 10, 10}), (Rect{0, 0, 10, 10}));
    EXPECT_EQ(xform_bounds(xform_matrix({0, 0, 10, 10}, {5, 5}, {1, 1}, pi / 2), {0, 0, 10, 10}),
              (Rect{0, 0, 10, 10}));
    // Moved by a quarter pixel, the box spans 0.25 to 4.25 and is rounded outwards to 0 to 5. The
    // vertical side stays on whole pixels and keeps its 4.
    EXPECT_EQ(xform_bounds(xform_matrix({0, 0, 4, 4}, {2.25f, 2}, {1, 1}, 0), {0, 0, 4, 4}), (Rect{0, 0, 5, 4}));
}

TEST_F(Transforms, AQuarterTurnOfFourByThreeLandsOnWholePixels) {
    std::uint32_t id = patch({10, 10, 4, 3});
    std::vector<std::uint8_t> src = pixels(host, layer(*doc, id)->canvas);
    ASSERT_TRUE(xform_begin(*doc, {10, 10, 4, 3}));
    // The centre moves by half a pixel so that the turned 3 × 4 box starts on whole pixels.
    doc->xform.matrix = xform_matrix(doc->xform.box, {12.5f, 12}, {1, 1}, pi / 2);
    EXPECT_EQ(xform_bounds(doc->xform.matrix, doc->xform.box), (Rect{11, 10, 3, 4}));
    ASSERT_TRUE(xform_end(*doc, "Rotate 90° Clockwise"));
    std::vector<std::uint8_t> got = pixels(host, layer(*doc, id)->canvas);
    for (std::int64_t y = 0; y < 48; ++y)
        for (std::int64_t x = 0; x < 64; ++x) {
            bool inside = x >= 11 && x < 14 && y >= 10 && y < 14;
            std::size_t at = std::size_t(y * 64 + x) * 4;
            // The texel at (11, 10), top left after the turn, comes from (10, 12), bottom left
            // before it. Right of column 23 the index is meaningless, but it is read only inside
            // the turned box.
            std::size_t from = std::size_t((23 - x) * 64 + y) * 4;  // (x, y) comes from (y, 23 − x)
            // Outside the turned box everything must be 0, which also proves that the old place
            // was cleared.
            for (std::size_t k = 0; k < 4; ++k)
                ASSERT_EQ(got[at + k], inside ? src[from + k] : 0) << x << "," << y << " channel " << k;
        }
    EXPECT_EQ(history_names(*doc).names.back(), "Rotate 90° Clockwise");
}

TEST_F(Transforms, ThePreviewIsWhatTheCommitLays) {
    std::uint32_t id = patch({8, 6, 30, 20});
    ASSERT_TRUE(mask_add(*doc, id));
    // Grey over the left 20 columns gives the mask an edge inside the patch, so a mask that failed
    // to follow the pixels would show.
    veska::canvas_fill(&host, layer(*doc, id)->mask, 0, 0, 20, 48, {0.3f, 0.3f, 0.3f, 1});
    for (std::uint8_t sampling : {0, 1, 2, 3}) {
        SCOPED_TRACE(int(sampling));
        ASSERT_TRUE(xform_begin(*doc, {8, 6, 30, 20}));
        doc->xform.matrix = xform_matrix(doc->xform.box, {40, 30}, {1.3f, 0.8f}, 0.4f);
        doc->xform.sampling = sampling;
        std::vector<std::uint8_t> preview = shown();
        ASSERT_TRUE(xform_end(*doc, "Free Transform"));
        EXPECT_EQ(shown(), preview) << "bit for bit";
        EXPECT_EQ(history_names(*doc).names.back(), "Free Transform");
        // This texel was grey before the transform, and nothing is mapped onto it afterwards.
        EXPECT_EQ(texel8(host, layer(*doc, id)->mask, 2, 2)[0], 255) << "the mask outside the transformed area";
        // Brings back the pixels and the mask, so each sampling value starts from the same layer.
        ASSERT_TRUE(undo(*doc));
    }
}

TEST_F(Transforms, TheSelectedPartMovesWithItsSelection) {
    std::uint32_t id = patch({0, 0, 64, 48});
    std::vector<std::uint8_t> src = pixels(host, layer(*doc, id)->canvas);
    ASSERT_TRUE(select_mask(*doc, box(10, 10, 10, 10), Select_Op::Replace, "Rectangle Select"));
    // The whole canvas is offered, but the selection narrows the box to its own 10 by 10.
    ASSERT_TRUE(xform_begin(*doc, {0, 0, 64, 48}));
    EXPECT_TRUE(doc->xform.selection_part);
    EXPECT_EQ(doc->xform.box, (Rect{10, 10, 10, 10}));
    // The centre of the box moves from (15, 15) to (35, 20), a plain shift by (20, 5).
    doc->xform.matrix = xform_matrix(doc->xform.box, {35, 20}, {1, 1}, 0);
    std::vector<std::uint8_t> preview = shown();
    ASSERT_TRUE(xform_end(*doc, "Free Transform"));
    EXPECT_EQ(shown(), preview);
    EXPECT_EQ(doc->sel_rect, (Rect{30, 15, 10, 10}));
    EXPECT_EQ(texel8(host, doc->sel, 31, 16)[0], 255);
    EXPECT_EQ(texel8(host, doc->sel, 11, 11)[0], 0);
    std::vector<std::uint8_t> got = pixels(host, layer(*doc, id)->canvas);
    auto at = [](std::int64_t x, std::int64_t y) { return std::size_t(y * 64 + x) * 4; };
    EXPECT_EQ(got[at(11, 11) + 3], 0) << "the part left a hole";
    // (11, 11) plus the shift of (20, 5).
    EXPECT_EQ(got[at(31, 16)], src[at(11, 11)]);
    EXPECT_EQ(got[at(50, 40)], src[at(50, 40)]) << "outside the selection nothing moves";
    EXPECT_EQ(got[at(5, 5)], src[at(5, 5)]);
}

TEST_F(Transforms, UntouchedDegenerateAndRefusedTransformsRecordNothing) {
    std::uint32_t id = patch({8, 6, 30, 20});
    ASSERT_TRUE(xform_begin(*doc, {8, 6, 30, 20}));
    EXPECT_FALSE(xform_begin(*doc, {8, 6, 30, 20})) << "one at a time";
    EXPECT_FALSE(xform_end(*doc, "Free Transform")) << "the identity";
    // Beginning again succeeds, so the refused end above has closed the transform as well.
    ASSERT_TRUE(xform_begin(*doc, {8, 6, 30, 20}));
    // A width of 0 squeezes the box to a line, and such a matrix has no inverse to sample through.
    doc->xform.matrix = xform_matrix(doc->xform.box, {20, 20}, {0, 1}, 0);
    EXPECT_FALSE(xform_end(*doc, "Free Transform")) << "a scale of 0";
    EXPECT_TRUE(doc->history.steps.empty());
    EXPECT_FALSE(xform_begin(*doc, {100, 100, 5, 5})) << "outside the canvas";
    ASSERT_TRUE(move_begin(*doc));
    EXPECT_FALSE(xform_begin(*doc, {8, 6, 30, 20})) << "during a move";
    move_cancel(*doc);
    // A group of text layers alone cannot be transformed.
    std::uint32_t g = add_group(*doc, 0);
    auto text = layer_make(*doc, Layer_Kind::Text, "Words");
    doc->stack.insert(doc->stack.begin() + stack_index(*doc, g), {*text, g});
    doc->active = g;
    // Starts with an entry so that the check below proves the list is cleared.
    std::vector<std::uint32_t> targets{id};
    // True does not mean there is something to transform: the list comes back empty here, and
    // xform_begin must refuse on that account.
    EXPECT_TRUE(xform_targets(*doc, targets));
    EXPECT_TRUE(targets.empty());
    EXPECT_FALSE(xform_begin(*doc, {0, 0, 64, 48}));
    EXPECT_TRUE(doc->history.steps.empty());
}

}  // namespace
