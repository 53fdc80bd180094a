// The free transform tool and the fixed turns through the update step on the CPU host:
// the box found from the pixels or the selection, drags of the box and its handles,
// options, apply and cancel, the transform put down by other messages, and its cursors.
#include <gtest/gtest.h>

#include <numbers>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"

using namespace veska_paint;
using veska::Mouse_Button;
using veska::Sample_Kind;

namespace xform_tool_test {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

// Each test gets a 64 by 36 picture with an empty pixel layer above it. That layer is the active
// one, and its id is kept in top.
struct Xform_Tool : ::testing::Test {
    veska::Canvas_Host host;
    State s;
    std::uint32_t top = 0;
    void SetUp() override {
        s.view_size = {800, 600};
        ASSERT_TRUE(gpu_ready_with_picture(s, host, 64, 36));
        update(s, msg::Zoom_Fit{});
        // This is the one step in the history when a test begins.
        update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
        top = doc().active;
    }
    imagecore::Document& doc() { return *s.doc; }
    const std::vector<std::uint8_t>& pixels(veska::Canvas c) { return veska::canvas_entry(&host, c)->pixels; }
    // The row length is the picture's width, 64, so pixel (30, 13) has its alpha at byte (13 * 64
    // + 30) * 4 + 3 = 3451.
    int alpha(std::int64_t x, std::int64_t y) {
        return pixels(imagecore::layer(doc(), top)->canvas)[std::size_t(y * 64 + x) * 4 + 3];
    }
    // Carries out a command's readbacks as the toolkit would, answering each in turn.
    void run_reads(Cmd c) {
        // A command may be one read or a batch of them; both become a list here. Any other kind
        // leaves it empty, so nothing is answered.
        std::vector<veska::Cmd_Core> cores;
        if (c.core.kind == veska::Cmd_Kind::Batch)
            cores = std::move(c.core.cmds);
        else if (c.core.kind == veska::Cmd_Kind::Canvas_Read)
            cores.push_back(std::move(c.core));
        for (const veska::Cmd_Core& r : cores) {
            ASSERT_EQ(r.kind, veska::Cmd_Kind::Canvas_Read);
            veska::Canvas_Read read{r.canvas, r.x, r.y, r.w, r.h, std::uint8_t(gpu::Canvas_Format::RGBA8),
                                    pixels(r.canvas), true};
            // The answer comes back as a message of its own, so a transform that needs reads
            // begins only here, not in the update that asked for them.
            update(s, msg::Xform_Read{read});
        }
    }
    void start() { run_reads(update(s, msg::Xform_Start{})); }
    // Turns a document point into a pointer position. The picture's centre, (32, 18), lies at the
    // middle of the view, (400, 300), and the rest is scaled by the zoom over the device scale: at
    // 10 units a pixel, (33, 18) would be at (410, 300).
    veska::Vec2 over(std::array<float, 2> p) {
        const float per = effective_zoom(s) / device_scale(s);
        return {400 + (p[0] - 32) * per, 300 + (p[1] - 18) * per};
    }
    void drag(std::array<float, 2> from, std::array<float, 2> to) {
        auto smp = [&](Sample_Kind k, std::array<float, 2> at, bool held) {
            veska::Pointer_Sample p;
            p.kind = k;
            p.pos = over(at);
            p.button = Mouse_Button::Left;
            if (held) p.buttons = {Mouse_Button::Left};
            return p;
        };
        // The press, move and release arrive in one message and are handled in order. The release
        // has no button held.
        update(s, msg::Samples{{smp(Sample_Kind::Press, from, true), smp(Sample_Kind::Move, to, true),
                                smp(Sample_Kind::Release, to, false)}});
    }
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        for (auto n : imagecore::history_names(doc()).names) out.emplace_back(n);
        return out;
    }
    // Paints straight into the canvas, past the history, so the step counts show only what the
    // messages recorded.
    void fill(imagecore::Rect r) {
        veska::canvas_fill(&host, imagecore::layer(doc(), top)->canvas, r.x, r.y, r.w, r.h, {1, 0, 0, 1});
    }
};

TEST_F(Xform_Tool, TheBoxIsTheContentAndADragInsideMovesIt) {
    fill({10, 8, 6, 4});
    // The command is held back unanswered, so that the second Xform_Start arrives while the first
    // is still waiting. It must not ask for the reads again.
    Cmd c = update(s, msg::Xform_Start{});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Canvas_Read);
    EXPECT_EQ(update(s, msg::Xform_Start{}).core.kind, veska::Cmd_Kind::None) << "while the reads are awaited";
    run_reads(std::move(c));
    ASSERT_TRUE(s.xf_active);
    EXPECT_EQ(s.xf_box, (imagecore::Rect{10, 8, 6, 4}));
    drag({13, 10}, {33, 15});
    // The offset is the centre of the box in the document. It starts at (13, 10) and the drag adds
    // (20, 5).
    EXPECT_EQ(s.xf_offset, (std::array<float, 2>{33, 15}));
    EXPECT_EQ(alpha(30, 13), 0) << "nothing is written during the transform";
    update(s, msg::Enter_Key{});
    EXPECT_FALSE(s.xf_active);
    EXPECT_EQ(steps().back(), "Free Transform");
    // The moved content covers x 30 to 35 and y 13 to 16, so this is its top left pixel; the place
    // it left is clear.
    EXPECT_EQ(alpha(30, 13), 255);
    EXPECT_EQ(alpha(11, 9), 0);
}

TEST_F(Xform_Tool, UndoCancelsAndAnyOtherMessagePutsItDown) {
    fill({10, 8, 6, 4});
    const auto before = steps();
    start();
    drag({13, 10}, {23, 10});
    // The undo is used up by the cancel. Passed on to the history, it would also take back the new
    // layer.
    update(s, msg::Undo{});
    EXPECT_FALSE(s.xf_active);
    EXPECT_FALSE(doc().xform.active);
    EXPECT_EQ(steps(), before) << "nothing undone, nothing recorded";
    EXPECT_EQ(alpha(11, 9), 255);
    start();
    drag({13, 10}, {23, 10});
    // The transform is applied before the tool changes, so the move of 10 pixels is kept and (21,
    // 9) is covered.
    update(s, msg::Pick_Tool{Tool::Brush});
    EXPECT_FALSE(s.xf_active);
    EXPECT_EQ(steps().back(), "Free Transform");
    EXPECT_EQ(alpha(21, 9), 255);
    // The side panel's switch and a histogram arriving on its own leave it running.
    start();
    // The content was moved by the step before, so its centre is now at (23, 10).
    drag({23, 10}, {25, 10});
    for (Msg m : {Msg{msg::Side_Tab{1}}, Msg{msg::Adjust{msg::Histo_Made{std::vector<std::uint32_t>(histo_bins), 7}}},
                  Msg{msg::Side_Tab{0}}}) {
        update(s, std::move(m));
        EXPECT_TRUE(s.xf_active);
    }
    update(s, msg::Xform_Apply{});
    EXPECT_FALSE(s.xf_active);
    // Escape cancels; an untouched transform applied records nothing.
    const std::size_t n = steps().size();
    start();
    update(s, msg::Cancel_Stroke{});
    start();
    update(s, msg::Xform_Apply{});
    EXPECT_EQ(steps().size(), n);
}

TEST_F(Xform_Tool, NotesWhenThereIsNothingToTransform) {
    start();
    EXPECT_FALSE(s.xf_active);
    EXPECT_EQ(s.status, "There's nothing on this layer to transform.");
    // The layer is still empty, but the lock is reported first.
    update(s, msg::Layer_Lock{true});
    start();
    EXPECT_EQ(s.status, "This layer is locked.");
    update(s, msg::Layer_New{imagecore::Layer_Kind::Text});
    start();
    EXPECT_EQ(s.status, "Text and shape layers change size in Properties. Layer \u203a Rasterize to transform one freely.");
}

TEST_F(Xform_Tool, ASelectionGivesTheBoxWithoutReadingBack) {
    // The whole layer is filled, so a box found from the pixels would be 64 by 36; one of 10 by 10
    // can only come from the selection.
    fill({0, 0, 64, 36});
    update(s, msg::Pick_Tool{Tool::Marquee});
    drag({10, 10}, {20, 20});
    Cmd c = update(s, msg::Xform_Start{});
    EXPECT_NE(c.core.kind, veska::Cmd_Kind::Batch);
    // Active straight after the update, with no read answered.
    ASSERT_TRUE(s.xf_active);
    EXPECT_EQ(s.xf_box, (imagecore::Rect{10, 10, 10, 10}));
}

TEST_F(Xform_Tool, FixedTurnsLandOnWholePixels) {
    // Turning 4 by 3 about its centre, (12, 11.5), would put the edges at x 10.5 and 13.5 and y
    // 9.5 and 13.5. The turn has to shift it onto whole pixels, or the edges would be half
    // covered.
    fill({10, 10, 4, 3});
    run_reads(update(s, msg::Xform_Turn{1}));
    EXPECT_FALSE(s.xf_active) << "committed at once";
    EXPECT_EQ(steps().back(), "Rotate 90\u00b0 Clockwise");
    int covered = 0, half = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            const int a = alpha(x, y);
            covered += a == 255;
            half += a != 0 && a != 255;
        }
    // All 4 * 3 pixels are still there and fully opaque.
    EXPECT_EQ(covered, 12);
    EXPECT_EQ(half, 0);
    // Flip Horizontal of content 5 wide at x = 10 stays at 10…14.
    update(s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    // fill() and alpha() work on top, so it has to follow to the new layer.
    top = doc().active;
    fill({10, 20, 5, 2});
    run_reads(update(s, msg::Xform_Turn{3}));
    EXPECT_EQ(steps().back(), "Flip Horizontal");
    for (int x = 9; x <= 15; ++x) EXPECT_EQ(alpha(x, 20), x >= 10 && x <= 14 ? 255 : 0) << x;
}

TEST_F(Xform_Tool, OptionsScaleTurnAndFlip) {
    fill({10, 8, 20, 10});
    start();
    ASSERT_TRUE(s.xf_active);
    // Given in percent. With the aspect kept, the height follows the width.
    update(s, msg::Xform_W{50});
    EXPECT_EQ(s.xf_scale, (std::array<float, 2>{0.5f, 0.5f})) << "the aspect kept";
    update(s, msg::Xform_Free{true});
    update(s, msg::Xform_H{200});
    EXPECT_EQ(s.xf_scale, (std::array<float, 2>{0.5f, 2})) << "only the height";
    // Only the sign changes; the width stays at half.
    update(s, msg::Xform_Flip{true});
    EXPECT_EQ(s.xf_scale[0], -0.5f);
    update(s, msg::Xform_Angle{90});
    EXPECT_NEAR(s.xf_angle, pi / 2, 1e-6f);
    // During a transform a nudge moves the box: its centre was at x = 10 + 20 / 2 = 20.
    update(s, msg::Nudge{{1, 0}});
    EXPECT_EQ(s.xf_offset[0], 21);
    // The options live in the state alone until the transform is applied, and then make a single
    // step.
    EXPECT_EQ(steps().size(), 1u) << "only the new layer";
    update(s, msg::Xform_Apply{});
    EXPECT_EQ(steps().back(), "Free Transform");
}

TEST_F(Xform_Tool, PressesScaleByHandlesMoveInsideAndTurnOutside) {
    fill({10, 8, 20, 10});
    start();
    // Reads the mode while the button is down and then releases without moving, so the box is the
    // same for each press: 1 moves, 2 scales and 3 turns.
    auto press = [&](std::array<float, 2> at) {
        veska::Pointer_Sample p;
        p.kind = Sample_Kind::Press;
        p.pos = over(at);
        p.buttons = {Mouse_Button::Left};
        update(s, msg::Samples{{p}});
        const auto mode = s.xf_mode;
        p.kind = Sample_Kind::Release;
        p.buttons = {};
        update(s, msg::Samples{{p}});
        return mode;
    };
    EXPECT_EQ(press({20, 13}), 1);
    // The corner is at (30, 18), so this point is 0.4 inside the box on each axis. Handles are
    // tried before the inside.
    EXPECT_EQ(press({29.6f, 17.6f}), 2) << "a corner handle, though inside";
    EXPECT_EQ(press({40, 30}), 3);
    // Dragging the right edge's handle across the left edge mirrors.
    drag({30, 13}, {0, 13});
    EXPECT_LT(s.xf_scale[0], 0);
    // The box runs from x = 10 to 30. With the left edge held at 10 and the right one taken to 0,
    // the width goes from 20 to -10, a scale of -0.5, and the centre to (10 + 0) / 2 = 5.
    EXPECT_NEAR(s.xf_scale[0], -0.5f, 1e-4f);
    EXPECT_NEAR(s.xf_offset[0], 5, 1e-3f) << "the left edge stays";
    EXPECT_EQ(s.xf_scale[1], 1);
    // The handle, now at 0, is dragged onto the fixed edge at 10, which would make the width zero.
    drag({0, 13}, {10, 13});
    EXPECT_NEAR(s.xf_scale[0], 0.001f, 1e-6f) << "a scale reaching zero stays at 0.001";
}

TEST_F(Xform_Tool, HandleCursorsTurnAndMirrorWithTheBox) {
    // No transform is running yet: the handle's cursor depends just on the scale and the angle set
    // here, and handles are given from the box's centre, half a side being 0.5.
    s.xf_scale = {1, 1};
    // A quarter turn clockwise brings the top handle round to the right, where it pulls sideways.
    s.xf_angle = pi / 2;
    EXPECT_EQ(xf_resize_cursor(s, {0, -0.5f}), veska::Cursor::Resize_EW) << "the top edge's handle";
    EXPECT_EQ(xf_resize_cursor(s, {0.5f, 0}), veska::Cursor::Resize_NS) << "the right edge's handle";
    s.xf_angle = 0;
    EXPECT_EQ(xf_resize_cursor(s, {-0.5f, -0.5f}), veska::Cursor::Resize_NWSE);
    // The mirrored box has its top left handle at the top right, so the diagonal changes too.
    s.xf_scale = {-1, 1};
    EXPECT_EQ(xf_resize_cursor(s, {-0.5f, -0.5f}), veska::Cursor::Resize_NESW) << "flipped horizontally";
    // The cursor over the canvas during a transform, and the Hand's own while it is chosen.
    fill({10, 8, 20, 10});
    start();
    s.pointer = {over({20, 13}).x, over({20, 13}).y};
    EXPECT_EQ(canvas_cursor(s), veska::Cursor::Move);
    s.pointer = {over({45, 30}).x, over({45, 30}).y};
    EXPECT_EQ(canvas_cursor(s), veska::Cursor::Grab);
    s.pointer = {over({30, 13}).x, over({30, 13}).y};
    EXPECT_EQ(canvas_cursor(s), veska::Cursor::Resize_EW);
    // The pointer is still on the right edge's handle, so the change comes from the borrowed Hand,
    // which goes before the transform's own cursors.
    update(s, msg::Key_Held{{veska::Key::Space, true}});
    EXPECT_EQ(canvas_cursor(s), veska::Cursor::Grab);
}

}  // namespace

}  // namespace xform_tool_test
