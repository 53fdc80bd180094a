// The update step's arms without a GPU: tools, brush and colours, Escape, undo and redo
// over several layers, the layer operations, and the viewport (wheel, steps, fit, pinch).
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_sketch/core/state.hpp"

namespace update_test {

using namespace veska_sketch;

namespace {

State fresh(int layers = 1) {
    State s;
    adopt(s, doc_new(), default_brush(), "/tmp/none.tsketch");
    for (int i = 1; i < layers; ++i) update(s, msg::Layer_Add{});
    s.area = {800, 600};
    return s;
}

// A stroke on layer `layer` (made active), marked by its first sample's x.
void stroke(State& s, int layer, float mark) {
    update(s, msg::Layer_Pick{layer});
    ASSERT_TRUE(stroke_begin(s, {mark, 0}, 0.5f));
    s.drawing = false;
}

std::vector<float> marks(const State& s, int layer) {
    std::vector<float> out;
    for (const Stroke& st : s.doc.layers[std::size_t(layer)].strokes) out.push_back(st.samples[0].pos[0]);
    return out;
}

}  // namespace

TEST(Sketch_Update, ToolsBrushAndColours) {
    State s = fresh();
    struct Size_Case {
        float in, out;
    } sizes[] = {{0, 1}, {120, 50}, {7.5f, 7.5f}, {NAN, 1}};
    for (auto c : sizes) {
        update(s, msg::Size_Set{c.in});
        EXPECT_EQ(s.brush.size, c.out) << c.in;
    }
    struct Pressure_Case {
        int in;
        Pressure_Curve out;
    } curves[] = {{-3, Pressure_Curve::Soft}, {1, Pressure_Curve::Normal}, {9, Pressure_Curve::Firm}};
    for (auto c : curves) {
        update(s, msg::Pressure_Pick{c.in});
        EXPECT_EQ(s.brush.pressure_curve, c.out) << c.in;
    }
    update(s, msg::Tool_Pick{Tool::Select});
    update(s, msg::Kind_Pick{Brush_Kind::Eraser});
    EXPECT_EQ(s.tool, Tool::Draw);
    // Three recent colours; index 4 keeps the colour but the eraser still becomes a pencil.
    for (float r : {0.1f, 0.2f, 0.3f}) {
        update(s, msg::Colour_Set{{r, 0, 0, 1}});
        stroke(s, 0, r);
    }
    ASSERT_EQ(s.brush.recent_count, 3);
    update(s, msg::Kind_Pick{Brush_Kind::Eraser});
    update(s, msg::Colour_Recent{4});
    EXPECT_EQ(s.brush.color, (Color{0.3f, 0, 0, 1}));
    EXPECT_EQ(s.brush.kind, Brush_Kind::Pencil);
    // Picking the third and drawing moves it to the front; the others keep their order.
    update(s, msg::Colour_Recent{2});
    EXPECT_EQ(s.brush.recent_colors[0][0], 0.3f) << "picking does not reorder";
    stroke(s, 0, 1);
    EXPECT_EQ(s.brush.recent_colors[0][0], 0.1f);
    EXPECT_EQ(s.brush.recent_colors[1][0], 0.3f);
    EXPECT_EQ(s.brush.recent_colors[2][0], 0.2f);
    // An erasing stroke leaves the list alone; a seventh colour drops the oldest of six.
    update(s, msg::Kind_Pick{Brush_Kind::Eraser});
    stroke(s, 0, 2);
    EXPECT_EQ(s.brush.recent_count, 3);
    EXPECT_EQ(s.doc.layers[0].strokes.back().color, ERASER_COLOR);
    for (float r : {0.4f, 0.5f, 0.6f, 0.7f}) {
        update(s, msg::Colour_Set{{r, 0, 0, 1}});
        stroke(s, 0, r);
    }
    EXPECT_EQ(s.brush.recent_count, 6);
    EXPECT_EQ(s.brush.recent_colors[0][0], 0.7f);
    EXPECT_EQ(s.brush.recent_colors[5][0], 0.3f) << "0.2 fell off";
    // Escape: the selection first, then the Select tool.
    update(s, msg::Tool_Pick{Tool::Select});
    s.has_selection = true;
    update(s, msg::Escape{});
    EXPECT_FALSE(s.has_selection);
    EXPECT_EQ(s.tool, Tool::Select);
    update(s, msg::Escape{});
    EXPECT_EQ(s.tool, Tool::Draw);
}

TEST(Sketch_Update, TheWindowsScaleIsTheCanvasesScale) {
    State s = fresh();
    std::vector<veska::Surface_Desc> out;
    surfaces(s, out);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_FALSE(out[0].on_window_state.empty()) << "the window tells its scale";
    s.stale = false;
    update(s, msg::Window_Scale{2});
    EXPECT_EQ(s.device_scale, 2);
    EXPECT_TRUE(s.stale) << "drawn again at the screen's pixels";
    s.stale = false;
    update(s, msg::Window_Scale{2});
    EXPECT_FALSE(s.stale) << "the same scale draws nothing again";
    for (float odd : {0.0f, -1.0f, NAN, 100.0f}) {
        update(s, msg::Window_Scale{odd});
        EXPECT_GE(s.device_scale, 1) << odd;
        EXPECT_LE(s.device_scale, 8) << odd;
    }
}

TEST(Sketch_Undo, StrokesOverTwoLayersComeAndGoOnTheirOwnLayers) {
    State s = fresh(2);
    stroke(s, 0, 1);
    stroke(s, 1, 2);
    stroke(s, 0, 3);
    update(s, msg::Undo{});
    EXPECT_EQ(marks(s, 0), (std::vector<float>{1}));
    update(s, msg::Undo{});
    EXPECT_EQ(marks(s, 1), (std::vector<float>{}));
    update(s, msg::Undo{});
    EXPECT_EQ(marks(s, 0), (std::vector<float>{}));
    update(s, msg::Undo{});  // nothing left: nothing happens
    EXPECT_EQ(s.redo.size(), 3u);
    for (int i = 0; i < 3; ++i) update(s, msg::Redo{});
    EXPECT_EQ(marks(s, 0), (std::vector<float>{1, 3}));
    EXPECT_EQ(marks(s, 1), (std::vector<float>{2}));
    EXPECT_TRUE(s.stale);
    // A new stroke empties redo.
    update(s, msg::Undo{});
    stroke(s, 1, 4);
    update(s, msg::Redo{});
    EXPECT_EQ(marks(s, 0), (std::vector<float>{1}));
    // With the pen down, Undo does nothing; after the stroke ends it takes that stroke.
    update(s, msg::Layer_Pick{0});
    ASSERT_TRUE(stroke_begin(s, {5, 0}, 0.5f));
    update(s, msg::Undo{});
    EXPECT_EQ(marks(s, 0), (std::vector<float>{1, 5}));
    s.drawing = false;
    update(s, msg::Undo{});
    EXPECT_EQ(marks(s, 0), (std::vector<float>{1}));
    // Redo puts a stroke back on its layer even when that layer is hidden.
    update(s, msg::Layer_Visible{0});
    update(s, msg::Redo{});
    EXPECT_EQ(marks(s, 0), (std::vector<float>{1, 5}));
}

TEST(Sketch_Undo, StrokesFromTheFileStayAndDeletedLayersLeaveTheHistory) {
    State s = fresh(2);
    stroke(s, 0, 1);
    stroke(s, 1, 2);
    stroke(s, 0, 3);
    Doc copy = s.doc;
    adopt(s, std::move(copy), s.brush, "/tmp/again.tsketch");
    update(s, msg::Undo{});
    EXPECT_EQ(marks(s, 0), (std::vector<float>{1, 3})) << "strokes from the file are never taken back";
    // S1 on layer 0, S2 on layer 1, S3 on layer 0, Undo, then layer 1 deleted.
    stroke(s, 0, 11);
    stroke(s, 1, 12);
    stroke(s, 0, 13);
    update(s, msg::Undo{});
    update(s, msg::Layer_Ask_Delete{1});
    EXPECT_EQ(s.deleting, 1) << "a layer with strokes waits for the question";
    update(s, msg::Layer_Delete{});
    ASSERT_EQ(s.doc.layers.size(), 1u);
    EXPECT_EQ(s.undo, (std::vector<int>{s.layer_ids[0]}));
    ASSERT_EQ(s.redo.size(), 1u);
    update(s, msg::Redo{});
    EXPECT_EQ(marks(s, 0), (std::vector<float>{1, 3, 11, 13}));
}

TEST(Sketch_Layers, AddMoveRenameDelete) {
    State s = fresh();
    s.doc.next_layer_id = 3;
    update(s, msg::Layer_Add{});
    EXPECT_EQ(s.doc.layers.back().name, "Layer 4");
    EXPECT_EQ(s.doc.active, 1);
    update(s, msg::Layer_Add{});
    ASSERT_EQ(s.doc.layers.size(), 3u);
    std::vector<int> ids = s.layer_ids;
    // Moves: 0 up by one with layer 1 active swaps them and follows the active layer.
    update(s, msg::Layer_Pick{1});
    update(s, msg::Layer_Move{0, 1});
    EXPECT_EQ(s.doc.layers[0].name, "Layer 4");
    EXPECT_EQ(s.doc.active, 0);
    EXPECT_EQ(s.layer_ids, (std::vector<int>{ids[1], ids[0], ids[2]}));
    for (auto [i, by] : {std::pair{2, 1}, {0, -1}, {-1, 1}, {7, -1}}) {
        update(s, msg::Layer_Move{i, by});
        EXPECT_EQ(s.layer_ids, (std::vector<int>{ids[1], ids[0], ids[2]})) << i << " " << by;
    }
    // Names are trimmed; spaces alone keep the old name and the drawing clean.
    update(s, msg::Layer_Rename{2});
    EXPECT_EQ(s.renaming, 2);
    update(s, msg::Layer_Rename_Done{"  Sky \t"});
    EXPECT_EQ(s.doc.layers[2].name, "Sky");
    EXPECT_EQ(s.renaming, -1);
    s.dirty = false;
    update(s, msg::Layer_Rename{2});
    update(s, msg::Layer_Rename_Done{"   "});
    EXPECT_EQ(s.doc.layers[2].name, "Sky");
    EXPECT_FALSE(s.dirty);
    // An empty layer goes at once; the top active layer deleted gives the one below it.
    update(s, msg::Layer_Pick{2});
    update(s, msg::Layer_Ask_Delete{2});
    EXPECT_EQ(s.doc.layers.size(), 2u);
    EXPECT_EQ(s.deleting, -1);
    EXPECT_EQ(s.doc.active, 1);
    // Deleting layer 0 under an active layer 2 keeps the same layer active.
    update(s, msg::Layer_Add{});
    stroke(s, 0, 1);
    update(s, msg::Layer_Pick{2});
    int kept = s.layer_ids[2];
    update(s, msg::Layer_Ask_Delete{0});
    update(s, msg::Layer_Delete{});
    EXPECT_EQ(s.layer_ids[std::size_t(s.doc.active)], kept);
    // With one layer nothing is deleted.
    update(s, msg::Layer_Ask_Delete{0});
    update(s, msg::Layer_Ask_Delete{0});
    ASSERT_EQ(s.doc.layers.size(), 1u);
    update(s, msg::Layer_Ask_Delete{0});
    update(s, msg::Layer_Delete{});
    EXPECT_EQ(s.doc.layers.size(), 1u);
    // A hidden layer refuses strokes with a word.
    update(s, msg::Layer_Visible{0});
    EXPECT_FALSE(stroke_begin(s, {1, 1}, 0.5f));
    EXPECT_EQ(s.toasts.back().text, "This layer's hidden: show it to draw on it.");
    EXPECT_EQ(s.doc.layers[0].strokes.size(), 0u);
}

TEST(Sketch_Viewport, WheelStepsFitAndPinch) {
    State s = fresh();
    // The wheel keeps the drawing point under the pointer.
    veska::Scroll in{.steps = {0, -2}, .pos = {300, 200}};
    auto under = [&](Vec2f q) {
        return Vec2f{(q[0] - s.doc.viewport_offset[0]) / s.doc.viewport_zoom,
                     (q[1] - s.doc.viewport_offset[1]) / s.doc.viewport_zoom};
    };
    Vec2f before = under({300, 200});
    update(s, msg::Canvas_Scroll{in});
    EXPECT_NEAR(s.doc.viewport_zoom, 1.15f * 1.15f, 1e-5f);
    EXPECT_NEAR(under({300, 200})[0], before[0], 1e-3f);
    EXPECT_NEAR(under({300, 200})[1], before[1], 1e-3f);
    s.doc.viewport_zoom = 1000;
    Vec2f off = s.doc.viewport_offset;
    update(s, msg::Canvas_Scroll{in});
    EXPECT_EQ(s.doc.viewport_zoom, 1000.0f);
    EXPECT_EQ(s.doc.viewport_offset, off) << "at the limit nothing moves";
    update(s, msg::Zoom_Reset{});
    update(s, msg::Canvas_Scroll{veska::Scroll{.steps = {0, 1}, .pos = {10, 10}}});
    EXPECT_NEAR(s.doc.viewport_zoom, 1 / 1.15f, 1e-5f);
    update(s, msg::Zoom_Reset{});
    update(s, msg::Canvas_Scroll{veska::Scroll{.delta = {10, -20}, .precise = true}});
    EXPECT_EQ(s.doc.viewport_offset, (Vec2f{-10, 20}));
    EXPECT_EQ(s.doc.viewport_zoom, 1.0f);
    // Steps about the centre.
    update(s, msg::Zoom_Reset{});
    update(s, msg::Zoom_Step{1});
    EXPECT_EQ(s.doc.viewport_zoom, 1.25f);
    EXPECT_EQ(s.doc.viewport_offset, (Vec2f{400 - 1.25f * 400, 300 - 1.25f * 300}));
    update(s, msg::Zoom_Reset{});
    update(s, msg::Zoom_Step{-1});
    EXPECT_EQ(s.doc.viewport_zoom, 0.8f);
    // Fit: nothing drawn leaves the view but marks it stale; one screen-constant dot fits a unit box.
    update(s, msg::Zoom_Reset{});
    s.stale = false;
    update(s, msg::Zoom_Fit{});
    EXPECT_EQ(s.doc.viewport_zoom, 1.0f);
    EXPECT_TRUE(s.stale);
    s.doc.layers[0].strokes.push_back({.width = 6, .screen_constant = true, .samples = {{{5, 7}, 0.5f}}});
    update(s, msg::Zoom_Fit{});
    EXPECT_EQ(s.doc.viewport_zoom, 536.0f);
    EXPECT_EQ(s.doc.viewport_offset, (Vec2f{400 - 536.0f * 5, 300 - 536.0f * 7}));
    s.area = {2000, 1500};
    update(s, msg::Zoom_Fit{});
    EXPECT_EQ(s.doc.viewport_zoom, 1000.0f) << "capped";
    // A pinch with the pointer outside zooms about the centre.
    update(s, msg::Zoom_Reset{});
    s.pointer_inside = false;
    update(s, msg::Canvas_Pinch{48});
    EXPECT_NEAR(s.doc.viewport_zoom, 1.15f, 1e-5f);
    EXPECT_NEAR(s.doc.viewport_offset[0], 1000 - 1.15f * 1000, 1e-2f);
}

}  // namespace update_test
