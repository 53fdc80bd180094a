// The OKLCH colour picker: a swatch, a hex field and Hue, Chroma and Lightness sliders
// whose tracks show the colours each position would give.
#include <cmath>
#include <utility>

#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska {

namespace {

Pickers* pickers_of(Tree& t) {
    return family_find<Pickers>(t, Family::Pickers);
}

// Goes from a slider to its picker through picker_of, then to the state. The result is null for a
// slider that belongs to no picker or whose picker is no longer live, and the track functions then
// return a default Color.
Picker_State* picker_of_slider(Tree& t, Node slider) {
    Sliders* sl = family_find<Sliders>(t, Family::Sliders);
    const Node* p = sl ? sl->picker_of.find(slider) : nullptr;
    return p ? picker_state(t, *p) : nullptr;
}

void set_hue_chroma_light(Picker_State& st, Color c, bool hue_always) {
    Oklch o = oklch_of(c);
    st.L = o.l;
    st.C = o.c;
    // A near-grey has no useful hue, so at a chroma of 0.002 or less the stored hue stays and the
    // Hue slider does not jump. hue_always overrides this for a picker that has just been created.
    if (hue_always || o.c > 0.002f) st.h = o.h;
}

void show_hex(Ui& ui, Picker_State& st, Color c) {
    Tree& t = ui.tree;
    // Text under edit stays as typed; it is replaced only while the focus is elsewhere.
    if (t.focus != st.field) text_set(st.hex, color_hex(c));
    Node_Data* fd = node_get(t, st.field);
    if (Text_Input_State* is = text_input_state(t, st.field); fd && is) {
        // The new text may be shorter than the old, so the caret is held to its length. Giving the
        // anchor the same place drops a selection that could reach past the end.
        is->caret = is->anchor = std::min<std::int64_t>(is->caret, st.hex.len);
        input_refresh(ui, st.field, *fd, *is);
        mark_paint_dirty(t, st.field);
    }
}

// The channel sliders changed: read all three and commit what they give.
void sliders_changed(Ui& ui, Node picker) {
    Tree& t = ui.tree;
    Picker_State* st = picker_state(t, picker);
    if (!st) return;
    if (const Slider_State* h = slider_state(t, st->hue)) st->h = h->value;
    if (const Slider_State* c = slider_state(t, st->chroma)) st->C = c->value;
    if (const Slider_State* l = slider_state(t, st->light)) st->L = l->value;
    // Passing true keeps picker_commit from deriving the channels back from the colour, which
    // could shift the values just read from the sliders.
    picker_commit(ui, picker, oklch(st->L, st->C, st->h, 1), true);
}

// Commits a typed hex value once editing ends. While the focus is in a hex field it just remembers
// that field in editing; when a later run finds the focus in no such field, it parses the text and
// commits it.
void hex_after(Ui& ui) {
    Tree& t = ui.tree;
    Pickers* ps = pickers_of(t);
    if (!ps) return;
    if (ps->field_of.contains(t.focus)) {
        ps->editing = t.focus;
        return;
    }
    // Taking the field out of editing makes the commit happen once, not on each later run.
    Node was = std::exchange(ps->editing, no_node);
    const Node* picker = ps->field_of.find(was);
    Picker_State* st = picker ? picker_state(t, *picker) : nullptr;
    if (!st) return;
    if (std::optional<Color> c = color_parse_hex(text_view(st->hex))) {
        picker_commit(ui, *picker, *c, false);
    } else {
        // Text that is not a colour is put back to the last committed one, and the handler hears
        // nothing.
        text_set(st->hex, color_hex(st->last));
        show_hex(ui, *st, st->last);
    }
}

}  // namespace

Picker_State* picker_state(Tree& t, Node picker) {
    Pickers* ps = pickers_of(t);
    return ps && node_live(t, picker) ? ps->states.find(picker) : nullptr;
}

Color picker_track_hue(Tree& t, Node n, float f) {
    const Picker_State* st = picker_of_slider(t, n);
    // Chroma is raised to at least 0.08 so that a grey colour still shows distinct hues along the
    // track. The fraction f spans 360 degrees: 0.5 gives 180.
    return st ? oklch(st->L, std::max(st->C, 0.08f), f * 360, 1) : Color{};
}
Color picker_track_chroma(Tree& t, Node n, float f) {
    const Picker_State* st = picker_of_slider(t, n);
    // The factor must match the maximum color_picker gives the Chroma slider, or the track would
    // show other colours than the thumb selects. At f = 0.5 the chroma is 0.185.
    return st ? oklch(st->L, f * 0.37f, st->h, 1) : Color{};
}
Color picker_track_light(Tree& t, Node n, float f) {
    const Picker_State* st = picker_of_slider(t, n);
    return st ? oklch(f, st->C, st->h, 1) : Color{};
}

Node picker_slider(Ui& ui, Node picker, std::string_view name, float value, float min, float max, Slider_Track track,
                   std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Node line = row(ui, {.gap = Space_Token::md, .align = Align::Center}, key, loc);
    if (Node_Data* ld = node_get(t, line)) ld->clear(Node_Flag::Animate_Moves);
    Node caption = text(ui, name, {.role = Text_Role::Caption, .muted = true, .nowrap = true}, loc);
    if (Node_Data* cd = node_get(t, caption)) {
        // The slider carries the same name as its label, so the caption is kept out of what a
        // reader announces.
        cd->access.role = Role::None;
        set_layout(t, caption, {.width = 64});
    }
    // The slider's own handler is empty. Its changes reach the picker through picker_of and
    // picker_changed, set just below.
    Node s = slider(ui, value, min, max, Handler<float>{}, {.flex = 1, .label = name}, loc);
    Sliders& sl = sliders_of(t);
    sl.picker_of[s] = picker;
    sl.picker_changed = sliders_changed;
    if (Slider_State* ss = slider_state(t, s); ss && ss->track != track) {
        ss->track = track;
        mark_paint_dirty(t, s);
    }
    end(ui, loc);
    return s;
}

// Brings the sliders, hex text and swatch in line with c, then reports it. With from_sliders
// false, L, C and h are first taken from c; with true they already hold the slid values.
void picker_commit(Ui& ui, Node picker, Color c, bool from_sliders) {
    Tree& t = ui.tree;
    Picker_State* st = picker_state(t, picker);
    if (!st) return;
    if (!from_sliders) set_hue_chroma_light(*st, c, false);
    auto retarget = [&](Node s, float v) {
        Slider_State* ss = slider_state(t, s);
        Node_Data* sd = node_get(t, s);
        // Writing the value straight into the slider state does not run sliders_changed, so a
        // commit cannot set off another one from here.
        if (!ss || !sd || ss->value == v) return;
        ss->value = v;
        sd->access.value = v;
        slider_value_text(t, s, *ss);
        mark_paint_dirty(t, s);
    };
    retarget(st->hue, st->h);
    retarget(st->chroma, st->C);
    retarget(st->light, st->L);
    show_hex(ui, *st, c);
    if (Node_Data* sw = node_get(t, st->swatch)) {
        sw->style.bg = c;
        set_name(t, st->swatch, color_hex(c));
        mark_paint_dirty(t, st->swatch);
    }
    if (c != st->last) {
        // last is stored before the handler is sent, so a rebuild that passes this same colour
        // back is not taken for an outside change.
        st->last = c;
        if (const Handler<Color>* h = pickers_of(t)->handlers.find(picker)) handler_send(ui, *h, c, picker);
    }
}

Node color_picker(Ui& ui, Color color, const Handler<Color>& on_change, std::string_view label, float width,
                  std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "color_picker");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    Pickers& ps = family_state<Pickers>(t, Family::Pickers);
    input_of(ui).hooks.after[static_cast<std::size_t>(After_Step::Color_Field)] = hex_after;
    bool first = false;
    if (r.created) {
        d->access.role = Role::Group;
        ps.states.items.try_emplace(r.n);
        first = true;
    }
    // The lookup is used unchecked: it relies on the state having been inserted when the node was
    // created.
    Picker_State& st = *ps.states.find(r.n);
    const Theme& th = t.theme;
    set_name(t, r.n, label);
    set_layout(t, r.n,
               {.axis = Axis::Column, .width = width, .gap = space_of(th, Space_Token::sm), .align = Align::Stretch});
    // A colour other than the last one known comes from the caller and overrides the sliders. A
    // caller that ignores on_change keeps passing its old colour, and the picker returns to it.
    if (color != st.last) {
        set_hue_chroma_light(st, color, first);
        st.last = color;
        if (t.focus != st.field || st.field == no_node) text_set(st.hex, color_hex(color));
    }
    ps.handlers[r.n] = on_change;
    Color shown = oklch(st.L, st.C, st.h, 1);

    scope_open(ui, r.n, loc);
    Node top = row(ui, {.gap = Space_Token::md, .align = Align::Center}, 1, loc);
    if (Node_Data* td = node_get(t, top)) td->clear(Node_Flag::Animate_Moves);
    Reconciled sw = reconcile_child(ui, Kind_Tag::Box, 1, loc, "color_picker");
    if (Node_Data* sd = node_get(t, sw.n)) {
        if (sw.created) sd->access.role = Role::Image;
        set_layout(t, sw.n, {.width = 40, .height = 40});
        Style s = sd->style;
        s.bg = shown;
        s.radius = th.radius.md;
        s.border_w = 1;
        s.border = th.color.outline_variant;
        set_style(t, sw.n, s);
        set_name(t, sw.n, color_hex(shown));
        st.swatch = sw.n;
    }
    st.field = text_input(ui, {.value = &st.hex, .label = "Hex", .width = 110, .key = 2}, loc);
    ps.field_of[st.field] = r.n;
    end(ui, loc);
    st.hue = picker_slider(ui, r.n, "Hue", st.h, 0, 360, picker_track_hue, 2, loc);
    st.chroma = picker_slider(ui, r.n, "Chroma", st.C, 0, 0.37f, picker_track_chroma, 3, loc);
    st.light = picker_slider(ui, r.n, "Lightness", st.L, 0, 1, picker_track_light, 4, loc);
    close_scope(ui);
    return r.n;
}

}  // namespace veska
