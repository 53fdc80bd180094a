// Text area editing: replacing a range with undo groups and the length limit, the
// clipboard and history actions, vertical moves, revealing the caret, and the keys.
#include <algorithm>
#include <cmath>

#include "veska/rich/rich_edit.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/edit/text_moves.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/measure.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska {

namespace {

// Longest pause, measured from the previous edit, after which typing still joins the same undo
// group. Steady typing can therefore stay in one group for much longer than this.
constexpr double typing_join_ms = 1000;


// Position after the last byte of the last block, or the zero position when there are no blocks.
Pos doc_end(const Text_Area_State& s) {
    std::int64_t n = area_blocks(s);
    if (n == 0) return {};
    return {n - 1, static_cast<std::int64_t>(area_block_text(s, n - 1).size())};
}

// Code points of `ins`, cut to at most `room` of them and back to a cluster start.
std::string_view fit_room(std::string_view ins, std::int64_t room) {
    std::int64_t cps = utf8_count(ins);
    if (cps <= room) return ins;
    std::size_t k = 0;
    for (std::int64_t i = 0; i < room && k < ins.size(); ++i) k += utf8_step(ins.substr(k));
    // Asking for the cluster start before k + 1 keeps k itself when it is a boundary. For "abc"
    // with room 2 this gives "ab". For "a" followed by "e" and a combining accent, room 2 would
    // split the accented letter, so only "a" remains.
    std::int64_t cut = k == 0 ? 0 : grapheme_prev(ins, static_cast<std::int64_t>(k) + 1);
    return ins.substr(0, static_cast<std::size_t>(cut));
}

// Counts bytes, as spaces and tabs take one each. On a line of blanks the result equals the line's
// size, which toggle_comments uses to skip such lines.
std::int64_t leading_ws(std::string_view text) {
    std::int64_t k = 0;
    while (k < static_cast<std::int64_t>(text.size()) && (text[static_cast<std::size_t>(k)] == ' ' ||
                                                         text[static_cast<std::size_t>(k)] == '\t'))
        ++k;
    return k;
}

bool is_nav(Key k) {
    switch (k) {
        case Key::Left: case Key::Right: case Key::Up: case Key::Down:
        case Key::Home: case Key::End: case Key::Page_Up: case Key::Page_Down:
            return true;
        default:
            return false;
    }
}

// Keys the general table does not know: false lets them on (shortcuts, fields), true
// swallows modifier, lock, media and device keys.
enum class Pass : std::uint8_t { Table, Decline, Swallow };
// The order matters: the editing letters are picked out for the table first, so the letter range
// further down declines only the others.
Pass key_pass(Key k) {
    auto v = static_cast<unsigned>(k);
    // Ranges compare enum values, so they depend on the order in which the keys are declared.
    auto in = [&](Key a, Key b) { return v >= static_cast<unsigned>(a) && v <= static_cast<unsigned>(b); };
    switch (k) {
        case Key::A: case Key::C: case Key::V: case key_x: case Key::Y: case Key::Z:
        case Key::Unknown: case Key::Tab: case Key::Menu: case Key::F10: case Key::Enter: case Key::Space:
        case Key::Escape: case Key::Backspace: case Key::Delete:
            return Pass::Table;
        default:
            break;
    }
    if (is_nav(k)) return Pass::Table;
    if (in(Key::A, Key::Z) || in(Key::N0, Key::N9) || in(Key::F1, Key::F12) || k == Key::Insert ||
        in(Key::Minus, Key::Slash))
        return Pass::Decline;
    return Pass::Swallow;
}

// True for Ctrl with no other modifier, which leaves combinations such as Ctrl+Shift+F to other
// handlers.
bool only_ctrl(Mods m) {
    return m.has(Mod::Ctrl) && !m.has(Mod::Shift) && !m.has(Mod::Alt) && !m.has(Mod::Super);
}

// Sends the document's version and the node's tag, not the text. Without a handler nothing
// happens. s.doc must be set.
void submit_send(Ui& ui, Node n, Text_Area_State& s) {
    Text_Areas& ta = text_areas(ui.tree);
    if (const Handler<std::int64_t>* h = ta.on_submit.find(n)) {
        const Node_Data* d = node_get(ui.tree, n);
        handler_deliver(*h, static_cast<std::int64_t>(s.doc->version), d ? d->tag : 0, ui.msgs, n);
    }
}

// ---- code mode ----

void auto_indent(Ui& ui, Node n, Text_Area_State& s) {
    Pos lo = sel_lo(s), hi = sel_hi(s);
    std::string_view line = area_block_text(s, lo.block);
    // Only the indentation before the selection is copied. With 8 leading spaces and the caret at
    // 4, the new line gets 4, and the 4 after the caret move down with the text, so it still has
    // 8.
    std::int64_t k = std::min(leading_ws(line), lo.off);
    std::string indent(line.substr(0, static_cast<std::size_t>(k)));
    std::string unit = code_indent_unit(s);
    const std::string_view brackets = (s.code.lang ? *s.code.lang : LANG_PLAIN).brackets;
    // Gives 0 for an opening bracket, 1 for a closing one and -1 for anything else, from the
    // parity of its place in the language's pairs.
    auto bracket_at = [&](char c) -> int {
        std::size_t at = brackets.find(c);
        return at == std::string_view::npos ? -1 : static_cast<int>(at % 2);
    };
    // Looks at the byte just before the selection, while close looks at the byte just after it, so
    // the selected text itself plays no part.
    bool open = lo.off > 0 && bracket_at(line[static_cast<std::size_t>(lo.off - 1)]) == 0;
    std::string_view hline = area_block_text(s, hi.block);
    bool close = hi.off < static_cast<std::int64_t>(hline.size()) && bracket_at(hline[static_cast<std::size_t>(hi.off)]) == 1;
    if (open && close) {
        area_replace(ui, n, s, lo, hi, "\n" + indent + unit + "\n" + indent, false);
        // area_replace leaves the caret after the inserted text, in front of the closing bracket,
        // so it is moved back to the middle line. With 2 spaces of indentation and a unit of 4, it
        // lands on the next block at offset 6.
        area_move(ui.tree, n, s, lo.block + 1, k + static_cast<std::int64_t>(unit.size()), false, false);
    } else if (open) {
        area_replace(ui, n, s, lo, hi, "\n" + indent + unit, false);
    } else {
        area_replace(ui, n, s, lo, hi, "\n" + indent, false);
    }
}

// Toggles between the first non-blank and the start of the line. With 4 leading spaces, a caret at
// 10 goes to 4, then to 0, then to 4 again.
void smart_home(Tree& t, Node n, Text_Area_State& s, bool extend) {
    std::int64_t ws = leading_ws(area_block_text(s, s.caret.block));
    std::int64_t line = 0;
    Block_Span span;
    caret_line(t, s, s.caret.block, s.caret.off, line, span);
    std::int64_t to;
    // On a continuation row of a wrapped line, Home goes to the start of that row instead.
    if (span.start > 0)
        to = to_src(t, s, s.caret.block, span.start);
    else
        to = s.caret.off == ws ? 0 : ws;
    area_move(t, n, s, s.caret.block, to, extend, false);
}

// Exchanges the selected lines with the neighbour above or below in one replacement. Read-only is
// checked by the caller, code_key.
void move_lines(Ui& ui, Node n, Text_Area_State& s, bool up) {
    std::int64_t first = 0, stop = 0;
    selection_lines(s, first, stop);
    // Already at the top or bottom, so there is no neighbour to exchange with.
    if (up ? first == 0 : stop + 1 >= area_blocks(s)) return;
    std::string joined;
    std::int64_t from = up ? first - 1 : first, to = up ? stop : stop + 1;
    std::vector<std::int64_t> order;
    if (up) {
        for (std::int64_t b = first; b <= stop; ++b) order.push_back(b);
        order.push_back(first - 1);
    } else {
        order.push_back(stop + 1);
        for (std::int64_t b = first; b <= stop; ++b) order.push_back(b);
    }
    // The new text is gathered in full before the document changes, since it is read from the very
    // blocks being replaced.
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += area_block_text(s, order[i]);
    }
    ++s.group;
    Pos caret = s.caret, anchor = s.anchor;
    document_replace(s.doc, Pos{from, 0}, Pos{to, static_cast<std::int64_t>(area_block_text(s, to).size())}, joined,
                     s.group);
    std::int64_t d = up ? -1 : 1;
    // Caret and anchor travel with the lines at the same offsets, so the selection survives and
    // the move can be repeated.
    s.caret = pos_clamp(*s.doc, Pos{caret.block + d, caret.off});
    s.anchor = pos_clamp(*s.doc, Pos{anchor.block + d, anchor.off});
    s.goal_x = -1;
    // Puts the last edit far enough back that the next typed text starts its own undo group: even
    // at time 0 the gap is 2000, beyond typing_join_ms.
    s.last_edit_ms = -2000;
    mark_layout_dirty(ui.tree, n);
    area_touch(ui.tree, n, s);
    area_changed(ui, n, s);
}

// Removes the prefix when every non-blank line has it, otherwise adds it to all non-blank lines.
// In a mixed selection, lines already commented get a second prefix, so toggling again restores
// them.
void toggle_comments(Ui& ui, Node n, Text_Area_State& s) {
    if (s.readonly || !s.code.lang || s.code.lang->line_comment.empty()) return;
    std::string_view prefix = s.code.lang->line_comment;
    std::int64_t first = 0, stop = 0;
    selection_lines(s, first, stop);
    bool any = false, all = true;
    for (std::int64_t b = first; b <= stop; ++b) {
        std::string_view line = area_block_text(s, b);
        std::int64_t j = leading_ws(line);
        // Blank lines neither count towards the decision nor get changed.
        if (j == static_cast<std::int64_t>(line.size())) continue;
        any = true;
        if (line.substr(static_cast<std::size_t>(j)).substr(0, prefix.size()) != prefix) all = false;
    }
    if (!any) return;
    // One group for all lines, so a single undo reverts the whole toggle.
    ++s.group;
    for (std::int64_t b = first; b <= stop; ++b) {
        std::string_view line = area_block_text(s, b);
        std::int64_t j = leading_ws(line);
        if (j == static_cast<std::int64_t>(line.size())) continue;
        if (all) {
            auto len = static_cast<std::int64_t>(prefix.size());
            // One space after the prefix goes with it, matching the one added when commenting. A
            // line commented without a space loses just the prefix.
            if (j + len < static_cast<std::int64_t>(line.size()) && line[static_cast<std::size_t>(j + len)] == ' ')
                ++len;
            document_replace(s.doc, Pos{b, j}, Pos{b, j + len}, "", s.group);
            // With the prefix at 2 and 3 bytes removed, a caret at 10 moves to 7. One at 4, inside
            // the removed part, stops at 2.
            for (Pos* p : {&s.caret, &s.anchor})
                if (p->block == b && p->off > j) p->off = std::max(j, p->off - len);
        } else {
            std::string ins = std::string(prefix) + " ";
            document_replace(s.doc, Pos{b, j}, Pos{b, j}, ins, s.group);
            // A caret right at the insertion point moves too, so it stays in front of the same
            // character.
            for (Pos* p : {&s.caret, &s.anchor})
                if (p->block == b && p->off >= j) p->off += static_cast<std::int64_t>(ins.size());
        }
    }
    s.last_edit_ms = -2000;
    mark_layout_dirty(ui.tree, n);
    area_touch(ui.tree, n, s);
    area_changed(ui, n, s);
}

// The code-mode table; false lets the key go on to the general table.
bool code_key(Ui& ui, Node n, Text_Area_State& s, Key key, Mods mods, bool& handled) {
    bool shift = mods.has(Mod::Shift), ctrl = mods.has(Mod::Ctrl), alt = mods.has(Mod::Alt);
    Pos lo = sel_lo(s), hi = sel_hi(s);
    bool empty = lo == hi;
    // Set in advance for the cases that return. A case that breaks ends below, where it is cleared
    // and the key goes on to the general table.
    handled = true;
    switch (key) {
        case Key::Tab: {
            if (ctrl) break;
            // Tab is consumed even when read-only, so it does nothing here and is not offered
            // further.
            if (s.readonly) return true;
            // Within one line Tab replaces the selection with an indent unit. Over several lines,
            // or with Shift, whole lines are shifted instead.
            if (lo.block == hi.block && !shift) {
                area_replace(ui, n, s, lo, hi, code_indent_unit(s), false);
            } else {
                std::int64_t first = 0, stop = 0;
                selection_lines(s, first, stop);
                code_shift_lines(ui, n, s, first, stop, shift);
            }
            return true;
        }
        case Key::Enter:
            // Ctrl+Enter is left to the general table, where it may submit.
            if (ctrl || s.readonly) break;
            auto_indent(ui, n, s);
            return true;
        case Key::Escape:
            if (s.code.bar == Code_Bar::None) break;
            code_bar_close(ui, n, s);
            return true;
        case Key::Up:
        case Key::Down:
            if (!alt) break;
            // Alt+Up and Alt+Down are consumed in a read-only area too, although nothing moves.
            if (!s.readonly) move_lines(ui, n, s, key == Key::Up);
            return true;
        case Key::Home:
            if (ctrl) break;
            smart_home(ui.tree, n, s, shift);
            return true;
        case Key::Backspace: {
            if (!s.code.spaces || !empty || s.readonly || s.caret.off <= 0) break;
            std::string_view line = area_block_text(s, s.caret.block);
            std::int64_t o = s.caret.off;
            // Something other than a blank stands before the caret, so an ordinary Backspace
            // applies.
            if (leading_ws(line) < o) break;
            std::int64_t w = std::max<std::int64_t>(s.code.tab_width, 1);
            // Goes back to the previous multiple of the tab width. With width 4, offset 6 removes
            // 2 and offset 8 removes 4. As the offset is above zero, this never reaches past the
            // line start.
            std::int64_t back = o % w == 0 ? w : o % w;
            area_replace(ui, n, s, Pos{s.caret.block, o - back}, s.caret, "", false);
            return true;
        }
        case Key::F:
        case Key::G:
        case Key::H:
            if (!only_ctrl(mods)) break;
            code_bar_open(ui, n, s,
                          key == Key::F ? Code_Bar::Find : key == Key::G ? Code_Bar::Goto : Code_Bar::Replace);
            return true;
        case Key::Slash:
            if (!ctrl) break;
            toggle_comments(ui, n, s);
            return true;
        case Key::F3: {
            // F3 steps through matches only while a find or replace bar is open. Otherwise the key
            // goes on.
            if (s.code.bar != Code_Bar::Find && s.code.bar != Code_Bar::Replace) break;
            code_find_step(ui, n, s, shift ? -1 : 1);
            return true;
        }
        default:
            break;
    }
    handled = false;
    return false;
}

}  // namespace

void selection_lines(const Text_Area_State& s, std::int64_t& first, std::int64_t& stop) {
    Pos lo = sel_lo(s), hi = sel_hi(s);
    first = lo.block;
    stop = hi.block;
    if (hi.off == 0 && s.caret.block != s.anchor.block) --stop;
    stop = std::max(stop, first);
}

// Common path for replacing a range: it applies the length limit, picks the undo group, edits,
// then updates the caret and marks the layout. a and b may come in either order, and the caret
// ends up after the inserted text with no selection.
void area_replace(Ui& ui, Node n, Text_Area_State& s, Pos a, Pos b, std::string_view ins, bool typing,
                  const Run* style) {
    if (s.readonly || !s.doc) return;
    Tree& t = ui.tree;
    if (a > b) std::swap(a, b);
    if (s.max_length > 0 && !ins.empty()) {
        std::int64_t r = utf8_count(document_range_text(*s.doc, a, b));
        std::int64_t c = document_rune_count(*s.doc);
        // The replaced text gives its space back. With a limit of 10, 9 code points in the
        // document and 3 of them selected, up to 4 may go in.
        std::int64_t room = s.max_length + r - c;
        // With no room at all, the selection is kept rather than deleted.
        if (room <= 0) return;
        ins = fit_room(ins, room);
        // The cut to a cluster start may leave nothing. With a selection the edit still goes on,
        // as a deletion.
        if (ins.empty() && a == b) return;
    }
    // Only typing joins the running group, and only within the time limit. Group 0 means no edit
    // has been made yet, so it is never joined.
    bool join = typing && s.group != 0 && t.now_ms - s.last_edit_ms <= typing_join_ms;
    if (!join) ++s.group;
    s.last_edit_ms = t.now_ms;
    bool keep_column = false;
    if (s.code.on && s.code.column.doc == s.doc->id && a.block >= 0 && a.block < area_blocks(s)) {
        Block& first = s.doc->blocks[static_cast<std::size_t>(a.block)];
        // The remembered column survives an edit that starts after it in the same block. This is
        // tested before the edit, because the block's stamp is then compared with its text as it
        // was, and the stamp is renewed afterwards.
        keep_column = s.code.column.stamp == block_stamp(s.doc, &first) && s.code.column.at < a.off;
    }
    Pos p = document_replace(s.doc, a, b, ins, s.group, style);
    s.caret = s.anchor = p;
    // Drops the remembered x, so the next vertical move starts from the new caret.
    s.goal_x = -1;
    if (keep_column && a.block < area_blocks(s))
        s.code.column.stamp = block_stamp(s.doc, &s.doc->blocks[static_cast<std::size_t>(a.block)]);
    mark_layout_dirty(t, n);
    area_touch(t, n, s);
    if (typing) s.typed_since_frame = true;
    // Comes last, once the caret, the stamp and the layout mark are all up to date.
    area_changed(ui, n, s);
}

// Returns false only when no area has the focus. Input that sanitizing empties still counts as
// taken.
bool text_area_type(Ui& ui, std::string_view text) {
    Area_Ref r = focused_area(ui.tree);
    if (!r.ok) return false;
    // Must live as long as clean, which may point into it.
    std::pmr::string scratch;
    std::string_view clean = sanitize_input(text, scratch);
    if (clean.empty()) return true;
    Run style;
    // The style is read before the edit, since replacing the range moves the caret it depends on.
    bool styled = rich_typing_style(*r.s, style);
    area_replace(ui, r.n, *r.s, r.s->anchor, r.s->caret, clean, true, styled ? &style : nullptr);
    complete_after_type(ui, r.n, *r.s, clean);
    if (r.s->rich && !r.s->live) rich_after_type(ui, r.n, *r.s, clean);
    return true;
}

// Returns whether the action did anything. Copy and Select_All also work in a read-only area.
bool area_action(Ui& ui, Node n, Text_Area_State& s, Editor_Action action) {
    Tree& t = ui.tree;
    if (!s.doc) return false;
    Clipboard_Hooks& cb = t.clipboard;
    Pos lo = sel_lo(s), hi = sel_hi(s);
    switch (action) {
        case Editor_Action::Copy:
            if (lo == hi || !cb.set) return false;
            return cb.set(cb.user, document_range_text(*s.doc, lo, hi));
        case Editor_Action::Cut:
            if (s.readonly || lo == hi || !cb.set) return false;
            // The text is deleted only once the clipboard has taken it, so a failed copy loses
            // nothing.
            if (!cb.set(cb.user, document_range_text(*s.doc, lo, hi))) return false;
            area_replace(ui, n, s, lo, hi, "", false);
            return true;
        case Editor_Action::Paste: {
            if (s.readonly || !cb.get) return false;
            std::string got;
            if (!cb.get(cb.user, got)) return false;
            std::pmr::string clean = sanitize_multiline(got);
            // If nothing usable was pasted, the selection stays as it is.
            if (clean.empty()) return false;
            area_replace(ui, n, s, lo, hi, clean, false);
            return true;
        }
        case Editor_Action::Select_All: {
            Pos end = doc_end(s);
            // The end equals the start, so the document is empty and there is nothing to select.
            if (end == Pos{}) return false;
            s.anchor = {};
            s.caret = end;
            s.goal_x = -1;
            area_touch(t, n, s);
            return true;
        }
        case Editor_Action::Undo:
        case Editor_Action::Redo: {
            if (s.readonly) return false;
            Undo_Result r = action == Editor_Action::Undo ? document_undo(s.doc) : document_redo(s.doc);
            if (!r.done) return false;
            area_after_history(ui, n, s, r.caret);
            return true;
        }
    }
    return false;
}

void area_after_history(Ui& ui, Node n, Text_Area_State& s, Pos p) {
    // The position is clamped to the document as it stands after the undo or redo, and the zero
    // position serves when no blocks are left.
    Pos c = s.doc->blocks.empty() ? Pos{} : pos_clamp(*s.doc, p);
    s.caret = s.anchor = c;
    s.goal_x = -1;
    // Typing that follows at once gets a fresh group number instead of extending the group that
    // was last in use.
    ++s.group;
    mark_layout_dirty(ui.tree, n);
    area_touch(ui.tree, n, s);
    area_changed(ui, n, s);
}

// Moves by visual rows, so a wrapped block takes several steps to cross. lines is negative to go
// up.
void area_vertical(Tree& t, Node n, Text_Area_State& s, std::int64_t lines, bool extend) {
    std::int64_t v = 0;
    Block_Span span;
    float x = caret_line(t, s, s.caret.block, s.caret.off, v, span) + area_text_x(t, s, s.caret.block);
    // The x of the first move is kept for the following ones, so passing through a short line does
    // not pull the caret left. A negative value means none is remembered.
    if (s.goal_x < 0) s.goal_x = x;
    std::int64_t i = s.caret.block, target = v + lines, nb = area_blocks(s);
    std::vector<Block_Span> spans = block_spans(t, s, i);
    // target is a row relative to block i. From row 1 of a 2-row block, moving 3 down gives 4,
    // which becomes row 2 of the next block. If that has one row, it becomes row 1 of the block
    // after. Upwards, -1 becomes the last row of the previous block.
    for (;;) {
        if (target < 0) {
            if (i == 0) break;
            --i;
            spans = block_spans(t, s, i);
            target += static_cast<std::int64_t>(spans.size());
        } else if (target >= static_cast<std::int64_t>(spans.size())) {
            if (i + 1 >= nb) break;
            target -= static_cast<std::int64_t>(spans.size());
            ++i;
            spans = block_spans(t, s, i);
        } else {
            break;
        }
    }
    // Past the first row the caret goes to the start of the document, and past the last row to its
    // end. Both drop the remembered x.
    if (target < 0) {
        s.caret = {};
        s.goal_x = -1;
    } else if (target >= static_cast<std::int64_t>(spans.size())) {
        s.caret = doc_end(s);
        s.goal_x = -1;
    } else {
        const Block_Span& sp = spans[static_cast<std::size_t>(target)];
        // goal_x includes the block's own text inset, which is taken off again because it can
        // differ from block to block.
        std::int64_t d = span_hit_disp(t, s, i, sp, s.goal_x - area_text_x(t, s, i));
        s.caret = pos_clamp(*s.doc, Pos{i, to_src(t, s, i, d)});
    }
    if (!extend) s.anchor = s.caret;
    area_touch(t, n, s);
}

// Scrolls until the given position is in view and returns whether the offset ended up different
// from what it was on entry.
bool area_reveal_to(Tree& t, Text_Area_State& s, Scroll_State& scroll, std::int64_t block, std::int64_t off,
                    Reveal_At at) {
    if (!s.doc || s.line_h <= 0 || scroll.viewport.y <= 0) return false;
    Vec2 entry = scroll.offset;
    // Measuring a block can change its height and so move everything below it. The work is
    // repeated until a round leaves the offset alone, at most 4 times.
    for (int round = 0; round < 4; ++round) {
        Vec2 before = scroll.offset;
        // Measured first, so that the row and its top come from real heights.
        area_measure_block(t, s, block);
        std::int64_t v = 0;
        Block_Span span;
        float x = caret_line(t, s, block, off, v, span) + area_text_x(t, s, block);
        float lh = area_line_h(t, s, block);
        float y = block_text_top(t, s, block) + static_cast<float>(v) * lh;
        float& oy = scroll.offset.y;
        float vh = scroll.viewport.y;
        // Without Top or Center the view moves as little as possible. With a viewport of 200 at
        // offset 100, a row at 310 of height 20 ends at 330, so the offset becomes 130.
        if (at == Reveal_At::Top)
            oy = y;
        else if (at == Reveal_At::Center)
            oy = y + lh / 2 - vh / 2;
        else if (oy > y)
            oy = y;
        else if (y + lh > oy + vh)
            oy = y + lh - vh;
        // Sideways scrolling applies only without wrapping, and leaves a margin of 24 past the
        // caret. With a width of 300 and x at 310, the offset goes from 0 to 34.
        if (!s.wrap) {
            float e = x;
            float& ox = scroll.offset.x;
            float vw = scroll.viewport.x;
            if (ox > e)
                ox = std::max(e - 24, 0.0f);
            else if (e + 2 > ox + vw)
                ox = e + 24 - vw;
        }
        auto clamp_all = [&] {
            std::span<const float> tops = area_tops(t, s);
            // The content height is refreshed before clamping, since measuring may have changed
            // it. Content smaller than the viewport clamps to 0.
            scroll.content.y = tops.back();
            scroll.offset.y = std::clamp(scroll.offset.y, 0.0f, std::max(scroll.content.y - scroll.viewport.y, 0.0f));
            scroll.offset.x = std::clamp(scroll.offset.x, 0.0f, std::max(scroll.content.x - scroll.viewport.x, 0.0f));
        };
        clamp_all();
        std::span<const float> tops = area_tops(t, s);
        auto nb = static_cast<std::int64_t>(tops.size()) - 1;
        auto first = std::upper_bound(tops.begin(), tops.begin() + nb, scroll.offset.y) - tops.begin() - 1;
        first = std::max<std::int64_t>(first, 0);
        float top = tops[static_cast<std::size_t>(first)];
        // Measures the blocks now in view. top is summed from the fresh heights, because the tops
        // read above may be out of date after the first measurement.
        for (std::int64_t b = first; b < nb && top < scroll.offset.y + vh; ++b) {
            area_measure_block(t, s, b);
            top += s.heights[static_cast<std::size_t>(b)];
        }
        clamp_all();
        if (scroll.offset == before) break;
    }
    return scroll.offset != entry;
}

void editor_reveal(Tree& t, Node n, Pos p, Reveal_At at) {
    Area_Ref a = editor_area(t, n);
    if (!a.s) return;
    // Only stores the request, which areas_after_layout carries out. A later call replaces one
    // still pending.
    a.s->reveal = {p, at, true};
    mark_layout_dirty(t, a.n);  // a layout pass carries it out, even when nothing else changed
}

// Opens the context handler from the keyboard, at the lower left of the caret. Returns false when
// the node has no handler or is disabled, so the key can go on.
bool area_context_key(Ui& ui, Node n, Text_Area_State& s) {
    Tree& t = ui.tree;
    const Handler<Editor_Context>* h = text_areas(t).on_context.find(n);
    Node_Data* d = node_get(t, n);
    if (!h || !d || !s.doc || d->has(Node_Flag::Disabled)) return false;
    set_focus(t, n, true);
    complete_close(ui, s);
    area_touch(t, n, s);
    Rect r = area_caret_rect(t, n, *d, s);
    // The point is kept within the node's height, for a caret that is scrolled out of view.
    Vec2 at{r.x, std::clamp(r.y + r.h, d->abs.y, d->abs.y + d->abs.h)};
    Input_State& in = input_of(ui);
    in.action_at = at;
    // The point is recorded before the handler is sent its message, so it is in place by the time
    // the message is acted on.
    in.action_at_set = true;
    return handler_send(ui, *h, Editor_Context{s.caret, s.caret != s.anchor, at}, n);
}

void areas_after_layout(Tree& t) {
    if (!t.text_areas) return;
    for (auto& [n, s] : t.text_areas->areas) {
        // Cleared ahead of the checks below, so it is reset for every area whether or not a reveal
        // is pending.
        s.typed_since_frame = false;
        // Without a line height or a viewport the request stays pending for a later layout.
        if (!s.reveal.pending || !s.doc || s.line_h <= 0) continue;
        Scroll_State* sc = t.scrolls.find(n);
        if (!sc || sc->viewport.y <= 0) continue;
        // Cleared before the position is checked, so one that reveal_clamp turns down is dropped
        // instead of being tried again after each layout.
        s.reveal.pending = false;
        std::int64_t b = s.reveal.pos.block, o = s.reveal.pos.off;
        if (!reveal_clamp(*s.doc, b, o)) continue;
        if (area_reveal_to(t, s, *sc, b, o, s.reveal.at)) mark_paint_dirty(t, n);
    }
}

namespace {
// Declared ahead because text_area_key wraps it and stands before its body.
bool area_key(Ui& ui, Key key, Mods mods);
}  // namespace

bool text_area_key(Ui& ui, Key key, Mods mods) {
    Area_Ref r = focused_area(ui.tree);
    if (!r.ok) return false;
    // A copy, to compare with after the key. The area is then looked up afresh, as handling a key
    // can run code that changes the tree.
    const Pos caret = r.s->caret;
    const bool used = area_key(ui, key, mods);
    // An editor whose words are links serves commands at its caret (go to its definition):
    // the application's view sees where the caret went before the next key.
    if (Text_Area_State* s = area_state(ui.tree, r.n);
        s && s->caret != caret && text_areas(ui.tree).on_word.contains(r.n))
        view_dirty(ui);
    return used;
}

namespace {
// Offers the key to the more specific handlers first: shortcut, completion, inline editor, code
// mode, live and rich editing, then the general table. True means the key is used up, false lets
// it go on.
bool area_key(Ui& ui, Key key, Mods mods) {
    Tree& t = ui.tree;
    Area_Ref r = focused_area(t);
    if (!r.ok) return false;
    Node n = r.n;
    Text_Area_State& s = *r.s;
    bool shift = mods.has(Mod::Shift), ctrl = mods.has(Mod::Ctrl);
    // Ctrl+Shift with an editing letter goes to an application shortcut registered for it.
    bool editing_letter = key == Key::A || key == Key::C || key == Key::V || key == key_x || key == Key::Y;
    if (shift && ctrl && editing_letter && shortcut_registered(ui, key, mods)) return false;
    if (complete_key(ui, n, s, key, mods)) return true;
    if (inline_key(ui, n, key, mods)) return true;  // a rename editor's Enter, Escape and Tab
    if (s.code.on) {
        bool handled = false;
        bool used = code_key(ui, n, s, key, mods, handled);
        // handled, not the return value, tells whether code mode dealt with the key.
        if (handled) return used;
    }
    if (s.live && live_key(ui, n, s, key, mods)) return true;
    if (s.rich && !s.live && rich_key(ui, n, s, key, mods)) return true;
    // Comes after the code-mode table, which uses Alt+Up and Alt+Down to move lines.
    if (is_nav(key) && (mods.has(Mod::Alt) || mods.has(Mod::Super))) return false;
    if (key == Key::Menu || (key == Key::F10 && mods == Mods{Mod::Shift})) return area_context_key(ui, n, s);
    Pass pass = key_pass(key);
    if (pass == Pass::Decline) return false;
    if (pass == Pass::Swallow) return true;
    Pos lo = sel_lo(s), hi = sel_hi(s);
    bool has_sel = lo != hi;
    auto move_to = [&](Pos p) { area_move(t, n, s, p.block, p.off, shift, false); };
    switch (key) {
        case Key::Enter: {
            // When Enter submits, Shift or Ctrl with it makes a new line. In the other mode Enter
            // makes the line and Ctrl+Enter submits.
            bool submit_here = s.submit == Submit_Key::Enter ? (!shift && !ctrl && s.pre.empty()) : ctrl;
            if (submit_here)
                submit_send(ui, n, s);
            else
                area_replace(ui, n, s, s.anchor, s.caret, "\n", false);
            return true;
        }
        case Key::Space:
            // Its text types the space; with Alt or Super it is the desktop's (the window menu).
            return !mods.has(Mod::Alt) && !mods.has(Mod::Super);
        case Key::Escape:
            // With nothing to deselect, Escape is let on to whatever is outside the area.
            if (!has_sel) return false;
            s.anchor = s.caret;
            area_touch(t, n, s);
            return true;
        case Key::Left:
            // Without Shift or Ctrl, a selection collapses to its near end instead of moving on
            // from the caret. Right does the same with the far end.
            if (ctrl)
                move_to(pos_prev_word(*s.doc, s.caret));
            else
                move_to(!has_sel || shift ? pos_prev_grapheme(*s.doc, s.caret) : lo);
            return true;
        case Key::Right:
            if (ctrl)
                move_to(pos_next_word(*s.doc, s.caret));
            else
                move_to(!has_sel || shift ? pos_next_grapheme(*s.doc, s.caret) : hi);
            return true;
        case Key::Up:
        case Key::Down:
            area_vertical(t, n, s, key == Key::Up ? -1 : 1, shift);
            return true;
        case Key::Home:
        case Key::End: {
            if (ctrl) {
                move_to(key == Key::Home ? Pos{} : doc_end(s));
                return true;
            }
            std::int64_t line = 0;
            Block_Span span;
            caret_line(t, s, s.caret.block, s.caret.off, line, span);
            // Home and End work on the visual row, so in a wrapped line they stop at the row's
            // edges.
            move_to(Pos{s.caret.block, to_src(t, s, s.caret.block, key == Key::Home ? span.start : span.end)});
            return true;
        }
        case Key::Page_Up:
        case Key::Page_Down: {
            if (ctrl) return false;
            const Scroll_State* sc = t.scrolls.find(n);
            float vh = sc ? sc->viewport.y : 0;
            auto p = static_cast<std::int64_t>(vh / std::max(s.line_h, 1.0f));
            // A page is one line less than fits, so a line of the old view stays visible. A height
            // of 400 with lines of 20 gives 19. Small or unknown heights step by 1.
            std::int64_t step = p >= 3 ? p - 1 : 1;
            area_vertical(t, n, s, key == Key::Page_Up ? -step : step, shift);
            return true;
        }
        case Key::Backspace:
            if (has_sel) {
                area_replace(ui, n, s, lo, hi, "", false);
            } else if (s.caret != Pos{}) {
                Pos from = ctrl ? pos_prev_word(*s.doc, s.caret) : pos_prev_grapheme(*s.doc, s.caret);
                // Plain Backspace counts as typing, so a quick run of them is undone together.
                // Removing a word starts a new group.
                area_replace(ui, n, s, from, s.caret, "", !ctrl);
            }
            return true;
        case Key::Delete:
            if (has_sel) {
                area_replace(ui, n, s, lo, hi, "", false);
            } else if (s.caret != doc_end(s)) {
                Pos to = ctrl ? pos_next_word(*s.doc, s.caret) : pos_next_grapheme(*s.doc, s.caret);
                area_replace(ui, n, s, s.caret, to, "", false);
            }
            return true;
        case Key::A:
        case Key::C:
        case Key::V:
        case key_x:
            // Without Ctrl these are ordinary letters, left to arrive as text. With it the key is
            // consumed even if the action had nothing to do.
            if (!ctrl) return false;
            area_action(ui, n, s,
                        key == Key::A   ? Editor_Action::Select_All
                        : key == Key::C ? Editor_Action::Copy
                        : key == Key::V ? Editor_Action::Paste
                                        : Editor_Action::Cut);
            return true;
        case Key::Z:
            if (!ctrl) return false;
            area_action(ui, n, s, shift ? Editor_Action::Redo : Editor_Action::Undo);
            return true;
        case Key::Y:
            if (!ctrl) return false;
            area_action(ui, n, s, Editor_Action::Redo);
            return true;
        default:
            return false;
    }
}
}  // namespace

}  // namespace veska
