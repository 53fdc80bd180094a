// The number field: a text input holding the formatted value and two step buttons; the
// keys, buttons and the commit when the field loses the focus.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "veska/widgets/fields.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska {

namespace {

Spins* spins_of(Tree& t) {
    return family_find<Spins>(t, Family::Spins);
}

// NaN becomes `lo`, and since the lower bound is applied last, `lo` also wins when it is above
// `hi`.
float clamp_value(float v, float lo, float hi) {
    if (std::isnan(v)) return lo;
    return std::max(lo, std::min(v, hi));
}

// Digits after the point a step needs: 0 for whole steps, at most 6.
int decimals_of(float step) {
    if (!(step > 0) || !std::isfinite(step)) return 0;
    // Multiplies by ten until the step is whole: 0.25 gives 2.5 and then 25, so 2 decimals. The
    // tolerance is relative because a float such as 0.1 is not exact: as a double times ten it is
    // slightly above 1 and must still count as whole.
    double scaled = step;
    for (int d = 0; d < 6; ++d, scaled *= 10)
        if (std::abs(scaled - std::round(scaled)) < 1e-4 * scaled) return d;
    return 6;
}

// Notes the field that has the focus in `editing`. The first run that finds the focus outside the
// number fields clears the note and commits that field's text, so the commit happens once per
// leaving.
void spin_after(Ui& ui) {
    Tree& t = ui.tree;
    Spins* sp = spins_of(t);
    if (!sp) return;
    if (sp->outer_of.contains(t.focus)) {
        sp->editing = t.focus;
        return;
    }
    Node was = std::exchange(sp->editing, no_node);
    const Node* outer = sp->outer_of.find(was);
    if (!outer) return;
    if (const Spin_State* st = spin_state(t, *outer)) number_commit(ui, *outer, number_parse(*st));
}

Click_Claim spin_click(Ui& ui, Node n) {
    Spins* sp = spins_of(ui.tree);
    const Spin_Step* s = sp ? sp->steps.find(n) : nullptr;
    if (!s) return Click_Claim::Pass;
    number_step(ui, s->outer, s->dir, 1);
    return Click_Claim::Taken;
}

void install_number(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.pre_keys[static_cast<std::size_t>(Pre_Key::Number_Field)] = number_key;
    hk.clicks[static_cast<std::size_t>(Click_Stage::Spin_Step)] = spin_click;
    hk.after[static_cast<std::size_t>(After_Step::Number_Field)] = spin_after;
}

// Puts the formatted value in the field's text and its input.
void show_value(Ui& ui, Spin_State& st, float v) {
    Tree& t = ui.tree;
    std::string s = number_format(ui, st.decimals, v);
    text_set(st.text, s);
    Node_Data* fd = node_get(t, st.field);
    Text_Input_State* is = text_input_state(t, st.field);
    if (!fd || !is) return;
    fd->access.value = v;
    // The new text can be shorter than the old, so the caret is cut to its length and the
    // selection collapses onto it: caret 6 in "100.25" becomes 4 in "5.00".
    is->caret = is->anchor = std::min<std::int64_t>(is->caret, st.text.len);
    input_refresh(ui, st.field, *fd, *is);
    mark_paint_dirty(t, st.field);
}

}  // namespace

Spin_State* spin_state(Tree& t, Node outer) {
    Spins* sp = spins_of(t);
    return sp && node_live(t, outer) ? sp->states.find(outer) : nullptr;
}

std::string number_format(const Ui& ui, int decimals, float v) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 9), double(v));
    // snprintf returns the length it wanted to write, or a negative number on failure; the clamp
    // keeps the string inside the buffer and makes it empty on failure.
    std::string s(buf, std::size_t(std::clamp(n, 0, int(sizeof buf) - 1)));
    // With "," as the locale's decimal sign, 2.5 at 2 decimals becomes "2,50". number_parse reads
    // that comma back.
    std::string_view sep = ui.tree.locale.decimal;
    if (!sep.empty() && sep != ".")
        if (std::size_t dot = s.find('.'); dot != std::string::npos) s.replace(dot, 1, sep);
    return s;
}

// Text that cannot be read gives the current value, so committing it puts the old number back.
float number_parse(const Spin_State& st) {
    std::string_view s = text_view(st.text);
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    std::string text(s);
    // A comma counts as the decimal sign only if there is no point: "3,5" is read as 3.5, while
    // "1,234.5" keeps its comma, is not read to the end and falls back to the old value.
    if (text.find(',') != std::string::npos && text.find('.') == std::string::npos)
        std::replace(text.begin(), text.end(), ',', '.');
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars does not accept a leading plus.
    if (first != last && *first == '+') ++first;
    float v = 0;
    auto [end, ec] = std::from_chars(first, last, v, std::chars_format::fixed | std::chars_format::scientific);
    // Only a whole, finite number: "inf" or "nan" typed into a field is no value.
    if (ec != std::errc() || end != last || first == last || !std::isfinite(v)) return st.value;
    return v;
}

// The common end of typed text, keys and buttons. The text is rewritten even when the value stays
// the same, which turns unreadable input back into the formatted number; the handler is called
// just on a change.
bool number_commit(Ui& ui, Node outer, float v) {
    Tree& t = ui.tree;
    Spin_State* st = spin_state(t, outer);
    if (!st) return false;
    v = clamp_value(v, st->min, st->max);
    show_value(ui, *st, v);
    if (v != st->value) {
        st->value = v;
        view_dirty(ui);
        if (const Handler<float>* h = spins_of(t)->handlers.find(outer)) handler_send(ui, *h, v, outer);
    }
    return true;
}

// Starts from the committed value, not from typed text. Value 5, step 0.5, dir -1 and mult 10 give
// 0, which number_commit then clamps to the range.
bool number_step(Ui& ui, Node outer, int dir, int mult) {
    Spin_State* st = spin_state(ui.tree, outer);
    if (!st || !(st->step > 0) || node_has(ui.tree, outer, Node_Flag::Disabled)) return false;
    return number_commit(ui, outer, st->value + st->step * float(dir) * float(mult));
}

std::string spin_button_name(std::string_view word, std::string_view label) {
    std::string s(word);
    s += ' ';
    s += label;
    return s;
}

void spin_button(Ui& ui, const Field_Look& lk, Node outer, int dir, Icon ic, std::string_view name, bool disabled,
                 std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "spin_button");
    Node_Data* d = node_get(t, r.n);
    if (!d) return;
    if (r.created) {
        d->access.role = Role::Button;
        d->set(Node_Flag::Focusable);
    }
    set_name(t, r.n, name);
    set_disabled(ui, r.n, disabled);
    // spin_click looks up this entry to learn which field to step and in which direction.
    family_state<Spins>(t, Family::Spins).steps[r.n] = {outer, dir};
    set_layout(t, r.n,
               {.axis = Axis::Row,
                .width = lk.stepper_size,
                .height = lk.stepper_size,
                .align = Align::Center,
                .justify = Justify::Center});
    Style s = d->style;
    s.radius = lk.stepper_radius;
    s.bg = lk.stepper_fill;
    set_style(t, r.n, s);
    scope_open(ui, r.n, loc);
    icon(ui, ic, {.size = lk.icon_size, .color = lk.stepper_ink}, loc);
    close_scope(ui);
}

Node number_input(Ui& ui, float value, const Handler<float>& on_change, float min, float max, const Number_Options& o,
                  std::source_location loc) {
    Tree& t = ui.tree;
    install_number(ui);
    Field_Look lk = field_look(t.theme);
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, o.key, loc, "number_input");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    Spins& sp = family_state<Spins>(t, Family::Spins);
    if (r.created) {
        d->access.role = Role::None;
        sp.states.items.try_emplace(r.n);
        Spin_State& st = *sp.states.find(r.n);
        st.value = value;
    }
    Spin_State& st = *sp.states.find(r.n);
    d->tag = o.tag;
    set_layout(t, r.n, {.axis = Axis::Row, .width = o.width, .gap = lk.stepper_gap, .align = Align::Center});
    st.min = min;
    // A max below min is raised to min, so the range cannot be inverted.
    st.max = std::max(min, max);
    st.step = o.step;
    st.decimals = decimals_of(o.step);
    if (std::string_view(st.label) != o.label) st.label.assign(o.label);

    // While the input has the focus, its text belongs to the user and the caller's value is not
    // taken over. st.field still holds the input of the previous build here.
    bool focused = st.field != no_node && t.focus == st.field;
    if (!focused && (r.created || value != st.value || st.text.len == 0)) {
        // A caller's value outside the range is shown clamped, without a handler call.
        st.value = clamp_value(value, st.min, st.max);
        text_set(st.text, number_format(ui, st.decimals, st.value));
    }
    sp.handlers[r.n] = on_change;

    scope_open(ui, r.n, loc);
    Node field = text_input(ui, {.value = &st.text, .label = o.label, .flex = 1, .disabled = o.disabled}, loc);
    if (Node_Data* fd = node_get(t, field)) {
        fd->access.role = Role::Spin_Button;
        fd->access.has_value = true;
        fd->access.value = st.value;
        fd->access.value_min = st.min;
        fd->access.value_max = st.max;
    }
    st.field = field;
    // The focus sits on the inner input, while the state is kept under the outer node; number_key
    // and spin_after cross over through this map.
    sp.outer_of[field] = r.n;
    spin_button(ui, lk, r.n, -1, Icon::Minus, spin_button_name("Decrease", st.label), o.disabled || st.value <= st.min,
                0x5b01, loc);
    spin_button(ui, lk, r.n, +1, Icon::Plus, spin_button_name("Increase", st.label), o.disabled || st.value >= st.max,
                0x5b02, loc);
    close_scope(ui);
    set_disabled(ui, r.n, o.disabled);
    return r.n;
}

bool number_key(Ui& ui, Key key, Mods mods) {
    Tree& t = ui.tree;
    Spins* sp = spins_of(t);
    const Node* outer = sp ? sp->outer_of.find(t.focus) : nullptr;
    if (!outer) return false;
    Spin_State* st = spin_state(t, *outer);
    if (!st) return false;
    sp->editing = t.focus;
    int mult = mods.has(Mod::Shift) ? 10 : 1;
    switch (key) {
        case Key::Enter:
            number_commit(ui, *outer, number_parse(*st));
            text_input_select_all(ui, t.focus);
            return true;
        case Key::Escape: {
            // Escape is taken only when there is something to undo; a second press finds the text
            // equal to the formatted value and is passed on.
            std::string shown = number_format(ui, st->decimals, st->value);
            if (text_view(st->text) == shown) return false;
            show_value(ui, *st, st->value);
            return true;
        }
        case Key::Up:
            return number_step(ui, *outer, +1, mult);
        case Key::Down:
            return number_step(ui, *outer, -1, mult);
        default:
            return false;
    }
}

}  // namespace veska
