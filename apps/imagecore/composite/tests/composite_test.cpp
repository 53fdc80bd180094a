// The composite against a reference that walks the stack as a tree: random stacks of
// groups, clipping runs, masks, modes, opacity and hidden layers, whole and by dirty
// rectangle; and the rules the edge cases name.
#include <gtest/gtest.h>

#include <random>

#include "apps/imagecore/testing/doc_fixture.hpp"

using namespace imagecore;
using namespace imagecore::testing;

namespace {

constexpr std::int64_t W = 40, H = 30;

struct Composite : ::testing::Test {
    veska::Canvas_Host host;
    Doc_Ptr doc = doc_blank(&host, W, H);

    std::array<int, 4> at(std::int64_t x, std::int64_t y) { return texel8(host, doc->composite, x, y); }
    void redraw() {
        doc->dirty = doc_rect(*doc);
        composite_update(*doc);
    }
    Layer& L(std::uint32_t id) { return *layer(*doc, id); }
};

// The largest difference, in 255ths, between the composite over r and the reference.
int worst(veska::Canvas_Host& host, Document& doc, const Rect& r) {
    auto ref = reference_composite(doc, r);
    int out = 0;
    for (std::int64_t y = 0; y < r.h; ++y)
        for (std::int64_t x = 0; x < r.w; ++x) {
            auto got = texel8(host, doc.composite, r.x + x, r.y + y);
            const veska::Texel& want = ref[std::size_t(y * r.w + x)];
            for (int c = 0; c < 4; ++c)
                out = std::max(out, std::abs(got[c] - int(std::lround(std::clamp(want[c], 0.0f, 1.0f) * 255))));
        }
    return out;
}

TEST(Composite_Random, MatchesTheReferenceWholeAndByDirtyRectangle) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        veska::Canvas_Host host;
        Doc_Ptr doc = doc_blank(&host, W, H);
        std::mt19937 rng(seed);
        random_stack(*doc, rng, 14);
        doc->dirty = doc_rect(*doc);
        composite_update(*doc);
        EXPECT_LE(worst(host, *doc, doc_rect(*doc)), 1) << "seed " << seed;
        // Change one layer's pixels in a rectangle and redraw only that.
        std::uint32_t id = doc->stack[rng() % doc->stack.size()].id;
        Rect dirty{3, 5, 17, 11};
        if (veska::Canvas c = layer(*doc, id)->canvas)
            veska::canvas_fill(&host, c, 3, 5, 17, 11, {0.2f, 0.9f, 0.4f, 0.7f});
        doc_dirty(*doc, dirty);
        composite_update(*doc);
        EXPECT_TRUE(rect_empty(doc->dirty));
        EXPECT_LE(worst(host, *doc, doc_rect(*doc)), 1) << "seed " << seed << " after a dirty update";
    }
}

TEST_F(Composite, EmptyStackClearsAndZeroWidthDirtyDoesNothing) {
    veska::canvas_fill(&host, doc->composite, 0, 0, W, H, {1, 0, 0, 1});
    doc->dirty = {0, 0, 0, H};
    composite_update(*doc);
    EXPECT_EQ(at(0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    doc->dirty = {2, 2, 4, 4};
    composite_update(*doc);
    EXPECT_EQ(at(3, 3), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(at(0, 0), (std::array<int, 4>{255, 0, 0, 255})) << "outside dirty stays";
}

TEST_F(Composite, ClipRunsFollowTheBasesAlphaButNotItsOpacity) {
    std::uint32_t base = add_pixels(*doc, 0, {0, 0, 1, 1}, {0, 0, 10, H});
    std::uint32_t hidden = add_pixels(*doc, 0, {0, 1, 0, 1}, {0, 0, W, H});
    std::uint32_t clipped = add_pixels(*doc, 0, {1, 0, 0, 1}, {0, 0, W, H});
    L(base).props.opacity = 0.5f;
    L(hidden).props.clip = true;
    L(hidden).props.visible = false;
    L(clipped).props.clip = true;
    redraw();
    EXPECT_EQ(at(5, 5), (std::array<int, 4>{255, 0, 0, 255})) << "an invisible clipped layer does not end the run";
    EXPECT_EQ(at(20, 5), (std::array<int, 4>{0, 0, 0, 0}));
    L(base).props.visible = false;
    redraw();
    EXPECT_EQ(at(5, 5), (std::array<int, 4>{0, 0, 0, 0})) << "a hidden base hides its run";
}

TEST_F(Composite, ClipAboveAGroupOrLowestIsDrawnUnclipped) {
    std::uint32_t low = add_pixels(*doc, 0, {1, 0, 0, 1}, {0, 0, 5, 5});
    std::uint32_t g = add_group(*doc, 0);
    add_pixels(*doc, g, {0, 0, 1, 1}, {0, 0, 2, 2});
    std::uint32_t over = add_pixels(*doc, 0, {0, 1, 0, 1}, {30, 20, 5, 5});
    L(low).props.clip = true;
    L(over).props.clip = true;
    L(g).props.clip = true;
    redraw();
    EXPECT_EQ(at(3, 3), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(32, 22), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(at(1, 1), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST_F(Composite, PassThroughAtFullOpacityEqualsDrawingDirectlyAndHalfMixes) {
    add_pixels(*doc, 0, {1, 1, 1, 1}, {0, 0, W, H});
    std::uint32_t g = add_group(*doc, 0);
    std::uint32_t m = add_pixels(*doc, g, {1, 0, 0, 1}, {0, 0, W, H});
    L(m).props.mode = gpu::Blend_Mode::Multiply;
    redraw();
    auto grouped = pixels(host, doc->composite);
    EXPECT_EQ(at(0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    L(g).props.opacity = 0.5f;
    redraw();
    EXPECT_EQ(at(0, 0), (std::array<int, 4>{255, 128, 128, 255}));
    L(g).props.opacity = 1;
    L(g).props.visible = false;
    redraw();
    EXPECT_EQ(at(0, 0), (std::array<int, 4>{255, 255, 255, 255})) << "a hidden group hides its members";
    L(g).props.visible = true;
    doc->stack = {doc->stack[0], {m, 0}};
    redraw();
    EXPECT_EQ(pixels(host, doc->composite), grouped);
}

TEST_F(Composite, AnIsolatedGroupBlendsItsResultWithItsOwnMode) {
    add_pixels(*doc, 0, {1, 1, 1, 1}, {0, 0, W, H});
    std::uint32_t g = add_group(*doc, 0);
    std::uint32_t m = add_pixels(*doc, g, {0, 0, 1, 1}, {0, 0, W, H});
    L(m).props.mode = gpu::Blend_Mode::Multiply;  // nothing below it inside the group
    L(g).props.pass_through = false;
    L(g).props.mode = gpu::Blend_Mode::Screen;
    redraw();
    EXPECT_EQ(at(0, 0), (std::array<int, 4>{255, 255, 255, 255})) << "blue screened over white";
    std::uint32_t nested = add_group(*doc, g);
    add_pixels(*doc, nested, {0, 0, 0, 1}, {0, 0, 3, 3});
    L(nested).props.pass_through = false;
    L(g).props.mode = gpu::Blend_Mode::Normal;
    redraw();
    EXPECT_EQ(at(1, 1), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(at(10, 10), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST_F(Composite, AStackWithAMisplacedGroupStopsDrawingThere) {
    std::uint32_t a = add_pixels(*doc, 0, {1, 0, 0, 1}, {0, 0, W, H});
    std::uint32_t g = add_group(*doc, 0);
    std::uint32_t m = add_pixels(*doc, g, {0, 1, 0, 1}, {0, 0, W, H});
    doc->stack = {{a, 0}, {g, 0}, {m, g}};  // a member above its group
    redraw();
    EXPECT_EQ(at(0, 0), (std::array<int, 4>{255, 0, 0, 255}));
}

}  // namespace
