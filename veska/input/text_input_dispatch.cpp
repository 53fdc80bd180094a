// Typed text and input-method edits: which target of the focused surface takes them, the
// composing text, and type-ahead in tables and icon views.
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "ostel/ucd/ucd.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/edit/text_area.hpp"

namespace veska {

namespace {

// Lowers one code point to one code point. ASCII is done by hand; the rest goes through a C.UTF-8
// locale made once and kept for the life of the process, so the result does not depend on the
// program's own locale. If that locale cannot be made, other letters come back unchanged and match
// by exact case.
char32_t simple_lower(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!utf8) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
}

// Also true for an empty string, so type_ahead_text checks for that first. The loop moves on by
// the decoded size and relies on it being at least 1.
bool all_space(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(s, i);
        i += d.size;
        char32_t c = static_cast<char32_t>(d.cp);
        bool space = c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
                     (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
                     c == 0x3000;
        if (!space) return false;
    }
    return true;
}

// The number of UTF-8 characters in s, and whether they are all the same.
bool one_repeated_char(std::string_view s, std::size_t& chars) {
    // For "aaa" this gives 3 and true. An empty string gives 0 and true, which is why the caller
    // also asks for two characters or more.
    chars = 0;
    std::int32_t first = -1;
    bool same = true;
    for (std::size_t i = 0; i < s.size();) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(s, i);
        if (first < 0) first = d.cp;
        same = same && d.cp == first;
        i += d.size;
        ++chars;
    }
    return same;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

bool label_has_prefix(std::string_view label, std::string_view prefix) {
    // The two strings have their own indexes because a letter and its other case can differ in
    // byte length. An empty prefix matches any label.
    std::size_t i = 0, j = 0;
    while (j < prefix.size()) {
        if (i >= label.size()) return false;
        ostel::ucd::Decoded a = ostel::ucd::decode_strict(label, i), b = ostel::ucd::decode_strict(prefix, j);
        if (simple_lower(char32_t(a.cp)) != simple_lower(char32_t(b.cp))) return false;
        i += a.size;
        j += b.size;
    }
    return true;
}

bool type_ahead_text(Ui& ui, std::string_view text) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Node view = t.focus;
    Type_Ahead_Source src;
    if (!node_live(t, view) || !in.hooks.type_ahead_source || !in.hooks.type_ahead_source(ui, view, src)) return false;
    if (!src.label || src.count <= 0 || text.empty()) return false;
    // A space on its own is refused before the buffer is touched, so it neither joins the search
    // nor restarts its timer. A space within a longer piece of text is kept.
    if (all_space(text)) return false;
    // A pause of exactly 700 ms still continues the word; a longer one, or another view, starts
    // afresh.
    if (view != in.type_ahead_node || t.now_ms - in.type_ahead_at > 700) in.type_ahead_len = 0;
    in.type_ahead_node = view;
    in.type_ahead_at = t.now_ms;
    std::size_t room = in.type_ahead_buf.size() - std::size_t(in.type_ahead_len);
    std::size_t take = std::min(room, text.size());
    std::copy_n(text.data(), take, in.type_ahead_buf.data() + in.type_ahead_len);
    in.type_ahead_len += int(take);
    std::string_view buf(in.type_ahead_buf.data(), std::size_t(in.type_ahead_len));
    std::size_t chars = 0;
    bool same = one_repeated_char(buf, chars);
    std::string_view prefix = buf;
    std::int64_t start = 0;
    // Repeating one character steps through the labels that begin with it: "aa" searches for "a"
    // from the row after the cursor. Other text is matched whole, starting from row 0.
    if (chars >= 2 && same) {
        prefix = buf.substr(0, ostel::ucd::decode_strict(buf, 0).size);
        start = src.cursor + 1;
    }
    for (std::int64_t m = 0; m < src.count; ++m) {
        // Wraps round the rows and stays in range for a negative start as well: with 5 rows, a
        // start of 5 gives 0 and a start of -2 gives 3.
        std::int64_t i = ((start + m) % src.count + src.count) % src.count;
        if (label_has_prefix(src.label(src.user, i), prefix)) {
            if (src.select) src.select(ui, view, i);
            break;
        }
    }
    // The text counts as taken even when no label matched.
    return true;
}

Byte_Range ime_delete_range(std::string_view text, std::size_t lo, std::size_t hi, std::int64_t before,
                            std::int64_t after) {
    std::size_t len = text.size();
    // Both ends are brought inside the text, and hi is raised to lo if it was below it, so the
    // subtractions that follow cannot wrap.
    lo = std::min(lo, len);
    hi = std::min(std::max(hi, lo), len);
    // Negative counts from the wire delete nothing.
    std::uint64_t b = before > 0 ? std::uint64_t(before) : 0, a = after > 0 ? std::uint64_t(after) : 0;
    // Compares before subtracting, since the values are unsigned. With 10 bytes, a caret at 4, 2
    // before and 3 after, the range is 2 to 7.
    std::size_t start = b >= lo ? 0 : lo - std::size_t(b);
    std::size_t stop = a >= len - hi ? len : hi + std::size_t(a);
    while (start > 0 && start < len && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    while (stop < len && is_continuation(static_cast<unsigned char>(text[stop]))) ++stop;
    // Both ends have been moved outward to whole characters: one byte before the caret, after a
    // two-byte letter, removes both of its bytes.
    return {start, stop};
}

// ---- dispatch ----

bool focus_is_secret(Ui& ui) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    const Node_Data* d = node_get(t, t.focus);
    if (!d) return false;
    if (d->access.role == Role::Terminal || (in.hooks.term_focused && node_live(t, in.hooks.term_focused(ui))))
        return true;
    return focus_is_password(ui);
}

bool focus_is_password(Ui& ui) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Node f = t.focus;
    if (!node_get(t, f)) return false;
    if (in.hooks.is_secret && in.hooks.is_secret(ui, f)) return true;
    // A terminal counts here only when it is itself the focused node and reports secret entry;
    // focus_is_secret is wider and takes any terminal.
    if (in.hooks.term_secret && in.hooks.term_focused && in.hooks.term_focused(ui) == f && in.hooks.term_secret(ui, f))
        return true;
    // Any sensitive text in the focused node's subtree, walked by the nodes' own links: this
    // is asked every turn, and allocates nothing.
    Node n = f;
    while (const Node_Data* nd = node_get(t, n)) {
        if (const Text_Kind* tk = std::get_if<Text_Kind>(&nd->kind); tk && tk->sensitive) return true;
        if (node_get(t, nd->first)) {
            n = nd->first;
            continue;
        }
        // With no child to enter, climbs until a node has a next sibling. Stopping at f keeps the
        // walk from going on into the siblings of the focused node.
        while (!(n == f) && !node_get(t, nd->next)) {
            n = nd->parent;
            nd = node_get(t, n);
            if (!nd) return false;
        }
        if (n == f) return false;
        n = nd->next;
    }
    return false;
}

// Tries the takers in a fixed order and stops at the first. False does not mean that the text went
// unused: a terminal that took it also gives false.
bool text_dispatch(Ui& ui, std::string_view text) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    if (in.chord_capture && in.modal == no_node) return false;
    if (in.key_text_spent) {  // the text of a key a shortcut took (key_dispatch)
        in.key_text_spent = false;
        return false;
    }
    if (in.term_pending.set) {
        // The waiting key is moved out and reset before the handler is looked up, so it is used up
        // by this text even if its node has no handler.
        Term_Pending p = std::move(in.term_pending);
        in.term_pending = {};
        p.key.text.assign(text);
        if (const Handler<Term_Key>* h = in.term_keys.find(p.node)) handler_send(ui, *h, p.key, p.node);
        return false;
    }
    Input_Hooks& hk = in.hooks;
    if (hk.term_commit && node_live(t, t.focus) && hk.term_commit(ui, t.focus, text)) return false;
    // When the hook is set it replaces text_area_type rather than running ahead of it.
    if (hk.area_text ? hk.area_text(ui, text) : text_area_type(ui, text)) return true;
    if ((hk.text_event && hk.text_event(ui, text)) || (hk.time_type && hk.time_type(ui, text)) ||
        type_ahead_text(ui, text))
        return true;
    return false;
}

bool ime_apply(Ui& ui, const platform::Ev_Ime& e) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    if (in.chord_capture && in.modal == no_node) return false;
    // Noted before the old composing text is cleared, so that an event which merely ends a
    // composition still causes a redraw.
    bool changed = in.ime.node != no_node || !in.ime.text.empty();
    ime_clear(ui);
    if (!node_live(t, t.focus)) return changed;
    Input_Hooks& hk = in.hooks;
    // The counts arrive unsigned; values past the 32-bit signed range are negative on the wire.
    auto count = [](std::uint32_t v) { return std::int64_t(std::int32_t(v)); };
    if ((e.delete_before || e.delete_after) && hk.ime_delete &&
        hk.ime_delete(ui, count(e.delete_before), count(e.delete_after)))
        changed = true;
    if (!e.commit.empty()) {
        // Follows the deletion, so the new text lands where the old was removed. The focus is
        // checked again after the terminal hook, and unlike typed text a commit does not reach
        // type-ahead.
        if (hk.term_commit && hk.term_commit(ui, t.focus, e.commit))
            changed = true;
        else if (node_live(t, t.focus) && !node_has(t, t.focus, Node_Flag::Disabled) &&
                 ((hk.area_text ? hk.area_text(ui, e.commit) : text_area_type(ui, e.commit)) ||
                  (hk.text_event && hk.text_event(ui, e.commit))))
            changed = true;
    }
    in.ime.cause = Ime_Cause::Input_Method;
    if (!e.preedit.empty()) {
        ime_show(ui, t.focus, e.preedit, e.cursor_begin, e.cursor_end);
        changed = true;
    }
    if (changed) view_dirty(ui);
    return changed;
}

}  // namespace veska
