/*
 * Each control is rebuilt every frame from three inputs: the caller's value, the frame's input and
 * the state kept under its key. A typical core makes the key, registers it for Tab, fetches the
 * state, tests hover against the box drawn last frame, updates press and focus, stamps last_frame,
 * and returns a View record holding the resolved colours and flags. Results such as clicks or a
 * new slider value go out through reference parameters, and the caller keeps the value itself.
 * Scroll areas and tooltips also use the store to claim the pointer or to ask for a later frame.
 */
#include "morrin/widgets.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "morrin/layout.hpp"
#include "morrin/view.hpp"
#include "morrin/widget.hpp"

namespace morrin {

namespace {

constexpr Widget_ID bit63 = Widget_ID{1} << 63;
const Theme default_theme{};

const Theme& theme_of(const Ctx& c) {
    return c.theme ? *c.theme : default_theme;
}
Widget_Store& store_of(Ctx& c) {
    static thread_local Widget_Store none;  // a context without a store: widgets forget everything
    return c.widgets ? *c.widgets : none;
}
const Input& input_of(const Ctx& c) {
    static const Input none{};
    return c.input ? *c.input : none;
}
// Call this once per widget and reuse the result: with id 0 each call takes the next automatic id,
// so a second call would name a different widget and shift the ids that follow.
Widget_ID keyed(Widget_Store& s, Widget_ID id) {
    return (id == 0 ? widget_auto_id(s) : id) | bit63;
}
bool pressed(const Input& in, Mouse_Button b) {
    return in.mouse_pressed[std::size_t(b)];
}
bool released(const Input& in, Mouse_Button b) {
    return in.mouse_released[std::size_t(b)];
}
bool key(const Input& in, Key k) {
    return in.keys_pressed[std::size_t(k)];
}
// A fourth component of 0 means unset, so a style cannot ask for a colour with that component at
// 0; it gets the theme's.
Color or_theme(Color c, Color fallback) {
    return c[3] == 0 ? fallback : c;
}
// An explicit 0 also counts as unset, so a radius or padding of 0 becomes the theme's value.
float or_theme(float v, float fallback) {
    return v == 0 ? fallback : v;
}
// A control filled with one of the theme's strong colours gets its focus mark in on_accent; an
// accent mark on an accent fill would not show.
Color focus_colour(const Theme& t, Color c) {
    return c == t.accent || c == t.danger || c == t.success || c == t.warning ? t.on_accent : t.accent;
}

}  // namespace

// The hooks are returned by mutable reference, so replacing them changes the clipboard for every
// later user.
Clipboard_Hooks& clipboard_hooks() {
    // The view may lack a terminating zero, which SDL needs, so it is copied into a string first.
    static Clipboard_Hooks hooks{[](std::string_view text) { SDL_SetClipboardText(std::string(text).c_str()); },
                                 [] {
                                     std::string out;
                                     if (char* t = SDL_GetClipboardText()) {
                                         out = t;
                                         // SDL hands over ownership of the text, so it is freed
                                         // once copied.
                                         SDL_free(t);
                                     }
                                     return out;
                                 }};
    return hooks;
}

namespace {

// A focusable control that clicks on a release over it after a press over it, or on Enter
// or Space while focused.
struct Pressable {
    Widget_ID key = 0;
    bool hovered = false, pressed = false, focused = false, clicked = false;
};
// The order matters: press is handled before release, so a press and release arriving in the same
// frame still make a click. Focus is read after the press, so a control shows as focused, and
// reacts to Enter or Space, in the frame it is pressed.
Pressable pressable(Ctx& ctx, Widget_ID id, Widget_Kind kind) {
    Widget_Store& s = store_of(ctx);
    const Input& in = input_of(ctx);
    Pressable p{.key = keyed(s, id)};
    s.focusables.push_back({p.key, 0});
    Widget_State& st = widget_get(s, p.key, kind);
    p.hovered = widget_hovered(s, p.key, in.mouse_pos);
    if (pressed(in, Mouse_Button::Left) && p.hovered) {
        s.focused_id = p.key;
        st.pressed = true;
    }
    if (released(in, Mouse_Button::Left)) {
        if (st.pressed && p.hovered) p.clicked = true;
        // Cleared wherever the pointer is, so releasing away from the control cancels the click.
        st.pressed = false;
    }
    p.focused = s.focused_id == p.key;
    if (p.focused && (key(in, Key::Enter) || key(in, Key::Space))) p.clicked = true;
    // Drops a press whose release never reached this control, so that a later release over it
    // cannot click.
    if (!in.mouse_buttons[std::size_t(Mouse_Button::Left)]) st.pressed = false;
    st.last_frame = s.frame;
    p.pressed = st.pressed;
    return p;
}

}  // namespace

View button_core(Ctx& ctx, std::string label, Widget_ID id, const Button_Style& style, bool& clicked) {
    const Theme& th = theme_of(ctx);
    Pressable p = pressable(ctx, id, Widget_Kind::Button);
    clicked = p.clicked;
    // Resolved first because the focus colour depends on the final fill, not on what the style
    // asked for.
    Color bg = or_theme(style.bg, th.accent);
    return View{
        View_Button{.id = p.key,
                    .label = std::move(label),
                    .color = bg,
                    .fg = or_theme(style.fg, th.on_accent),
                    .color_focus = focus_colour(th, bg),
                    .radius = or_theme(style.radius, th.radius_md),
                    .padding = {or_theme(style.padding[0], th.space_md), or_theme(style.padding[1], th.space_sm)},
                    .font_size = or_theme(style.font_size, th.text_md),
                    .width = style.width,
                    .text_align = style.text_align,
                    .hover = p.hovered,
                    .pressed = p.pressed,
                    .focused = p.focused}};
}

// The fields check boxes, radio buttons and toggles share: the label, its look and the
// pressed, hovered and focused state.
template <class Record>
View labelled_control(const Theme& th, const Pressable& p, std::string label, Record rec) {
    rec.id = p.key;
    rec.label = std::move(label);
    rec.color_focus = th.accent;
    rec.color_fg = th.fg;
    rec.font_size = th.text_md;
    rec.gap = th.space_sm;
    rec.hover = p.hovered;
    rec.pressed = p.pressed;
    rec.focused = p.focused;
    return View{std::move(rec)};
}

// The box shows `checked` as passed in; a click is only reported, and the caller must flip its own
// value for the next frame to look different.
View checkbox_core(Ctx& ctx, bool checked, std::string label, Widget_ID id, bool& clicked) {
    const Theme& th = theme_of(ctx);
    Pressable p = pressable(ctx, id, Widget_Kind::Checkbox);
    clicked = p.clicked;
    return labelled_control(th, p, std::move(label),
                            View_Checkbox{.checked = checked,
                                          .color_box = th.surface_hi,
                                          .color_fill = th.accent,
                                          .color_check = th.on_accent,
                                          .color_border = th.border,
                                          .box_size = 18});
}

View radio_core(Ctx& ctx, bool selected, std::string label, Widget_ID id, bool& clicked) {
    const Theme& th = theme_of(ctx);
    Pressable p = pressable(ctx, id, Widget_Kind::Radio);
    clicked = p.clicked && !selected;  // choosing the chosen one again changes nothing
    return labelled_control(th, p, std::move(label),
                            View_Radio{.selected = selected,
                                       .color_bg = th.surface_hi,
                                       .color_dot = th.accent,
                                       .color_border = th.border,
                                       .box_size = 18});
}

View toggle_core(Ctx& ctx, bool on, std::string label, Widget_ID id, bool& clicked) {
    const Theme& th = theme_of(ctx);
    Pressable p = pressable(ctx, id, Widget_Kind::Toggle);
    clicked = p.clicked;
    return labelled_control(th, p, std::move(label),
                            View_Toggle{.on = on,
                                        .color_off = th.surface_hi,
                                        .color_on = th.accent,
                                        .color_knob = th.fg,
                                        .track_w = 36,
                                        .track_h = 20,
                                        .knob_pad = 2});
}

// Opening is the caller's business too: `style.open` affects just how the control is drawn, and
// the click tells the caller to toggle it.
View select_core(Ctx& ctx, std::string value, const Select_Style& style, Widget_ID id, bool& clicked) {
    const Theme& th = theme_of(ctx);
    Pressable p = pressable(ctx, id, Widget_Kind::Select);
    clicked = p.clicked;
    return View{View_Select{.id = p.key,
                            .value = std::move(value),
                            .placeholder = style.placeholder,
                            .color_bg = th.surface,
                            .color_fg = th.fg,
                            .color_placeholder = th.fg_muted,
                            .color_border = th.border,
                            .color_focus = th.accent,
                            .color_caret = th.fg_muted,
                            .radius = th.radius_md,
                            .padding = {th.space_md, th.space_sm},
                            .font_size = or_theme(style.font_size, th.text_md),
                            .width = style.width,
                            .open = style.open,
                            .hover = p.hovered,
                            .focused = p.focused}};
}

View link_core(Ctx& ctx, std::string label, Widget_ID id, bool& clicked) {
    const Theme& th = theme_of(ctx);
    Pressable p = pressable(ctx, id, Widget_Kind::Link);
    clicked = p.clicked;
    // The frame reset puts the pointer shape back to default, so it is requested again in each
    // hovered frame.
    if (p.hovered) store_of(ctx).wants_cursor = Cursor_Shape::Pointer;
    return View{View_Link{.id = p.key,
                          .label = std::move(label),
                          .color = th.accent,
                          .color_hover = color_tint(th.accent, 0.2f),
                          .color_focus = th.accent,
                          .font_size = th.text_md,
                          .underline = true,
                          .hover = p.hovered,
                          .focused = p.focused}};
}

// The function is stored in the view and not called here, so whatever it captures must stay alive
// until it runs.
View deferred(std::array<float, 2> min, std::function<View(std::array<float, 2>)> build) {
    return View{View_Deferred{.build = std::move(build), .min = min}};
}

// `changed_to` receives the value on every call, changed or not, so the caller compares it with
// its own.
View slider_core(Ctx& ctx, float value, Widget_ID id, const Slider_Range& g, float& changed_to) {
    Widget_Store& s = store_of(ctx);
    const Input& in = input_of(ctx);
    const Theme& th = theme_of(ctx);
    Widget_ID k = id ^ bit63;
    s.focusables.push_back({k, 0});
    Widget_State& st = widget_get(s, k, Widget_Kind::Slider);
    bool hovered = widget_hovered(s, k, in.mouse_pos);
    if (pressed(in, Mouse_Button::Left) && hovered) {
        s.focused_id = k;
        st.pressed = true;
    }
    bool focused = s.focused_id == k;
    float v = value;
    // Steps count from the minimum, and the clamp comes last because rounding can overshoot: with
    // range 0 to 10 and step 4, 9 snaps to 8, while 10 rounds to 12 and is clamped to 10. A step
    // of 0 skips the division and leaves the value continuous.
    auto snap = [&](float x) {
        if (g.step > 0) x = g.min_value + std::round((x - g.min_value) / g.step) * g.step;
        return std::clamp(x, g.min_value, g.max_value);
    };
    // Hover is needed to start the drag but not to continue it, so the thumb follows a pointer
    // that slides off the control.
    if (st.pressed && in.mouse_buttons[std::size_t(Mouse_Button::Left)]) {
        float w = st.last_rect.w;
        // The width is 0 until the slider has been drawn once, and then no position can be
        // derived.
        if (w > 0) {
            // The thumb's centre travels from one radius inside the left edge to one radius inside
            // the right. With x 0, width 116 and radius 8 the span is 100, so a pointer at 58
            // gives 0.5. A slider narrower than its thumb divides by 1 instead.
            float span = w - 2 * g.thumb_r;
            float t = std::clamp((in.mouse_pos[0] - (st.last_rect.x + g.thumb_r)) / (span > 0 ? span : 1), 0.0f, 1.0f);
            v = snap(g.min_value + (g.max_value - g.min_value) * t);
        }
    } else {
        st.pressed = false;
    }
    // Keys step from the current value without snapping: 3 with step 2 from minimum 0 goes to 5.
    // They apply after the drag, so Home or End wins in a frame that has both.
    if (focused) {
        if (key(in, Key::Left)) v -= g.step;
        if (key(in, Key::Right)) v += g.step;
        if (key(in, Key::Page_Up)) v += 10 * g.step;
        if (key(in, Key::Page_Down)) v -= 10 * g.step;
        if (key(in, Key::Home)) v = g.min_value;
        if (key(in, Key::End)) v = g.max_value;
        v = std::clamp(v, g.min_value, g.max_value);
    }
    st.last_frame = s.frame;
    changed_to = v;
    Color track;
    // The track is the surface colour shifted slightly towards the text colour: 0.1 and 0.9 give
    // 0.092 + 0.072 = 0.164.
    for (int i = 0; i < 4; ++i) track[i] = 0.92f * th.surface[i] + 0.08f * th.fg[i];
    return View{View_Slider{.id = k,
                            .value = v,
                            .min_value = g.min_value,
                            .max_value = g.max_value,
                            .color_track = track,
                            .color_fill = th.accent,
                            .color_thumb = th.on_accent,
                            .color_focus = th.on_accent,
                            .track_h = g.track_h,
                            .thumb_r = g.thumb_r,
                            .width = g.width,
                            .height = 20,
                            .dragging = st.pressed,
                            .focused = focused}};
}

namespace {

// The zone's steps under a key that is already made.
void zone_steps(Widget_Store& s, const Input& in, Widget_ID k, Zone_Clicks& clicks) {
    Widget_State& st = widget_get(s, k, Widget_Kind::Click_Zone);
    bool hovered = widget_hovered(s, k, in.mouse_pos);
    // A fired click lasts one frame, so last frame's are dropped before the buttons are looked at.
    st.click_fired.reset();
    for (std::size_t b = 0; b < mouse_button_count; ++b) {
        if (in.mouse_pressed[b] && hovered) {
            st.click_held.set(b);
            // The count is saved at the press because the click fires on the release, which may
            // come frames later.
            st.click_count[b] = in.mouse_click_count[b];
        }
        if (in.mouse_released[b]) {
            if (st.click_held[b] && hovered) st.click_fired.set(b);
            st.click_held.reset(b);
        }
        // A button that is up and was not pressed this frame cannot still be held, so a missed
        // release is cleaned up here.
        if (!in.mouse_buttons[b] && !in.mouse_pressed[b]) st.click_held.reset(b);
    }
    st.last_frame = s.frame;
    clicks.fired = st.click_fired;
    clicks.count = st.click_count;
    // Reported on the press itself, unlike the clicks in `fired`, which wait for the release.
    clicks.right_pressed = hovered && in.mouse_pressed[std::size_t(Mouse_Button::Right)];
}

}  // namespace

View zone_core(Ctx& ctx, View child, Widget_ID id, Zone_Clicks& clicks) {
    Widget_Store& s = store_of(ctx);
    Widget_ID k = keyed(s, id);
    zone_steps(s, input_of(ctx), k, clicks);
    return View{View_Zone{.id = k, .child = view_ref(std::move(child))}};
}

// `clicked` is only ever set to true here, so the caller must start it at false. The focus moves
// when the click completes, not on the press as in pressable.
View clickable_left_core(Ctx& ctx, View child, Widget_ID id, bool focusable, bool& clicked) {
    Widget_Store& s = store_of(ctx);
    const Input& in = input_of(ctx);
    // One key serves the zone steps, the focus list and the view; they must agree for hover and
    // focus to refer to the same widget.
    Widget_ID k = keyed(s, id);
    Zone_Clicks clicks;
    zone_steps(s, in, k, clicks);
    if (focusable) s.focusables.push_back({k, 0});
    if (clicks.fired[std::size_t(Mouse_Button::Left)]) {
        if (focusable) s.focused_id = k;
        clicked = true;
    } else if (focusable && s.focused_id == k && (key(in, Key::Enter) || key(in, Key::Space))) {
        clicked = true;
    }
    return View{View_Zone{.id = k, .child = view_ref(std::move(child))}};
}

View tooltip(Ctx& ctx, View child, std::string text, Widget_ID id, float shadow) {
    Widget_Store& s = store_of(ctx);
    const Theme& th = theme_of(ctx);
    // The id is used as given, without keyed, so its state is separate from that of a control
    // which keyed the same id with the top bit added.
    Widget_State& st = widget_get(s, id, Widget_Kind::Tooltip);
    std::array<float, 2> p = input_of(ctx).mouse_pos;
    const Rect& b = st.last_rect;
    auto within = [&](const Rect& o) {
        return b.x >= o.x && b.y >= o.y && b.x + b.w <= o.x + o.w && b.y + b.h <= o.y + o.h;
    };
    const Input& in = input_of(ctx);
    bool resting = in.mouse_in && rect_contains(b, p);
    // While a dialog is open, only a widget wholly inside the dialog or one of last frame's layers
    // may show its tip.
    if (resting && s.modal_rect_prev.w > 0 && s.modal_rect_prev.h > 0) {
        bool inside = within(s.modal_rect_prev);
        for (const Rect& o : s.overlay_rects_prev) inside = inside || within(o);
        resting = inside;
    }
    // A layer under the pointer that does not contain the widget is covering it, so the tip stays
    // hidden.
    for (const Rect& o : s.overlay_rects_prev)
        if (rect_contains(o, p) && !within(o)) resting = false;
    // A press or a key (one that opens or closes the widget's popup among them) hides the tip
    // until the pointer has left the widget.
    if (!in.mouse_in || !rect_contains(b, p))
        st.pressed = false;
    else if (in.keys_pressed.any() || std::ranges::any_of(in.mouse_pressed, std::identity{}))
        st.pressed = true;
    // Here `pressed` means dismissed, and it lasts until the pointer leaves, not until the button
    // comes up.
    if (st.pressed) resting = false;
    std::int64_t now = s.now_ns;
    // The first resting moment is kept while the pointer rests, and any interruption sets it to 0,
    // which restarts the full delay.
    st.hover_start_ns = resting ? (st.hover_start_ns != 0 ? st.hover_start_ns : now) : 0;
    st.last_frame = s.frame;
    constexpr std::int64_t delay = 500'000'000;
    bool show = resting && now - st.hover_start_ns >= delay;
    // A resting pointer sends no input, so a frame is requested for when the tip falls due: rest
    // begun at 2.0 s asks for 2.5 s. An earlier deadline from another widget is kept.
    if (resting && !show) {
        std::int64_t due = st.hover_start_ns + delay;
        if (s.next_frame_deadline_ns == 0 || due < s.next_frame_deadline_ns) s.next_frame_deadline_ns = due;
    }
    return View{View_Tooltip{.id = id,
                             .child = view_ref(std::move(child)),
                             .text = std::move(text),
                             .show = show,
                             .color_bg = th.fg,
                             .color_fg = th.bg,
                             .radius = th.radius_sm,
                             .padding = {th.space_sm, th.space_xs},
                             .font_size = th.text_sm,
                             .shadow = shadow}};
}

View scroll(Ctx& ctx, std::array<float, 2> size, View content, Widget_ID id, const Scroll_Style& style) {
    Widget_Store& s = store_of(ctx);
    Input* in = const_cast<Input*>(ctx.input);  // the wheel is taken so outer areas do not scroll too
    const Input& inr = input_of(ctx);
    const Theme& th = theme_of(ctx);
    Widget_ID k = keyed(s, id);
    Widget_State& st = widget_get(s, k, Widget_Kind::Scroll);
    // Copied from the last drawing; it is empty on the first frame, which turns off wheel, thumb
    // and reveal until the area has been drawn.
    const Rect r = st.last_rect;
    float view_h = size[1] > 0 ? size[1] : r.h;
    bool focused = s.focused_id == k;
    if (style.focusable) s.focusables.push_back({k, 0});
    // Key scrolling uses the requested height if there is one. With a view of 300 and content of
    // 1000 the limit is 700, so Page Down from 600 asks for 900 and stops at 700.
    float max_keys = st.content_h - view_h;
    if (style.focusable && focused && max_keys > 0) {
        float y = st.scroll_y;
        if (key(inr, Key::Page_Up)) y -= view_h;
        if (key(inr, Key::Page_Down)) y += view_h;
        if (key(inr, Key::Home)) y = 0;
        if (key(inr, Key::End)) y = max_keys;
        if (key(inr, Key::Up)) y -= style.wheel_step;
        if (key(inr, Key::Down)) y += style.wheel_step;
        st.scroll_y = std::clamp(y, 0.0f, max_keys);
    }
    bool hovered = widget_hovered(s, k, inr.mouse_pos);
    bool scrollable = r.h > 0 && r.h < st.content_h;
    float max = scrollable ? st.content_h - r.h : 0;
    bool hover_thumb = false;
    // Recorded for the next frame, where nested areas use it to find which of them lies under the
    // pointer.
    if (scrollable && r.w > 0) s.scroll_rects.push_back({k, r});
    if (scrollable && hovered && inr.scroll[1] != 0) {
        // The smallest scrollable box holding the pointer is taken as the innermost, and only that
        // area answers the wheel.
        const Scroll_Rect* inner = nullptr;
        for (const Scroll_Rect& sr : s.scroll_rects_prev)
            if (rect_contains(sr.rect, inr.mouse_pos) &&
                (!inner || sr.rect.w * sr.rect.h < inner->rect.w * inner->rect.h))
                inner = &sr;
        if (!inner || inner->id == k) {
            st.scroll_y -= style.wheel_step * inr.scroll[1];
            if (in) in->scroll[1] = 0;
        }
    }
    if (scrollable && r.w > 0) {
        float right = r.x + r.w, len = r.h - 4;
        // The thumb takes the visible share of the track: a track of 200, box of 204 and content
        // of 800 give 51. Very long content stops at 16, and a track shorter than that caps the
        // thumb at its own length.
        float thumb = std::min(len, std::max(16.0f, len * r.h / st.content_h));
        // max is above 0 here because scrollable requires content taller than the box, so the
        // division is defined.
        float f = std::clamp(st.scroll_y, 0.0f, max) / max;
        float top = r.y + 2 + f * (len - thumb);
        std::array<float, 2> p = inr.mouse_pos;
        // The grab zone is 20 wide, broader than the 6 that page the track, and the thumb is
        // checked first where they overlap.
        bool in_thumb = p[0] >= right - 20 && p[0] < right && p[1] >= top && p[1] < top + thumb;
        bool in_track = p[0] >= right - 8 && p[0] < right - 2 && p[1] >= r.y + 2 && p[1] < r.y + 2 + len;
        hover_thumb = hovered && in_thumb;
        if (pressed(inr, Mouse_Button::Left) && hovered) {
            if (in_thumb) {
                st.pressed = true;
                // Remembering where the thumb was grabbed keeps it from jumping to the pointer
                // when the drag starts.
                st.drag_anchor = p[1] - top;
            } else if (in_track) {
                // Moves one box height towards the click; overshoot is cut by the clamp below.
                st.scroll_y += p[1] < top ? -r.h : r.h;
            }
        }
        if (!inr.mouse_buttons[std::size_t(Mouse_Button::Left)]) st.pressed = false;
        // The thumb position mapped back to an offset: with box top 0, track 200, thumb 50, limit
        // 600 and anchor 10, a pointer at 87 gives 75 / 150, so 300. A thumb filling the track has
        // no travel and is skipped.
        if (st.pressed && len - thumb > 0)
            st.scroll_y = max * std::clamp((p[1] - st.drag_anchor - (r.y + 2)) / (len - thumb), 0.0f, 1.0f);
        // Claiming the pointer over the bar stops widgets beneath it from hovering in the next
        // frame too. Only this area's own claim is released, so another widget's drag is left
        // alone.
        if (st.pressed || (hovered && (in_thumb || in_track))) {
            s.pointer_capture_id = k;
            s.pointer_capture_frame = s.frame;
        } else if (s.pointer_capture_id == k) {
            s.pointer_capture_id = 0;
        }
    } else {
        st.pressed = false;
    }
    // Runs every frame, so an offset left too large by shrinking content is pulled back, to 0 if
    // everything fits.
    st.scroll_y = std::clamp(st.scroll_y, 0.0f, max);
    // A widget inside that took the focus is scrolled into view, once each time the focus moves.
    if (style.reveal_focus && s.focused_id != st.reveal_focus_id && r.w > 0 && r.h > 0) {
        auto it = s.states.find(s.focused_id);
        if (s.focused_id != 0 && s.focused_id != k && max > 0 && it != s.states.end()) {
            const Rect& c = it->second.clip_rect;
            const Rect& b = it->second.last_rect;
            // The focused widget's clip lying inside this box is the sign that it was drawn within
            // this area.
            bool inside =
                c.w > 0 && c.h > 0 && c.x >= r.x && c.y >= r.y && c.x + c.w <= r.x + r.w && c.y + c.h <= r.y + r.h;
            if (inside) {
                // The drawn position plus the offset gives a position in the content. With box top
                // 100, height 200, offset 50 and a widget at 290 of height 30, top is 240 and
                // bottom 278, past the visible 250, so the offset becomes 78. The top is applied
                // last, so a widget taller than the box shows its beginning.
                float top = b.y - r.y + st.scroll_y, bottom = top + b.h + 8;
                if (bottom > st.scroll_y + r.h) st.scroll_y = bottom - r.h;
                st.scroll_y = std::clamp(std::min(st.scroll_y, top - 8), 0.0f, max);
            }
        }
        // Stored even when no scrolling was needed; otherwise the area would keep pulling back
        // while the user scrolls away from the focused widget.
        st.reveal_focus_id = s.focused_id;
    }
    st.last_frame = s.frame;
    return View{View_Scroll{.id = k,
                            .size = size,
                            .content = view_ref(std::move(content)),
                            .offset_y = st.scroll_y,
                            .wheel_step = style.wheel_step,
                            .track_color = or_theme(style.track_color, th.surface),
                            .thumb_color = or_theme(style.thumb_color, th.fg_muted),
                            .hover_thumb = hover_thumb,
                            .dragging = st.pressed}};
}

}  // namespace morrin
