// Pointer samples over the canvas, as batches of the kind the canvas area sends: strokes
// with the mouse's and the pen's pressure and the pen's eraser end, widths from the zoom
// and the thickness lock, repeated positions, selection drags, pans and zoom drags.
#include <gtest/gtest.h>

#include <functional>

#include "apps/veska_sketch/core/state.hpp"

namespace input_test {

using namespace veska_sketch;

namespace {

using veska::Mouse_Button;
using veska::Pen_Tool;
using veska::Sample_Kind;

// The defaults give a left-button mouse sample with pressure 0. The zero does not matter for a
// mouse, because canvas_samples replaces a mouse's pressure with 0.5.
veska::Pointer_Sample at(Sample_Kind k, float x, float y, Mouse_Button b = Mouse_Button::Left,
                         Pen_Tool tool = Pen_Tool::Mouse, float pressure = 0) {
    veska::Pointer_Sample p;
    p.kind = k;
    p.pos = {x, y};
    p.button = b;
    p.tool = tool;
    p.pressure = pressure;
    return p;
}
// The pressure has no default here, since for the pen's tip and eraser end the sample's own value
// is what gets stored after clamping.
veska::Pointer_Sample pen(Sample_Kind k, float x, float y, float pressure, Pen_Tool tool = Pen_Tool::Pen) {
    return at(k, x, y, Mouse_Button::Left, tool, pressure);
}

// The cases count on a new document showing its drawing at zoom 1 with offset (0, 0), so that
// canvas pixels equal drawing units unless a setup changes the zoom.
State fresh() {
    State s;
    adopt(s, doc_new(), default_brush(), "/tmp/none.tsketch");
    s.area = {800, 600};
    return s;
}

// Looks at the bottom layer alone and returns a reference into the state, so the state must
// outlive the result.
const std::vector<Stroke>& strokes(const State& s) {
    return s.doc.layers[0].strokes;
}

// Copies the pressures out in sample order, so one comparison checks both their values and their
// number.
std::vector<float> pressures(const Stroke& st) {
    std::vector<float> out;
    for (const Sample& sm : st.samples) out.push_back(sm.pressure);
    return out;
}

}  // namespace

TEST(Sketch_Input, SampleSequences) {
    using enum Sample_Kind;
    // One row of the table: setup may be null, samples go in as a single batch, and check reads
    // the state that batch leaves behind.
    struct Case {
        const char* name;
        std::function<void(State&)> setup;
        std::vector<veska::Pointer_Sample> samples;
        std::function<void(const State&)> check;
    };
    // Taken from the brush that fresh() also adopts, and captured by value in the check that needs
    // it.
    const Color blue = default_brush().color;
    const Case cases[] = {
        {"a mouse stroke stores 0.5 in every sample",
         nullptr,
         {at(Press, 10, 10, Mouse_Button::Left, Pen_Tool::Mouse, 0.9f), at(Move, 20, 10), at(Move, 30, 12),
          at(Release, 40, 12)},
         [](const State& s) {
             // A failed ASSERT leaves just this lambda, which protects the index below while the
             // loop still goes on to the next case.
             ASSERT_EQ(strokes(s).size(), 1u);
             // The press carries 0.9 and must still read 0.5. The release lies at x 40, away from
             // the last move at x 30, so it adds the fourth sample.
             EXPECT_EQ(pressures(strokes(s)[0]), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
             EXPECT_FALSE(s.drawing);
             EXPECT_TRUE(s.dirty);
         }},
        {"a pen stroke stores its pressure clamped",
         nullptr,
         {pen(Press, 10, 10, 0.3f), pen(Move, 20, 10, 1.7f), pen(Move, 30, 10, -0.2f), pen(Release, 40, 10, 0.8f)},
         [](const State& s) {
             ASSERT_EQ(strokes(s).size(), 1u);
             // 1.7 is cut to 1 and -0.2 is raised to 0. The last value shows that a release away
             // from the last position stores its own pressure.
             EXPECT_EQ(pressures(strokes(s)[0]), (std::vector<float>{0.3f, 1.0f, 0.0f, 0.8f}));
         }},
        {"the pen's eraser end makes an erasing pencil and leaves the recent colours",
         nullptr,
         {pen(Press, 10, 10, 0.5f, Pen_Tool::Eraser), pen(Release, 20, 10, 0.5f, Pen_Tool::Eraser)},
         [](const State& s) {
             ASSERT_EQ(strokes(s).size(), 1u);
             // The kind still comes from the brush. The eraser end swaps the colour alone, and
             // that is what makes the stroke erase.
             EXPECT_EQ(strokes(s)[0].kind, Brush_Kind::Pencil);
             EXPECT_EQ(strokes(s)[0].color, ERASER_COLOR);
             EXPECT_TRUE(is_erasing(strokes(s)[0]));
             // stroke_begin skips promote_recent for an erasing stroke, so ERASER_COLOR does not
             // enter the list.
             EXPECT_EQ(s.brush.recent_count, 0);
         }},
        {"the pen's tip paints and promotes its colour",
         nullptr,
         {pen(Press, 10, 10, 0.5f), pen(Release, 20, 10, 0.5f)},
         [blue](const State& s) {
             ASSERT_EQ(strokes(s).size(), 1u);
             EXPECT_EQ(strokes(s)[0].color, blue);
             EXPECT_EQ(s.brush.recent_count, 1);
         }},
        {"at zoom 2 a 10-pixel brush gives width 5",
         [](State& s) {
             s.doc.viewport_zoom = 2;
             s.brush.size = 10;
         },
         {at(Press, 10, 10), at(Release, 10, 10)},
         [](const State& s) {
             ASSERT_EQ(strokes(s).size(), 1u);
             // The width is stored in drawing units: 10 pixels / zoom 2 = 5. The position is
             // divided in the same way, so canvas (10, 10) becomes (5, 5).
             EXPECT_EQ(strokes(s)[0].width, 5);
             EXPECT_FALSE(strokes(s)[0].screen_constant);
             EXPECT_EQ(strokes(s)[0].samples[0].pos, (Vec2f{5, 5}));
         }},
        {"with the thickness lock it stays 10 and screen-constant",
         [](State& s) {
             s.doc.viewport_zoom = 2;
             s.brush.size = 10;
             s.brush.thickness_lock = true;
         },
         {at(Press, 10, 10), at(Release, 10, 10)},
         [](const State& s) {
             ASSERT_EQ(strokes(s).size(), 1u);
             // With the lock the size is stored undivided, and screen_constant tells that it is in
             // screen pixels.
             EXPECT_EQ(strokes(s)[0].width, 10);
             EXPECT_TRUE(strokes(s)[0].screen_constant);
         }},
        {"two moves to one pixel add one sample, a release there none",
         nullptr,
         {at(Press, 10, 10), at(Move, 15, 10), at(Move, 15, 10), at(Release, 15, 10)},
         [](const State& s) {
             ASSERT_EQ(strokes(s).size(), 1u);
             // The press stores (10, 10) and the first move (15, 10). The second move and the
             // release repeat (15, 10) exactly and are dropped.
             EXPECT_EQ(strokes(s)[0].samples.size(), 2u);
         }},
        {"a selection drag of 3 × 50 makes none",
         [](State& s) { s.tool = Tool::Select; },
         {at(Press, 10, 10), at(Move, 12, 40), at(Release, 13, 60)},
         [](const State& s) {
             // Both sides must reach 4 pixels. The height of 50 is enough, but the width is 13 -
             // 10 = 3.
             EXPECT_FALSE(s.has_selection);
             EXPECT_FALSE(s.selecting);
             EXPECT_TRUE(strokes(s).empty());
         }},
        {"a selection drag of 4 × 4 at zoom 2 makes one (2 × 2 drawing units)",
         [](State& s) {
             s.tool = Tool::Select;
             s.doc.viewport_zoom = 2;
         },
         {at(Press, 10, 10), at(Move, 12, 12), at(Release, 14, 14)},
         [](const State& s) {
             // Exactly on the limit: 2 drawing units × zoom 2 = 4 pixels on both axes, which still
             // counts.
             EXPECT_TRUE(s.has_selection);
             EXPECT_EQ(s.sel_start, (Vec2f{5, 5}));
             EXPECT_EQ(s.sel_end, (Vec2f{7, 7}));
         }},
        {"a new selection drag drops the old selection at its press",
         [](State& s) {
             s.tool = Tool::Select;
             s.has_selection = true;
         },
         {at(Press, 10, 10), at(Move, 30, 30)},
         [](const State& s) {
             // The batch has no release, so this catches the state in mid-drag: the old selection
             // went at the press and the new one is not decided yet.
             EXPECT_FALSE(s.has_selection);
             EXPECT_TRUE(s.selecting);
             EXPECT_EQ(s.sel_end, (Vec2f{30, 30}));
         }},
        {"Space with Left pans even with the Select tool",
         [](State& s) {
             s.tool = Tool::Select;
             s.space_held = true;
         },
         {at(Press, 10, 10), at(Move, 40, 30), at(Release, 40, 30)},
         [](const State& s) {
             // The offset moves by the pointer's travel in canvas pixels: 40 - 10 = 30 and 30 - 10
             // = 20. The release at the same place adds nothing.
             EXPECT_EQ(s.doc.viewport_offset, (Vec2f{30, 20}));
             EXPECT_FALSE(s.panning);
             EXPECT_FALSE(s.selecting);
             EXPECT_FALSE(s.has_selection);
         }},
        {"Z held zoom-drags: 10 pixels up zoom in by 1.01^10",
         [](State& s) { s.z_held = true; },
         {at(Press, 100, 100), at(Move, 100, 90)},
         [](const State& s) {
             EXPECT_TRUE(s.zoom_dragging);
             // The y before the move minus the y after it is 100 - 90 = 10, the exponent. Upward
             // travel is positive because canvas y grows downwards.
             EXPECT_NEAR(s.doc.viewport_zoom, std::pow(1.01f, 10.0f), 1e-5);
             EXPECT_TRUE(strokes(s).empty());
         }},
        {"the middle button pans and stops a stroke without a last sample",
         nullptr,
         {at(Press, 10, 10), at(Move, 20, 10), at(Press, 20, 10, Mouse_Button::Middle), at(Move, 25, 12),
          at(Release, 25, 12, Mouse_Button::Middle)},
         [](const State& s) {
             ASSERT_EQ(strokes(s).size(), 1u);
             // The left press and the first move give the two samples. The middle press ends the
             // stroke and keeps it, and the later move pans instead of drawing.
             EXPECT_EQ(strokes(s)[0].samples.size(), 2u);
             EXPECT_FALSE(s.drawing);
             EXPECT_FALSE(s.panning);
             // Travel counts from the middle press at (20, 10) to (25, 12). The earlier move drew
             // and left the offset alone.
             EXPECT_EQ(s.doc.viewport_offset, (Vec2f{5, 2}));
         }},
        {"a right-button press only sets pointer_inside",
         nullptr,
         {at(Leave, 0, 0), at(Press, 10, 10, Mouse_Button::Right), at(Move, 20, 20)},
         [](const State& s) {
             // The Leave sample clears the flag first, so a true value here must come from the
             // right-button press.
             EXPECT_TRUE(s.pointer_inside);
             EXPECT_TRUE(strokes(s).empty());
             EXPECT_FALSE(s.panning || s.selecting || s.drawing);
             EXPECT_EQ(s.last_pointer, (Vec2f{20, 20}));
         }},
        {"a stroke on a hidden layer is refused with one information toast",
         [](State& s) { s.doc.layers[0].visible = false; },
         {at(Press, 10, 10), at(Release, 10, 10), at(Press, 20, 10), at(Release, 20, 10)},
         [](const State& s) {
             EXPECT_TRUE(strokes(s).empty());
             // Two presses are refused, but the second finds the same text still among the toasts
             // and adds no other.
             ASSERT_EQ(s.toasts.size(), 1u);
             EXPECT_EQ(s.toasts[0].text, "This layer's hidden: show it to draw on it.");
             EXPECT_FALSE(s.toasts[0].error);
             EXPECT_TRUE(s.undo.empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State s = fresh();
        // A nullptr in the table becomes an empty std::function. Calling it would throw, hence the
        // test.
        if (c.setup) c.setup(s);
        update(s, msg::Canvas_Samples{c.samples, {800, 600}});
        c.check(s);
    }
}

TEST(Sketch_Input, BeginningAStrokeEmptiesRedoAndUndoSeesIt) {
    State s = fresh();
    using enum Sample_Kind;
    update(s, msg::Canvas_Samples{{at(Press, 10, 10), at(Release, 20, 10)}, {640, 480}});
    // The batch's size replaces the 800 × 600 set by fresh().
    EXPECT_EQ(s.area, (Vec2f{640, 480}));
    update(s, msg::Undo{});
    ASSERT_EQ(s.redo.size(), 1u);
    // Read after the undo, so the difference checked below belongs to the second stroke alone.
    int version = s.doc_version;
    update(s, msg::Canvas_Samples{{at(Press, 30, 10), at(Move, 40, 10)}, {640, 480}});
    EXPECT_TRUE(s.redo.empty());
    EXPECT_EQ(s.doc_version, version + 1);
    // The undo entry is written when the stroke begins, so it is there while the button is still
    // down. The undone stroke's entry has already gone.
    EXPECT_EQ(s.undo.size(), 1u);
    EXPECT_TRUE(s.drawing);
    // Releasing Z ends a zoom drag before the button comes up.
    State z = fresh();
    update(z, msg::Key_Held{{veska::Key::Z, true}});
    update(z, msg::Canvas_Samples{{at(Press, 10, 10)}, {640, 480}});
    ASSERT_TRUE(z.zoom_dragging);
    // The key's release alone must end the drag, as no button release is sent.
    update(z, msg::Key_Held{{veska::Key::Z, false}});
    EXPECT_FALSE(z.zoom_dragging);
}

}  // namespace input_test
