// Sliders: the builder and its look, values from the pointer and the keys, the hold after a
// commit, hover readouts, and the painting of the track, fill, marks, thumb and readout.
#include <algorithm>
#include <cmath>

#include "veska/widgets/controls.hpp"

namespace veska {

namespace {

// XORed into the caller's key for the outer node, since the track inside is built with the
// caller's key itself.
constexpr std::uint64_t icon_form_key = 0x5117de270661e000ull;

// Halves away from zero.
float round_half_away(float v) {
    return std::round(v);
}

// Rounds to the nearest step counted from `min`: with min 0 and step 5, 12 gives 2.4 + 0.5 cut to
// 2, so 10, and 13 gives 15. Truncating needs v >= min, so callers clamp first. The result can
// pass the upper end: 0 to 10 in steps of 4 turns 10 into 12, so callers clamp again as well.
float snap(float v, float min, float step) {
    if (!(step > 0)) return v;
    return min + step * std::trunc((v - min) / step + 0.5f);
}

// std::clamp is undefined for min > max, so an inverted range is answered with `max`.
float clamp_range(float v, float min, float max) {
    if (min > max) return max;
    return std::clamp(v, min, max);
}

float thumb_of(const Slider_Look& lk, Slider_Size size) {
    return size == Slider_Size::Large ? lk.large_height : lk.thumb_size;
}

// Touch raises the target to at least 44; a larger theme value stays, and a negative one counts as
// 0.
float min_target(const Tree& t) {
    float m = std::max(t.theme.min_target, 0.0f);
    return t.touch ? std::max(m, 44.0f) : m;
}

void install(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.keys[static_cast<std::size_t>(Key_Stage::Slider)] = slider_key;
    hk.slider_pointer = slider_pointer;
    // Dragging ends before the commit, so that a build after it goes by the hold and the caller's
    // value again.
    hk.slider_commit = [](Ui& ui, Node n) {
        if (Slider_State* st = slider_state(ui.tree, n)) st->dragging = false;
        slider_commit(ui, n);
    };
    hk.slider_hover = slider_hover;
}

}  // namespace

Sliders& sliders_of(Tree& t) {
    return family_state<Sliders>(t, Family::Sliders);
}

Slider_State* slider_state(Tree& t, Node n) {
    Sliders* s = family_find<Sliders>(t, Family::Sliders);
    return s ? s->states.find(n) : nullptr;
}

Slider_Look slider_look(const Theme& th) {
    const Slider_Style& s = th.slider;
    const Color_Roles& c = th.color;
    Slider_Look l;
    l.width = s.width.value_or(160);
    l.height = s.regular.height.value_or(24);
    l.track_height = s.regular.track_height.value_or(4);
    l.thumb_size = s.regular.thumb_size.value_or(18);
    l.thumb_border_width = s.regular.thumb_border_width.value_or(2);
    l.track = s.regular.track.value_or(c.outline);
    l.fill = s.regular.fill.value_or(c.primary);
    l.thumb = s.regular.thumb.value_or(c.primary);
    l.thumb_border = s.regular.thumb_border.value_or(c.on_primary);
    l.thumb_shadow = s.regular.thumb_shadow.value_or(Shadow_Style{{0, 1}, 4, {0, 0, 0, 0.3f}});
    l.large_height = s.large.height.value_or(30);
    // Follows the height chosen just above: 0.54 * 30 = 16.2 gives 16.
    l.large_icon_size = s.large.icon_size.value_or(round_half_away(0.54f * l.large_height));
    l.large_track = s.large.track.value_or(c.fill_strong);
    l.large_fill = s.large.fill.value_or(c.primary);
    l.large_thumb = s.large.thumb.value_or(th.dark ? c.on_surface : c.surface_high);
    l.large_thumb_shadow = s.large.thumb_shadow.value_or(Shadow_Style{{0, 1}, 4, {0, 0, 0, 0.35f}});
    l.large_fill_ink = s.large.fill_ink.value_or(c.on_primary);
    l.large_thumb_ink = s.large.thumb_ink.value_or(th.dark ? c.surface : c.on_surface);
    l.large_track_ink = s.large.track_ink.value_or(c.on_surface);
    l.readout_fill = s.readout.fill.value_or(c.surface_high);
    l.readout_ink = s.readout.ink.value_or(c.on_surface);
    l.readout_border = s.readout.border.value_or(c.outline_variant);
    l.readout_radius = s.readout.radius.value_or(th.radius.sm);
    l.readout_text = {Text_Role::Caption, s.readout.text.size.value_or(th.type.caption.size),
                      s.readout.text.weight.value_or(Font_Weight::Regular), s.readout.text.family.value_or("")};
    // Density changes the regular height by 4 per unit, but not below the thumb: 24 at density -2
    // would be 16 and stays at 18. A style height already below the thumb is its own floor. The
    // large height does not follow density.
    if (th.density != 0 && l.height > 0)
        l.height = std::max(std::max(l.height + 4 * th.density, std::min(l.thumb_size, l.height)), 0.0f);
    return l;
}

// ---- building ----

Node slider_track(Ui& ui, float value, float min, float max, const Handler<float>& on_change, const Slider_Options& o,
                  std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, o.key, loc, "slider_track");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    install(ui);
    Slider_Look look = slider_look(t.theme);
    d->put(Node_Flag::Keys_Only_Focus, !o.focus_on_click);
    float width = o.width > 0 ? o.width : look.width;
    float height = o.size == Slider_Size::Large ? look.large_height : look.height;
    if (r.created || !d->custom()) {
        d->access.role = Role::Slider;
        d->set(Node_Flag::Focusable);
        d->kind = Custom_Kind{.size = {width, height}, .paint = paint_slider, .overhang = 12};
        mark_layout_dirty(t, r.n);
    }
    Custom_Kind& ck = *d->custom();
    if (ck.size.y != height) {
        ck.size = {width, height};
        mark_layout_dirty(t, r.n);
    }
    float radius = o.size == Slider_Size::Large ? look.large_height * 0.5f : 0;
    if (d->style.radius != radius) {
        d->style.radius = radius;
        mark_paint_dirty(t, r.n);
    }
    // The node can be taller than the drawing to give the pointer a larger target; paint_slider
    // centres the track in it.
    set_layout(t, r.n, {.width = width, .height = std::max(height, min_target(t)), .flex = o.flex});
    d->tag = o.tag;
    set_name(t, r.n, o.label);
    set_disabled(ui, r.n, o.disabled);

    Slider_State& st = sliders_of(t).states[r.n];
    // During a drag the caller's value is ignored, so a build with an older value does not pull
    // the thumb back.
    float v = st.dragging ? st.value : value;
    // After a commit the slider goes on showing its own value until the caller's comes near it or
    // the hold runs out. Near is one step or 1/200 of the range, whichever is larger: 0.5 for 0 to
    // 100 without a step. Without the hold, a caller that answers late would make the thumb jump
    // back.
    if (st.holding) {
        float near = std::max(st.step, (st.max - st.min) / 200);
        if (std::abs(value - st.value) <= near || t.now_ms >= st.hold_until)
            st.holding = false;
        else
            v = st.value;
    }
    if (v != st.value || min != st.min || max != st.max || o.step != st.step || o.size != st.size ||
        o.icon != st.icon) {
        st.value = v;
        st.min = min;
        st.max = max;
        st.step = o.step;
        st.size = o.size;
        st.icon = o.icon;
        slider_value_text(t, r.n, st);
        mark_paint_dirty(t, r.n);
    }
    d->access.has_value = true;
    d->access.value = v;
    d->access.value_min = min;
    d->access.value_max = max;

    Input_State& in = input_of(ui);
    in.on_change_f32[r.n] = on_change;  // also when empty: the pointer finds sliders by it
    Sliders& sl = sliders_of(t);
    // Removing the entry matters: slider_commit starts a hold whenever it finds one.
    if (o.on_commit.empty())
        sl.commits.erase(r.n);
    else
        sl.commits[r.n] = o.on_commit;
    return r.n;
}

Node slider(Ui& ui, float value, float min, float max, const Handler<float>& on_change, const Slider_Options& o,
            std::source_location loc) {
    // The separate icon button exists only for a large slider with both an icon and a handler for
    // it; otherwise the track is the whole widget, and a large one still paints its icon.
    if (o.on_icon.empty() || o.size != Slider_Size::Large || o.icon == Icon::None)
        return slider_track(ui, value, min, max, on_change, o, loc);
    Tree& t = ui.tree;
    Slider_Look look = slider_look(t.theme);
    Reconciled outer = reconcile_child(ui, Kind_Tag::Custom, o.key ^ icon_form_key, loc, "slider");
    if (Node_Data* d = node_get(t, outer.n)) {
        const Custom_Kind* ck = d->custom();
        if (outer.created || !ck || ck->measure != slider_parts_measure) {
            d->kind = Custom_Kind{.measure = slider_parts_measure};
            mark_layout_dirty(t, outer.n);
        }
        set_layout(t, outer.n,
                   {.width = o.width > 0 ? o.width : look.width,
                    .height = std::max(look.large_height, min_target(t)),
                    .flex = o.flex});
    }
    scope_open(ui, outer.n, loc);
    // The outer node has taken over the width and flex, and slider_parts_measure sizes the track
    // to it.
    Slider_Options inner = o;
    inner.width = 0;
    inner.flex = 0;
    // Must be built before the button: slider_parts_measure takes the first child as the track and
    // the second as the button.
    Node track = slider_track(ui, value, min, max, on_change, inner, loc);
    Reconciled b = reconcile_child(ui, Kind_Tag::Box, 1, loc, "slider");
    if (Node_Data* bd = node_get(t, b.n)) {
        if (b.created) {
            bd->access.role = Role::Toggle_Button;
            bd->set(Node_Flag::Tab_First);
            bd->set(Node_Flag::Focusable);
        }
        set_name(t, b.n, o.icon_label);
        set_state(t, b.n, A11y_State::Pressed, o.icon_pressed);
        input_of(ui).click_msgs[b.n] = o.on_icon;
        if (bd->style.radius != look.large_height * 0.5f) {
            bd->style.radius = look.large_height * 0.5f;
            mark_paint_dirty(t, b.n);
        }
    }
    close_scope(ui);
    // Returns the track and not the outer node, because the slider state is kept under the track.
    return track;
}

Vec2 slider_parts_measure(Ui& ui, Node n, Constraints c) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    if (!d) return c.min;
    Slider_Look look = slider_look(t.theme);
    Vec2 size{is_unbounded(c.max.x) ? d->layout.width : c.max.x, look.large_height};
    size.x = std::clamp(size.x, c.min.x, std::max(c.min.x, c.max.x));
    size.y = std::clamp(size.y, c.min.y, std::max(c.min.y, c.max.y));
    Node first = d->first;
    if (Node_Data* fd = node_get(t, first)) {
        // Equal minimum and maximum force the track to the full size. The button is then laid over
        // its left end as a square, centred vertically: a height of 44 and a side of 30 put it at
        // y = 7.
        layout_node(ui, first, {size, size});
        fd->rect.x = fd->rect.y = 0;
        Node second = fd->next;
        if (Node_Data* sd = node_get(t, second)) {
            float side = look.large_height;
            layout_node(ui, second, {{side, side}, {side, side}});
            sd->rect.x = 0;
            sd->rect.y = (size.y - side) / 2;
        }
    }
    return size;
}

void slider_options(Ui& ui, Node n, std::span<const float> marks, Slider_Format format) {
    Tree& t = ui.tree;
    Slider_State* st = slider_state(t, n);
    if (!st || !node_live(t, n)) return;
    // Marks are stored in ascending order, which the Ctrl keys in slider_key depend on. A list
    // given in another order does not equal the stored one, so it is copied and sorted again on
    // each call.
    if (!std::ranges::equal(st->marks, marks) || !std::ranges::is_sorted(st->marks)) {
        st->marks.assign(marks.begin(), marks.end());
        std::ranges::sort(st->marks);
        mark_paint_dirty(t, n);
    }
    if (format != st->format) {
        st->format = format;
        slider_value_text(t, n, *st);
        if (Custom_Kind* ck = node_get(t, n)->custom()) ck->overhang = 34;  // room for the readout
        mark_paint_dirty(t, n);
    }
}

// Fills the text twice: in the state, where the readout of a drag reads it, and in the node's
// access data. Without a format both are empty.
void slider_value_text(Tree& t, Node n, Slider_State& st) {
    std::string s = st.format ? st.format(st.value) : std::string();
    if (std::string_view(s) != std::string_view(st.value_text)) st.value_text.assign(s);
    if (Node_Data* d = node_get(t, n)) d->access.value_text.assign(st.value_text);
}

// Repaints on a real change only. Moving within one step leaves the text alone but changes x, so
// the readout still follows the pointer.
void slider_readout_set(Tree& t, Node n, Slider_State& st, bool show, float v, float x) {
    if (!show || !st.format) {
        if (st.readout.empty()) return;
        st.readout.clear();
        mark_paint_dirty(t, n);
        return;
    }
    std::string s = st.format(v);
    if (std::string_view(s) == std::string_view(st.readout) && x == st.readout_x) return;
    st.readout.assign(s);
    st.readout_x = x;
    mark_paint_dirty(t, n);
}

// ---- input ----

Slider_At slider_value_at(Tree& t, Node n, float x) {
    Slider_State* st = slider_state(t, n);
    const Node_Data* d = node_get(t, n);
    if (!st || !d) return {};
    float thumb = thumb_of(slider_look(t.theme), st->size);
    // The thumb's centre travels from half a thumb inside the left edge to half a thumb inside the
    // right one. With width 118 and thumb 18, a pointer 59 from the left gives (59 - 9) / 100 =
    // 0.5. The lower bound of 1 avoids dividing by zero when the track is no wider than the thumb.
    float f = std::clamp((x - d->abs.x - thumb / 2) / std::max(d->abs.w - thumb, 1.0f), 0.0f, 1.0f);
    float v = st->min + (st->max - st->min) * f;
    if (st->step > 0) v = st->min + st->step * std::round((v - st->min) / st->step);
    return {clamp_range(v, st->min, st->max), true};
}

bool slider_set(Ui& ui, Node n, float v) {
    Tree& t = ui.tree;
    Slider_State* st = slider_state(t, n);
    Node_Data* d = node_get(t, n);
    if (!st || !d) return false;
    float old = st->value;
    st->value = v;
    d->access.value = v;
    mark_paint_dirty(t, n);
    // An equal value ends here, so the handlers hear of changes alone.
    if (v == old) return false;
    slider_value_text(t, n, *st);
    if (const Handler<float>* h = input_of(ui).on_change_f32.find(n)) handler_send(ui, *h, v, n);
    Sliders& sl = sliders_of(t);
    if (const Node* picker = sl.picker_of.find(n); picker && sl.picker_changed) sl.picker_changed(ui, *picker);
    return true;
}

bool slider_pointer(Ui& ui, Node n, Vec2 pos) {
    Tree& t = ui.tree;
    Slider_State* st = slider_state(t, n);
    if (!st || !node_live(t, n) || node_has(t, n, Node_Flag::Disabled)) return false;
    Slider_At at = slider_value_at(t, n, pos.x);
    if (!at.ok) return false;
    // A drag's readout is painted from the value text, so the hover readout is dropped when the
    // drag begins.
    if (!st->dragging) slider_readout_set(t, n, *st, false, 0, 0);
    // Set before slider_set, so that a build caused by the handler already keeps the dragged
    // value.
    st->dragging = true;
    slider_set(ui, n, at.value);
    return true;
}

void slider_commit(Ui& ui, Node n) {
    Tree& t = ui.tree;
    Slider_State* st = slider_state(t, n);
    const Handler<float>* h = st ? sliders_of(t).commits.find(n) : nullptr;
    // Without a commit handler there is no hold either, and the next build takes the caller's
    // value at once.
    if (!h) return;
    st->holding = true;
    st->hold_until = t.now_ms + 1000;
    handler_send(ui, *h, st->value, n);
}

void slider_hover(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    Sliders* sl = family_find<Sliders>(t, Family::Sliders);
    if (!sl) return;
    Input_State& in = input_of(ui);
    // Goes through the sliders and not just the one under the pointer, because the one the pointer
    // has left must lose its readout. A dragged slider is left alone.
    for (auto& [n, st] : sl->states) {
        if (!st.format || st.dragging) continue;
        const Node_Data* d = node_get(t, n);
        if (d && in.hot == n && in.pointer_in) {
            Slider_At at = slider_value_at(t, n, pos.x);
            slider_readout_set(t, n, st, true, at.value, std::clamp(pos.x - d->abs.x, 0.0f, d->abs.w));
        } else {
            slider_readout_set(t, n, st, false, 0, 0);
        }
    }
}

bool slider_key(Ui& ui, Key key, Mods mods) {
    Tree& t = ui.tree;
    Node n = t.focus;
    Slider_State* st = slider_state(t, n);
    if (!st || !node_live(t, n) || node_has(t, n, Node_Flag::Disabled)) return false;
    float range = st->max - st->min;
    // One step, or a hundredth of the range without steps: 0 to 50 moves by 0.5, and by 5 with
    // Shift.
    float w = st->step > 0 ? st->step : range / 100;
    if (mods.has(Mod::Shift)) w *= 10;
    float v = st->value;
    if (mods.has(Mod::Ctrl) && !st->marks.empty()) {
        // A mark within half of this of the value counts as the one the thumb is on, so the key
        // goes on to the next.
        float tol = std::max(st->step, range / 200);
        switch (key) {
            case Key::Left:
            case Key::Down: {
                float to = st->min;
                // The marks ascend, so the last one that matches is the nearest below: with marks
                // 20, 50 and 80 in 0 to 100 and the value at 50, Left ends at 20. With none below
                // it goes to `min`.
                for (float m : st->marks)
                    if (m < st->value - tol / 2) to = m;
                v = to;
                break;
            }
            case Key::Right:
            case Key::Up: {
                float to = st->max;
                // Runs backwards for the same reason, leaving the nearest mark above, here 80, or
                // `max`.
                for (auto it = st->marks.rbegin(); it != st->marks.rend(); ++it)
                    if (*it > st->value + tol / 2) to = *it;
                v = to;
                break;
            }
            default:
                return false;
        }
    } else {
        switch (key) {
            case Key::Left:
            case Key::Down:
                v -= w;
                break;
            case Key::Right:
            case Key::Up:
                v += w;
                break;
            case Key::Home:
                v = st->min;
                break;
            case Key::End:
                v = st->max;
                break;
            case Key::Page_Up:
                v += range / 10;
                break;
            case Key::Page_Down:
                v -= range / 10;
                break;
            default:
                return false;
        }
        // Jumps between marks skip this line, so a mark that lies between two steps is reached
        // exactly.
        v = snap(clamp_range(v, st->min, st->max), st->min, st->step);
    }
    slider_set(ui, n, clamp_range(v, st->min, st->max));
    // A key press has no drag to end, so it commits at once.
    slider_commit(ui, n);
    return true;
}

bool slider_take(Ui& ui, Node n, float v) {
    Tree& t = ui.tree;
    Slider_State* st = slider_state(t, n);
    // NaN and infinity are refused up front, since clamping would not stop a NaN.
    if (!st || !node_live(t, n) || node_has(t, n, Node_Flag::Disabled) || !std::isfinite(v)) return false;
    v = snap(clamp_range(v, st->min, st->max), st->min, st->step);
    slider_set(ui, n, clamp_range(v, st->min, st->max));
    slider_commit(ui, n);
    return true;
}

// ---- painting ----

void slider_paint_marks(Tree& t, Layer& out, const Slider_State& st, bool disabled, float x0, float length, float cy,
                        float height, float frac, float opacity) {
    if (st.marks.empty() || st.min >= st.max) return;
    float dim = disabled ? t.theme.state.disabled_alpha : 1.0f;
    for (float m : st.marks) {
        float r = std::clamp((m - st.min) / (st.max - st.min), 0.0f, 1.0f);
        // Marks on the filled part need a colour that shows on the fill; the others get the muted
        // one.
        Color c = r <= frac ? t.theme.color.on_primary : t.theme.color.on_surface_muted;
        out.cmds.push_back(Draw_Rect{.rect = {x0 + r * length - 1, cy - height / 2, 2, height},
                                     .color = times_alpha(c, dim * opacity),
                                     .radius = 1});
    }
}

void slider_paint_readout(Tree& t, Layer& out, const Slider_Look& look, const Slider_State& st, Rect rect,
                          Slider_Size size, float opacity) {
    std::string_view text;
    float anchor = 0;
    // In a drag the readout gives the slider's value and stands over the thumb's centre; on hover
    // it gives the value under the pointer and stands there.
    if (st.dragging && st.format) {
        float thumb = size == Slider_Size::Large ? look.large_height : look.thumb_size;
        float frac = st.min >= st.max ? 0 : std::clamp((st.value - st.min) / (st.max - st.min), 0.0f, 1.0f);
        text = st.value_text;
        anchor = rect.x + thumb / 2 + (rect.w - thumb) * frac;
    } else {
        text = st.readout;
        anchor = rect.x + st.readout_x;
    }
    if (text.empty()) return;
    const Text_Look& tl = look.readout_text;
    Family_Id family = look_family(t, tl.family);
    float tw = text_widest(t, text, tl.weight, family, tl.size);
    float bw = tw + 12, top = rect.y - 26;
    // Kept within the slider, right edge last: a box of 120 on a width of 100 sticks out 20 to the
    // left.
    float left = std::max(anchor - bw / 2, rect.x);
    left = std::min(left, rect.x + rect.w - bw);
    out.cmds.push_back(Draw_Rect{.rect = {left, top, bw, 22},
                                 .color = times_alpha(look.readout_fill, opacity),
                                 .radius = look.readout_radius,
                                 .border_w = 1,
                                 .border = times_alpha(look.readout_border, opacity)});
    // `text` is a view into the slider's state, so the command takes what layer_keep returns
    // instead of the view.
    out.cmds.push_back(Draw_Text{.pos = {left + 6, top + 4},
                                 .str = layer_keep(out, text),
                                 .size = tl.size,
                                 .color = times_alpha(look.readout_ink, opacity),
                                 .weight = tl.weight,
                                 .family = family});
}

void paint_slider(Tree& t, Node n, Node_Data& nd, Layer& out) {
    Slider_State* st = slider_state(t, n);
    if (!st) return;
    Slider_Look look = slider_look(t.theme);
    const Theme& th = t.theme;
    float op = t.paint_opacity;
    bool disabled = nd.has(Node_Flag::Disabled);
    float dim = disabled ? th.state.disabled_alpha : 1.0f;
    // An empty or inverted range puts the thumb at the start instead of dividing by zero.
    float frac = st->min >= st->max ? 0 : std::clamp((st->value - st->min) / (st->max - st->min), 0.0f, 1.0f);
    const Rect a = nd.abs;
    bool large = st->size == Slider_Size::Large;

    float fast = th.motion.fast;
    // Hover or focus raises the halo to 0.12; a drag turns this off and raises `press` instead, so
    // the halo eases over to 0.25.
    float hover =
        anim_target(t, n, Anim_Prop::Hover, Easing::Ease_Out,
                    (nd.has(Node_Flag::Hovered) || nd.has(Node_Flag::Focused)) && !st->dragging && !disabled, fast);
    float press = anim_target(t, n, Anim_Prop::Press, Easing::Ease_Out, st->dragging ? 1 : 0, 0.6f * fast);
    float halo = 0.25f * press + 0.12f * hover;

    auto shadow = [&](Rect r, const Shadow_Style& sh, float radius) {
        if (disabled) return;
        out.cmds.push_back(Draw_Shadow{.rect = {r.x + sh.offset.x, r.y + sh.offset.y, r.w, r.h},
                                       .radius = radius,
                                       .blur = sh.blur,
                                       .color = times_alpha(sh.color, op)});
    };
    auto halo_draw = [&](Rect thumb, float grow, float radius, Color c) {
        if (halo <= 0.005f) return;
        out.cmds.push_back(
            Draw_Rect{.rect = rect_grow(thumb, grow), .color = times_alpha(c, halo * op), .radius = radius});
    };

    if (large) {
        float m = std::min(a.h, look.large_height);
        float top = a.y + (a.h - m) / 2;
        float tx = a.x + frac * (a.w - m);
        out.cmds.push_back(
            Draw_Rect{.rect = {a.x, top, a.w, m}, .color = times_alpha(look.large_track, dim * op), .radius = m / 2});
        // The fill runs to the thumb's far edge with the same radius, so its rounded end lies
        // exactly under the thumb.
        out.cmds.push_back(Draw_Rect{
            .rect = {a.x, top, tx + m - a.x, m}, .color = times_alpha(look.large_fill, dim * op), .radius = m / 2});
        Rect thumb{tx, top, m, m};
        shadow(thumb, look.large_thumb_shadow, m / 2);
        out.cmds.push_back(Draw_Rect{.rect = thumb, .color = times_alpha(look.large_thumb, dim * op), .radius = m / 2});
        halo_draw(thumb, 5, m / 2 + 5, look.large_fill);
        slider_paint_marks(t, out, *st, disabled, a.x + m / 2, a.w - m, top + m / 2, 0.4f * m, frac, op);
        slider_paint_readout(t, out, look, *st, a, st->size, op);
        if (st->icon != Icon::None) {
            float s = m < look.large_height ? round_half_away(0.54f * m) : look.large_icon_size;
            float pad = round_half_away((m - s) / 2);
            float ix = a.x + pad + 2, cx = ix + s / 2;
            // The ink goes by what lies under the icon's centre. With m = 30, an icon 16 wide has
            // its centre at 17; at the minimum the thumb covers it, and once the thumb's left edge
            // is past 17 it stands on the fill.
            Color ink = cx < tx ? look.large_fill_ink : cx <= tx + m ? look.large_thumb_ink : look.large_track_ink;
            out.cmds.push_back(
                Draw_Icon{.pos = {ix, top + pad}, .icon = st->icon, .size = s, .color = times_alpha(ink, dim * op)});
        }
        return;
    }

    float T = look.thumb_size, x0 = a.x + T / 2, L = a.w - T;
    Rect thumb{a.x + L * frac, a.y + (a.h - T) / 2, T, T};
    Color thumb_fill = look.thumb, thumb_border = look.thumb_border;
    // A colour function replaces the plain track with a band of 32 slices, each coloured at its
    // middle: slice 0 at 0.5 / 32. The extra 0.5 of width makes neighbours overlap, and the clip
    // cuts off what the last slice has too much.
    if (st->track) {
        float top = a.y + (a.h - 10) / 2;
        Rect band{x0, top, L, 10};
        out.cmds.push_back(Draw_Clip_Push{band});
        for (int k = 0; k < 32; ++k)
            out.cmds.push_back(Draw_Rect{.rect = {x0 + float(k) * L / 32, top, L / 32 + 0.5f, 10},
                                         .color = times_alpha(st->track(t, n, (float(k) + 0.5f) / 32), dim * op)});
        out.cmds.push_back(Draw_Clip_Pop{});
        out.cmds.push_back(
            Draw_Rect{.rect = band, .radius = 5, .border_w = 1, .border = times_alpha(th.color.outline_variant, op)});
        slider_paint_marks(t, out, *st, disabled, x0, L, a.y + a.h / 2, 16, frac, op);
        thumb_fill = st->track(t, n, frac);
        thumb_border = th.color.surface;
    } else {
        float th_h = look.track_height, y = a.y + (a.h - th_h) / 2;
        out.cmds.push_back(
            Draw_Rect{.rect = {x0, y, L, th_h}, .color = times_alpha(look.track, dim * op), .radius = th_h / 2});
        // Ends under the thumb's centre, which is x0 + L * frac.
        out.cmds.push_back(
            Draw_Rect{.rect = {x0, y, L * frac, th_h}, .color = times_alpha(look.fill, dim * op), .radius = th_h / 2});
        slider_paint_marks(t, out, *st, disabled, x0, L, a.y + a.h / 2, th_h + 6, frac, op);
    }
    // Painted after the marks, so that the thumb covers them; the readout comes last and lies on
    // top.
    shadow(thumb, look.thumb_shadow, T / 2);
    out.cmds.push_back(Draw_Rect{.rect = thumb,
                                 .color = times_alpha(thumb_fill, dim * op),
                                 .radius = T / 2,
                                 .border_w = look.thumb_border_width,
                                 .border = times_alpha(thumb_border, op)});
    halo_draw(thumb, 6, T / 2 + 6, look.fill);
    slider_paint_readout(t, out, look, *st, a, st->size, op);
}

}  // namespace veska
