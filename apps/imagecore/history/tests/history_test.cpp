// The undo history: steps from edits, folding, tiles, limits, serials, and random edits
// undone and redone back to the same pixels and structure.
#include <gtest/gtest.h>

#include <random>

#include "apps/imagecore/history/history_parts.hpp"
#include "apps/imagecore/testing/doc_fixture.hpp"

using namespace imagecore;
using namespace imagecore::testing;

namespace {

// Checks the history through the editing calls, on small documents whose pixels can be read back.
// The fixture gives each of its tests a fresh 64 by 64 document with one white layer, and two
// helpers make the two sorts of step: set_opacity a structural one that may fold, fill one that
// holds tiles. Several tests then press on a limit: the step count, the byte budget, or a host
// that makes no canvases. The last test applies random edits, keeps a State for each step, and
// expects undo and redo to pass through the same states.
struct History_Test : ::testing::Test {
    // Declared before doc, which keeps a pointer to it, so that it is destroyed after doc.
    veska::Canvas_Host host;
    Doc_Ptr doc = doc_blank(&host, 64, 64);
    std::uint32_t base = add_pixels(*doc, 0, {1, 1, 1, 1}, {0, 0, 64, 64}, "Background");

    Props props(std::uint32_t id) { return layer(*doc, id)->props; }
    // The default key 0 never folds, so each call that changes the value makes its own step.
    void set_opacity(std::uint32_t id, float v, std::uint64_t key = 0) {
        Props p = props(id);
        p.opacity = v;
        layer_set(*doc, id, p, "Opacity", key);
    }
    void fill(std::uint32_t id, Rect r, std::array<float, 4> c) {
        edit_begin(*doc, "Paint");
        // The tiles are saved before the fill, and nothing is drawn when saving is refused.
        if (edit_pixels(*doc, id, false, r)) veska::canvas_fill(&host, layer(*doc, id)->canvas, r.x, r.y, r.w, r.h, c);
        edit_end(*doc);
    }
    std::size_t steps() const { return doc->history.steps.size(); }
};

TEST_F(History_Test, NestedEditsMakeOneStepNamedAfterTheOutermost) {
    edit_begin(*doc, "Outer");
    // These calls open edits inside the outer one; only the end that brings the depth back to 0
    // appends a step.
    layer_add(*doc, Layer_Kind::Pixels, "");
    layer_add(*doc, Layer_Kind::Group, "");
    edit_end(*doc);
    auto names = history_names(*doc);
    ASSERT_EQ(names.names.size(), 1u);
    EXPECT_EQ(names.names[0], "Outer");
    EXPECT_EQ(names.cursor, 1);
    EXPECT_TRUE(undo(*doc));
    EXPECT_EQ(doc->stack.size(), 1u);
}

TEST_F(History_Test, AnEditThatChangesNothingLeavesNoStepAndNoSerial) {
    std::uint64_t before = current_serial(*doc);
    // Two ways to change nothing: setting the properties the layer already has, and an edit with
    // no content.
    layer_set(*doc, base, props(base), "Opacity", 0);
    edit_begin(*doc, "Nothing");
    edit_end(*doc);
    EXPECT_EQ(steps(), 0u);
    EXPECT_EQ(current_serial(*doc), before);
    EXPECT_TRUE(is_clean(*doc));
}

TEST_F(History_Test, EqualMergeKeysFoldUntilAnotherKeyOrATileStepComesBetween) {
    set_opacity(base, 0.9f, 7);
    set_opacity(base, 0.5f, 7);
    set_opacity(base, 0.2f, 7);
    ASSERT_EQ(steps(), 1u);
    set_opacity(base, 0.3f, 8);
    EXPECT_EQ(steps(), 2u);
    fill(base, {0, 0, 4, 4}, {0, 0, 0, 1});
    // The key equals that of the last opacity step, but a tile step now lies between them, so this
    // makes the fourth step.
    set_opacity(base, 0.4f, 8);
    EXPECT_EQ(steps(), 4u);
    // Takes back the second key 8 step, the fill and the first key 8 step, leaving the last value
    // of the folded run.
    ASSERT_TRUE(undo(*doc) && undo(*doc) && undo(*doc));
    EXPECT_FLOAT_EQ(props(base).opacity, 0.2f);
    ASSERT_TRUE(undo(*doc));
    EXPECT_FLOAT_EQ(props(base).opacity, 1.0f) << "one undo takes back the whole folded drag";
}

TEST(History_Tiles, AnEditSavesEachTouchedTileOnce) {
    veska::Canvas_Host host;
    Doc_Ptr doc = doc_blank(&host, 1500, 700);
    std::uint32_t id = add_pixels(*doc, 0, {}, {});
    edit_begin(*doc, "Paint");
    // x from 500 to 1500 meets tile columns 0 to 2 and y from 0 to 700 meets rows 0 and 1: 3 * 2 =
    // 6 tiles.
    ASSERT_TRUE(edit_pixels(*doc, id, false, {500, 0, 1000, 700}));
    EXPECT_EQ(doc->history.open.tiles.size(), 6u);
    // This call and the next touch only tiles already saved in this edit, so the count stays at 6.
    ASSERT_TRUE(edit_pixels(*doc, id, false, {500, 0, 1000, 700}));
    ASSERT_TRUE(edit_pixels(*doc, id, false, {0, 0, 10, 10}));
    EXPECT_EQ(doc->history.open.tiles.size(), 6u);
    EXPECT_EQ(doc->history.open.tiles.back().rect, (Rect{1024, 512, 476, 188})) << "edge tiles are cut to the canvas";
    EXPECT_FALSE(edit_pixels(*doc, 99, false, {0, 0, 1, 1}));
    EXPECT_FALSE(edit_pixels(*doc, id, true, {0, 0, 1, 1})) << "no mask";
    edit_end(*doc);
    // Edge tiles count as whole squares, so six tiles give exactly six times the full size.
    EXPECT_EQ(doc->history.bytes, 6 * 1048576);
    EXPECT_FALSE(edit_pixels(*doc, id, false, {0, 0, 1, 1})) << "no edit open";
}

TEST_F(History_Test, TheHundredAndFirstStepDropsTheOldestAndUndoStopsAfterIt) {
    std::vector<std::uint64_t> serials;
    for (int i = 1; i <= 101; ++i) {
        set_opacity(base, float(i) / 200);
        serials.push_back(current_serial(*doc));
    }
    EXPECT_EQ(steps(), 100u);
    // The first serial belongs to the dropped step and has become the base serial, so undoing
    // everything must end on a clean document.
    mark_saved(*doc, serials[0]);
    while (undo(*doc)) {
    }
    EXPECT_FLOAT_EQ(props(base).opacity, 1.0f / 200) << "the state after the dropped step";
    EXPECT_TRUE(is_clean(*doc));
    EXPECT_TRUE(redo(*doc));
    EXPECT_FALSE(is_clean(*doc));
}

TEST_F(History_Test, TheByteBudgetTrimsBySizeButNeverTheNewestStep) {
    doc->history.budget = 2 * 1048576;  // two RGBA8 tiles
    auto at0 = [&] { return texel8(host, layer(*doc, base)->canvas, 0, 0); };
    fill(base, {0, 0, 8, 8}, {1, 0, 0, 1});
    fill(base, {0, 0, 8, 8}, {0, 1, 0, 1});
    EXPECT_EQ(steps(), 2u);
    // Two steps already fill the budget. A third tile would need 3145728 bytes against 2359296
    // with the slack, so trim drops the first fill and its tile is used again.
    fill(base, {0, 0, 8, 8}, {0, 0, 1, 1});
    EXPECT_EQ(steps(), 2u) << "the third tile did not fit: the oldest step made room";
    EXPECT_EQ(doc->history.bytes, 2 * 1048576);
    EXPECT_EQ(at0(), (std::array<int, 4>{0, 0, 255, 255}));
    ASSERT_TRUE(undo(*doc));
    EXPECT_EQ(at0(), (std::array<int, 4>{0, 255, 0, 255}));
    // Back from blue to green to red. The white state went with the dropped step, so the next undo
    // is refused.
    ASSERT_TRUE(undo(*doc));
    EXPECT_EQ(at0(), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_FALSE(undo(*doc));
    // With the cursor at 1 nothing is dropped, however far over budget.
    ASSERT_TRUE(redo(*doc));
    doc->history.budget = 0;
    EXPECT_EQ(trim(*doc, 0), 0);
    EXPECT_EQ(steps(), 2u);
}

TEST_F(History_Test, CleanAfterSaveEditAndUndoBack) {
    set_opacity(base, 0.5f);
    EXPECT_FALSE(is_clean(*doc));
    mark_saved(*doc, current_serial(*doc));
    EXPECT_TRUE(is_clean(*doc));
    fill(base, {0, 0, 2, 2}, {0, 0, 0, 1});
    EXPECT_FALSE(is_clean(*doc));
    ASSERT_TRUE(undo(*doc));
    EXPECT_TRUE(is_clean(*doc));
    // This goes behind the saved step to the base state, whose serial is not the saved one.
    ASSERT_TRUE(undo(*doc));
    EXPECT_FALSE(is_clean(*doc));
}

TEST_F(History_Test, PictureSerialMovesOnlyWithWhatShows) {
    std::uint64_t p = picture_of(*doc);
    Props named = props(base);
    named.name = "Renamed";
    layer_set(*doc, base, named, "Rename", 0);
    // The rename made a step with a new serial, but it carries over the picture serial of the
    // state before it.
    EXPECT_EQ(picture_of(*doc), p);
    select_all(*doc);
    EXPECT_EQ(picture_of(*doc), p) << "a selection change";
    std::uint32_t other = *layer_add(*doc, Layer_Kind::Pixels, "");
    EXPECT_NE(picture_of(*doc), p) << "the stack changed";
    p = picture_of(*doc);
    doc->active = base;  // picking a layer is no step
    fill(base, {0, 0, 2, 2}, {0, 0, 0, 1});
    EXPECT_NE(picture_of(*doc), p);
    p = picture_of(*doc);
    set_opacity(other, 0.5f);
    EXPECT_NE(picture_of(*doc), p);
    ASSERT_TRUE(undo(*doc));
    // The cursor is back on the fill, so its picture serial is read again and no new one is given
    // out.
    EXPECT_EQ(picture_of(*doc), p);
}

TEST_F(History_Test, RegionWriteRefusesWhatDoesNotFitAndRecordsNothing) {
    // 4 * 4 RGBA8 texels of 4 bytes need 64 bytes; the span of 60 below is one texel short.
    std::vector<std::uint8_t> px(4 * 4 * 4, 200);
    // 62 + 4 = 66 passes the right edge at 64, and the call refuses instead of clipping.
    EXPECT_FALSE(region_write(*doc, base, {62, 0, 4, 4}, px, "Fix"));
    EXPECT_FALSE(region_write(*doc, base, {0, 0, 4, 4}, std::span(px).first(60), "Fix"));
    EXPECT_FALSE(region_write(*doc, 42, {0, 0, 4, 4}, px, "Fix"));
    std::uint32_t group = *layer_add(*doc, Layer_Kind::Group, "");
    // Counted after layer_add, which makes a step of its own.
    std::size_t before = steps();
    EXPECT_FALSE(region_write(*doc, group, {0, 0, 4, 4}, px, "Fix"));
    EXPECT_EQ(steps(), before);
    EXPECT_TRUE(region_write(*doc, base, {60, 60, 4, 4}, px, "Fix"));
    EXPECT_EQ(history_names(*doc).names.back(), "Fix");
    EXPECT_EQ(texel8(host, layer(*doc, base)->canvas, 63, 63)[0], 200);
}

TEST_F(History_Test, UndoOfADeletionBringsTheSameLayerBackAndTrimmingFreesIt) {
    std::uint32_t id = add_pixels(*doc, 0, {0, 1, 0, 1}, {0, 0, 64, 64});
    // Kept to show that undo brings back the same canvas and not a copy of it.
    veska::Canvas c = layer(*doc, id)->canvas;
    layer_delete(*doc, id);
    ASSERT_TRUE(undo(*doc));
    EXPECT_EQ(doc->stack.back().id, id);
    EXPECT_EQ(layer(*doc, id)->canvas, c);
    ASSERT_TRUE(redo(*doc));
    // The deletion and these 101 steps make 102, so the limit of 100 drops the oldest two. The
    // deletion is one of them, and with it goes the last reference to the layer.
    for (int i = 0; i < 101; ++i) set_opacity(base, float(i) / 101);
    EXPECT_EQ(layer(*doc, id), nullptr);
    EXPECT_EQ(veska::canvas_entry(&host, c), nullptr);
    EXPECT_EQ(owned_once(*doc), live_canvases(host));
}

// When no spare tile can be had, undo changes nothing and says so; the next try works.
TEST_F(History_Test, UndoWithoutSpareTilesRefusesAndKeepsTheDocument) {
    fill(base, {0, 0, 64, 64}, {1, 0, 0, 1});
    // With the pool empty, step_swap has to create its spare tile, which the host can then refuse.
    for (auto& list : doc->history.pool) {
        for (veska::Canvas c : list) veska::canvas_destroy(&host, c);
        list.clear();
    }
    gpu::Renderer no_device;
    host.r = &no_device;  // canvases cannot be made now
    EXPECT_FALSE(undo(*doc));
    host.r = nullptr;
    // The refusal comes before any pixel is copied, so the cursor still stands after the fill and
    // the layer is still red.
    EXPECT_EQ(doc->history.cursor, 1);
    EXPECT_EQ(texel8(host, layer(*doc, base)->canvas, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    ASSERT_TRUE(undo(*doc));
    EXPECT_EQ(texel8(host, layer(*doc, base)->canvas, 0, 0), (std::array<int, 4>{255, 255, 255, 255}));
    ASSERT_TRUE(redo(*doc));
    EXPECT_EQ(texel8(host, layer(*doc, base)->canvas, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST_F(History_Test, UndoAndRedoAreRefusedWhileAnEditIsOpen) {
    set_opacity(base, 0.5f);
    edit_begin(*doc, "Open");
    EXPECT_FALSE(undo(*doc));
    edit_end(*doc);
    EXPECT_TRUE(undo(*doc));
    edit_begin(*doc, "Open");
    // The opacity step has just been undone and could be redone, so the refusal is due to the open
    // edit alone.
    EXPECT_FALSE(redo(*doc));
    edit_end(*doc);
}

// Pixels are compared by hash and not by canvas handle, so two states are equal when their content
// is. The document size is left out because none of the random operations changes it.
struct State {
    std::vector<Stack_Entry> stack;
    std::vector<std::uint64_t> hashes;  // pixels and masks of the stack's layers, the selection
    std::vector<Props> props;
    std::uint32_t active;
    bool sel_on;
    bool operator==(const State&) const = default;
};

State state_of(veska::Canvas_Host& host, Document& doc) {
    State s{doc.stack, {}, {}, doc.active, doc.sel_on};
    for (const Stack_Entry& e : doc.stack) {
        const Layer* l = layer(doc, e.id);
        // Two hashes per layer, pixels then mask, so that positions line up between two states of
        // the same stack.
        s.hashes.push_back(pixel_hash(host, l->canvas));
        s.hashes.push_back(pixel_hash(host, l->mask));
        s.props.push_back(l->props);
    }
    // What the selection canvas holds while the selection is off is not compared.
    if (doc.sel_on) s.hashes.push_back(pixel_hash(host, doc.sel));
    return s;
}

TEST(History_Fuzz, RandomEditsUndoneAndRedoneRestoreEveryState) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        veska::Canvas_Host host;
        // Larger than one tile both ways: 2 * 2 tiles, those at the edges 188 wide or 18 high.
        Doc_Ptr doc = doc_blank(&host, 700, 530);
        add_pixels(*doc, 0, {1, 1, 1, 1}, {0, 0, 700, 530});
        std::mt19937 rng(seed);
        auto pick = [&](std::size_t n) { return std::size_t(rng() % n); };
        auto any_layer = [&] { return doc->stack[pick(doc->stack.size())].id; };
        // states[k] is the document with k steps applied, starting with the untouched one.
        std::vector<State> states{state_of(host, *doc)};
        // 40 edits stay below the limit of 100 steps, so none is dropped for the count and states
        // keeps pace with the cursor.
        for (int i = 0; i < 40; ++i) {
            std::int64_t before = doc->history.cursor;
            std::uint64_t serial = current_serial(*doc);
            std::uint32_t id = any_layer();
            // The rectangle may run past the edges, for example x 699 with width 600, so selection
            // masks partly outside are tried too.
            Rect r{std::int64_t(pick(700)), std::int64_t(pick(530)), std::int64_t(1 + pick(600)),
                   std::int64_t(1 + pick(400))};
            std::array<float, 4> c{float(pick(256)) / 255, float(pick(256)) / 255, 0.5f, 1};
            // pick(11) gives 0 to 10, and 10 reaches the default case, flatten.
            switch (pick(11)) {
                case 0:
                    layer_add(*doc, pick(3) ? Layer_Kind::Pixels : Layer_Kind::Group, "");
                    break;
                case 1:
                    layer_delete(*doc, id);
                    break;
                case 2:
                    layer_duplicate(*doc, id);
                    break;
                case 3:
                    layer_move(*doc, id, any_layer(), pick(2));
                    break;
                case 4:
                    layer_group(*doc, id);
                    break;
                case 5:
                    mask_add(*doc, id);
                    break;
                case 6:
                    merge_down(*doc, id);
                    break;
                case 7: {
                    std::vector<std::uint8_t> cov(std::size_t(r.w * r.h), std::uint8_t(pick(256)));
                    veska::Mask m{.origin = {int(r.x), int(r.y)}, .size = {int(r.w), int(r.h)}, .alpha = cov};
                    select_mask(*doc, m, Select_Op(pick(4)), "Select");
                    break;
                }
                case 8:
                    fill_selection(*doc, id, pick(2), c);
                    break;
                case 9: {
                    Props p = layer(*doc, id)->props;
                    p.opacity = float(pick(100)) / 100;
                    p.mode = gpu::Blend_Mode(pick(gpu::blend_mode_count));
                    // Key 5 about half the time, so that property edits in a row sometimes fold.
                    layer_set(*doc, id, p, "Layer Properties", pick(2) ? 5 : 0);
                    break;
                }
                default:
                    flatten(*doc);
                    break;
            }
            EXPECT_EQ(doc->history.depth, 0);
            // No new serial means no step was recorded, so the operation must have left the
            // content as it was.
            if (current_serial(*doc) == serial) {
                EXPECT_EQ(state_of(host, *doc), states.back()) << "seed " << seed << ": a change without a step";
            } else if (doc->history.cursor == before + 1) {
                states.push_back(state_of(host, *doc));
            } else {
                // A new serial at the same cursor can only be a fold, so the newest state is
                // replaced and none is added.
                ASSERT_EQ(doc->history.cursor, before) << "seed " << seed;
                states.back() = state_of(host, *doc);  // folded into the last step
            }
        }
        // One state for each step, plus the one at the start.
        ASSERT_EQ(std::size_t(doc->history.cursor) + 1, states.size()) << "seed " << seed;
        for (std::size_t k = states.size() - 1; k > 0; --k) {
            ASSERT_TRUE(undo(*doc));
            ASSERT_EQ(state_of(host, *doc), states[k - 1]) << "seed " << seed << " undo to " << k - 1;
        }
        EXPECT_FALSE(undo(*doc));
        // With every step undone the serial is the base one again, which no save has replaced.
        EXPECT_TRUE(is_clean(*doc));
        for (std::size_t k = 1; k < states.size(); ++k) {
            ASSERT_TRUE(redo(*doc));
            ASSERT_EQ(state_of(host, *doc), states[k]) << "seed " << seed << " redo to " << k;
        }
        EXPECT_EQ(owned_once(*doc), live_canvases(host)) << "seed " << seed;
        // Destroys the document while its host still exists, so the canvases left on the host can
        // be counted.
        doc.reset();
        EXPECT_EQ(live_canvases(host), 0) << "seed " << seed;
    }
}

}  // namespace
