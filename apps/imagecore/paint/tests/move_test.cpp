// Moving layers and lifted selections: the preview against the commit, what is uncovered,
// clipping at the canvas edge, groups, and cancelling without a trace in the history.
#include <gtest/gtest.h>

#include "apps/imagecore/testing/doc_fixture.hpp"

using namespace imagecore;
using namespace imagecore::testing;

namespace {

// Each test gets a 64 by 48 document with a white background. The host is declared first because
// the document is built on it and must be destroyed before it. Adding layers through the fixture
// records no history step, so tests can count steps from zero.
struct Moves : ::testing::Test {
    veska::Canvas_Host host;
    Doc_Ptr doc = doc_blank(&host, 64, 48);
    std::uint32_t base = add_pixels(*doc, 0, {1, 1, 1, 1}, {0, 0, 64, 48}, "Background");
    // Holds the bytes behind the masks of box() until the test ends. Growing the outer vector
    // moves the inner ones without relocating their bytes, so a mask that views them stays valid.
    std::vector<std::vector<std::uint8_t>> keep;

    // Marks the whole document dirty first, so a comparison of preview and commit covers every
    // pixel and not just the area a move has marked.
    std::vector<std::uint8_t> shown() {
        doc->dirty = doc_rect(*doc);
        composite_update(*doc);
        return pixels(host, doc->composite);
    }
    veska::Mask box(int x, int y, int w, int h) {
        keep.emplace_back(std::size_t(w * h), 255);
        return {.origin = {x, y}, .size = {w, h}, .alpha = keep.back()};
    }
    // A layer of a different colour in every texel, so that any misplaced pixel shows.
    std::uint32_t ramp(std::uint32_t parent = 0) {
        // The fill only creates the layer. The write below replaces the whole canvas.
        std::uint32_t id = add_pixels(*doc, parent, {0, 0, 0, 0}, {0, 0, 1, 1}, "Ramp");
        std::vector<std::uint8_t> px(64 * 48 * 4);
        for (std::size_t i = 0; i < 64 * 48; ++i) {
            // Red is 4 times the column, at most 252, and green 5 times the row, at most 235.
            // Neither wraps, so the pair names the texel it came from.
            px[i * 4] = std::uint8_t(i % 64 * 4), px[i * 4 + 1] = std::uint8_t(i / 64 * 5);
            px[i * 4 + 2] = 90, px[i * 4 + 3] = 255;
        }
        veska::canvas_write(&host, layer(*doc, id)->canvas, 0, 0, 64, 48, px);
        return id;
    }
    // What a cancelled move must leave as it was. Serials are kept beside the names because two
    // steps can share a name.
    struct Trace {
        std::vector<std::string> names;
        std::int64_t cursor = 0;
        std::vector<std::uint64_t> serials;
        std::uint64_t pixels = 0, sel = 0;
        bool sel_on = false;
        Rect sel_rect;
        bool operator==(const Trace&) const = default;
    };
    Trace trace() {
        Trace t;
        for (auto n : history_names(*doc).names) t.names.emplace_back(n);
        t.cursor = doc->history.cursor;
        for (const Step& s : doc->history.steps) t.serials.push_back(s.serial);
        std::uint64_t h = 0;
        // Multiplying before adding makes the order of the layers count. Entries without a canvas
        // are skipped.
        for (const Stack_Entry& e : doc->stack)
            if (const Layer* l = layer(*doc, e.id); l->canvas) h = h * 31 + pixel_hash(host, l->canvas);
        t.pixels = h;
        t.sel = doc->sel ? pixel_hash(host, doc->sel) : 0;
        t.sel_on = doc->sel_on;
        t.sel_rect = doc->sel_rect;
        return t;
    }
};

TEST_F(Moves, AWholeLayerMoveShowsWhatItLaysWithItsMask) {
    std::uint32_t top = ramp();
    ASSERT_TRUE(mask_add(*doc, top));
    // Hides columns 0 to 7 of the ramp.
    veska::canvas_fill(&host, layer(*doc, top)->mask, 0, 0, 8, 48, {0, 0, 0, 1});
    const std::size_t steps = doc->history.steps.size();
    ASSERT_TRUE(move_begin(*doc));
    doc->move.offset = {10, -3};
    std::vector<std::uint8_t> preview = shown();
    EXPECT_EQ(texel8(host, doc->composite, 5, 20), (std::array<int, 4>{255, 255, 255, 255}))
        << "the leftmost columns show what lies below";
    // Column 15 now shows what was column 5, one of the hidden ones, so the white background comes
    // through.
    EXPECT_EQ(texel8(host, doc->composite, 15, 20), (std::array<int, 4>{255, 255, 255, 255}))
        << "the hidden mask columns moved with the layer";
    // This texel comes from (10, 23): red 10 * 4 = 40, green 23 * 5 = 115.
    EXPECT_EQ(texel8(host, doc->composite, 20, 20), (std::array<int, 4>{40, 115, 90, 255}));
    EXPECT_EQ(doc->history.steps.size(), steps) << "nothing moves during the drag";
    move_end(*doc);
    EXPECT_EQ(shown(), preview);
    ASSERT_EQ(doc->history.steps.size(), steps + 1);
    EXPECT_EQ(doc->history.steps.back().name, "Move");
    // It would come from (52, 49), below the last row 47. Nothing moves in there, so the mask is
    // filled with 255 and hides nothing.
    EXPECT_EQ(texel8(host, layer(*doc, top)->mask, 62, 46)[0], 255) << "the uncovered mask reveals";
    ASSERT_TRUE(undo(*doc));
    // After the undo the texel holds its own colour again: 20 * 4 = 80 and 20 * 5 = 100.
    EXPECT_EQ(texel8(host, layer(*doc, top)->canvas, 20, 20), (std::array<int, 4>{80, 100, 90, 255}));
}

TEST_F(Moves, AMoveByTheCanvasWidthLeavesNothing) {
    std::uint32_t top = ramp();
    ASSERT_TRUE(mask_add(*doc, top));
    // A fully black mask makes the check at the end meaningful: any 255 found there was put in by
    // the move.
    veska::canvas_fill(&host, layer(*doc, top)->mask, 0, 0, 64, 48, {0, 0, 0, 1});
    ASSERT_TRUE(move_begin(*doc));
    doc->move.offset = {64, 0};
    move_end(*doc);
    std::vector<std::uint8_t> px = pixels(host, layer(*doc, top)->canvas), mask = pixels(host, layer(*doc, top)->mask);
    EXPECT_TRUE(std::ranges::all_of(px, [](std::uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::ranges::all_of(mask, [](std::uint8_t v) { return v == 255; }));
}

TEST_F(Moves, ALiftedPartDropsClippedAndTheSelectionFollows) {
    std::uint32_t top = ramp();
    ASSERT_TRUE(select_mask(*doc, box(10, 10, 20, 20), Select_Op::Replace, "Rectangle Select"));
    std::array<int, 4> lifted = texel8(host, layer(*doc, top)->canvas, 12, 14);
    ASSERT_TRUE(move_begin(*doc));
    EXPECT_TRUE(doc->move.floating);
    // The selected columns 10 to 29 land on 54 to 73, and the canvas ends at 63, so ten columns
    // remain. Rows 10 to 29 become 15 to 34.
    doc->move.offset = {44, 5};
    std::vector<std::uint8_t> preview = shown();
    move_end(*doc);
    EXPECT_EQ(shown(), preview);
    EXPECT_EQ(doc->sel_rect, (Rect{54, 15, 10, 20})) << "only the inside half";
    EXPECT_TRUE(doc->sel_on);
    EXPECT_EQ(texel8(host, doc->sel, 56, 20)[0], 255);
    EXPECT_EQ(texel8(host, doc->sel, 12, 14)[0], 0);
    EXPECT_EQ(texel8(host, layer(*doc, top)->canvas, 12, 14)[3], 0) << "the hole is clear";
    // (12, 14) plus the offset (44, 5).
    EXPECT_EQ(texel8(host, layer(*doc, top)->canvas, 56, 19), lifted);
    // Outside the selection the layer keeps its texels: 40 * 4 = 160 and 40 * 5 = 200.
    EXPECT_EQ(texel8(host, layer(*doc, top)->canvas, 40, 40), (std::array<int, 4>{160, 200, 90, 255}));
    ASSERT_EQ(history_names(*doc).names.back(), "Move");
    // One step for the selection and one for the move. The single undo below must therefore bring
    // back both the pixels and the selection.
    EXPECT_EQ(doc->history.steps.size(), 2u);
    ASSERT_TRUE(undo(*doc));
    EXPECT_EQ(doc->sel_rect, (Rect{10, 10, 20, 20}));
    EXPECT_EQ(texel8(host, layer(*doc, top)->canvas, 12, 14), lifted);
}

TEST_F(Moves, CancellingLeavesTheHistoryAsItWasRedoTailIncluded) {
    std::uint32_t top = ramp();
    ASSERT_TRUE(select_mask(*doc, box(10, 10, 20, 20), Select_Op::Replace, "Rectangle Select"));
    ASSERT_TRUE(fill_selection(*doc, top, false, {0, 1, 0, 1}));
    // Leaves the fill as a step that can be redone. Recording anything new would discard it, which
    // the trace would show.
    ASSERT_TRUE(undo(*doc));
    doc->history.limit = 1;  // a recorded step would now also push out the oldest
    Trace before = trace();
    for (std::array<std::int64_t, 2> offset : {std::array<std::int64_t, 2>{7, 3}, {0, 0}}) {
        SCOPED_TRACE(offset[0] ? "a drag" : "a click");
        ASSERT_TRUE(move_begin(*doc));
        ASSERT_TRUE(doc->move.floating);
        doc->move.offset = offset;
        // Composites with the offset in place, so the cancel has a drawn preview to take back.
        shown();
        move_cancel(*doc);
        EXPECT_FALSE(doc->move.active);
        EXPECT_EQ(trace(), before);
    }
    ASSERT_TRUE(redo(*doc)) << "the fill can still be redone";
    EXPECT_EQ(texel8(host, layer(*doc, top)->canvas, 12, 12), (std::array<int, 4>{0, 255, 0, 255}));
    // A whole-layer move cancelled during its drag.
    ASSERT_TRUE(deselect(*doc));
    // Taken afresh, because the redo and the deselect have changed the document since the first
    // trace.
    before = trace();
    ASSERT_TRUE(move_begin(*doc));
    doc->move.offset = {-5, 2};
    shown();
    move_cancel(*doc);
    EXPECT_EQ(trace(), before);
}

TEST_F(Moves, AGroupMovesItsUnlockedMembersAndText) {
    std::uint32_t g = add_group(*doc, 0);
    std::uint32_t locked = add_pixels(*doc, g, {1, 0, 0, 1}, {0, 0, 4, 4}, "Locked");
    std::uint32_t free = add_pixels(*doc, g, {0, 0, 1, 1}, {0, 0, 4, 4}, "Free");
    auto text = layer_make(*doc, Layer_Kind::Text, "Words");
    ASSERT_TRUE(text);
    // A made layer is not yet in the stack. It is inserted at the group's own index, with the
    // group as its parent.
    doc->stack.insert(doc->stack.begin() + stack_index(*doc, g), {*text, g});
    layer(*doc, *text)->props.text.at = {3, 4};
    layer(*doc, locked)->props.locked = true;
    doc->active = g;
    ASSERT_TRUE(move_begin(*doc));
    // The free layer and the text. The locked member is left out and stays in place, and the move
    // still goes ahead.
    EXPECT_EQ(doc->move.moved.size(), 2u);
    doc->move.offset = {6, 1};
    move_end(*doc);
    // Text moves by its stored position, with no pixels involved: (3, 4) + (6, 1).
    EXPECT_EQ(layer(*doc, *text)->props.text.at, (std::array<float, 2>{9, 5}));
    // The 4 by 4 square now covers columns 6 to 9 and rows 1 to 4.
    EXPECT_EQ(texel8(host, layer(*doc, free)->canvas, 7, 2), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(texel8(host, layer(*doc, locked)->canvas, 1, 1), (std::array<int, 4>{255, 0, 0, 255}));
    ASSERT_EQ(doc->history.steps.size(), 1u);
    ASSERT_TRUE(undo(*doc));
    EXPECT_EQ(layer(*doc, *text)->props.text.at, (std::array<float, 2>{3, 4}));
    // A selection on a text layer moves the whole layer: nothing floats.
    doc->active = *text;
    ASSERT_TRUE(select_mask(*doc, box(0, 0, 5, 5), Select_Op::Replace, "Rectangle Select"));
    ASSERT_TRUE(move_begin(*doc));
    EXPECT_FALSE(doc->move.floating);
    move_cancel(*doc);
    // Refusals: during a stroke, and on a locked layer.
    doc->active = free;
    ASSERT_TRUE(stroke_begin(*doc, Brush{}, false, false, {0, 0, 0, 1}, 1));
    EXPECT_FALSE(move_begin(*doc));
    // The stroke has to be closed first, so that the last refusal can only come from the lock.
    stroke_clear(*doc);
    doc->active = locked;
    EXPECT_FALSE(move_begin(*doc));
}

}  // namespace
