// Pointer samples on the canvas through the update step, on the CPU host: which presses
// start what, the end of a drag, pressure, the pen's eraser end, Escape, moves, pans, the
// history holding still during a drag, refusals as notes, and the cursor table.
#include <gtest/gtest.h>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"

using namespace veska_paint;
using veska::Mouse_Button;
using veska::Pen_Tool;
using veska::Sample_Kind;

namespace canvas_test {
namespace {

// Each test starts with a 64 × 36 picture fitted into an 800 × 600 view and the Brush chosen.
// Samples go in as view points through update, and results are read back as texels or history
// names.
struct Canvas_Input : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    void SetUp() override {
        s.view_size = {800, 600};
        ASSERT_TRUE(gpu_ready_with_picture(s, host, 64, 36));
        update(s, msg::Zoom_Fit{});
        update(s, msg::Pick_Tool{Tool::Brush});
        // With size 4 and full hardness the middle of a stroke is pure colour, so tests can
        // compare texels exactly.
        s.brush_size = 4;
        s.brush_hardness = 1;
    }
    imagecore::Document& doc() { return *s.doc; }
    // The view point over a picture point (fitted: 12.125 points a pixel about the middle).
    veska::Vec2 over(float x, float y) {
        // The zoom is in device pixels, so dividing by the device scale gives view points per
        // picture pixel. With 12.125, the picture point (10, 10) is at 400 − 22 × 12.125 = 133.25
        // and 300 − 8 × 12.125 = 203.
        const float per = effective_zoom(s) / device_scale(s);
        return {400 + (x - 32) * per, 300 + (y - 18) * per};
    }
    // button is the one this sample is about, while held is the set still down afterwards. An
    // empty held set on a release therefore says that no button is left.
    veska::Pointer_Sample sample(Sample_Kind kind, std::array<float, 2> at, Mouse_Button b, veska::Buttons held,
                                 Pen_Tool tool = Pen_Tool::Mouse, float pressure = 0) {
        veska::Pointer_Sample p;
        p.kind = kind;
        p.pos = over(at[0], at[1]);
        p.button = b;
        p.buttons = held;
        p.tool = tool;
        p.pressure = pressure;
        return p;
    }
    void send(std::vector<veska::Pointer_Sample> batch) { update(s, msg::Samples{std::move(batch)}); }
    // A left drag along y = 10 from x = 10 to x = 50.
    void left_drag(Pen_Tool tool = Pen_Tool::Mouse, float pressure = 0) {
        // Ends without a release, so a test can look at the stroke while it is open; left_release
        // finishes it.
        send({sample(Sample_Kind::Press, {10, 10}, Mouse_Button::Left, {Mouse_Button::Left}, tool, pressure),
              sample(Sample_Kind::Move, {30, 10}, Mouse_Button::Left, {Mouse_Button::Left}, tool, pressure),
              sample(Sample_Kind::Move, {50, 10}, Mouse_Button::Left, {Mouse_Button::Left}, tool, pressure)});
    }
    void left_release(std::array<float, 2> at = {50, 10}) {
        send({sample(Sample_Kind::Release, at, Mouse_Button::Left, {})});
    }
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        for (auto n : imagecore::history_names(doc()).names) out.emplace_back(n);
        return out;
    }
    // The RGBA8 texel of a canvas of the document.
    std::array<int, 4> texel(veska::Canvas c, std::int64_t x, std::int64_t y) {
        // Rows are stored one after another at four bytes a texel: in a canvas 64 wide, (30, 10)
        // starts at byte (10 × 64 + 30) × 4 = 2680. There is no bounds check, and the format must
        // be RGBA8.
        const veska::Canvas_Entry* e = veska::canvas_entry(&host, c);
        const std::uint8_t* p = e->pixels.data() + std::size_t(y * e->size[0] + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // Reads the composite, what the user sees with all layers joined. Use texel with a layer's
    // canvas to see that layer alone.
    std::array<int, 4> shown(std::int64_t x, std::int64_t y) { return texel(doc().composite, x, y); }
};

constexpr std::array<int, 4> white{255, 255, 255, 255}, black{0, 0, 0, 255};

TEST_F(Canvas_Input, ALeftDragIsOneBrushStepEndedByTheLastRelease) {
    left_drag();
    EXPECT_EQ(s.drag, Canvas_Drag::Stroke);
    EXPECT_EQ(shown(30, 10), black) << "the stroke shows while it is drawn";
    // The history gains the step at the release, not at the press.
    EXPECT_TRUE(steps().empty());
    // A second button during the drag changes nothing, and its release does not end it.
    send({sample(Sample_Kind::Press, {50, 10}, Mouse_Button::Right, {Mouse_Button::Left, Mouse_Button::Right}),
          sample(Sample_Kind::Release, {50, 10}, Mouse_Button::Right, {Mouse_Button::Left}),
          sample(Sample_Kind::Move, {50, 30}, Mouse_Button::Left, {Mouse_Button::Left})});
    // The left button was down all along, so the drag goes on. The move to (50, 30) draws down
    // from (50, 10), which is why (50, 20) is black later on.
    EXPECT_EQ(s.drag, Canvas_Drag::Stroke);
    left_release({50, 30});
    EXPECT_EQ(s.drag, Canvas_Drag::None);
    EXPECT_EQ(steps(), (std::vector<std::string>{"Brush"}));
    EXPECT_EQ(shown(30, 10), black);
    EXPECT_EQ(shown(50, 20), black);
    // This texel is off both legs of the path, so it shows that the stroke turned the corner and
    // did not cut across.
    EXPECT_EQ(shown(30, 25), white);
    EXPECT_FALSE(imagecore::is_clean(doc()));
    // Painting puts the brush colour among the recent ones.
    ASSERT_EQ(s.recent_colours.size(), 1u);
    update(s, msg::Undo{});
    EXPECT_EQ(shown(30, 10), white);
}

TEST_F(Canvas_Input, PressesThatStartNothing) {
    struct Case {
        const char* what;
        Mouse_Button button;
        Tool tool;
    };
    const Case cases[] = {{"a right press", Mouse_Button::Right, Tool::Brush},
                          {"a back press", Mouse_Button::Back, Tool::Eraser}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        update(s, msg::Pick_Tool{c.tool});
        // The moves hold the pressed button, so a drag begun by either the press or a move would
        // leave a step or a mark behind.
        send({sample(Sample_Kind::Press, {10, 10}, c.button, {c.button}),
              sample(Sample_Kind::Move, {40, 10}, c.button, {c.button}),
              sample(Sample_Kind::Release, {40, 10}, c.button, {})});
        EXPECT_EQ(s.drag, Canvas_Drag::None);
        EXPECT_TRUE(steps().empty());
        EXPECT_EQ(shown(20, 10), white);
    }
}

TEST_F(Canvas_Input, TheMouseCountsAsFullPressureAndThePensEraserEndErases) {
    // With pressure driving the size, a mouse's reported 0 must count as 1, or the dabs would have
    // no radius. Half of size 4 gives 2, and a pen at 0.5 halves that to 1.
    s.size_pressure = true;
    left_drag(Pen_Tool::Mouse, 0);
    // Guards the call to front() below, which must not be made on an empty list.
    ASSERT_FALSE(doc().stroke.stroke_dabs.empty());
    EXPECT_FLOAT_EQ(doc().stroke.stroke_dabs.front().radius, 2);
    left_release();
    left_drag(Pen_Tool::Pen, 0.5f);
    // The front dab is the new stroke's own, since the list starts over with each stroke; the
    // mouse stroke's first dab had radius 2.
    EXPECT_FLOAT_EQ(doc().stroke.stroke_dabs.front().radius, 1) << "a pen's pressure counts";
    left_release();
    EXPECT_EQ(steps(), (std::vector<std::string>{"Brush", "Brush"}));
    // The eraser end erases whatever the tool.
    send({sample(Sample_Kind::Press, {30, 10}, Mouse_Button::Left, {Mouse_Button::Left}, Pen_Tool::Eraser, 1)});
    // The Brush is still the chosen tool. The sample's pen end alone turns on erasing, and it also
    // gives the step its name.
    EXPECT_TRUE(doc().stroke.erase);
    left_release({30, 10});
    EXPECT_EQ(steps().back(), "Eraser");
    // Looks at the layer's own canvas, where erasing has brought the alpha to 0.
    EXPECT_EQ(texel(imagecore::layer(doc(), doc().active)->canvas, 30, 10)[3], 0);
}

TEST_F(Canvas_Input, EscapeAbandonsTheStrokeAndTheHistoryHoldsStillMeanwhile) {
    // A step made and undone leaves the cursor at 0 with one step to redo, so the Redo sent during
    // the stroke has something it could wrongly do.
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    update(s, msg::Undo{});
    ASSERT_EQ(imagecore::history_names(doc()).cursor, 0);
    const auto active = doc().active;
    left_drag();
    update(s, msg::Redo{});
    update(s, msg::Undo{});
    EXPECT_EQ(imagecore::history_names(doc()).cursor, 0) << "no undo or redo during a drag";
    EXPECT_EQ(doc().active, active);
    update(s, msg::Cancel_Stroke{});
    EXPECT_EQ(s.drag, Canvas_Drag::None);
    EXPECT_FALSE(doc().stroke.active);
    EXPECT_EQ(shown(30, 10), white);
    // The button comes up after the stroke is gone. This late release must not finish anything,
    // and a step made here would also cut off the redo tail.
    left_release();
    EXPECT_EQ(steps(), (std::vector<std::string>{"New Layer"})) << "no step, and the redo tail kept";
    EXPECT_EQ(imagecore::history_names(doc()).cursor, 0);
}

// The layer commands (the window's chords and the panel reach them mid-drag) wait for the
// stroke: none of them deletes, merges, moves or masks the layer under the brush, and the
// stroke stays one step of its own.
TEST_F(Canvas_Input, LayerCommandsWaitForTheStroke) {
    // A second layer above the picture, so that deleting it or merging it down would be possible
    // if the stroke did not hold them back.
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    const auto painted = doc().active;
    const std::size_t layers = doc().stack.size();
    left_drag();
    ASSERT_TRUE(doc().stroke.active);
    // Built in full before the loop, so the ids in it are those from the start of the stroke.
    const Msg during[] = {msg::Layer_Delete{},   msg::Merge_Down{},  msg::Flatten{},
                          msg::Layer_Duplicate{}, msg::Layer_Group{}, msg::Layer_Down{},
                          msg::Mask_Add{},       msg::Layer_Lock{true}, msg::Layer_Visible{painted, false},
                          msg::Layer_Opacity{0.3f}, msg::Layer_Mode{3}, msg::Layer_New{imagecore::Layer_Kind::Pixels},
                          msg::Layer_Select{doc().stack.front().id}, msg::Rename_Start{painted}};
    // The messages in the array are const, so update is handed a copy of each.
    for (const Msg& m : during) update(s, Msg(m));
    EXPECT_EQ(doc().stack.size(), layers);
    // Selecting, duplicating or adding a layer would each have moved the active layer.
    EXPECT_EQ(doc().active, painted);
    EXPECT_EQ(s.rename_id, 0u);
    const imagecore::Layer* l = imagecore::layer(doc(), painted);
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->props.visible);
    EXPECT_FALSE(l->props.locked);
    EXPECT_EQ(l->props.opacity, 1.0f);
    left_release();
    // The commands sent during the stroke are dropped, not saved up: the release adds the Brush
    // step and nothing follows it.
    EXPECT_EQ(steps(), (std::vector<std::string>{"New Layer", "Brush"}));
    EXPECT_EQ(texel(l->canvas, 30, 10), black);
    update(s, msg::Layer_Delete{});
    EXPECT_EQ(doc().stack.size(), layers - 1) << "after the stroke they act again";
}

TEST_F(Canvas_Input, RefusalsAreNotes) {
    update(s, msg::Layer_Lock{true});
    left_drag();
    EXPECT_EQ(s.drag, Canvas_Drag::None);
    EXPECT_EQ(s.status, "This layer is locked.");
    // Now the group is the active layer, so the note is about the group and no longer about the
    // lock.
    update(s, msg::Layer_Group{});
    left_drag();
    EXPECT_EQ(s.status, "A group can't be painted on: choose one of its layers.");
}

TEST_F(Canvas_Input, TheMoveToolMovesByWholePixelsAndAClickMovesNothing) {
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    const auto top = doc().active;
    // A red square over x and y 10 to 13 on an otherwise empty layer, so its place in the
    // composite shows how far the layer has moved.
    veska::canvas_fill(&host, imagecore::layer(doc(), top)->canvas, 10, 10, 4, 4, {1, 0, 0, 1});
    update(s, msg::Pick_Tool{Tool::Move});
    const std::size_t before = steps().size();
    send({sample(Sample_Kind::Press, {20, 20}, Mouse_Button::Left, {Mouse_Button::Left}),
          sample(Sample_Kind::Release, {20, 20}, Mouse_Button::Left, {})});
    EXPECT_EQ(steps().size(), before) << "a click";
    // The pointer goes by 3.5 and −2.5 pixels, which round to 4 and −3. The square's corner at
    // (10, 10) then appears at (14, 7), even before the release.
    send({sample(Sample_Kind::Press, {20, 20}, Mouse_Button::Left, {Mouse_Button::Left}),
          sample(Sample_Kind::Move, {23.5f, 17.5f}, Mouse_Button::Left, {Mouse_Button::Left})});
    EXPECT_EQ(doc().move.offset, (std::array<std::int64_t, 2>{4, -3})) << "halves away from zero";
    EXPECT_EQ(shown(14, 7), (std::array<int, 4>{255, 0, 0, 255}));
    send({sample(Sample_Kind::Release, {23.5f, 17.5f}, Mouse_Button::Left, {})});
    EXPECT_EQ(steps().back(), "Move");
    EXPECT_EQ(shown(14, 7), (std::array<int, 4>{255, 0, 0, 255}));
    // The square now covers x 14 to 17 and y 7 to 10, so the white picture shows again where it
    // used to be.
    EXPECT_EQ(shown(10, 12), white);
}

TEST_F(Canvas_Input, TheMiddleButtonPansWithAnyTool) {
    // Both are read before the drag, while the view is still fitted, to have something to compare
    // with.
    const auto centre = effective_centre(s);
    const float per = effective_zoom(s) / device_scale(s);
    send({sample(Sample_Kind::Press, {30, 10}, Mouse_Button::Middle, {Mouse_Button::Middle}),
          sample(Sample_Kind::Move, {25, 12}, Mouse_Button::Middle, {Mouse_Button::Middle})});
    EXPECT_EQ(s.drag, Canvas_Drag::Pan);
    EXPECT_EQ(canvas_cursor(s), veska::Cursor::Grabbing);
    EXPECT_FALSE(s.fit_pending);
    // The picture follows the pointer, so the centre goes the other way: a drag of −5 and +2
    // pixels moves it by +5 and −2. The point that was pressed stays under the pointer.
    EXPECT_NEAR(s.pan[0], centre[0] + 5, 1e-3f);
    EXPECT_NEAR(s.pan[1], centre[1] - 2, 1e-3f);
    EXPECT_NEAR(effective_zoom(s) / device_scale(s), per, 1e-5f) << "the zoom stays";
    send({sample(Sample_Kind::Release, {25, 12}, Mouse_Button::Middle, {})});
    // Panning changes the view and not the document, so it leaves no step.
    EXPECT_TRUE(steps().empty());
}

TEST_F(Canvas_Input, TheCursorFollowsTheToolInEffect) {
    struct Case {
        Tool tool;
        veska::Cursor cursor;
    };
    const Case cases[] = {{Tool::Move, veska::Cursor::Move},         {Tool::Brush, veska::Cursor::Picture},
                          {Tool::Marquee, veska::Cursor::Crosshair}, {Tool::Text, veska::Cursor::Text},
                          {Tool::Hand, veska::Cursor::Grab},         {Tool::Zoom, veska::Cursor::Crosshair}};
    for (const Case& c : cases) {
        update(s, msg::Pick_Tool{c.tool});
        EXPECT_EQ(canvas_cursor(s), c.cursor) << TOOL_NAMES[std::size_t(c.tool)];
    }
    update(s, msg::Pick_Tool{Tool::Brush});
    // Holding Space lends the Hand without changing the chosen tool. It has to come up again
    // before the ring cases, which need the Brush in effect.
    update(s, msg::Key_Held{{veska::Key::Space, true}});
    EXPECT_EQ(canvas_cursor(s), veska::Cursor::Grab) << "the lent Hand";
    update(s, msg::Key_Held{{veska::Key::Space, false}});
    // The brush ring: only between 6 and 256 device pixels across.
    struct Ring {
        float size, zoom;
        veska::Cursor cursor;
        int side;
    };
    // Size times zoom gives the width across, and both limits belong to the range: 20 × 0.25 = 5
    // is too small and 20 × 0.3 = 6 just fits, 256 just fits and 300 is too large. The 264-pixel
    // picture leaves 4 pixels on each side of its ring.
    const Ring rings[] = {{20, 0.25f, veska::Cursor::Crosshair, 0},
                          {20, 0.3f, veska::Cursor::Picture, 16},
                          {300, 1, veska::Cursor::Crosshair, 0},
                          {256, 1, veska::Cursor::Picture, 264}};
    for (const Ring& r : rings) {
        SCOPED_TRACE(std::to_string(r.size) + " at " + std::to_string(r.zoom));
        s.brush_size = r.size;
        // While a fit is pending, the fitted zoom would be used in place of the one set on the
        // next line.
        s.fit_pending = false;
        s.zoom = r.zoom;
        // The call does more than choose: for a ring it also draws the picture into
        // s.brush_cursor, so it must come before the sizes are read.
        ASSERT_EQ(canvas_cursor(s), r.cursor);
        // Without a ring there is no new picture, and brush_cursor may still hold an earlier one.
        if (r.side == 0) continue;
        EXPECT_EQ(s.brush_cursor.width, r.side);
        EXPECT_EQ(s.brush_cursor.height, r.side);
    }
    // 6 pixels across: the dark ring at radius 3 from the middle of the 16-pixel picture.
    s.brush_size = 20;
    s.zoom = 0.3f;
    // Called for the drawing alone, to replace the 264-pixel picture with the 16-pixel one that
    // alpha counts on.
    canvas_cursor(s);
    auto alpha = [&](int x, int y) { return s.brush_cursor.pixels[std::size_t(y * 16 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(10, 7), 220) << "dark, about 3 from the middle";
    EXPECT_EQ(alpha(12, 7), 200) << "light, about 4 from it";
    // Pixel (8, 8) has its centre about 0.7 from the middle, well inside the ring, and stays clear
    // so the picture shows through.
    EXPECT_EQ(alpha(8, 8), 0);
}

TEST_F(Canvas_Input, TheEyedropperAsksForThePixelUnderThePointerAndSetsTheForeground) {
    update(s, msg::Pick_Tool{Tool::Eyedropper});
    // Set so the test can show that a pick goes to the foreground even while the background is
    // being edited.
    s.editing_bg = true;
    // The point (20.7, 9.2) lies in pixel (20, 9), so a read of that one pixel of the composite is
    // asked for. The colour is not set until the answer comes.
    Cmd c = update(s, msg::Samples{{sample(Sample_Kind::Press, {20.7f, 9.2f}, Mouse_Button::Left,
                                           {Mouse_Button::Left})}});
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Canvas_Read);
    EXPECT_EQ(c.core.canvas, doc().composite);
    EXPECT_EQ((std::array<std::int64_t, 4>{c.core.x, c.core.y, c.core.w, c.core.h}),
              (std::array<std::int64_t, 4>{20, 9, 1, 1}));
    EXPECT_EQ(s.drag, Canvas_Drag::Pick);
    // Plays the host's part and sends the read's answer back as a message.
    auto answer = [&](std::vector<std::uint8_t> px, bool ok = true) {
        update(s, msg::Picked{{doc().composite, 20, 9, 1, 1, std::uint8_t(gpu::Canvas_Format::RGBA8), px, ok}});
    };
    answer({188, 188, 188, 255});
    // The foreground is kept in linear light: 188 / 255 = 0.737 in sRGB becomes ((0.737 + 0.055) /
    // 1.055)^2.4 ≈ 0.503.
    EXPECT_NEAR(s.fg[0], 0.5029f, 1e-4f);
    EXPECT_EQ(s.fg[3], 1);
    EXPECT_TRUE(s.editing_bg) << "the editor stays on the background";
    const auto kept = s.fg;
    // The answers differ from the kept grey, so if one of them were taken the comparison below
    // would fail.
    answer({255, 0, 0, 0});
    answer({255, 0, 0, 255}, false);
    answer({255, 0});
    EXPECT_EQ(s.fg, kept) << "transparent, failed and short reads leave the colour";
    // The colour follows the drag, but not off the picture.
    c = update(s, msg::Samples{{sample(Sample_Kind::Move, {-3, 9}, Mouse_Button::Left, {Mouse_Button::Left})}});
    // Off the picture nothing is asked, but the drag goes on, so the next move back inside reads
    // again.
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::None);
    c = update(s, msg::Samples{{sample(Sample_Kind::Move, {5, 5}, Mouse_Button::Left, {Mouse_Button::Left})}});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Canvas_Read);
    left_release();
    EXPECT_TRUE(steps().empty());
}

TEST_F(Canvas_Input, TheCloneStampCopiesFromItsSourceWithTheFirstStrokesOffset) {
    veska::canvas_fill(&host, imagecore::layer(doc(), doc().active)->canvas, 8, 8, 4, 4, {1, 0, 0, 1});
    update(s, msg::Pick_Tool{Tool::Clone});
    // No source has been chosen yet, so this stroke is refused with a note and leaves no step.
    send({sample(Sample_Kind::Press, {30, 14}, Mouse_Button::Left, {Mouse_Button::Left}),
          sample(Sample_Kind::Release, {30, 14}, Mouse_Button::Left, {})});
    EXPECT_EQ(s.status, "Alt + click where to copy from first.");
    EXPECT_TRUE(steps().empty());
    veska::Pointer_Sample alt = sample(Sample_Kind::Press, {10.6f, 10.2f}, Mouse_Button::Left, {Mouse_Button::Left});
    // Alt makes the press choose the source, here the pixel (10, 10) inside the red square.
    alt.mods = {veska::Mod::Alt};
    send({alt, sample(Sample_Kind::Release, {10.6f, 10.2f}, Mouse_Button::Left, {})});
    EXPECT_TRUE(steps().empty()) << "choosing the source paints nothing";
    send({sample(Sample_Kind::Press, {30.9f, 14.5f}, Mouse_Button::Left, {Mouse_Button::Left}),
          sample(Sample_Kind::Release, {30.9f, 14.5f}, Mouse_Button::Left, {})});
    // The offset is the stroke's start less the source in whole pixels: 30 − 10 = 20 and 14 − 10 =
    // 4. It is fixed by this first stroke.
    EXPECT_EQ(s.clone_offset, (std::array<std::int64_t, 2>{20, 4}));
    EXPECT_EQ(steps(), (std::vector<std::string>{"Clone Stamp"}));
    EXPECT_EQ(shown(30, 14), (std::array<int, 4>{255, 0, 0, 255})) << "copied from (10, 10)";
    send({sample(Sample_Kind::Press, {50, 30}, Mouse_Button::Left, {Mouse_Button::Left}),
          sample(Sample_Kind::Release, {50, 30}, Mouse_Button::Left, {})});
    EXPECT_EQ(s.clone_offset, (std::array<std::int64_t, 2>{20, 4})) << "later strokes keep it";
    // With the kept offset the source is (50 − 20, 30 − 4) = (30, 26). Starting again from the
    // chosen source would have copied (10, 10) and painted red.
    EXPECT_EQ(shown(50, 30), white) << "copied from (30, 26), which is white";
}

// A new State has no picture open, so a press must end without touching a document: no command and
// no drag.
TEST(Canvas_Input_Without_Document, SamplesChangeNothing) {
    State s;
    veska::Pointer_Sample p;
    p.kind = Sample_Kind::Press;
    Cmd c = update(s, msg::Samples{{p}});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(s.drag, Canvas_Drag::None);
}

}  // namespace

}  // namespace canvas_test
