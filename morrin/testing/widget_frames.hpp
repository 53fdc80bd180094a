// Widgets driven frame by frame as the loop drives them: input in, the view built, drawn
// into the draw list (so the store learns the rectangles), messages out.
#pragma once

#include <any>
#include <vector>

#include "morrin/testing/cpu_text.hpp"
#include "morrin/view.hpp"
#include "morrin/widgets.hpp"

namespace morrin::testing_text {

struct Frames {
    Cpu_Text c;
    Input in;
    Theme theme;
    std::vector<std::any> msgs;
    // One frame: bookkeeping, the view built at the top left, drawn, this frame's input cleared.
    Cross_Align fill = Cross_Align::Start;  // Stretch: the view spans the width (text fields)
    template <class Build>
    View frame(Build build) {
        widget_frame_start(c.store, in);
        Ctx ctx{.theme = &theme, .input = &in, .msgs = &msgs, .widgets = &c.store, .renderer = &c.r};
        View built = build(ctx);
        View root{View_Stack{.cross_align = fill, .children = {built}}};
        c.clear();
        render_view(c.r, root, {0, 0, 400, 300});
        input_clear_frame(in);
        return built;
    }
    void press(std::array<float, 2> at, Mouse_Button b = Mouse_Button::Left, std::uint8_t count = 1) {
        in.mouse_pos = at;
        in.mouse_buttons[std::size_t(b)] = in.mouse_pressed[std::size_t(b)] = true;
        in.mouse_click_count[std::size_t(b)] = count;
    }
    void release(std::array<float, 2> at, Mouse_Button b = Mouse_Button::Left) {
        in.mouse_pos = at;
        in.mouse_buttons[std::size_t(b)] = false;
        in.mouse_released[std::size_t(b)] = true;
    }
    void tap(Key k, bool ctrl = false, bool shift = false) {
        in.keys_pressed.set(std::size_t(k));
        in.modifiers.set(std::size_t(Modifier::Ctrl), ctrl);
        in.modifiers.set(std::size_t(Modifier::Shift), shift);
    }
    template <class T>
    std::vector<T> take() {
        std::vector<T> out;
        for (auto& m : msgs)
            if (auto* v = std::any_cast<T>(&m)) out.push_back(*v);
        msgs.clear();
        return out;
    }
};

}  // namespace morrin::testing_text
