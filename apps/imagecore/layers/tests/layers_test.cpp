// Layer operations: one step each with its fixed name, refusals that open no edit,
// nesting into an outer edit, and what each does to the stack.
#include <gtest/gtest.h>

#include <functional>

#include "apps/imagecore/testing/doc_fixture.hpp"

using namespace imagecore;
using namespace imagecore::testing;

namespace {

// Every test gets its own fixture object, so no history or stack carries over from one test to the
// next. The host is declared before the document because the document is built on its address, and
// members are destroyed in reverse order, so the document goes first.
struct Layers : ::testing::Test {
    veska::Canvas_Host host;
    Doc_Ptr doc = doc_blank(&host, 32, 32);

    // Lists the ids from the bottom of the stack up. A group's entry comes after its members, so a
    // group g holding m1 and m2 reads as m1, m2, g.
    std::vector<std::uint32_t> ids() const {
        std::vector<std::uint32_t> out;
        for (const Stack_Entry& e : doc->stack) out.push_back(e.id);
        return out;
    }
    // An empty history gives an empty string, so a test that expects a name fails with a readable
    // mismatch instead of reading past the end.
    std::string last_step() const {
        auto n = history_names(*doc);
        return n.names.empty() ? "" : std::string(n.names.back());
    }
    std::size_t steps() const { return doc->history.steps.size(); }
    // The id must be in the stack, because the index found for it is used directly. A result of 0
    // means the entry is at the top level.
    std::uint32_t parent(std::uint32_t id) const { return doc->stack[std::size_t(stack_index(*doc, id))].parent; }
};

// The cases share one document and run in table order, each building on the stack the earlier ones
// left. Reordering them changes what the later ones act on.
TEST_F(Layers, EachOperationIsOneStepWithItsName) {
    std::uint32_t a = add_pixels(*doc, 0, {1, 0, 0, 1}, {0, 0, 32, 32});
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // The lambdas capture these by reference, so an id stored by one case is read by a later one
    // when it runs, not when the table is built.
    std::uint32_t b = 0, g = 0;
    // The stack goes from a, b to a, copy, b once the new group has been added and deleted again.
    // The move puts b under a, which gives the later merge of a something to merge into. That
    // leaves b and the copy, so flattening still has two layers to join.
    Case cases[] = {
        {"New Layer", [&] { b = *layer_add(*doc, Layer_Kind::Pixels, ""); }},
        {"New Group", [&] { layer_add(*doc, Layer_Kind::Group, ""); }},
        {"Delete Layer", [&] { layer_delete(*doc, doc->active); }},
        {"Duplicate Layer", [&] { layer_duplicate(*doc, a); }},
        {"Move Layer", [&] { layer_move(*doc, b, a, true); }},
        {"Group Layers", [&] { g = layer_group(*doc, b); }},
        {"Ungroup Layers", [&] { layer_ungroup(*doc, g); }},
        {"Add Layer Mask", [&] { mask_add(*doc, a); }},
        {"Delete Layer Mask", [&] { mask_delete(*doc, a); }},
        {"Merge Down", [&] { merge_down(*doc, a); }},
        {"Flatten Image", [&] { flatten(*doc); }},
    };
    for (const Case& c : cases) {
        std::size_t before = steps();
        c.run();
        // Comparing with the count just before the call catches an operation that records nothing
        // as well as one that records two steps.
        EXPECT_EQ(steps(), before + 1) << c.name;
        EXPECT_EQ(last_step(), c.name);
    }
    EXPECT_EQ(doc->stack.size(), 1u);
    EXPECT_EQ(layer(*doc, doc->stack[0].id)->props.name, "Background");
}

// The fixture helpers fill the stack without recording steps, which is why the expected step count
// stays at 0 through the whole list.
TEST_F(Layers, RefusedOperationsOpenNoEdit) {
    std::uint32_t a = add_pixels(*doc, 0, {}, {});
    std::uint32_t g = add_group(*doc, 0);
    std::uint32_t m = add_pixels(*doc, g, {}, {});
    // Making a layer does not place it in the stack, so the entry is pushed by hand with parent 0.
    // The stack is then a, m, g, adj from the bottom up.
    std::uint32_t adj = *layer_make(*doc, Layer_Kind::Adjustment, "Levels");
    doc->stack.push_back({adj, 0});
    // The refusals cover an id that does not exist (99), kinds the operation does not accept, a
    // move onto itself, a group moved into its own member, and a mask or group that is not there.
    std::function<void()> refused[] = {
        [&] { layer_delete(*doc, 99); },
        [&] { layer_duplicate(*doc, g); },
        [&] { layer_duplicate(*doc, adj); },
        [&] { layer_move(*doc, a, a, false); },
        [&] { layer_move(*doc, g, m, false); },
        [&] { layer_move(*doc, a, 99, false); },
        [&] { layer_group(*doc, 99); },
        [&] { layer_ungroup(*doc, a); },
        [&] { mask_delete(*doc, a); },
        [&] { merge_down(*doc, a); },    // the bottom entry
        [&] { merge_down(*doc, m); },    // the layer below is outside its group
        [&] { merge_down(*doc, adj); },  // not a pixel-bearing layer
        [&] { rasterize(*doc, a); },
        [&] { layer_set(*doc, 99, {}, "Opacity", 0); },
    };
    for (auto& run : refused) {
        run();
        // Depth is checked as well as the step count, because an edit left open would record no
        // step yet and would swallow the operations that follow.
        EXPECT_EQ(doc->history.depth, 0);
        EXPECT_EQ(steps(), 0u);
    }
    // The same layer refused a mask deletion above. It now accepts one mask and refuses a second,
    // and the count of 1 shows that the refusal added no step.
    EXPECT_TRUE(mask_add(*doc, a));
    EXPECT_FALSE(mask_add(*doc, a));
    EXPECT_EQ(steps(), 1u);
}

// Each of the three calls would be a step of its own. Inside an open edit they add to it, and only
// the outermost end records a step, under the outer name.
TEST_F(Layers, CallsInsideAnOuterEditFoldIntoIt) {
    std::uint32_t a = add_pixels(*doc, 0, {}, {});
    edit_begin(*doc, "Paste");
    layer_add(*doc, Layer_Kind::Pixels, "Pasted");
    layer_duplicate(*doc, a);
    mask_add(*doc, a);
    edit_end(*doc);
    EXPECT_EQ(steps(), 1u);
    EXPECT_EQ(last_step(), "Paste");
    // A single undo has to take back the pasted layer, the copy and the mask together.
    ASSERT_TRUE(undo(*doc));
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{a}));
    EXPECT_EQ(layer(*doc, a)->mask, 0u);
}

// With Layer 1 and Layer 3 present the next name is Layer 4, so the gap at 2 is not filled.
TEST_F(Layers, NewLayersTakeTheNextNameAndLandAboveTheActiveOne) {
    add_pixels(*doc, 0, {}, {}, "Layer 1");
    add_pixels(*doc, 0, {}, {}, "Layer 3");
    std::uint32_t g = add_group(*doc, 0);
    std::uint32_t inner = add_pixels(*doc, g, {}, {}, "Inner");
    std::uint32_t above = add_pixels(*doc, g, {}, {}, "Above");
    // The active layer sits inside the group with another member over it. This tells insertion
    // directly above the active layer apart from insertion at the top of the group or of the
    // stack.
    doc->active = inner;
    auto id = layer_add(*doc, Layer_Kind::Pixels, "");
    ASSERT_TRUE(id);
    EXPECT_EQ(layer(*doc, *id)->props.name, "Layer 4");
    EXPECT_EQ(stack_index(*doc, *id), stack_index(*doc, inner) + 1);
    EXPECT_EQ(parent(*id), g);
    EXPECT_LT(stack_index(*doc, *id), stack_index(*doc, above));
    EXPECT_EQ(doc->active, *id);
}

// The group and its two members are the whole stack at first, so the deletion is refused and all 3
// entries stay. Once another layer exists, the same call removes the whole span.
TEST_F(Layers, DeletingAGroupTakesItsSpanButNeverTheWholeStack) {
    std::uint32_t g = add_group(*doc, 0);
    add_pixels(*doc, g, {}, {});
    add_pixels(*doc, g, {}, {});
    layer_delete(*doc, g);
    EXPECT_EQ(doc->stack.size(), 3u) << "the only top-level group";
    std::uint32_t below = add_pixels(*doc, 0, {}, {});
    // The last argument true places the entry below the target, false above it.
    layer_move(*doc, below, g, true);
    ASSERT_EQ(doc->stack[0].id, below);
    layer_delete(*doc, g);
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{below}));
    // The active id must move to a surviving entry, since the group it could have named is gone.
    EXPECT_EQ(doc->active, below);
}

// Members lie directly beneath their group entry, so a move has to carry the whole run. The stack
// starts as a, m1, m2, g, b.
TEST_F(Layers, MovingAGroupMovesItsSpanAndKeepsItsMembers) {
    std::uint32_t a = add_pixels(*doc, 0, {}, {});
    std::uint32_t g = add_group(*doc, 0);
    std::uint32_t m1 = add_pixels(*doc, g, {}, {});
    std::uint32_t m2 = add_pixels(*doc, g, {}, {});
    std::uint32_t b = add_pixels(*doc, 0, {}, {});
    layer_move(*doc, g, a, true);
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{m1, m2, g, a, b}));
    EXPECT_EQ(parent(m1), g);
    // The moved entry takes the parent of its target. Next to m1 it joins g, and next to a it
    // returns to the top level with parent 0.
    layer_move(*doc, b, m1, false);  // into the group, above m1
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{m1, b, m2, g, a}));
    EXPECT_EQ(parent(b), g);
    layer_move(*doc, b, a, false);  // out again, to the top
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{m1, m2, g, a, b}));
    EXPECT_EQ(parent(b), 0u);
    EXPECT_EQ(span_start(*doc, g), 0);
}

TEST_F(Layers, DuplicateCopiesPixelsAndMaskUnderANewName) {
    std::uint32_t sky = add_pixels(*doc, 0, {0, 0, 1, 1}, {0, 0, 32, 16}, "Sky");
    add_pixels(*doc, 0, {}, {});
    ASSERT_TRUE(mask_add(*doc, sky));
    // The black corner makes this mask differ from a freshly added one, so a copy that merely got
    // a new mask would fail the comparison below.
    veska::canvas_fill(&host, layer(*doc, sky)->mask, 0, 0, 8, 8, {0, 0, 0, 1});
    std::uint32_t copy = layer_duplicate(*doc, sky);
    ASSERT_NE(copy, 0u);
    const Layer& c = *layer(*doc, copy);
    EXPECT_EQ(c.props.name, "Sky copy");
    EXPECT_EQ(stack_index(*doc, copy), stack_index(*doc, sky) + 1);
    // The handles must differ while the contents match. With a shared canvas, painting on the copy
    // would also change the original.
    EXPECT_NE(c.canvas, layer(*doc, sky)->canvas);
    EXPECT_NE(c.mask, layer(*doc, sky)->mask);
    EXPECT_EQ(pixels(host, c.canvas), pixels(host, layer(*doc, sky)->canvas));
    EXPECT_EQ(pixels(host, c.mask), pixels(host, layer(*doc, sky)->mask));
}

// The new group takes the place of m inside g, giving the order m, inner, g, with m now belonging
// to inner.
TEST_F(Layers, GroupingNestsInPlaceAndUngroupingTheLastEntryEmptiesTheStack) {
    std::uint32_t g = add_group(*doc, 0);
    std::uint32_t m = add_pixels(*doc, g, {}, {});
    std::uint32_t inner = layer_group(*doc, m);
    ASSERT_NE(inner, 0u);
    EXPECT_EQ(parent(inner), g);
    EXPECT_EQ(parent(m), inner);
    EXPECT_EQ(layer(*doc, inner)->props.name, "Group 2");
    layer_delete(*doc, m);  // m is not the whole stack
    layer_ungroup(*doc, inner);
    // Ungrouping a group without members just removes its entry. Unlike a deletion, it may leave
    // the stack empty, and the active id then becomes 0.
    layer_ungroup(*doc, g);
    EXPECT_TRUE(doc->stack.empty());
    EXPECT_EQ(doc->active, 0u);
    // Each ungrouping is its own step, so one undo brings back g but not inner.
    ASSERT_TRUE(undo(*doc));
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{g}));
}

// Columns 0 to 15 of the mask are black, so the texel at x 4 stays white. At x 20 red at opacity
// 0.5 lies over white, so green and blue become half, 128, and red stays 255.
TEST_F(Layers, MergeDownBlendsThroughTheMaskAndFlattenMakesOneBackground) {
    std::uint32_t low = add_pixels(*doc, 0, {1, 1, 1, 1}, {0, 0, 32, 32});
    std::uint32_t text = *layer_make(*doc, Layer_Kind::Text, "Title");
    doc->stack.push_back({text, 0});
    veska::canvas_fill(&host, layer(*doc, text)->canvas, 0, 0, 32, 32, {1, 0, 0, 1});
    ASSERT_TRUE(mask_add(*doc, text));
    veska::canvas_fill(&host, layer(*doc, text)->mask, 0, 0, 16, 32, {0, 0, 0, 1});
    // The properties are copied and one value is changed, because the whole set is written back.
    Props p = layer(*doc, text)->props;
    p.opacity = 0.5f;
    layer_set(*doc, text, p, "Opacity", 0);
    merge_down(*doc, text);
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{low}));
    EXPECT_EQ(texel8(host, layer(*doc, low)->canvas, 4, 4), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(texel8(host, layer(*doc, low)->canvas, 20, 4), (std::array<int, 4>{255, 128, 128, 255}));
    flatten(*doc);
    // The three steps are the mask, the opacity and the merge. The undo that follows therefore
    // takes back the merge.
    EXPECT_EQ(steps(), 3u) << "one pixel layer: flatten does nothing";
    ASSERT_TRUE(undo(*doc));
    EXPECT_EQ(texel8(host, layer(*doc, low)->canvas, 20, 4), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{low, text}));
}

TEST_F(Layers, MaskAddTakesTheSelectionAndUndoRemovesIt) {
    std::uint32_t a = add_pixels(*doc, 0, {}, {});
    std::vector<std::uint8_t> cov(8 * 8, 255);
    veska::Mask m{.origin = {4, 4}, .size = {8, 8}, .alpha = cov};
    ASSERT_TRUE(select_mask(*doc, m, Select_Op::Replace, "Rectangle Select"));
    // Feathering gives the selection partly covered edges, so the comparison also fails if the
    // mask keeps only full and zero coverage.
    select_feather(*doc, 2);
    ASSERT_TRUE(mask_add(*doc, a));
    EXPECT_EQ(pixels(host, layer(*doc, a)->mask), pixels(host, doc->sel));
    ASSERT_TRUE(undo(*doc));
    EXPECT_EQ(layer(*doc, a)->mask, 0u);
}

// The strip is 4 texels wide but starts at x 30 in a document 32 wide, so only 255 and 128 land
// inside. Texels the strip does not reach get 0.
TEST_F(Layers, MaskFromCoverageHidesWhatItDoesNotCover) {
    std::uint32_t a = add_pixels(*doc, 0, {}, {});
    std::vector<std::uint8_t> cov = {255, 128, 0, 64};
    veska::Mask m{.origin = {30, 30}, .size = {4, 1}, .alpha = cov};
    ASSERT_TRUE(mask_from(*doc, a, m));
    EXPECT_EQ(last_step(), "Remove Background");
    const Layer& l = *layer(*doc, a);
    EXPECT_EQ(texel8(host, l.mask, 30, 30)[0], 255);
    EXPECT_EQ(texel8(host, l.mask, 31, 30)[0], 128);
    EXPECT_EQ(texel8(host, l.mask, 0, 0)[0], 0);
    EXPECT_FALSE(mask_from(*doc, a, m)) << "already masked";
}

// The second call finds a pixel layer and is refused, so the count stays at 1.
TEST_F(Layers, RasterizeTurnsTextIntoPixelsOnce) {
    std::uint32_t t = *layer_make(*doc, Layer_Kind::Shape, "Box");
    doc->stack.push_back({t, 0});
    rasterize(*doc, t);
    EXPECT_EQ(layer(*doc, t)->kind, Layer_Kind::Pixels);
    EXPECT_EQ(steps(), 1u);
    rasterize(*doc, t);
    EXPECT_EQ(steps(), 1u);
}

}  // namespace
