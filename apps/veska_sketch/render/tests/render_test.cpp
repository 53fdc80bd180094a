// The render pass on the CPU reference host: the first redraw, a long redraw in bounded
// slices that shows nothing until done and equals drawing everything at once, pans within
// and past the margin, zoom changes, lifting the pen during a paused redraw, the live and
// erasing strokes, hidden and deleted layers.
#include <gtest/gtest.h>

#include <random>

#include "apps/veska_sketch/core/state.hpp"

using namespace veska_sketch;

namespace {

// Tests change the state directly or send messages through update, which runs the render pass. The
// canvases live in a host the test owns, so their pixels and versions can be read back.
struct Sketch_Render : testing::Test {
    veska::Canvas_Host host;
    State s;
    void SetUp() override {
        adopt(s, doc_new(), default_brush(), "/tmp/none.tsketch");
        s.area = {200, 120};
        update(s, msg::Gpu_Ready{{&host}});
    }
    std::vector<std::uint8_t>& pixels(veska::Canvas c) { return host.entries.at(c - 1).pixels; }
    std::uint64_t version(veska::Canvas c) { return host.entries.at(c - 1).version; }
    // Delivers Render_More while a redraw runs; returns the most strokes one pass drew.
    int finish() {
        // The guard turns a redraw that never ends into a failed expectation instead of a hang.
        // Progress is measured around each message, with the last slice counted up to the full
        // total.
        int most = 0;
        for (int guard = 0; s.redrawing && guard < 5000; ++guard) {
            int before = progress();
            update(s, msg::Render_More{});
            most = std::max(most, progress(s.redrawing) - before);
        }
        EXPECT_FALSE(s.redrawing);
        return most;
    }
    // Strokes of the redraw done so far, counted over the layers.
    int progress(bool running = true) {
        // With no redraw running, all strokes count as done, so that finish can measure the slice
        // that completed it.
        if (!running) return total();
        int n = 0;
        for (int i = 0; i < s.redraw_layer; ++i) n += int(s.doc.layers[std::size_t(i)].strokes.size());
        return n + s.redraw_stroke;
    }
    int total() {
        int n = 0;
        for (const Layer& l : s.doc.layers) n += int(l.strokes.size());
        return n;
    }
    // The seed makes the strokes repeatable, and the braces fix the order in which the random
    // numbers are drawn. Positions from -50 to 250 stay inside the view and its margin, so none is
    // culled at offset 0 and zoom 1. Every seventh stroke erases, which makes the order of drawing
    // visible.
    void scatter(int layer, int count, std::uint32_t seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> at(-50, 250);
        auto& strokes = s.doc.layers[std::size_t(layer)].strokes;
        for (int i = 0; i < count; ++i)
            strokes.push_back({.color = {float(i % 3) / 2, 0.3f, 0.6f, 1},
                               .width = 3,
                               .kind = i % 7 == 0 ? Brush_Kind::Eraser : Brush_Kind::Pencil,
                               .samples = {{{at(rng), at(rng)}, 0.5f}, {{at(rng), at(rng)}, 0.8f}}});
        s.stale = true;  // strokes put in directly: the picture must be drawn again
    }
    // Every stroke of a layer at once into a fresh canvas of the shown geometry.
    std::vector<std::uint8_t> at_once(int layer) {
        Snapshot v{s.shown_offset, s.shown_zoom, s.shown_area, s.shown_scale};
        veska::Canvas c = veska::canvas_create(&host, s.shown_size[0], s.shown_size[1]);
        const Layer& l = s.doc.layers[std::size_t(layer)];
        // The margin of 256 is written out here. The bounds have to agree with view_min and
        // view_max, or the comparison could cull other strokes than the render pass does.
        Vec2f lo{(-256 - v.offset[0]) / v.zoom, (-256 - v.offset[1]) / v.zoom};
        Vec2f hi{(v.area[0] + 256 - v.offset[0]) / v.zoom, (v.area[1] + 256 - v.offset[1]) / v.zoom};
        strokes_into(&host, c, l.strokes, snapshot_transform(v), v.zoom, lo, hi, v.scale);
        // Copied before the canvas is destroyed, since pixels returns a reference into the host.
        std::vector<std::uint8_t> out = pixels(c);
        veska::canvas_destroy(&host, c);
        return out;
    }
    veska::Canvas shown_of(int layer) { return s.layer_canvases.at(s.layer_ids[std::size_t(layer)]); }
    // Sends one sample along with the same 200 by 120 area that SetUp uses.
    void pen(Vec2f at, veska::Sample_Kind kind) {
        veska::Pointer_Sample p{.kind = kind, .pos = {at[0], at[1]}};
        update(s, msg::Canvas_Samples{{p}, {200, 120}});
    }
};

}  // namespace

// The blank state has a GPU but no area, so its render pass returns early. The other has an area
// of 200 by 120, which a margin of 256 on each side makes 712 by 632.
TEST_F(Sketch_Render, NothingBeforeTheAreaThenTheFirstRedrawAtItsSize) {
    State blank;
    adopt(blank, doc_new(), default_brush(), "");
    update(blank, msg::Gpu_Ready{{&host}});
    EXPECT_EQ(blank.renders, 0) << "no area yet";
    update(s, msg::Render_Tick{});
    finish();
    EXPECT_EQ(s.renders, 1);
    EXPECT_EQ(s.shown_size, (std::array<int, 2>{712, 632}));
    EXPECT_EQ(s.layer_canvases.size(), 1u);
    EXPECT_FALSE(s.stale);
}

// Three things are checked: a slice stays within its limit, the shown canvases are left alone
// until the swap, and the sliced result has the same pixels as one single call.
TEST_F(Sketch_Render, ALongRedrawRunsInBoundedSlicesAndShowsOnlyWhenDone) {
    update(s, msg::Render_Tick{});
    finish();
    update(s, msg::Layer_Add{});
    scatter(0, 500, 1);
    scatter(1, 500, 2);
    update(s, msg::Render_Tick{});
    finish();
    ASSERT_EQ(s.renders, 2);
    veska::Canvas shown0 = shown_of(0), shown1 = shown_of(1);
    std::uint64_t v0 = version(shown0), v1 = version(shown1);
    s.stale = true;
    Cmd first = update(s, msg::Render_Tick{});
    ASSERT_TRUE(s.redrawing) << "1,000 strokes are not drawn in one pass";
    // Up to 199 drawn strokes don't stop a slice, and one more chunk of 8 makes 207. This holds
    // for progress because none of the scattered strokes is culled.
    EXPECT_LE(progress(), 207);
    EXPECT_EQ(first.core.kind, veska::Cmd_Kind::Batch) << "a Render_More is scheduled";
    EXPECT_TRUE(s.more_pending);
    int slices = 0;
    while (s.redrawing && slices < 5000) {
        int before = progress();
        update(s, msg::Render_More{});
        ++slices;
        if (s.redrawing) {
            EXPECT_LE(progress() - before, 207);
            // The version would change if a slice drew into a canvas that is being shown.
            EXPECT_EQ(version(shown0), v0) << "the shown canvases hold still";
            EXPECT_EQ(version(shown1), v1);
            EXPECT_EQ(shown_of(0), shown0);
        }
    }
    EXPECT_FALSE(s.redrawing);
    // Five slices are needed for 1,000 strokes at 207 each at most, and the first one ran with the
    // Render_Tick above.
    EXPECT_GE(slices, 4);
    EXPECT_NE(shown_of(0), shown0) << "the new generation is shown";
    EXPECT_EQ(pixels(shown_of(0)), at_once(0));
    EXPECT_EQ(pixels(shown_of(1)), at_once(1));
    // A message other than Render_More does not draw, but keeps one Render_More scheduled.
    s.stale = true;
    update(s, msg::Render_Tick{});
    int at = progress();
    bool pending = s.more_pending;
    // The message goes through the render pass while a redraw is paused. One Render_More is
    // already on its way, so no second command comes back.
    Cmd again = update(s, msg::Grid_Toggle{});
    EXPECT_EQ(progress(), at);
    EXPECT_TRUE(pending);
    EXPECT_EQ(again.core.kind, veska::Cmd_Kind::None) << "already scheduled";
}

// Each step changes one part of the geometry and counts finished redraws. The pan limit is 0.9 *
// 256 = 230.4: 200 stays below it, and the further 40 make 240, which is past it.
TEST_F(Sketch_Render, PansWithinTheMarginDrawNothingAndZoomsRedraw) {
    scatter(0, 20, 3);
    update(s, msg::Render_Tick{});
    finish();
    int renders = s.renders;
    s.doc.viewport_offset[0] += 200;
    update(s, msg::Render_Tick{});
    EXPECT_FALSE(s.redrawing);
    EXPECT_EQ(s.renders, renders) << "200 pixels: the canvases only shift";
    s.doc.viewport_offset[0] += 40;
    update(s, msg::Render_Tick{});
    finish();
    EXPECT_EQ(s.renders, renders + 1) << "240 pixels: a redraw";
    EXPECT_EQ(s.shown_offset[0], 240);
    s.area = {100, 100};
    update(s, msg::Render_Tick{});
    EXPECT_EQ(s.renders, renders + 1) << "a smaller area never redraws";
    // The canvases were still drawn for a height of 120, as the smaller area caused no redraw.
    // They reach 120 + 256 = 376, which 420 exceeds.
    s.area = {200, 420};
    update(s, msg::Render_Tick{});
    finish();
    EXPECT_EQ(s.renders, renders + 2) << "300 taller does";
    update(s, msg::Zoom_Step{1});
    update(s, msg::Render_Tick{});
    finish();
    EXPECT_EQ(s.renders, renders + 3);
    s.device_scale = 2;
    update(s, msg::Render_Tick{});
    finish();
    EXPECT_EQ(s.renders, renders + 4);
    // The height is 2 * (420 + 512) = 1864, with the area of 420 set above.
    EXPECT_EQ(s.shown_size, (std::array<int, 2>{2 * 712, 2 * 932}));
}

// A paused redraw may already have passed the spot where the new stroke belongs. Lifting the pen
// must therefore start it again, and the final pixels must contain the old strokes and the new
// one.
TEST_F(Sketch_Render, LiftingThePenDuringAPausedRedrawRestartsIt) {
    update(s, msg::Render_Tick{});
    finish();
    // One slice draws at most 207 strokes, so 600 are sure to leave the redraw paused.
    scatter(0, 600, 4);
    s.stale = true;
    update(s, msg::Render_Tick{});
    ASSERT_TRUE(s.redrawing);
    int version = s.redraw_version;
    pen({100, 60}, veska::Sample_Kind::Press);
    pen({140, 80}, veska::Sample_Kind::Move);
    ASSERT_TRUE(s.drawing);
    int at = progress();
    // Render_More would normally run a slice, but the pass takes its drawing branch and returns
    // first.
    update(s, msg::Render_More{});
    EXPECT_EQ(progress(), at) << "no redraw while the pen is down";
    EXPECT_TRUE(s.live);
    pen({140, 80}, veska::Sample_Kind::Release);
    EXPECT_FALSE(s.live);
    EXPECT_NE(s.redraw_version, version) << "started again with the new stroke";
    EXPECT_EQ(s.redraw_version, s.doc_version);
    finish();
    EXPECT_EQ(s.shown_version, s.doc_version);
    EXPECT_EQ(pixels(shown_of(0)), at_once(0)) << "the new stroke is on its layer";
}

// The steps build on each other: layer 0 gets a painted stroke, an eraser over the same path, an
// undo and then hiding, while layer 1 is kept for the deletion at the end.
TEST_F(Sketch_Render, LiveStrokesErasingHiddenAndDeletedLayers) {
    scatter(0, 10, 5);
    update(s, msg::Layer_Add{});
    update(s, msg::Render_Tick{});
    finish();
    // A painting stroke shows on the live canvas and lands on its layer at pen-up.
    update(s, msg::Layer_Pick{0});
    pen({20, 20}, veska::Sample_Kind::Press);
    pen({60, 30}, veska::Sample_Kind::Move);
    ASSERT_NE(s.live_canvas, 0u);
    EXPECT_GT(s.live_rect[2], 0);
    pen({60, 30}, veska::Sample_Kind::Release);
    EXPECT_EQ(s.live_rect[2], 0);
    // One stroke drawn on top of a finished canvas must give the same pixels as the whole layer
    // drawn anew.
    EXPECT_EQ(pixels(shown_of(0)), at_once(0));
    // An eraser takes pixels off its layer as it moves, each pass only the new samples.
    update(s, msg::Kind_Pick{Brush_Kind::Eraser});
    pen({20, 20}, veska::Sample_Kind::Press);
    pen({40, 25}, veska::Sample_Kind::Move);
    // Press and first move make 2 samples, both applied already; the next move adds just the
    // third.
    EXPECT_EQ(s.erased_samples, 2);
    pen({60, 30}, veska::Sample_Kind::Move);
    EXPECT_EQ(s.erased_samples, 3);
    pen({60, 30}, veska::Sample_Kind::Release);
    const auto& px = pixels(shown_of(0));
    // Byte index of drawing point (40, 25), the middle sample of the eraser's path. At scale 1 and
    // offset 0 the margin puts it at pixel (296, 281); 4 bytes make a pixel, and + 3 picks the
    // alpha.
    std::size_t on = (std::size_t(256 + 25) * std::size_t(s.shown_size[0]) + 256 + 40) * 4;
    EXPECT_EQ(px[on + 3], 0) << "erased under the path";
    // Undo of the eraser brings the pixels back after the next pass.
    update(s, msg::Undo{});
    finish();
    // The canvas is looked up again because the redraw after the undo swapped the sets, and px
    // still refers to the earlier one.
    EXPECT_EQ(pixels(shown_of(0)), at_once(0));
    EXPECT_GT(pixels(shown_of(0))[on + 3], 0);
    // A hidden layer has a transparent canvas after a redraw.
    update(s, msg::Layer_Visible{0});
    update(s, msg::Render_Tick{});
    finish();
    const auto& hidden = pixels(shown_of(0));
    EXPECT_TRUE(std::ranges::all_of(hidden, [](std::uint8_t b) { return b == 0; }));
    // A deleted layer keeps its canvases until the next redraw finishes.
    int gone = s.layer_ids[1];
    update(s, msg::Layer_Ask_Delete{1});
    EXPECT_TRUE(s.layer_canvases.contains(gone));
    s.stale = true;
    update(s, msg::Render_Tick{});
    finish();
    // redraw_finish sweeps both sets, so neither may keep a canvas for the deleted id.
    EXPECT_FALSE(s.layer_canvases.contains(gone));
    EXPECT_FALSE(s.back_canvases.contains(gone));
}

TEST_F(Sketch_Render, LostCanvasesAreMadeAgainFromTheDrawing) {
    scatter(0, 30, 6);
    update(s, msg::Render_Tick{});
    finish();
    // A copy, because the canvas it came from is about to be marked as lost.
    std::vector<std::uint8_t> before = pixels(shown_of(0));
    for (veska::Canvas_Entry& e : host.entries) e.lost = e.used;  // as after a GPU loss
    update(s, msg::Render_Tick{});
    finish();
    EXPECT_EQ(s.live_canvas, 0u);
    ASSERT_NE(veska::canvas_entry(&host, shown_of(0)), nullptr) << "a usable canvas again";
    EXPECT_EQ(pixels(shown_of(0)), before);
}

// Pins the exact text. The hidden layer shows as 0h, the error toast gets a leading exclamation
// mark, and the empty drawing prints its inverted bounds as the largest float written out in full.
TEST_F(Sketch_Render, TheDebugLineSpellsTheState) {
    s.toasts.push_back({1, "Saved a.tsketch.", false});
    s.toasts.push_back({2, "Nope.", true});
    update(s, msg::Layer_Add{});
    update(s, msg::Layer_Visible{0});
    EXPECT_EQ(debug_line(s),
              "sketch-state tool=Draw kind=Pencil size=10.0 layers=2 active=1 strokes=0h,0 zoom=1.000 undo=0 redo=0 "
              "dirty=true path=/tmp/none.tsketch sel=false after=None scratch=false chrome=true "
              "bounds=340282346638528859811704183484516925440,340282346638528859811704183484516925440,"
              "-340282346638528859811704183484516925440,-340282346638528859811704183484516925440 gpu=true renders=2 "
              "redraw=false rsize=712x632 rarea=200x120 area=200x120 live=false export=false toasts=[Saved "
              "a.tsketch.][!Nope.]");
}
