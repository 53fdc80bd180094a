// Edit actions and programmatic access for text areas and single-line fields.
#include "veska/widgets/editor_actions.hpp"

#include <algorithm>

#include "ostel/itemize/itemize.hpp"
#include "veska/rich/rich_views.hpp"
#include "veska/edit/text_moves.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska {

namespace {

// A node that is gone counts as unusable too, so after a true answer `editor_action` and
// `input_put` dereference `node_get` without another check.
bool usable(Tree& t, Node n) {
    const Node_Data* d = node_get(t, n);
    return d && !d->has(Node_Flag::Disabled);
}

// A field without a value reads as empty text. The result borrows the value's storage, so it must
// not be read after an edit to that value.
std::string_view field_text(const Text_Input_State& s) {
    return s.value ? text_view(*s.value) : std::string_view();
}

// An offset clamped to the text and moved back to the start of its cluster.
std::int64_t snap(std::string_view text, std::int64_t off) {
    auto len = static_cast<std::int64_t>(text.size());
    off = std::clamp<std::int64_t>(off, 0, len);
    // Going forward to the end of the cluster and then back lands on its start; an offset already
    // at a start returns to itself. With "e" plus a two-byte combining accent, offset 1 goes to 3
    // and then to 0. Offsets 0 and `len` are boundaries already.
    if (off > 0 && off < len) off = grapheme_prev(text, grapheme_next(text, off));
    return off;
}

// Any one of the three signs is enough. A secret field refuses Cut and Copy, and `editor_actions`
// also leaves out its Undo and Redo.
bool field_secret(Tree& t, Node n, const Text_Input_State& s) {
    return s.password || (s.value && s.value->secret) || input_is_secret(t, n);
}

bool field_action(Ui& ui, Node n, Node_Data& d, Text_Input_State& s, Editor_Action action) {
    std::string_view text = field_text(s);
    // The stored offsets may not fit the present text, and the `substr` calls below need them in
    // range. The snapped values are written back, so they stay even when the action then returns
    // false.
    s.caret = snap(text, s.caret);
    s.anchor = snap(text, s.anchor);
    std::int64_t lo = std::min(s.caret, s.anchor), hi = std::max(s.caret, s.anchor);
    Clipboard_Hooks& cb = ui.tree.clipboard;
    switch (action) {
        case Editor_Action::Cut:
            if (lo == hi || !cb.set || field_secret(ui.tree, n, s)) return false;
            // The clipboard must take the text before it is removed: if the hook fails, the field
            // keeps its selection and nothing is lost.
            if (!cb.set(cb.user, text.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo))))
                return false;
            input_replace(ui, n, d, s, lo, hi, "");
            return true;
        case Editor_Action::Copy:
            if (lo == hi || !cb.set || field_secret(ui.tree, n, s)) return false;
            return cb.set(cb.user, text.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)));
        case Editor_Action::Paste:
            return input_paste(ui, n, d, s);
        case Editor_Action::Select_All:
            if (text.empty()) return false;
            s.anchor = 0;
            s.caret = static_cast<std::int64_t>(text.size());
            s.blink_start = ui.tree.now_ms;
            s.focus_sel = false;
            mark_paint_dirty(ui.tree, n);
            return true;
        case Editor_Action::Undo:
        case Editor_Action::Redo:
            return input_undo_apply(ui, n, d, s, action == Editor_Action::Redo);
    }
    // Each case above returns, so only a value outside them gets here.
    return false;
}

// `other` is filled only to learn whether the clipboard has something; its content is dropped. It
// is asked for only when there is no text and the editor accepts other kinds.
bool can_paste(Ui& ui, bool paste_other) {
    if (clipboard_has_text(ui)) return true;
    Paste_Other other;
    return paste_other && clip_other(ui, other);
}

}  // namespace

bool clipboard_has_text(Ui& ui) {
    Clipboard_Hooks& cb = ui.tree.clipboard;
    if (!cb.get) return false;
    // Without a `types` hook the kinds are unknown, so Paste stays on offer; a hook that fails,
    // below, counts as no text.
    if (!cb.types) return true;
    std::vector<std::string> types;
    if (!cb.types(cb.user, types)) return false;
    // The prefix test also accepts a type with parameters, such as "text/plain;charset=utf-8"; the
    // other three are X11 target names.
    for (const std::string& ty : types)
        if ((ty.size() >= 10 && ty.starts_with("text/plain")) || ty == "UTF8_STRING" || ty == "STRING" || ty == "TEXT")
            return true;
    return false;
}

bool editor_action(Ui& ui, Node n, Editor_Action action) {
    Tree& t = ui.tree;
    // The action goes to `a.n`, which may differ from `n` when `n` is a code editor's frame. Once
    // an area is found the answer is final: with `ok` false, no other kind of editor is tried.
    if (Area_Ref a = editor_area(t, n); a.s) return a.ok && area_action(ui, a.n, *a.s, action);
    if (!usable(t, n)) return false;
    if (Text_Input_State* s = text_input_state(t, n)) return field_action(ui, n, *node_get(t, n), *s, action);
    if (Styled_State* s = styled_state(t, n)) return styled_action(ui, n, *s, action);
    if (Md_View_State* s = md_view_state(t, n)) return md_view_action(ui, n, *s, action);
    return false;
}

// Looks the node up in the same order as `editor_action`, so both settle on the same kind of
// editor. It only reads the editor's state and returns an empty set for a node that is gone,
// disabled or no editor.
Editor_Actions editor_actions(Ui& ui, Node n) {
    Tree& t = ui.tree;
    Editor_Actions out = 0;
    bool can_set = t.clipboard.set != nullptr;
    if (Area_Ref a = editor_area(t, n); a.s) {
        if (!a.ok) return 0;
        Text_Area_State& s = *a.s;
        if (s.caret != s.anchor && can_set) {
            out |= action_bit(Editor_Action::Copy);
            if (!s.readonly) out |= action_bit(Editor_Action::Cut);
        }
        // Two empty blocks still hold a line break to select; a single empty block holds nothing.
        if (s.doc->blocks.size() > 1 || (!s.doc->blocks.empty() && !s.doc->blocks.back().text.empty()))
            out |= action_bit(Editor_Action::Select_All);
        if (s.readonly) return out;
        if (can_paste(ui, s.paste_other)) out |= action_bit(Editor_Action::Paste);
        if (!s.doc->undo.empty()) out |= action_bit(Editor_Action::Undo);
        if (!s.doc->redo.empty()) out |= action_bit(Editor_Action::Redo);
        return out;
    }
    if (!usable(t, n)) return 0;
    if (Text_Input_State* s = text_input_state(t, n)) {
        std::string_view text = field_text(*s);
        auto len = static_cast<std::int64_t>(text.size());
        bool secret = field_secret(t, n, *s);
        // Offsets are checked here, not snapped, since a query leaves the state alone. With 3
        // bytes of text, anchor 0 and caret 5, neither Cut nor Copy is offered.
        if (s->caret != s->anchor && s->caret >= 0 && s->caret <= len && s->anchor >= 0 && s->anchor <= len &&
            !secret && can_set)
            out |= action_bit(Editor_Action::Cut) | action_bit(Editor_Action::Copy);
        if (!text.empty()) out |= action_bit(Editor_Action::Select_All);
        // Paste and the undo steps need a value to write into.
        if (!s->value) return out;
        if (can_paste(ui, s->paste_other)) out |= action_bit(Editor_Action::Paste);
        if (secret) return out;
        if (!s->undo.empty()) out |= action_bit(Editor_Action::Undo);
        if (!s->redo.empty()) out |= action_bit(Editor_Action::Redo);
        return out;
    }
    if (const Styled_State* s = styled_state(t, n)) {
        auto len = static_cast<std::int64_t>(s->text.size());
        std::int64_t lo = std::min(s->anchor, s->caret), hi = std::max(s->anchor, s->caret);
        if (lo >= 0 && lo < hi && hi <= len && can_set) out |= action_bit(Editor_Action::Copy);
        if (!s->text.empty()) out |= action_bit(Editor_Action::Select_All);
        return out;
    }
    if (const Md_View_State* s = md_view_state(t, n); s && s->md) {
        if (s->sel_a != s->sel_b && can_set) out |= action_bit(Editor_Action::Copy);
        if (!s->md->blocks.empty()) out |= action_bit(Editor_Action::Select_All);
    }
    return out;
}

// `found` tells that the node has a text area, not that something is selected: with nothing
// selected, `start` equals `end`. A caret before the anchor is swapped into document order.
Editor_Selection editor_selection(Ui& ui, Node n) {
    Area_Ref a = editor_area(ui.tree, n);
    if (!a.s) return {};
    Text_Area_State& s = *a.s;
    if (s.anchor < s.caret) return {s.anchor, s.caret, true};
    return {s.caret, s.anchor, true};
}

// The direction is kept, so `anchor` may lie after `caret`. Disabled fields are accepted, as only
// a missing state or value stops it.
void text_input_set_selection(Ui& ui, Node n, std::int64_t anchor, std::int64_t caret) {
    Text_Input_State* s = text_input_state(ui.tree, n);
    if (!s || !s->value) return;
    std::string_view text = field_text(*s);
    s->anchor = snap(text, anchor);
    s->caret = snap(text, caret);
    s->blink_start = ui.tree.now_ms;
    s->focus_sel = false;
    mark_paint_dirty(ui.tree, n);
}

bool input_put(Ui& ui, Node n, std::string_view text, bool empty_clears, bool own_step) {
    Tree& t = ui.tree;
    Text_Input_State* s = text_input_state(t, n);
    if (!s || !usable(t, n) || !s->value) return false;
    // `clean` may point into `scratch`, which therefore has to live until the replacement is done.
    // For a secret field the copy is made in the tree's `wipe_mem` instead of the default
    // resource.
    std::pmr::string scratch(input_is_secret(t, n) ? &t.wipe_mem : std::pmr::get_default_resource());
    std::string_view clean = sanitize_input(text, scratch);
    // If nothing is left after sanitizing and `empty_clears` is false, the selection stays
    // untouched, yet the result is still true.
    if (!clean.empty() || empty_clears) {
        // Closing the step before the edit keeps it from joining earlier typing; closing it again
        // afterwards keeps later typing from joining it.
        if (own_step) s->undo_open = false;
        input_replace(ui, n, *node_get(t, n), *s, s->anchor, s->caret, clean);
        if (own_step) s->undo_open = false;
    }
    return true;
}

std::int64_t grapheme_count(std::string_view s) {
    auto ascii = [&](std::size_t i) { return static_cast<unsigned char>(s[i]) < 0x80; };
    auto crlf = [&](std::size_t i) { return i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n'; };
    std::int64_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        // An ASCII byte followed by another, or by the end, is a cluster by itself, because
        // combining marks are not ASCII; only CR LF joins two. This skips the iterator for plain
        // text.
        if (ascii(i) && !crlf(i) && (i + 1 >= s.size() || ascii(i + 1))) {
            ++n;
            ++i;
            continue;
        }
        // A stretch where clusters may span bytes: out to where two ASCII bytes meet.
        std::size_t j = i + 1;
        while (j < s.size() && (!ascii(j - 1) || !ascii(j) || crlf(j - 1))) ++j;
        // No cluster crosses the ends of the stretch, so it can be counted alone. For "abe", a
        // two-byte accent and "!x", `a` and `b` are counted above, the stretch is bytes 2 to 5
        // with 2 clusters, and `x` makes 5.
        ostel::itemize::Grapheme_Iterator it{s.substr(i, j - i)};
        while (ostel::itemize::grapheme_iter_next(it).ok) ++n;
        i = j;
    }
    return n;
}

void editor_marks(Ui& ui, Node n, std::span<const Mark> marks) {
    Text_Area_State* s = area_state(ui.tree, n);
    if (!s) return;
    // The marks are copied, so the caller's span need not outlive the call. `marks_rev` goes up
    // even when the same marks are handed in again.
    s->marks.assign(marks.begin(), marks.end());
    ++s->marks_rev;
    mark_paint_dirty(ui.tree, n);
}

void editor_ink(Ui& ui, Node n, Color ink) {
    Text_Area_State* s = area_state(ui.tree, n);
    // An unchanged ink returns early, so setting it on every build causes no repaint.
    if (!s || s->ink == ink) return;
    s->ink = ink;
    mark_paint_dirty(ui.tree, n);
}

void editor_place_caret(Ui& ui, Node n, Pos p) {
    Text_Area_State* s = area_state(ui.tree, n);
    if (!s || !s->doc || s->doc->blocks.empty()) return;
    // Clamping comes first because `p.block` indexes the blocks next; the check above ensures
    // there is at least one.
    p = pos_clamp(*s->doc, p);
    const std::string& text = s->doc->blocks[static_cast<std::size_t>(p.block)].text;
    // UTF-8 continuation bytes have the form 10xxxxxx. In "é" (C3 A9), offset 1 is on A9, which
    // masks to 0x80, so it moves to 0. This finds the start of a code point, not of a cluster as
    // `snap` does.
    while (p.off > 0 && p.off < static_cast<std::int64_t>(text.size()) &&
           (static_cast<unsigned char>(text[static_cast<std::size_t>(p.off)]) & 0xC0) == 0x80)
        --p.off;
    s->caret = s->anchor = p;
    s->goal_x = -1;
    mark_paint_dirty(ui.tree, n);
    editor_reveal(ui.tree, n, p, Reveal_At::Nearest);
}

}  // namespace veska
