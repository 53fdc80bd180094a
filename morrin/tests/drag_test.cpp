// A drag inside its window: its visual drawn under the pointer with the grab point kept
// there, the pointer held by the widget it started on, and its end on release or Escape.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "morrin/dragout.hpp"
#include "morrin/testing/cpu_text.hpp"
#include "morrin/view.hpp"

using namespace morrin;
using morrin::testing_text::Cpu_Text;

namespace {

constexpr auto left = std::size_t(Mouse_Button::Left);

// Frames as the loop draws them: the bookkeeping, the program's view (which starts the
// drag and gives its visual), the drag's visual, then this frame's input cleared.
struct Drag_Frames {
    Cpu_Text c;
    Input in;
    std::function<void(Widget_Store&, const Input&)> view;
    bool escape_seen = false;
    void frame() {
        widget_frame_start(c.store, in);
        escape_seen = in.keys_pressed[std::size_t(Key::Escape)];
        if (view) view(c.store, in);
        c.clear();
        render_drag_visual(c.r, in);
        input_clear_frame(in);
    }
    void hold_at(std::array<float, 2> p) {
        in.mouse_pos = p;
        in.mouse_buttons[left] = true;
    }
    // Where the visual was drawn (its box's top-left corner), if it was.
    std::optional<std::array<float, 2>> drawn_at() const {
        if (c.t.batch.vertices.empty()) return std::nullopt;
        const Vertex& v = c.t.batch.vertices.front();
        return std::array<float, 2>{v.center[0] - v.half_size[0], v.center[1] - v.half_size[1]};
    }
};

// A 40 × 20 visual for a drag from widget 5 grabbed at `grab`.
void start(Widget_Store& s, std::array<float, 2> grab) {
    s.drag = Active_Drag{.active = true, .source_id = 5, .grab_offset = grab};
}
void give_visual(Widget_Store& s, const Input&) {
    if (!s.drag.active) return;
    s.drag.visual = View{View_Rect{.size = {40, 20}, .color = {1, 0, 0, 1}}};
    s.drag.visual_valid = true;
}

TEST(Morrin_Drag, TheVisualKeepsTheGrabPointUnderThePointer) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::array<float, 2> grab, at;
    };
    for (const Case& k : {Case{{10, 5}, {90, 95}},
                          Case{{-5, 400}, {100, 80}},  // outside the visual: clamped into it
                          Case{{60, 10}, {60, 90}},
                          Case{{nan, nan}, {100, 100}}}) {  // no number: the corner at the pointer
        Drag_Frames f;
        f.view = give_visual;
        start(f.c.store, k.grab);
        f.hold_at({100, 100});
        f.frame();
        auto at = f.drawn_at();
        ASSERT_TRUE(at) << k.grab[0];
        EXPECT_FLOAT_EQ((*at)[0], k.at[0]) << k.grab[0] << ", " << k.grab[1];
        EXPECT_FLOAT_EQ((*at)[1], k.at[1]) << k.grab[0] << ", " << k.grab[1];
        EXPECT_TRUE(f.c.store.drag.active);
    }
}

TEST(Morrin_Drag, ReleaseEndsTheDragAndAVisualIsDrawnOnlyWhileItStaysInTheWindow) {
    Drag_Frames f;
    f.view = give_visual;
    start(f.c.store, {0, 0});
    f.c.store.drag.export_data = {1, 2, 3};
    f.hold_at({50, 50});
    f.frame();
    EXPECT_TRUE(f.drawn_at());
    f.c.store.drag.promoted = true;  // with the compositor: it draws the icon now
    f.frame();
    EXPECT_FALSE(f.drawn_at()) << "a drag handed out is not drawn in the window";
    EXPECT_TRUE(f.c.store.drag.active) << "the button is still held";
    f.in.mouse_buttons[left] = false;
    f.in.mouse_released[left] = true;
    f.frame();
    EXPECT_FALSE(f.c.store.drag.active);
    EXPECT_TRUE(f.c.store.drag.export_data.empty()) << "the whole record emptied";
    EXPECT_FALSE(f.c.store.drag.promoted);
}

TEST(Morrin_Drag, EscapeEndsTheDragAndNothingElseSeesIt) {
    Drag_Frames f;
    f.view = give_visual;
    start(f.c.store, {0, 0});
    f.hold_at({50, 50});
    f.frame();
    f.in.keys_pressed.set(std::size_t(Key::Escape));
    f.frame();
    EXPECT_FALSE(f.escape_seen) << "the view is not told of the Escape that ended the drag";
    EXPECT_FALSE(f.c.store.drag.active);
    EXPECT_FALSE(f.drawn_at());
    // Without a drag, Escape reaches the view.
    f.in.keys_pressed.set(std::size_t(Key::Escape));
    f.frame();
    EXPECT_TRUE(f.escape_seen);
}

TEST(Morrin_Drag, TheWidgetTheDragStartedOnHoldsThePointer) {
    Drag_Frames f;
    // Widget 9 lies under the pointer; the drag started on widget 5.
    f.view = [](Widget_Store& s, const Input& in) {
        give_visual(s, in);
        for (Widget_ID id : {Widget_ID(5), Widget_ID(9)}) {
            Widget_State& st = widget_get(s, id, Widget_Kind::Button);
            st.last_frame = s.frame;
            st.last_rect = id == 9 ? Rect{40, 40, 40, 40} : Rect{0, 0, 20, 20};
        }
    };
    f.hold_at({50, 50});
    f.frame();
    EXPECT_TRUE(widget_hovered(f.c.store, 9, f.in.mouse_pos));
    start(f.c.store, {0, 0});
    f.frame();
    EXPECT_FALSE(widget_hovered(f.c.store, 9, f.in.mouse_pos)) << "the drag's widget holds the pointer";
    f.in.mouse_buttons[left] = false;
    f.frame();  // the drag ends on release, at the end of the frame it held the pointer in
    f.frame();  // that hold counts for the frame after it
    EXPECT_FALSE(widget_hovered(f.c.store, 9, f.in.mouse_pos));
    f.frame();
    EXPECT_TRUE(widget_hovered(f.c.store, 9, f.in.mouse_pos));
}

TEST(Morrin_Drag, APointerOutsideTheWindow) {
    struct Case {
        std::array<float, 2> p;
        bool outside;
    };
    for (const Case& k : {Case{{0, 0}, false}, Case{{399.5f, 299.5f}, false}, Case{{400, 10}, true},
                          Case{{10, 300}, true}, Case{{-0.5f, 10}, true}, Case{{10, -1}, true}})
        EXPECT_EQ(dragout_pointer_outside(k.p, {400, 300}), k.outside) << k.p[0] << ", " << k.p[1];
}

}  // namespace
