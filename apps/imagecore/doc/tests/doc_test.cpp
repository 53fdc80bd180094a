// The document record: making and freeing it, layer ids, names, spans and the dirty rectangle.
#include <gtest/gtest.h>

#include "apps/imagecore/testing/doc_fixture.hpp"

namespace doc_test {

using namespace imagecore;
using namespace imagecore::testing;

namespace {

// These tests drive the document through its own calls and the shared fixture helpers, on a host
// without a renderer, then inspect the record directly. Ids, names, spans and dirty areas are
// checked against values worked out by hand, and ownership by comparing canvas counts. The fixture
// declares its host before the document, so the host outlives it.
struct Doc : ::testing::Test {
    veska::Canvas_Host host;
    Doc_Ptr doc = doc_blank(&host, 64, 48);
};

TEST(Doc_Blank, RefusesSidesBelowOneAndStartsEmptyAndClean) {
    veska::Canvas_Host host;
    EXPECT_FALSE(doc_blank(&host, 0, 10));
    EXPECT_FALSE(doc_blank(&host, 10, -1));
    EXPECT_FALSE(doc_blank(&host, 40000, 10)) << "a composite the host cannot make";
    // The 40000 case passes the size check and fails only at canvas creation, so this also shows
    // that the abandoned document leaves nothing behind.
    EXPECT_EQ(live_canvases(host), 0);
    Doc_Ptr d = doc_blank(&host, 8, 8);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->stack.empty());
    EXPECT_EQ(d->active, 0u);
    EXPECT_EQ(d->next_id, 1u);
    EXPECT_TRUE(is_clean(*d));
    EXPECT_EQ(d->history.budget, std::int64_t(256) << 20) << "no renderer: the fixed budget";
}

TEST_F(Doc, IdsGrowAndAreNeverHandedOutTwice) {
    auto a = layer_make(*doc, Layer_Kind::Pixels, "A");
    auto b = layer_make(*doc, Layer_Kind::Group, "G");
    auto c = layer_make(*doc, Layer_Kind::Adjustment, "Adj");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, 1u);
    EXPECT_EQ(*b, 2u);
    EXPECT_EQ(*c, 3u);
    EXPECT_NE(layer(*doc, *a)->canvas, 0u);
    EXPECT_EQ(layer(*doc, *b)->canvas, 0u);
    EXPECT_TRUE(layer(*doc, *b)->props.pass_through);
    EXPECT_EQ(layer(*doc, *c)->canvas, 0u);
    EXPECT_FALSE(layer(*doc, *c)->props.pass_through);
    EXPECT_EQ(layer(*doc, 0), nullptr);
    // layer_make leaves the stack alone, so the layer is placed by hand before layer_add is used.
    doc->stack = {{*a, 0}};
    doc->active = *a;
    auto four = layer_add(*doc, Layer_Kind::Pixels, "");
    ASSERT_TRUE(four);
    EXPECT_EQ(*four, 4u);
    layer_delete(*doc, *four);
    auto d = layer_add(*doc, Layer_Kind::Pixels, "");
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, 5u) << "ids only grow";
}

TEST_F(Doc, FreshNamesCountOnlyDigitsAfterThePrefix) {
    // Only 2, 10 and 007 (read as 7) count. The others fail on a trailing letter, on case, or on
    // having no digits, so the highest is 10.
    for (const char* n : {"Layer 2", "Layer 10", "Layer 3a", "layer 40", "Layer ", "Layer 007"})
        add_pixels(*doc, 0, {}, {}, n);
    EXPECT_EQ(fresh_name(*doc, Layer_Kind::Pixels), "Layer 11");
    EXPECT_EQ(fresh_name(*doc, Layer_Kind::Group), "Group 1");
    auto kept = layer_make(*doc, Layer_Kind::Pixels, "Layer 99");  // out of the stack: not counted
    ASSERT_TRUE(kept);
    // Text layers share the "Layer " numbering.
    EXPECT_EQ(fresh_name(*doc, Layer_Kind::Text), "Layer 11");
    add_pixels(*doc, 0, {}, {}, "Layer 99999999999999999999999");
    EXPECT_FALSE(fresh_name(*doc, Layer_Kind::Pixels).empty()) << "an overlong number does not wrap to a small one";
}

TEST_F(Doc, SpanStartCoversAGroupsMembers) {
    // 0 a, 1 b, [2 c, 3 d, 4 e] in group 5 f (e is a nested group holding d).
    std::uint32_t a = add_pixels(*doc, 0, {}, {});
    std::uint32_t b = add_pixels(*doc, 0, {}, {});
    // The group is added before its members yet ends above them, at index 5.
    std::uint32_t f = add_group(*doc, 0);
    std::uint32_t c = add_pixels(*doc, f, {}, {});
    std::uint32_t e = add_group(*doc, f);
    std::uint32_t d = add_pixels(*doc, e, {}, {});
    ASSERT_EQ(doc->stack.size(), 6u);
    EXPECT_EQ(stack_index(*doc, c), 2);
    EXPECT_EQ(stack_index(*doc, d), 3);
    EXPECT_EQ(span_start(*doc, f), 2);
    EXPECT_EQ(span_start(*doc, e), 3);
    // A layer that is no group spans only itself.
    EXPECT_EQ(span_start(*doc, b), 1);
    EXPECT_EQ(span_start(*doc, a), 0);
    EXPECT_EQ(span_start(*doc, 77), -1);
    // With a and b gone the group's members reach index 0, so the walk runs out of entries instead
    // of meeting an outsider.
    doc->stack.erase(doc->stack.begin(), doc->stack.begin() + 2);
    EXPECT_EQ(span_start(*doc, f), 0) << "members from the bottom";
}

TEST_F(Doc, DirtyGrowsClipsAndIgnoresRectanglesOutside) {
    doc_dirty(*doc, {100, 100, 5, 5});
    EXPECT_EQ(doc->dirty, (Rect{0, 0, 0, 0}));
    doc_dirty(*doc, {-4, 10, 8, 2});
    // The span from -4 to 4 is cut at the left edge, leaving x 0 to 4.
    EXPECT_EQ(doc->dirty, (Rect{0, 10, 4, 2}));
    doc_dirty(*doc, {100, 100, 5, 5});
    EXPECT_EQ(doc->dirty, (Rect{0, 10, 4, 2}));
    doc_dirty(*doc, {60, 40, 10, 10});
    // The new area clips to {60, 40, 4, 8}; joined with {0, 10, 4, 2} it covers x 0 to 64 and y 10
    // to 48.
    EXPECT_EQ(doc->dirty, (Rect{0, 10, 64, 38}));
}

TEST(Doc_Destroy, FreesEveryCanvasOnceEvenWhenHistoryHoldsDeletedLayers) {
    veska::Canvas_Host host;
    {
        Doc_Ptr d = doc_blank(&host, 600, 40);
        std::uint32_t a = add_pixels(*d, 0, {1, 0, 0, 1}, {0, 0, 600, 40});
        add_pixels(*d, 0, {0, 1, 0, 1}, {0, 0, 10, 10});
        mask_add(*d, a);
        select_all(*d);
        fill_selection(*d, a, false, {0, 0, 1, 1});
        // The deleted layer's canvases now live on through history, which is the case this test is
        // for.
        layer_delete(*d, a);
        EXPECT_GT(live_canvases(host), 4);
        // Equal counts mean that no live canvas lacks an owner.
        EXPECT_EQ(owned_once(*d), live_canvases(host));
    }
    // The inner scope has ended the document while its host still exists to be counted.
    EXPECT_EQ(live_canvases(host), 0);
    doc_destroy(nullptr);
}

}  // namespace

}  // namespace doc_test
