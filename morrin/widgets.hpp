// The interactive widgets: procedures the program's view calls every frame. Each reads the
// frame's input, keeps its state in the window's widget store, sends the program's
// messages when something happened and returns the view that draws it. Colours with alpha
// 0 and sizes of 0 take the theme's.
#pragma once

#include <functional>
#include <string>

#include "morrin/morrin.hpp"
#include "morrin/widget.hpp"
#include "sys/secret/secret.hpp"

namespace morrin {

struct Button_Style {
    Color bg{}, fg{};
    float radius = 0;
    std::array<float, 2> padding{};
    float font_size = 0;
    float width = 0;
    Cross_Align text_align = Cross_Align::Center;
};
struct Slider_Range {
    float min_value = 0, max_value = 1, step = 0.01f;
    float width = 200, track_h = 4, thumb_r = 8;
};
struct Scroll_Style {
    float wheel_step = 40;
    Color track_color{}, thumb_color{};
    bool focusable = false, reveal_focus = false;
};
// Text whose every block is zeroed when it goes back: the working copies of text fields.
using Secret_Text = std::basic_string<char, std::char_traits<char>, secret::Allocator<char>>;
struct Text_Input_Style {
    std::string placeholder;
    float font_size = 0;
    Color fg{}, border{};
    // Secret mode (passwords): shown masked, no undo history, never copied or cut to the
    // clipboard, and every working copy zeroed when it goes.
    bool password = false;
};
struct Select_Style {
    std::string placeholder;
    float font_size = 0;
    float width = 0;    // 0: 160
    bool open = false;  // the program's list is showing
};
struct Zone_Clicks {
    Mouse_Button_Set fired;  // clicks completed over the zone this frame
    std::array<std::uint8_t, mouse_button_count> count{};
    bool right_pressed = false;  // a right press over the zone this frame
};

// The clipboard the text fields use (the system's through SDL; tests put in their own).
struct Clipboard_Hooks {
    std::function<void(std::string_view)> set;
    std::function<std::string()> get;
};
Clipboard_Hooks& clipboard_hooks();

// The cores; the typed procedures below wrap the program's messages.
View button_core(Ctx& ctx, std::string label, Widget_ID id, const Button_Style& style, bool& clicked);
View checkbox_core(Ctx& ctx, bool checked, std::string label, Widget_ID id, bool& clicked);
View radio_core(Ctx& ctx, bool selected, std::string label, Widget_ID id, bool& clicked);
View toggle_core(Ctx& ctx, bool on, std::string label, Widget_ID id, bool& clicked);
View select_core(Ctx& ctx, std::string value, const Select_Style& style, Widget_ID id, bool& clicked);
View link_core(Ctx& ctx, std::string label, Widget_ID id, bool& clicked);
// A view built while drawing from the size it is given; `min` is its measured size.
View deferred(std::array<float, 2> min, std::function<View(std::array<float, 2>)> build);
View slider_core(Ctx& ctx, float value, Widget_ID id, const Slider_Range& range, float& changed_to);
View zone_core(Ctx& ctx, View child, Widget_ID id, Zone_Clicks& clicks);
View clickable_left_core(Ctx& ctx, View child, Widget_ID id, bool focusable, bool& clicked);
View tooltip(Ctx& ctx, View child, std::string text, Widget_ID id, float shadow = -1);
View scroll(Ctx& ctx, std::array<float, 2> size, View content, Widget_ID id, const Scroll_Style& style = {});
// The field's working copies live in zeroing blocks from `mem`.
View text_input_core(Ctx& ctx, std::string_view value, Widget_ID id, const Text_Input_Style& style,
                     const std::function<void(Secret_Text&&)>& changed,
                     std::pmr::memory_resource* mem = std::pmr::get_default_resource());

// The byte offset of the character boundary nearest x in the text.
int resolve_click_idx(Renderer* r, std::string_view text, float size, float x);

template <class Msg>
View button(Ctx& ctx, std::string label, Msg on_click, Widget_ID id = 0, const Button_Style& style = {}) {
    bool clicked = false;
    View v = button_core(ctx, std::move(label), id, style, clicked);
    if (clicked) send(ctx, std::move(on_click));
    return v;
}
// A check box: clicking it (or Enter or Space while focused) sends `on_toggle(!checked)`.
template <class Msg>
View checkbox(Ctx& ctx, bool checked, std::string label, std::function<Msg(bool)> on_toggle, Widget_ID id = 0) {
    bool clicked = false;
    View v = checkbox_core(ctx, checked, std::move(label), id, clicked);
    if (clicked) send(ctx, on_toggle(!checked));
    return v;
}
template <class Msg>
View toggle(Ctx& ctx, bool on, std::string label, std::function<Msg(bool)> on_toggle, Widget_ID id = 0) {
    bool clicked = false;
    View v = toggle_core(ctx, on, std::move(label), id, clicked);
    if (clicked) send(ctx, on_toggle(!on));
    return v;
}
// A radio button: choosing it when it is not chosen sends `on_select`.
template <class Msg>
View radio(Ctx& ctx, bool selected, std::string label, Msg on_select, Widget_ID id = 0) {
    bool clicked = false;
    View v = radio_core(ctx, selected, std::move(label), id, clicked);
    if (clicked) send(ctx, std::move(on_select));
    return v;
}
// A closed drop-down field; a click sends `on_click` for the program to open its list.
template <class Msg>
View select_field(Ctx& ctx, std::string value, Msg on_click, Widget_ID id = 0, const Select_Style& style = {}) {
    bool clicked = false;
    View v = select_core(ctx, std::move(value), style, id, clicked);
    if (clicked) send(ctx, std::move(on_click));
    return v;
}
template <class Msg>
View text_link(Ctx& ctx, std::string label, Msg on_click, Widget_ID id = 0) {
    bool clicked = false;
    View v = link_core(ctx, std::move(label), id, clicked);
    if (clicked) send(ctx, std::move(on_click));
    return v;
}
template <class Msg>
View slider_simple(Ctx& ctx, float value, std::function<Msg(float)> on_change, Widget_ID id,
                   const Slider_Range& range = {}) {
    float to = value;
    View v = slider_core(ctx, value, id, range, to);
    if (to != value) send(ctx, on_change(to));
    return v;
}
template <class Msg>
View clickable_left(Ctx& ctx, View child, Msg on_click, Widget_ID id = 0, bool focusable = false) {
    bool clicked = false;
    View v = clickable_left_core(ctx, std::move(child), id, focusable, clicked);
    if (clicked) send(ctx, std::move(on_click));
    return v;
}
// A left click fires on release over the zone; a right click on the press.
template <class Msg>
View clickable_lr(Ctx& ctx, View child, Msg on_click, Msg on_right_click, Widget_ID id = 0) {
    Zone_Clicks clicks;
    View v = zone_core(ctx, std::move(child), id, clicks);
    if (clicks.fired[std::size_t(Mouse_Button::Left)]) send(ctx, std::move(on_click));
    if (clicks.right_pressed) send(ctx, std::move(on_right_click));
    return v;
}
// A one-line field; the program keeps the value and passes it back every frame.
template <class Msg>
View text_input_simple(Ctx& ctx, std::string_view value, std::function<Msg(std::string)> on_change, Widget_ID id,
                       const Text_Input_Style& style = {}) {
    return text_input_core(ctx, value, id, style, [&](Secret_Text&& t) { send(ctx, on_change(std::string(t))); });
}
// The same in secret mode, the value in zeroing memory from end to end.
template <class Msg>
View text_input_secret(Ctx& ctx, const Secret_Text& value, std::function<Msg(Secret_Text)> on_change, Widget_ID id,
                       Text_Input_Style style = {}) {
    style.password = true;
    return text_input_core(
        ctx, value, id, style, [&](Secret_Text&& t) { send(ctx, on_change(std::move(t))); }, value.get_allocator().up);
}

}  // namespace morrin
