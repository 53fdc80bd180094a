// Whole-picture changes: where a new frame puts the old picture and what fills the new
// area, crops, turns and flips against a direct mapping, depth round trips, resampling
// with bordered edges, text and shape layers under scaling, and the history of each.
#include <gtest/gtest.h>

#include "apps/imagecore/testing/doc_fixture.hpp"

using namespace imagecore;
using namespace imagecore::testing;

namespace {

// Each test makes its own document on a fresh host and reads texels back from the canvases.
struct Whole_Picture : ::testing::Test {
    veska::Canvas_Host host;
    // Declared after the host it points to, so it is destroyed first.
    Doc_Ptr doc;

    // A picture whose bottom layer has a colour of its own at every texel.
    std::uint32_t make(std::int64_t w, std::int64_t h) {
        doc = doc_blank(&host, w, h);
        std::uint32_t id = add_pixels(*doc, 0, {0, 0, 0, 0}, {0, 0, 1, 1}, "Background");
        std::vector<std::uint8_t> px(std::size_t(w * h * 4));
        for (std::int64_t i = 0; i < w * h; ++i) {
            // Red and green together number the texel, without repeats up to 251 × 256 texels; i =
            // 300 gives 49 and 1. A texel that lands in the wrong place therefore shows up as a
            // wrong colour.
            px[std::size_t(i * 4)] = std::uint8_t(i % 251);
            px[std::size_t(i * 4 + 1)] = std::uint8_t(i / 251);
            px[std::size_t(i * 4 + 2)] = std::uint8_t(7 * i);
            px[std::size_t(i * 4 + 3)] = 255;
        }
        veska::canvas_write(&host, layer(*doc, id)->canvas, 0, 0, w, h, px);
        return id;
    }
    // Looks the layer up by id each time, because a whole-picture change gives it another canvas.
    std::array<int, 4> at(std::uint32_t id, std::int64_t x, std::int64_t y) {
        return texel8(host, layer(*doc, id)->canvas, x, y);
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (auto n : history_names(*doc).names) out.emplace_back(n);
        return out;
    }
};

// Square pictures with the same offset on both axes, growing and shrinking, compared texel by
// texel with a copy read before the change.
TEST_F(Whole_Picture, CanvasSizePutsTheOldPictureByItsAnchor) {
    struct Case {
        std::int64_t from, to;
        Anchor anchor;
        std::int64_t origin;  // where the old (0, 0) lands, on both axes
    };
    // Differences of 3 are odd on purpose of the centre cases: 3 / 2 is 1 and −3 / 2 is −1, so
    // halves must round towards zero in both directions.
    const Case cases[] = {{5, 8, Anchor::Centre, 1},       {8, 5, Anchor::Centre, -1}, {5, 8, Anchor::Bottom_Right, 3},
                          {8, 5, Anchor::Bottom_Right, -3}, {5, 8, Anchor::Top_Left, 0}, {6, 9, Anchor::Centre, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to << " anchor " << int(c.anchor));
        std::uint32_t id = make(c.from, c.from);
        std::vector<std::array<int, 4>> old;
        for (std::int64_t y = 0; y < c.from; ++y)
            for (std::int64_t x = 0; x < c.from; ++x) old.push_back(at(id, x, y));
        ASSERT_TRUE(canvas_size(*doc, c.to, c.to, c.anchor, std::nullopt));
        EXPECT_EQ(doc->size, (std::array<std::int64_t, 2>{c.to, c.to}));
        for (std::int64_t y = 0; y < c.to; ++y)
            for (std::int64_t x = 0; x < c.to; ++x) {
                // Back from the new place to the old one. With an origin of −3, the new (0, 0)
                // must show the old (3, 3).
                const std::int64_t sx = x - c.origin, sy = y - c.origin;
                const bool inside = sx >= 0 && sy >= 0 && sx < c.from && sy < c.from;
                // Without a fill colour the area outside the old picture must be transparent
                // black.
                const std::array<int, 4> want = inside ? old[std::size_t(sy * c.from + sx)] : std::array<int, 4>{};
                EXPECT_EQ(at(id, x, y), want) << x << "," << y;
            }
        // The whole change is one step, and building the picture in make leaves none.
        EXPECT_EQ(names(), std::vector<std::string>{"Canvas Size"});
        ASSERT_TRUE(undo(*doc));
        EXPECT_EQ(doc->size, (std::array<std::int64_t, 2>{c.from, c.from}));
        EXPECT_EQ(at(id, 0, 0), old[0]);
        // Undo must bring the composite back to the old size along with the layers.
        EXPECT_EQ(veska::canvas_entry(&host, doc->composite)->size, doc->size);
    }
}

// The old 4 × 4 picture sits at the top left of an 8 × 6 frame, so (1, 1) lies in the copied part
// and (6, 5) in the new area.
TEST_F(Whole_Picture, FillColoursOnlyTheBottomLayersBorderAndMasksGetWhite) {
    std::uint32_t low = make(4, 4);
    std::uint32_t top = add_pixels(*doc, 0, {0, 1, 0, 1}, {0, 0, 4, 4});
    ASSERT_TRUE(mask_add(*doc, top));
    // Black, so that the copied part of the mask can be told from the white of the new area.
    veska::canvas_fill(&host, layer(*doc, top)->mask, 0, 0, 4, 4, {0, 0, 0, 1});
    ASSERT_TRUE(canvas_size(*doc, 8, 6, Anchor::Top_Left, std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(at(low, 6, 5), (std::array<int, 4>{255, 0, 0, 255}));
    // The bottom layer's own texel here is (5, 0, 35), so red would mean that the fill had covered
    // the copy.
    EXPECT_NE(at(low, 1, 1), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(top, 6, 5), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(at(top, 1, 1), (std::array<int, 4>{0, 255, 0, 255}));
    veska::Canvas mask = layer(*doc, top)->mask;
    EXPECT_EQ(texel8(host, mask, 6, 5), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(texel8(host, mask, 1, 1), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(owned_once(*doc), live_canvases(host));  // nothing leaked, nothing owned twice
}

TEST_F(Whole_Picture, CropKeepsTheRectangleAndRefusesWhatChangesNothing) {
    std::uint32_t id = make(20, 20);
    ASSERT_TRUE(select_all(*doc));
    // Adds a history step of its own, hence the count is taken after it.
    const std::size_t steps = names().size();
    // Clipped to the picture this is the full 20 × 20, so nothing would change; the next rectangle
    // lies wholly outside and clips to nothing.
    EXPECT_FALSE(crop(*doc, {-10, -10, 30, 30}));
    EXPECT_FALSE(crop(*doc, {25, 25, 5, 5}));
    EXPECT_FALSE(canvas_size(*doc, 20, 20, Anchor::Bottom, std::nullopt));
    // 40000 is above the longest side a canvas may have. A refused call must also leave no step
    // behind.
    EXPECT_FALSE(canvas_size(*doc, 40000, 20, Anchor::Centre, std::nullopt));
    EXPECT_EQ(names().size(), steps);
    const auto corner = at(id, 3, 2);
    ASSERT_TRUE(crop(*doc, {3, 2, 10, 30}));
    // From y = 2 just 18 rows remain, so the height of 30 is cut to 18.
    EXPECT_EQ(doc->size, (std::array<std::int64_t, 2>{10, 18}));
    EXPECT_EQ(at(id, 0, 0), corner);
    EXPECT_FALSE(doc->sel_on);
    EXPECT_EQ(doc->sel, 0u);
    EXPECT_EQ(names().back(), "Crop");
    ASSERT_TRUE(undo(*doc));
    // The selection was dropped inside the Crop step, so undoing that step restores it.
    EXPECT_TRUE(doc->sel_on);
}

// Compares doc_turn with plain index arithmetic that shares nothing with its matrices. The
// matrices map edges, so H − y there becomes H − 1 − y for whole texels.
TEST_F(Whole_Picture, TurnsAndFlipsMoveEveryTexelWhereTheyShould) {
    // Each maps the texel at (x, y) of a W × H picture to a place of the new one.
    struct Case {
        Turn turn;
        bool quarter;
        // The lambdas below capture nothing, which lets them convert to this plain function
        // pointer.
        std::array<std::int64_t, 2> (*to)(std::int64_t x, std::int64_t y, std::int64_t W, std::int64_t H);
    };
    const Case cases[] = {
        {Turn::Right, true, [](auto x, auto y, auto, auto H) { return std::array{H - 1 - y, x}; }},
        {Turn::Half, false, [](auto x, auto y, auto W, auto H) { return std::array{W - 1 - x, H - 1 - y}; }},
        {Turn::Left, true, [](auto x, auto y, auto W, auto) { return std::array{y, W - 1 - x}; }},
        {Turn::Flip_Across, false, [](auto x, auto y, auto W, auto) { return std::array{W - 1 - x, y}; }},
        {Turn::Flip_Down, false, [](auto x, auto y, auto, auto H) { return std::array{x, H - 1 - y}; }},
    };
    // Unequal sides, so a turn that forgot to swap width and height would fail.
    const std::int64_t W = 7, H = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(TURN_NAMES[std::size_t(c.turn)]);
        std::uint32_t id = make(W, H);
        ASSERT_TRUE(mask_add(*doc, id));
        // One dark texel at (0, 0) of a white mask shows whether the mask turns together with the
        // pixels.
        veska::canvas_fill(&host, layer(*doc, id)->mask, 0, 0, 1, 1, {0, 0, 0, 1});
        std::vector<std::array<int, 4>> old;
        for (std::int64_t y = 0; y < H; ++y)
            for (std::int64_t x = 0; x < W; ++x) old.push_back(at(id, x, y));
        ASSERT_TRUE(doc_turn(*doc, c.turn));
        EXPECT_EQ(doc->size, (c.quarter ? std::array<std::int64_t, 2>{H, W} : std::array<std::int64_t, 2>{W, H}));
        for (std::int64_t y = 0; y < H; ++y)
            for (std::int64_t x = 0; x < W; ++x) {
                auto p = c.to(x, y, W, H);
                EXPECT_EQ(at(id, p[0], p[1]), old[std::size_t(y * W + x)]) << x << "," << y;
            }
        // Where that texel must be now: for Right with H = 4 it is (3, 0).
        auto dark = c.to(0, 0, W, H);
        EXPECT_EQ(texel8(host, layer(*doc, id)->mask, dark[0], dark[1])[0], 0);
        EXPECT_EQ(names().back(), TURN_NAMES[std::size_t(c.turn)]);
    }
}

// Turning must be lossless, so hashes of the whole canvas are compared, not samples.
TEST_F(Whole_Picture, FourRightTurnsGiveBackTheSamePixelsAndUndoTurnsBack) {
    std::uint32_t id = make(9, 5);
    const std::uint64_t before = pixel_hash(host, layer(*doc, id)->canvas);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(doc_turn(*doc, Turn::Right));
    EXPECT_EQ(pixel_hash(host, layer(*doc, id)->canvas), before);
    ASSERT_TRUE(undo(*doc));
    // One undo leaves three right turns in place, and an odd number of quarter turns makes 9 × 5
    // into 5 × 9. Three more undos reach the start.
    EXPECT_EQ(doc->size, (std::array<std::int64_t, 2>{5, 9}));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(undo(*doc));
    EXPECT_EQ(doc->size, (std::array<std::int64_t, 2>{9, 5}));
    EXPECT_EQ(pixel_hash(host, layer(*doc, id)->canvas), before);
    // Brings the composite up to date before it is hashed. With a single opaque layer it must
    // equal that layer.
    composite_update(*doc);
    EXPECT_EQ(pixel_hash(host, doc->composite), before);
}

// 16 bits can hold an 8-bit value closely enough to give it back, so going up and down again must
// leave the same hash.
TEST_F(Whole_Picture, DepthRoundTripKeepsEightBitValuesAndTheSelection) {
    std::uint32_t id = make(16, 16);
    ASSERT_TRUE(select_all(*doc));
    const std::uint64_t before = pixel_hash(host, layer(*doc, id)->canvas);
    // Already the document's format, so it is refused and adds no step, as the list of names below
    // confirms.
    EXPECT_FALSE(doc_convert(*doc, gpu::Canvas_Format::RGBA8));
    ASSERT_TRUE(doc_convert(*doc, gpu::Canvas_Format::RGBA16));
    EXPECT_EQ(doc->format, gpu::Canvas_Format::RGBA16);
    EXPECT_EQ(veska::canvas_entry(&host, layer(*doc, id)->canvas)->format, gpu::Canvas_Format::RGBA16);
    // The composite has to follow the document's format, not just the layers.
    EXPECT_EQ(veska::canvas_entry(&host, doc->composite)->format, gpu::Canvas_Format::RGBA16);
    ASSERT_TRUE(doc_convert(*doc, gpu::Canvas_Format::RGBA8));
    EXPECT_EQ(pixel_hash(host, layer(*doc, id)->canvas), before);
    // Unlike a change of frame or size, a change of depth keeps the selection.
    EXPECT_TRUE(doc->sel_on);
    EXPECT_EQ(names(), (std::vector<std::string>{"Select All", "16 Bits a Channel", "8 Bits a Channel"}));
    ASSERT_TRUE(undo(*doc));
    EXPECT_EQ(doc->format, gpu::Canvas_Format::RGBA16);
    // Undoing the second conversion returns to 16 bits, for the composite as well.
    EXPECT_EQ(veska::canvas_entry(&host, doc->composite)->format, gpu::Canvas_Format::RGBA16);
}

TEST_F(Whole_Picture, ResizingRepeatsEdgesSoAFlatPictureStaysFlat) {
    // Without the bordered copy the filters would reach transparent texels past the edges.
    for (Resample mode : {Resample::Smooth, Resample::Sharp}) {
        SCOPED_TRACE(int(mode));
        doc = doc_blank(&host, 40, 30);
        std::uint32_t id = add_pixels(*doc, 0, {0.2f, 0.6f, 1, 1}, {0, 0, 40, 30});
        // Read back instead of worked out from the floats, so the rounding to 8 bits cannot
        // disturb the comparison.
        const auto flat = at(id, 0, 0);
        // Shrinking widens the filter's reach, here to a margin of 6 for Smooth and 9 for Sharp.
        // The corners are the places where a missing border would show first.
        ASSERT_TRUE(doc_resize(*doc, 17, 13, mode));
        for (auto [x, y] : {std::array<std::int64_t, 2>{0, 0}, {16, 12}, {0, 12}, {8, 6}})
            EXPECT_EQ(at(id, x, y), flat) << x << "," << y;
        // Enlarging needs the least margin, 3 for Smooth and 4 for Sharp.
        ASSERT_TRUE(doc_resize(*doc, 50, 41, mode));
        EXPECT_EQ(at(id, 0, 0), flat);
        EXPECT_EQ(at(id, 49, 40), flat);
        EXPECT_LE(doc->spent.size(), 2u) << "the last change's border canvases alone wait";
        EXPECT_EQ(owned_once(*doc), live_canvases(host));
    }
    // The loop left the picture at 50 × 41, so the first call asks for no change; the second asks
    // for a width of 0.
    EXPECT_FALSE(doc_resize(*doc, 50, 41, Resample::Smooth));
    EXPECT_FALSE(doc_resize(*doc, 0, 41, Resample::Smooth));
}

// At a scale of exactly 2 each old texel must become a 2 × 2 block, with no blending between
// neighbours.
TEST_F(Whole_Picture, PixelArtDoublingRepeatsEachTexel) {
    std::uint32_t id = make(6, 5);
    std::vector<std::array<int, 4>> old;
    for (std::int64_t y = 0; y < 5; ++y)
        for (std::int64_t x = 0; x < 6; ++x) old.push_back(at(id, x, y));
    ASSERT_TRUE(doc_resize(*doc, 12, 10, Resample::Pixel_Art));
    // The new (5, 3) comes from the old (2, 1), which is index 1 × 6 + 2 = 8.
    for (std::int64_t y = 0; y < 10; ++y)
        for (std::int64_t x = 0; x < 12; ++x) EXPECT_EQ(at(id, x, y), old[std::size_t(y / 2 * 6 + x / 2)]);
    EXPECT_EQ(names(), std::vector<std::string>{"Image Size"});
}

// Scales of 2 and 2.01 lie within the one percent that counts as uniform, 2 and 1 do not, and a
// turn asks for no uniform scale at all.
TEST_F(Whole_Picture, UniformScalingKeepsTextAndShapesAndOtherChangesRasterize) {
    struct Case {
        // Not used when `turn` is set.
        std::int64_t w, h;
        bool turn;
        bool kept;
    };
    const Case cases[] = {{200, 201, false, true}, {200, 100, false, false}, {0, 0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << (c.turn ? " turned" : ""));
        doc = doc_blank(&host, 100, 100);
        add_pixels(*doc, 0, {1, 1, 1, 1}, {0, 0, 100, 100});
        std::uint32_t text = *layer_make(*doc, Layer_Kind::Text, "Title");
        std::uint32_t shape = *layer_make(*doc, Layer_Kind::Shape, "Box");
        // Put on the stack by hand above the white layer, so no history step lies between setup
        // and the change under test.
        doc->stack.push_back({text, 0});
        doc->stack.push_back({shape, 0});
        Layer& t = *layer(*doc, text);
        text_set(t.props.text, "Hi");
        family_set(t.props.text, "Sans");
        t.props.text.size = 12;
        t.props.text.colour = {0, 0, 0, 1};
        t.props.text.at = {10, 20};
        // A square painted straight into the canvas, which the text's properties know nothing of.
        // Whether it survives tells if the canvas was resampled or left empty for a redraw.
        veska::canvas_fill(&host, t.canvas, 10, 10, 20, 20, {0, 0, 0, 1});
        Layer& sh = *layer(*doc, shape);
        sh.props.shape.a = {5, 5};
        sh.props.shape.b = {30, 40};
        sh.props.shape.stroke_w = 3;
        if (c.turn)
            ASSERT_TRUE(doc_turn(*doc, Turn::Right));
        else
            ASSERT_TRUE(doc_resize(*doc, c.w, c.h, Resample::Smooth));
        const Layer& t2 = *layer(*doc, text);
        const Layer& s2 = *layer(*doc, shape);
        if (c.kept) {
            EXPECT_EQ(t2.kind, Layer_Kind::Text);
            EXPECT_EQ(s2.kind, Layer_Kind::Shape);
            // The factor is 200 / 100 = 2 and applies to positions, sizes and stroke width alike.
            EXPECT_FLOAT_EQ(t2.props.text.size, 24);
            EXPECT_FLOAT_EQ(t2.props.text.at[0], 20);
            EXPECT_FLOAT_EQ(t2.props.text.at[1], 40);
            EXPECT_FLOAT_EQ(s2.props.shape.b[1], 80);
            EXPECT_FLOAT_EQ(s2.props.shape.stroke_w, 6);
            EXPECT_EQ(texel8(host, t2.canvas, 40, 40)[3], 0);  // drawn again from its properties, not scaled
        } else {
            EXPECT_EQ(t2.kind, Layer_Kind::Pixels);
            EXPECT_EQ(s2.kind, Layer_Kind::Pixels);
            // A rasterized layer keeps its old properties unscaled.
            EXPECT_EQ(t2.props.text.size, 12);
            // Both points come from inside the painted square: the turn takes the old (20, 19) to
            // (99 − 19, 20) = (80, 20), and doubling the width alone takes (20, 10) to (40, 10).
            const std::array<std::int64_t, 2> inside = c.turn ? std::array<std::int64_t, 2>{80, 20}
                                                              : std::array<std::int64_t, 2>{40, 10};
            EXPECT_EQ(texel8(host, t2.canvas, inside[0], inside[1])[3], 255);
        }
        // The step covers kind and properties too, so undo makes the layer editable text again in
        // each of the cases.
        ASSERT_TRUE(undo(*doc));
        EXPECT_EQ(layer(*doc, text)->kind, Layer_Kind::Text);
        EXPECT_EQ(layer(*doc, text)->props.text.size, 12);
    }
}

// An active stroke must block each of these changes, which would replace the canvases under it.
TEST_F(Whole_Picture, WholePictureChangesWaitForAStrokeToEnd) {
    make(10, 10);
    ASSERT_TRUE(stroke_begin(*doc, Brush{}, false, false, {1, 0, 0, 1}, 1));
    EXPECT_FALSE(doc_turn(*doc, Turn::Right));
    EXPECT_FALSE(canvas_size(*doc, 20, 20, Anchor::Centre, std::nullopt));
    EXPECT_FALSE(doc_convert(*doc, gpu::Canvas_Format::RGBA16));
    // Once the stroke is cleared the same turn goes through, so the refusals above were due to the
    // stroke alone.
    stroke_clear(*doc);
    EXPECT_TRUE(doc_turn(*doc, Turn::Right));
}

}  // namespace
