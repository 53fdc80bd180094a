// The pointer and the wheel over the terminal area: selections by character, word and
// line, the middle-button paste, scrolling, zoom and mouse reports to programs that ask
// for them; and finding the query in a tab's lines.
#include <algorithm>
#include <optional>

#include "apps/veska_console/core/state.hpp"

namespace veska_console {

namespace {

constexpr float padding = 6;
constexpr int zoom_min = 8, zoom_max = 40;
constexpr std::size_t match_cap = 2000;

bool after(termcore::Pos a, termcore::Pos b) {
    return a.line > b.line || (a.line == b.line && a.col > b.col);
}

// Signed, so that the line arithmetic below can go under zero before it is clamped.
long long scrollback_lines(const Tab& t) {
    return static_cast<long long>(t.term->scrollback.size());
}

struct Cell_At {
    int row = 0, col = 0;
};

// Maps a point to a cell of the grid; points outside land on the nearest edge cell. With a line
// height of 20, y = 50 gives (50 - 6) / 20 = 2.2, so row 2. The terminal needs at least one row
// and one column, as std::clamp requires an upper bound not below the lower.
Cell_At cell_at(const State& s, const Tab& t, veska::Vec2 pos) {
    float a = s.size.cell.advance, h = s.size.cell.line_height;
    // Written as a negation so that a NaN size is caught along with zero and negative ones.
    if (!(a > 0) || !(h > 0)) return {};
    // Converting a float beyond int's range is undefined, so far-off values are pinned before the
    // cast.
    auto trunc = [](float v) { return v > 2e9f ? 2000000000 : v < -2e9f ? -2000000000 : static_cast<int>(v); };
    Cell_At c{trunc((pos.y - padding) / h), trunc((pos.x - padding) / a)};
    c.row = std::clamp(c.row, 0, t.term->rows - 1);
    c.col = std::clamp(c.col, 0, t.term->cols - 1);
    return c;
}

termcore::Pos line_of(const Tab& t, Cell_At c) {
    return {scrollback_lines(t) - t.scroll + c.row, c.col};
}

VTermModifier vterm_mods(veska::Mods m) {
    int out = 0;
    if (m.has(veska::Mod::Shift)) out |= VTERM_MOD_SHIFT;
    if (m.has(veska::Mod::Alt)) out |= VTERM_MOD_ALT;
    if (m.has(veska::Mod::Ctrl)) out |= VTERM_MOD_CTRL;
    return static_cast<VTermModifier>(out);
}

// The libvterm number of a button and its bit in `held`; 0 for those never reported.
int button_number(veska::Mouse_Button b) {
    switch (b) {
    case veska::Mouse_Button::Left: return 1;
    case veska::Mouse_Button::Middle: return 2;
    case veska::Mouse_Button::Right: return 3;
    default: return 0;
    }
}
// The bits don't follow the numbering: right (3) takes 2 and middle (2) takes 4. Press and release
// must both go through here to agree on `held`.
std::uint8_t button_bit(int number) {
    return number == 1 ? 1 : number == 3 ? 2 : number == 2 ? 4 : 0;
}

// Reports carry rows of the live screen, which a scrolled-back view doesn't show; Shift leaves the
// pointer to local selection.
bool reports(const Tab& t, veska::Mods m) {
    return t.term->mouse != 0 && !m.has(veska::Mod::Shift) && t.scroll == 0;
}

Msg pasted_primary(const veska::Ev<veska::Pasted>& e) {
    return msg::Pasted{e.value.text};
}

// Needs t.match to be a valid index; callers return early when there are no matches.
void select_match(State& s, Tab& t) {
    termcore::Pos m = t.matches[static_cast<std::size_t>(t.match)];
    t.sel_from = m;
    // Selection ends are inclusive: a match at column 5 of length 3 covers 5 to 7.
    t.sel_to = {m.line, m.col + std::max(s.find_len, 1) - 1};
    t.has_sel = true;
    long long top = scrollback_lines(t) - t.scroll;
    if (m.line < top || m.line >= top + t.term->rows) {
        long long want = scrollback_lines(t) + t.term->rows / 2 - m.line;
        t.scroll = static_cast<int>(std::clamp(want, 0LL, scrollback_lines(t)));
    }
    t.dirty = true;
}

// Extends the selection from t.press to `here` in the unit the press chose: 1 characters, 2 words,
// otherwise whole lines. A backward drag stores its ends reversed; refresh orders them before
// marking cells.
void drag_to(Tab& t, termcore::Pos here) {
    const termcore::Term& term = *t.term;
    switch (t.drag) {
    case 1:
        // Jitter within the pressed cell selects nothing, but once a selection exists, coming back
        // to that cell shrinks it to one cell.
        if (here != t.press || t.has_sel) {
            t.sel_from = t.press;
            t.sel_to = here;
            t.has_sel = true;
        }
        break;
    case 2: {
        termcore::Span p = termcore::word_at(term, t.press), q = termcore::word_at(term, here);
        // The anchor swaps to the far end of the pressed word when the drag goes backward, so that
        // word stays selected whole in both directions.
        if (after(here, t.press)) {
            t.sel_from = p.from;
            t.sel_to = q.to;
        } else {
            t.sel_from = p.to;
            t.sel_to = q.from;
        }
        t.has_sel = true;
        break;
    }
    default:
        if (here.line >= t.press.line) {
            t.sel_from = {t.press.line, 0};
            t.sel_to = {here.line, term.cols - 1};
        } else {
            t.sel_from = {t.press.line, term.cols - 1};
            t.sel_to = {here.line, 0};
        }
        t.has_sel = true;
        break;
    }
    t.dirty = true;
}

void press_local(State& s, Tab& t, const veska::Pointer_Sample& p, termcore::Pos here, std::vector<Cmd>& out) {
    switch (p.button) {
    case veska::Mouse_Button::Left:
        // A Ctrl press on a target is used up here and starts no drag; with nothing under it, it
        // selects as usual.
        if (p.mods.has(veska::Mod::Ctrl)) {
            Target target = target_at(*t.term, here);
            if (target.kind != Target_Kind::None) {
                open_or_ask(s, std::move(target));
                break;
            }
        }
        // The click count becomes the drag's unit, and a fourth click acts like a third. Nonzero
        // also means that a drag is under way.
        t.drag = static_cast<std::uint8_t>(std::clamp(p.clicks, 1, 3));
        t.press = here;
        if (t.drag == 1) {
            t.sel_from = t.sel_to = here;
            t.has_sel = false;
        } else if (t.drag == 2) {
            termcore::Span w = termcore::word_at(*t.term, here);
            t.sel_from = w.from;
            t.sel_to = w.to;
            t.has_sel = true;
        } else {
            t.sel_from = {here.line, 0};
            t.sel_to = {here.line, t.term->cols - 1};
            t.has_sel = true;
        }
        t.dirty = true;
        break;
    case veska::Mouse_Button::Middle: {
        Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Paste)};
        // This only requests the text; pasted_primary turns the answer into a msg::Pasted.
        c.core.primary = true;
        c.core.on_paste = veska::handler_fn(pasted_primary);
        out.push_back(std::move(c));
        break;
    }
    case veska::Mouse_Button::Right:
        // The old target is released before it is replaced. The serial moves on with every right
        // press, even when the target is the same.
        target_free(s.target);
        s.target = target_at(*t.term, here);
        ++s.menu_serial;
        break;
    default: break;
    }
}

}  // namespace

void open_or_ask(State& s, Target target) {
    if (target.ask) {
        s.link_ask = std::move(target);
        return;
    }
    target_open(target);
}

// Line numbers are worked out per sample, because an earlier one in the batch may have scrolled
// the view. The refresh runs once, after the last sample.
Cmd pointer(State& s, Tab& t, std::span<const veska::Pointer_Sample> samples) {
    std::vector<Cmd> out;
    termcore::Term& term = *t.term;
    for (const veska::Pointer_Sample& p : samples) {
        Cell_At cell = cell_at(s, t, p.pos);
        termcore::Pos here = line_of(t, cell);
        t.pointer = here;
        VTermModifier mods = vterm_mods(p.mods);
        switch (p.kind) {
        case veska::Sample_Kind::Press:
            if (reports(t, p.mods)) {
                int n = button_number(p.button);
                // A button without a number is dropped while the program takes reports; it doesn't
                // fall back to local handling.
                if (n == 0) break;
                // libvterm reports a button at the last position it was told of, so the move has
                // to come first.
                vterm_mouse_move(term.vt, cell.row, cell.col, mods);
                termcore::term_flush(term);
                vterm_mouse_button(term.vt, n, true, mods);
                termcore::term_flush(term);
                t.held |= button_bit(n);
            } else {
                press_local(s, t, p, here, out);
            }
            break;
        case veska::Sample_Kind::Release: {
            int n = button_number(p.button);
            // Decided by `held` and not by reports(): a program that got the press gets the
            // release too, even if Shift went down or the view scrolled in between.
            if (n != 0 && (t.held & button_bit(n))) {
                vterm_mouse_button(term.vt, n, false, mods);
                termcore::term_flush(term);
                t.held &= static_cast<std::uint8_t>(~button_bit(n));
            } else if (p.button == veska::Mouse_Button::Left && t.drag != 0) {
                t.drag = 0;
                // A double or triple click has already made a selection at the press, so it is
                // copied here even without movement.
                if (t.has_sel)
                    out.push_back(veska::copy_text<Msg>(termcore::selection_text(term, t.sel_from, t.sel_to), true));
            }
            break;
        }
        case veska::Sample_Kind::Move:
        case veska::Sample_Kind::Enter:
            if (reports(t, p.mods)) {
                vterm_mouse_move(term.vt, cell.row, cell.col, mods);
                termcore::term_flush(term);
            } else if (t.drag != 0) {
                float h = s.size.cell.line_height;
                // Dragging past the top or bottom edge scrolls one line per sample, so the speed
                // follows how often samples arrive.
                if (p.pos.y < padding && t.scroll < scrollback_lines(t)) ++t.scroll;
                if (p.pos.y > static_cast<float>(term.rows) * h + padding && t.scroll > 0) --t.scroll;
                here = line_of(t, cell);
                t.pointer = here;
                drag_to(t, here);
                hover_link(t, here, p.mods.has(veska::Mod::Ctrl));
            } else {
                hover_link(t, here, p.mods.has(veska::Mod::Ctrl));
            }
            break;
        case veska::Sample_Kind::Leave:
            if (t.hover.kind != Target_Kind::None) {
                target_free(t.hover);
                t.dirty = true;
            }
            break;
        }
    }
    Cmd r = refresh(s, &t);
    if (out.empty()) return r;
    Cmd b{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    // The pastes and copies keep the order of their samples and come before the refresh's command.
    for (Cmd& c : out) b.core.cmds.push_back(std::move(c.core));
    b.core.cmds.push_back(std::move(r.core));
    return b;
}

// Negative steps go up: back into the scrollback, to a larger zoom, or as Up keys and button 4.
Cmd scrolled(State& s, Tab& t, const veska::Scroll& sc) {
    std::int64_t n = sc.steps[1];
    if (n == 0) return {};
    if (sc.mods.has(veska::Mod::Ctrl)) {
        s.zoom = static_cast<int>(std::clamp<std::int64_t>(s.zoom - n, zoom_min, zoom_max));
        return {};
    }
    termcore::Term& term = *t.term;
    std::int64_t count = n < 0 ? -n : n;
    if (!reports(t, sc.mods)) {
        if (term.alt_screen) {
            // Three arrow keys per step, so -2 sends six Ups; the cap bounds the work of one huge
            // scroll.
            for (std::int64_t i = 0; i < 3 * count && i < 3000; ++i) {
                vterm_keyboard_key(term.vt, n < 0 ? VTERM_KEY_UP : VTERM_KEY_DOWN, VTERM_MOD_NONE);
                termcore::term_flush(term);
            }
        } else {
            // Precise steps count as single lines, others as three: -2 from the bottom scrolls
            // back 6 lines, or 2 when precise.
            std::int64_t by = sc.precise ? n : 3 * n;
            t.scroll = static_cast<int>(std::clamp<std::int64_t>(t.scroll - by, 0, scrollback_lines(t)));
            t.dirty = true;
        }
    } else {
        Cell_At cell = cell_at(s, t, sc.pos);
        vterm_mouse_move(term.vt, cell.row, cell.col, VTERM_MOD_NONE);
        termcore::term_flush(term);
        // Wheel buttons 4 and 5 are sent as presses only, and nothing is recorded in `held`.
        for (std::int64_t i = 0; i < count && i < 1000; ++i) {
            vterm_mouse_button(term.vt, n < 0 ? 4 : 5, true, VTERM_MOD_NONE);
            termcore::term_flush(term);
        }
    }
    return refresh(s, &t);
}

void find_run(State& s, Tab& t, bool keep) {
    // Copied out before the list is cleared, as the old index means nothing in the new one.
    std::optional<termcore::Pos> was;
    if (keep && t.match >= 0 && t.match < static_cast<int>(t.matches.size()))
        was = t.matches[static_cast<std::size_t>(t.match)];
    t.matches.clear();
    t.match = -1;
    std::u32string q = termcore::find_query(veska::text_view(s.find_text));
    s.find_len = static_cast<int>(q.size());
    // Set before the early returns, so that marks of the former query disappear even when the new
    // one is empty or finds nothing.
    t.dirty = true;
    if (q.empty()) return;
    termcore::find_lines(*t.term, q, 0, termcore::term_lines(*t.term), t.matches, match_cap);
    if (t.matches.empty()) return;
    t.match = static_cast<int>(t.matches.size()) - 1;
    if (was) {
        auto it = std::upper_bound(t.matches.begin(), t.matches.end(), *was,
                                   [](termcore::Pos a, termcore::Pos b) { return after(b, a); });
        if (it != t.matches.begin()) t.match = static_cast<int>(it - t.matches.begin()) - 1;
        return;
    }
    select_match(s, t);
}

// Uses the s.find_len that find_run stored for the query, and neither selects nor scrolls, so new
// output doesn't move the view.
void find_more(State& s, Tab& t, long long from) {
    std::u32string q = termcore::find_query(veska::text_view(s.find_text));
    if (q.empty()) return;
    std::optional<termcore::Pos> was;
    if (t.match >= 0 && t.match < static_cast<int>(t.matches.size()))
        was = t.matches[static_cast<std::size_t>(t.match)];
    // These lines are searched again below; matches left here would be listed twice.
    std::erase_if(t.matches, [&](const termcore::Pos& p) { return p.line >= from; });
    termcore::find_lines(*t.term, q, from, termcore::term_lines(*t.term), t.matches, match_cap);
    t.match = t.matches.empty() ? -1 : static_cast<int>(t.matches.size()) - 1;
    if (was) {
        auto it = std::upper_bound(t.matches.begin(), t.matches.end(), *was,
                                   [](termcore::Pos a, termcore::Pos b) { return after(b, a); });
        if (it != t.matches.begin()) t.match = static_cast<int>(it - t.matches.begin()) - 1;
    }
    t.dirty = true;
}

void find_step(State& s, Tab& t, int step) {
    auto count = static_cast<int>(t.matches.size());
    if (count == 0) return;
    // The second modulo keeps the index from going negative: of 5 matches, stepping -1 from 0
    // gives (-1 + 5) % 5 = 4.
    t.match = ((t.match + step) % count + count) % count;
    select_match(s, t);
}

}  // namespace veska_console
