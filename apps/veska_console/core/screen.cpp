// A tab's terminal copied into the screen its view draws: the rows that changed, as seen at
// the tab's scroll position, with the selection, find matches and the hovered link marked,
// the cursor placed, the bell's flash and a retry of input the pty did not take.
#include <algorithm>

#include "apps/veska_console/core/state.hpp"

namespace veska_console {

// A strict order, as std::lower_bound needs for finding a row's first match in refresh.
bool before(termcore::Pos a, termcore::Pos b) {
    return a.line < b.line || (a.line == b.line && a.col < b.col);
}

namespace {

// Resolves a cell's colour against the scheme. `is_default` is set only for a default background
// in the background slot, and the real colour is returned even then, for reverse and concealed
// text.
veska::Color color_of(const termcore::Term& t, VTermColor c, bool fg, bool& is_default) {
    is_default = false;
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) && fg) return linear(t.colors.fg);
    if (VTERM_COLOR_IS_DEFAULT_BG(&c) && !fg) {
        is_default = true;
        return linear(t.colors.bg);
    }
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        // The first 16 indexes follow the scheme's palette; higher ones are converted by libvterm
        // and go on as RGB.
        if (c.indexed.idx < 16) return linear(t.colors.palette[c.indexed.idx]);
        vterm_screen_convert_color_to_rgb(t.screen, &c);
    }
    // Only a default colour standing in the other slot gets this far, such as the default
    // foreground used as a background.
    if (VTERM_COLOR_IS_DEFAULT_FG(&c)) return linear(t.colors.fg);
    if (VTERM_COLOR_IS_DEFAULT_BG(&c)) return linear(t.colors.bg);
    return linear(static_cast<std::uint32_t>(c.rgb.red) << 16 | static_cast<std::uint32_t>(c.rgb.green) << 8 |
                  c.rgb.blue);
}

}  // namespace

veska::Term_Cell convert_cell(const termcore::Term& t, const VTermScreenCell& c) {
    veska::Term_Cell out;
    int n = 0;
    // The right half of a wide character: libvterm marks it with the code point -1, and it
    // shows as an empty cell (the character is drawn two cells wide from the one before).
    const bool right_half = c.chars[0] == 0xffffffffu;
    for (int i = 0; !right_half && i < VTERM_MAX_CHARS_PER_CELL && i < 6 && c.chars[i] != 0; ++i) {
        std::uint32_t cp = c.chars[i];
        // Surrogates and values above 0x10ffff are not characters, so U+FFFD replaces them.
        out.text[static_cast<std::size_t>(n++)] =
            cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) ? U'\uFFFD' : char32_t(cp);
    }
    out.width = c.width == 2 ? 2 : 1;
    bool fg_default = false, bg_default = false;
    veska::Color fg = color_of(t, c.fg, true, fg_default);
    veska::Color bg = color_of(t, c.bg, false, bg_default);
    // A reversed cell on a reversed screen looks normal, hence the comparison. After a swap the
    // background must be painted, even if it was the default.
    if (static_cast<bool>(c.attrs.reverse) != t.reverse) {
        std::swap(fg, bg);
        bg_default = false;
    }
    // Comes after the swap, so that concealed text matches the background it ends up on.
    if (c.attrs.conceal) fg = bg;
    out.fg = fg;
    // A default background is left unset, so set_background can change the backdrop without
    // converting cells again.
    out.bg = bg_default ? veska::Color{} : bg;
    if (c.attrs.bold) out.style |= veska::term_style::bold;
    if (c.attrs.italic) out.style |= veska::term_style::italic;
    if (c.attrs.strike) out.style |= veska::term_style::strike;
    static constexpr veska::Term_Underline kinds[] = {veska::Term_Underline::None, veska::Term_Underline::Single,
                                                      veska::Term_Underline::Double, veska::Term_Underline::Curly};
    // The mask keeps the index inside the table of four.
    out.underline = kinds[c.attrs.underline & 3];
    return out;
}

// The order matters: stored lines are renumbered for dropped output first, then matches are
// extended, the scroll adjusted and rows copied; only then are the terminal's change marks
// cleared.
Cmd refresh(State& s, Tab* tab) {
    if (!tab) return {};
    Tab& t = *tab;
    termcore::Term& term = *t.term;
    bool bell = term.bell;
    if (term.sb_dropped > 0) {
        long long d = term.sb_dropped;
        t.sel_from.line -= d;
        t.sel_to.line -= d;
        t.press.line -= d;
        if (t.sel_from.line < 0 || t.sel_to.line < 0) t.has_sel = false;
        for (auto& m : t.matches) m.line -= d;
        auto gone = std::find_if(t.matches.begin(), t.matches.end(), [](const termcore::Pos& p) { return p.line >= 0; });
        auto lost = static_cast<int>(gone - t.matches.begin());
        t.matches.erase(t.matches.begin(), gone);
        // The index moves down by the matches removed before it: with 2 lost, 5 becomes 3. If the
        // current match itself was lost, the first remaining one takes over, or -1 when none is
        // left.
        t.match = t.match < lost ? (t.matches.empty() ? -1 : 0) : t.match - lost;
        target_free(t.hover);
    }
    auto count = static_cast<int>(term.scrollback.size());
    // Matches follow the output without a new search: only the lines pushed since and the
    // screen are read again.
    if (s.find_open && (term.sb_pushed != 0 || term.sb_dropped != 0))
        find_more(s, t, count - std::max(term.sb_pushed, 0));
    // Keeps a scrolled-back view on the same text: at scroll 10, three new lines make it 13. At 0
    // the view goes on following the output.
    if (t.scroll > 0 && term.sb_pushed > 0) t.scroll += term.sb_pushed;
    t.scroll = std::clamp(t.scroll, 0, count);
    // The terminal's dirty flags are for rows of the live screen, so they can't pick rows of a
    // scrolled-back view; all are copied then.
    bool all = t.dirty || term.all_dirty || term.sb_pushed != 0 || term.sb_dropped != 0 || t.scroll > 0;
    // The two sizes may differ, so only rows present in both are copied.
    int rows = std::min(t.screen.rows, term.rows);
    termcore::Pos lo = t.sel_from, hi = t.sel_to;
    if (before(hi, lo)) std::swap(lo, hi);
    for (int j = 0; j < rows; ++j) {
        if (!all && !term.dirty[static_cast<std::size_t>(j)]) continue;
        long long line = static_cast<long long>(j) + count - t.scroll;
        auto first = std::lower_bound(t.matches.begin(), t.matches.end(), termcore::Pos{line, 0}, before);
        for (int i = 0; i < t.screen.cols; ++i) {
            veska::Term_Cell& cell = t.screen.cells[static_cast<std::size_t>(j * t.screen.cols + i)];
            termcore::Cell_Read r = termcore::term_raw_cell(term, line, i);
            if (r.ok) {
                cell = convert_cell(term, r.cell);
            } else {
                cell = {};
                cell.fg = linear(term.colors.fg);
            }
            termcore::Pos here{line, i};
            if (target_contains(t.hover, here)) cell.underline = veska::Term_Underline::Single;
            // Both ends are included, and the selection's colours win over a match's.
            if (t.has_sel && !before(here, lo) && !before(hi, here)) {
                cell.fg = linear(s.colors.bg);
                cell.bg = linear(s.colors.fg);
            } else {
                for (auto m = first; m != t.matches.end() && m->line == line; ++m) {
                    if (m->col <= i && i < m->col + s.find_len) {
                        cell.fg = linear(s.colors.bg);
                        cell.bg = linear(s.colors.palette[3]);
                        break;
                    }
                }
            }
        }
        // Only copied rows get a new revision; skipped ones keep theirs.
        ++t.screen.rev;
        t.screen.row_rev[static_cast<std::size_t>(j)] = t.screen.rev;
    }
    t.screen.alternate = term.alt_screen;
    t.screen.bracketed_paste = term.bracketed_paste;
    veska::Term_Cursor& cur = t.screen.cursor;
    termcore::Cursor_Style style = s.conf.cursor_style;
    // A style set in the settings overrides the shape the program asked for.
    int shape = style == termcore::Cursor_Style::Block       ? 0
                : style == termcore::Cursor_Style::Underline ? 1
                : style == termcore::Cursor_Style::Bar       ? 2
                                                             : term.cursor_shape;
    cur.shape = shape == 1   ? veska::Term_Cursor_Shape::Underline
                : shape == 2 ? veska::Term_Cursor_Shape::Bar
                             : veska::Term_Cursor_Shape::Block;
    cur.col = t.screen.cols > 0 ? std::clamp(term.cursor_col, 0, t.screen.cols - 1) : 0;
    // Scrolling back moves the cursor down the view: row 20 at scroll 5 becomes 25, which is
    // hidden on a 24-row screen.
    cur.row = term.cursor_row + t.scroll;
    cur.hidden = !(cur.row < rows && term.cursor_visible);
    cur.blink = s.conf.cursor_blink;
    cur.color = {};
    std::fill(term.dirty.begin(), term.dirty.end(), 0);
    term.all_dirty = false;
    term.bell = false;
    term.sb_pushed = 0;
    term.sb_dropped = 0;
    t.dirty = false;
    Cmd cmd;
    // A bell during a flash starts no second one, so each flash has a single Flash_Off. The flag
    // is set before set_background, which reads it.
    if (bell && s.conf.bell && !t.flash) {
        t.flash = true;
        set_background(s, t);
        // The message carries the tab's id and not a pointer, since the tab may be closed before
        // it arrives.
        cmd = veska::delay<Msg>(120, Msg{msg::Flash_Off{t.id}});
    }
    // One retry is pending at a time, however often refresh runs; batching keeps the flash's
    // delay.
    if (!term.out.empty() && !t.flush_pending) {
        t.flush_pending = true;
        cmd = veska::batch(std::move(cmd), veska::delay<Msg>(10, Msg{msg::Flush{t.id}}));
    }
    return cmd;
}

}  // namespace veska_console
