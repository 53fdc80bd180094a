// The input method: the composing text a field shows, and the description of the focused
// field (purpose, hints, the text around the caret and the caret's rectangle) that goes
// to the platform whenever it changes.
#include <algorithm>
#include <cstdlib>

#include "veska/draw/terminal.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska {

namespace {

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// A text area's lines change with its composing text.
void composing_changed(Tree& t, Node n) {
    if (!node_live(t, n)) return;
    if (Text_Area_State* a = t.text_areas ? t.text_areas->areas.find(n) : nullptr) {
        a->tops_valid = false;
        mark_layout_dirty(t, n);
    }
    mark_paint_dirty(t, n);
}

std::string_view text_of(const Text_Input_State& s) {
    const Text* v = s.value ? s.value : s.own;
    return v && v->data ? std::string_view(v->data, static_cast<std::size_t>(std::max<std::int64_t>(v->len, 0)))
                        : std::string_view{};
}

Ime_Info windowed(Ime_Info info, std::string_view text, std::int64_t cursor, std::int64_t anchor) {
    Ime_Window w = ime_window(text, cursor, anchor);
    info.surrounding = w.text;
    info.cursor = std::int32_t(w.cursor);
    info.anchor = std::int32_t(w.anchor);
    return info;
}

bool same_info(const Ime_Info& a, const Ime_Info& b) {
    return a.on == b.on && a.purpose == b.purpose && a.hints == b.hints && a.surrounding == b.surrounding &&
           a.cursor == b.cursor && a.anchor == b.anchor && a.cause == b.cause && a.caret == b.caret;
}

}  // namespace

void ime_clear(Ui& ui) {
    Input_State& in = input_of(ui);
    Ime& ime = in.ime;
    if (ime.node == no_node && ime.text.empty()) return;
    Node was = ime.node;
    ime.node = no_node;
    ime.text.clear();
    ime.text.shrink_to_fit();
    ime.lo = ime.hi = -1;
    composing_changed(ui.tree, was);
}

void ime_show(Ui& ui, Node n, std::string_view text, std::int32_t lo, std::int32_t hi) {
    ime_clear(ui);
    Ime& ime = input_of(ui).ime;
    if (text.empty() || !node_live(ui.tree, n)) return;
    ime.node = n;
    ime.text.assign(text);
    // Cursor positions from the wire: inside the composing text, on character boundaries.
    auto clamp = [&](std::int32_t v) -> std::int32_t {
        if (v < 0) return -1;
        std::size_t p = std::min<std::size_t>(std::size_t(v), text.size());
        while (p > 0 && p < text.size() && is_continuation(static_cast<unsigned char>(text[p]))) --p;
        return std::int32_t(p);
    };
    ime.lo = clamp(lo);
    ime.hi = clamp(hi);
    if (ime.lo >= 0 && ime.hi >= 0 && ime.hi < ime.lo) std::swap(ime.lo, ime.hi);
    composing_changed(ui.tree, n);
}

bool ime_keep(Ui& ui, Node n, std::pmr::string& copy, std::int64_t& lo, std::int64_t& hi) {
    const Ime& ime = input_of(ui).ime;
    bool mine = ime.node == n && !ime.text.empty();
    std::string_view want = mine ? std::string_view(ime.text) : std::string_view{};
    std::int64_t want_lo = mine ? ime.lo : -1, want_hi = mine ? ime.hi : -1;
    if (std::string_view(copy) == want && lo == want_lo && hi == want_hi) return false;
    copy.assign(want);
    lo = want_lo;
    hi = want_hi;
    return true;
}

Ime_Window ime_window(std::string_view text, std::int64_t cursor, std::int64_t anchor) {
    constexpr std::int64_t room = 2000;
    std::int64_t len = static_cast<std::int64_t>(text.size());
    cursor = std::clamp<std::int64_t>(cursor, 0, len);
    anchor = std::clamp<std::int64_t>(anchor, 0, len);
    if (len <= room) return {text, cursor, anchor};
    std::int64_t span = std::min(std::abs(cursor - anchor), room);
    std::int64_t start = std::min(cursor, anchor) - (room - span) / 2;
    std::int64_t end = std::max<std::int64_t>(start, 0) + room;
    bool end_inside = end < len;
    end = std::min(end, len);
    start = end - room;
    while (start > 0 && is_continuation(static_cast<unsigned char>(text[std::size_t(start)]))) --start;
    if (end_inside)
        while (end < len && is_continuation(static_cast<unsigned char>(text[std::size_t(end)]))) ++end;
    std::string_view w = text.substr(std::size_t(start), std::size_t(end - start));
    std::int64_t wl = static_cast<std::int64_t>(w.size());
    return {w, std::clamp<std::int64_t>(cursor - start, 0, wl), std::clamp<std::int64_t>(anchor - start, 0, wl)};
}

Ime_Info ime_info(Ui& ui) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Node f = t.focus;
    Node_Data* d = node_get(t, f);
    Ime_Info info;
    info.cause = in.ime.cause;
    // Typing a secret (a password field, a terminal whose program reads one with echo off, any
    // focus or none on a surface whose typing is a secret): enabled as a password's and nothing
    // of its text, so the compositor learns that typing is a secret (kept from a screen reader's
    // keyboard monitor, and from an input method, which it does not activate for such a field);
    // a password never goes to the input method.
    const bool secret = in.ime.all_secret || (d && !d->has(Node_Flag::Disabled) && focus_is_password(ui));
    if (!secret && (!d || d->has(Node_Flag::Disabled))) return {};
    if (secret) {
        info.on = true;
        info.purpose = Ime_Purpose::Password;
        info.hints = {Ime_Hint::Hidden_Text, Ime_Hint::Sensitive_Data};
        return info;
    }
    if (Text_Input_State* s = kind_tag(d->kind) == Kind_Tag::Text_Input ? t.inputs.find(f) : nullptr) {
        info.on = true;
        info = windowed(info, text_of(*s), s->caret, s->anchor);
        info.caret = input_caret_rect(t, *d, *s);
        return info;
    }
    if (Term_State* term = t.terminals.find(f)) {
        info.on = true;
        info.purpose = Ime_Purpose::Terminal;
        if (term->screen) {
            Term_Px px = term_px(t, term->family, term->size, 1);
            float cw = px.logical.advance, ch = px.logical.line_height;
            info.caret = {d->abs.x + term->padding + float(term->screen->cursor.col) * cw,
                          d->abs.y + term->padding + float(term->screen->cursor.row) * ch, cw, ch};
        }
        return info;
    }
    if (Text_Area_State* a = t.text_areas ? t.text_areas->areas.find(f) : nullptr; a && a->doc && !a->readonly) {
        info.on = true;
        info.hints = a->code.on ? Ime_Hints{Ime_Hint::Multiline} : Ime_Hints{Ime_Hint::Spellcheck, Ime_Hint::Multiline};
        std::string_view block = area_block_text(*a, a->caret.block);
        std::int64_t anchor = a->anchor.block == a->caret.block  ? a->anchor.off
                              : a->anchor.block < a->caret.block ? 0
                                                                 : static_cast<std::int64_t>(block.size());
        info = windowed(info, block, a->caret.off, anchor);
        info.caret = area_caret_rect(t, f, *d, *a);
        return info;
    }
    return info;  // any other focused node: the input method is off
}

void ime_sync(Ui& ui) {
    Input_State& in = input_of(ui);
    Ime& ime = in.ime;
    if (ime.node != no_node && ime.node != ui.tree.focus) {
        ime_clear(ui);
        view_dirty(ui);
    }
    if (!ime.hook.set) return;
    Ime_Info info = ime_info(ui);
    if (same_info(info, ime.sent)) return;
    ime.hook.set(ime.hook.user, ime.hook.surface, info);
    assign_with_room(ime.sent_text, info.surrounding);
    ime.sent = info;
    ime.sent.surrounding = ime.sent_text;
    ime.cause = Ime_Cause::Other;
}

}  // namespace veska
