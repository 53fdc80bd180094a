// The widget store: states kept by id from frame to frame and reset after a gap, the sweep
// of long-unseen states, hover under capture, dialogs and layers, focus loss and Tab order.
#include <gtest/gtest.h>

#include "morrin/widget.hpp"

using namespace morrin;

namespace {

// Builds the widget as a constructor does: take its state, mark it built this frame.
Widget_State& build(Widget_Store& s, Widget_ID id, Widget_Kind kind = Widget_Kind::Button, Rect at = {}) {
    // The reference points into the store, so a caller can set fields straight on the stored
    // state.
    Widget_State& st = widget_get(s, id, kind);
    st.last_frame = s.frame;
    // A rectangle without width leaves last_rect as it was, so a build that names no place does
    // not wipe the one recorded earlier.
    if (at.w > 0) st.last_rect = at;
    return st;
}

TEST(Morrin_Widget_Store, StateIsResetAfterASkippedFrame) {
    Widget_Store s;
    // Each round writes f and then advances the frame, so the tenth write is one frame old when
    // the loop ends, which still counts as unbroken.
    for (int f = 1; f <= 10; ++f) {
        build(s, 7).cursor_pos = f;
        widget_store_frame_reset(s);
    }
    // This looks the state up without build, so last_frame is not stamped here and the next reset
    // leaves a real gap of one frame.
    EXPECT_EQ(widget_get(s, 7, Widget_Kind::Button).cursor_pos, 10) << "built last frame: kept";
    widget_store_frame_reset(s);  // a frame without the widget
    EXPECT_EQ(build(s, 7).cursor_pos, 0) << "a frame skipped: fresh";
    build(s, 7).pressed = true;
    EXPECT_FALSE(widget_get(s, 7, Widget_Kind::Slider).pressed) << "another kind takes the id afresh";
}

TEST(Morrin_Widget_Store, SweepDropsStatesUnseenFor7200Frames) {
    Widget_Store s;
    build(s, 1);
    build(s, 2);
    // Both states were built once, in the same frame, so focus is the only difference between them
    // when the sweep comes.
    s.focused_id = 2;
    while (s.frame < 7200) widget_store_frame_reset(s);
    EXPECT_TRUE(s.states.contains(1)) << "the sweep at 7200 spares a state 7199 frames old";
    while (s.frame < 7800) widget_store_frame_reset(s);
    EXPECT_FALSE(s.states.contains(1));
    EXPECT_TRUE(s.states.contains(2)) << "the focused widget's state is never dropped";
}

TEST(Morrin_Widget_Store, TabOrderPutsIndexedEntriesFirst) {
    Widget_Store s;
    // Each entry pairs an id with its tab index. Index 0 means none: such entries follow the
    // indexed ones in the order listed, so 13 (index 1) and 11 (index 3) precede 10 and 12, and
    // the fifth step wraps to 13.
    s.focusables = {{10, 0}, {11, 3}, {12, 0}, {13, 1}};
    std::vector<Widget_ID> order;
    for (int i = 0; i < 5; ++i) {
        widget_advance_focus(s, false);
        order.push_back(s.focused_id);
    }
    EXPECT_EQ(order, (std::vector<Widget_ID>{13, 11, 10, 12, 13}));
    s.focused_id = 0;
    widget_advance_focus(s, true);
    EXPECT_EQ(s.focused_id, 12) << "backward without focus: the last";
}

TEST(Morrin_Widget_Store, DialogKeepsTabAndHoverInside) {
    Widget_Store s;
    // Widget 1 spans 10 to 30 on both axes, outside the dialog at 200 to 300, while 2 and 3 lie
    // inside it. Tab must therefore pass over 1 although it is listed first.
    build(s, 1, Widget_Kind::Button, {10, 10, 20, 20});
    build(s, 2, Widget_Kind::Button, {210, 210, 20, 20});
    build(s, 3, Widget_Kind::Button, {250, 210, 20, 20});
    s.modal_rect = {200, 200, 100, 100};
    s.focusables = {{1, 0}, {2, 0}, {3, 0}};
    widget_advance_focus(s, false);
    EXPECT_EQ(s.focused_id, 2);
    widget_advance_focus(s, true);
    EXPECT_EQ(s.focused_id, 3) << "Shift+Tab from the first wraps to the last";
    widget_advance_focus(s, false);
    EXPECT_EQ(s.focused_id, 2);
    // Next frame: the dialog of the last frame covers everything drawn outside a layer.
    widget_store_frame_reset(s);
    EXPECT_FALSE(widget_hovered(s, 1, {15, 15}));
    // Marking widget 2 as drawn in a layer during the last frame exempts it from the dialog's
    // cover, which still hides widget 1.
    s.states[2].last_overlay_frame = s.frame - 1;
    EXPECT_TRUE(widget_hovered(s, 2, {215, 215}));
}

TEST(Morrin_Widget_Store, HoverRespectsCaptureClipAndLayers) {
    Widget_Store s;
    build(s, 1, Widget_Kind::Button, {0, 0, 100, 100});
    build(s, 2, Widget_Kind::Button, {0, 0, 50, 50});
    EXPECT_TRUE(widget_hovered(s, 1, {10, 10}));
    EXPECT_FALSE(widget_hovered(s, 1, {100, 10})) << "right edge outside";
    s.pointer_capture_id = 2;
    // The capture is recorded together with its frame, and setting the id to 0 further down lets
    // go of the pointer.
    s.pointer_capture_frame = s.frame;
    EXPECT_FALSE(widget_hovered(s, 1, {10, 10})) << "another widget holds the pointer";
    EXPECT_TRUE(widget_hovered(s, 2, {10, 10}));
    s.pointer_capture_id = 0;
    s.states[1].clip_rect = {0, 0, 5, 5};
    EXPECT_FALSE(widget_hovered(s, 1, {10, 10})) << "outside its clip";
    // An empty clip rectangle means no clipping, so the next check fails because of the layer
    // alone.
    s.states[1].clip_rect = {};
    s.overlay_rects_prev = {{0, 0, 30, 30}};
    EXPECT_FALSE(widget_hovered(s, 1, {10, 10})) << "under a layer";
    EXPECT_FALSE(widget_hovered(s, 9, {10, 10})) << "no state";
}

TEST(Morrin_Widget_Store, PressesElsewhereDropFocus) {
    Widget_Store s;
    Input in;
    in.mouse_pressed[0] = true;
    // Every call focuses and builds widget 5 again, so no case depends on whether the one before
    // dropped the focus.
    auto press_at = [&](std::array<float, 2> p) {
        s.focused_id = 5;
        build(s, 5, Widget_Kind::Text_Input, {0, 0, 100, 20});
        in.mouse_pos = p;
        widget_store_blur_on_outside_press(s, in);
        return s.focused_id;
    };
    EXPECT_EQ(press_at({10, 10}), 5u) << "a press on the focused widget";
    EXPECT_EQ(press_at({300, 300}), 0u) << "a press on empty space";
    s.overlay_rects_prev = {{250, 250, 100, 100}};
    EXPECT_EQ(press_at({300, 300}), 5u) << "a press inside a layer";
    // The layers are cleared so that only the dialog can explain the kept focus. The point 300,
    // 300 lies well outside the dialog's 50 by 50 box.
    s.overlay_rects_prev.clear();
    s.modal_rect_prev = {0, 100, 50, 50};
    EXPECT_EQ(press_at({300, 300}), 5u) << "a press outside an open dialog";
}

TEST(Morrin_Widget_Store, ClicksOutsideADialogAreSwallowed) {
    Widget_Store s;
    s.modal_rect = {100, 100, 100, 100};
    Input in;
    in.mouse_pressed[0] = in.mouse_pressed_raw[0] = true;
    in.mouse_pos = {20, 20};
    widget_frame_start(s, in);
    EXPECT_FALSE(in.mouse_pressed[0]);
    EXPECT_TRUE(in.mouse_pressed_raw[0]);
    EXPECT_EQ(s.modal_rect_prev.w, 100) << "this frame's dialog is unknown until drawn";
    // The dialog is set again, as drawing it would do, because each frame start hands modal_rect
    // on to modal_rect_prev.
    s.modal_rect = {100, 100, 100, 100};
    in.mouse_pressed[0] = true;
    in.mouse_pos = {150, 150};
    widget_frame_start(s, in);
    EXPECT_TRUE(in.mouse_pressed[0]) << "inside the dialog";
}

TEST(Morrin_Widget_Store, ManyFramesOfWidgetsComingAndGoing) {
    // Widgets with owned undo histories appear and vanish; the sanitizer watches the frees.
    Widget_Store s;
    for (int f = 0; f < 10000; ++f) {
        for (Widget_ID id = 1; id <= 20; ++id) {
            // f / 7 moves the pattern on every seven frames, so each id is absent for 7 frames of
            // every 21. Id 3 is missing in frames 0 to 6 and id 2 in frames 7 to 13.
            if ((id + Widget_ID(f / 7)) % 3 == 0) continue;
            Widget_State& st = build(s, id, id % 2 ? Widget_Kind::Text_Input : Widget_Kind::Button);
            if (!st.undo) st.undo = std::make_unique<Undo_Stack>();
            st.undo->undo.push_back({std::string(40, char('a' + id)), int(id), 0});
            // Dropping the oldest entry above eight keeps the histories small while strings are
            // still freed in nearly every build.
            if (st.undo->undo.size() > 8) st.undo->undo.erase(st.undo->undo.begin());
        }
        widget_store_frame_reset(s);
    }
    EXPECT_LE(s.states.size(), 20u);
}

}  // namespace
