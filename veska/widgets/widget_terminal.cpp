// The terminal view's builder, its size reports, the damage of changed rows and the
// screen's text for assistive technology.
#include <termios.h>

#include <algorithm>
#include <cmath>

#include "veska/input/input_dispatch.hpp"
#include "veska/run/a11y_bridge.hpp"
#include "veska/widgets/terminal.hpp"

namespace veska {

namespace {

// The builder takes the side tables through here and uses them unconditionally. The tick, the echo
// test and the commit look them up with family_find instead and cope with null.
Terminals& terminals_of(Tree& t) {
    return family_state<Terminals>(t, Family::Terminals);
}

// Picks one to four bytes by the size of the code point. U+00E9 gives 0xC0|3 and 0x80|0x29, that
// is C3 A9; U+20AC gives E2 82 AC. Values from 0x110000 up append nothing.
void append_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
}

float effective_size(const Tree& t, float size) {
    if (size < 1) return t.theme.type.body.size;
    float a = t.text_scale > 0 ? std::clamp(t.text_scale, 0.5f, 3.0f) : 1;
    float b = t.app_text_scale > 0 ? t.app_text_scale : 1;
    return size * std::clamp(a * b, 0.5f, 3.0f);
}

// Runs on each build of a terminal. It stores the same function pointers again, so repeating it
// changes nothing.
void install_terminal(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.term_focused = term_focused;
    hk.term_commit = term_commit;
    hk.term_secret = term_echo_off;
    hk.after[static_cast<std::size_t>(After_Step::Terminals)] = terminal_tick;
}

// The intersection of two rectangles. Where they miss each other the size becomes 0, not negative:
// x spans 0..10 and 20..30 give x 20 and width 0.
Rect clip_to(Rect r, Rect c) {
    float x0 = std::max(r.x, c.x), y0 = std::max(r.y, c.y);
    float x1 = std::min(r.x + r.w, c.x + c.w), y1 = std::min(r.y + r.h, c.y + c.h);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

}  // namespace

// Keeps the top left part of the old grid, fills the rest with blanks and marks all rows as
// changed. Negative sizes count as 0.
void term_screen_resize(Term_Screen& sc, int cols, int rows) {
    cols = std::max(cols, 0);
    rows = std::max(rows, 0);
    auto count = std::size_t(cols) * std::size_t(rows);
    // The third test also rebuilds the grid when the cell vector does not match the stated size,
    // even if columns and rows stay the same.
    if (cols != sc.cols || rows != sc.rows || count != sc.cells.size()) {
        Term_Cell blank;
        blank.fg = sc.foreground;
        std::vector<Term_Cell> cells(count, blank);
        int keep_rows = std::min(rows, sc.rows), keep_cols = std::min(cols, sc.cols);
        for (int r = 0; r < keep_rows; ++r)
            for (int c = 0; c < keep_cols; ++c) {
                // The source index uses the old width and the target the new one: going from 80 to
                // 100 columns, row 2 column 5 moves from index 165 to 205. The bounds test covers
                // a cell vector shorter than its stated size.
                std::size_t from = std::size_t(r) * std::size_t(sc.cols) + std::size_t(c);
                if (from < sc.cells.size()) cells[std::size_t(r) * std::size_t(cols) + std::size_t(c)] = sc.cells[from];
            }
        sc.cells = std::move(cells);
        sc.row_rev.assign(std::size_t(rows), 0);
        sc.cols = cols;
        sc.rows = rows;
        // An empty grid has to skip the clamp, because std::clamp with an upper bound of -1 below
        // the lower bound 0 is undefined.
        sc.cursor.col = cols > 0 ? std::clamp(sc.cursor.col, 0, cols - 1) : 0;
        sc.cursor.row = rows > 0 ? std::clamp(sc.cursor.row, 0, rows - 1) : 0;
    }
    // Outside the size test on purpose of effect: a call with an unchanged size still gives each
    // row a new revision, which terminal() then sees as damage.
    ++sc.rev;
    std::fill(sc.row_rev.begin(), sc.row_rev.end(), sc.rev);
}

// Counts whole cells in device pixels, with at least one column and one row even when there is no
// room.
Term_Grid term_grid(const Term_Px& px, Vec2 avail) {
    float s = px.scale > 0 ? px.scale : 1;
    // The 0.01 absorbs float error before the floor. A product of 1199.9999 would otherwise become
    // 1199 and, at an advance of 10, give 119 columns instead of 120.
    auto w = std::int64_t(std::floor(std::max(0.0f, avail.x) * s + 0.01f));
    auto h = std::int64_t(std::floor(std::max(0.0f, avail.y) * s + 0.01f));
    Term_Grid g;
    g.cols = int(std::clamp<std::int64_t>(w / std::max(px.advance, 1), 1, 1 << 20));
    g.rows = int(std::clamp<std::int64_t>(h / std::max(px.line, 1), 1, 1 << 20));
    return g;
}

// Asks for a single cell plus padding, so an advance of 8, a line of 16 and padding of 4 want 16
// by 24. The real size comes from the constraints and the flex that terminal() sets.
Vec2 measure_terminal(Ui& ui, Node n, Constraints c) {
    const Term_State* st = ui.tree.terminals.find(n);
    if (!st) return {std::max(0.0f, std::min(c.min.x, c.max.x)), std::max(0.0f, std::min(c.min.y, c.max.y))};
    Term_Px px = term_px(ui.tree, st->family, st->size, st->scale);
    Vec2 want{px.logical.advance + 2 * st->padding, px.logical.line_height + 2 * st->padding};
    // The minimum is applied first and the maximum last, so the maximum wins when the two
    // conflict: a minimum of 50 against a maximum of 40 gives 40.
    return {std::min(std::max(want.x, c.min.x), c.max.x), std::min(std::max(want.y, c.min.y), c.max.y)};
}

namespace {

// Appends one row of the screen as its text makes it, trailing blanks dropped; `at_cell`
// hears each cell's column and the byte of `out` where it begins.
template <class At_Cell>
void row_text(const Term_Screen& sc, int r, std::string& out, At_Cell at_cell) {
    // Trimming at the end stops here, so text already in `out` before this row is left alone.
    const std::size_t row_start = out.size();
    bool after_wide = false;
    for (int c = 0; c < sc.cols; ++c) {
        std::size_t i = std::size_t(r) * std::size_t(sc.cols) + std::size_t(c);
        if (i >= sc.cells.size()) break;
        const Term_Cell& cell = sc.cells[i];
        // Called before the cell's text is added and before trailing blanks are dropped, so a
        // reported byte can lie past the final end of the row. Callers have to clamp or compare
        // it.
        at_cell(c, out.size());
        if (cell.text[0] != 0) {
            for (char32_t ch : cell.text) {
                if (ch == 0) break;
                append_utf8(out, ch);
            }
        } else if (cell.width != 0 && !after_wide) {
            // An empty cell becomes a space unless it has width 0 or follows a wide cell. "A", a
            // wide three-byte character with its empty second half, then "B" gives five bytes, and
            // the cells begin at 0, 1, 4 and 4.
            out += ' ';
        }
        after_wide = cell.width == 2;
    }
    while (out.size() > row_start && out.back() == ' ') out.pop_back();
}

}  // namespace

// Joins the rows with newlines and sets `caret` to the cursor's byte offset, or leaves it -1 when
// the cursor lies outside the grid.
std::string term_screen_text(const Term_Screen& sc, std::int64_t& caret) {
    std::string out;
    caret = -1;
    const Term_Cursor& cur = sc.cursor;
    for (int r = 0; r < sc.rows; ++r) {
        if (r > 0) out += '\n';
        std::size_t cursor_at = std::string::npos;
        row_text(sc, r, out, [&](int c, std::size_t byte) {
            if (r == cur.row && c == cur.col) cursor_at = byte;
        });
        // The cursor can stand in blanks that were trimmed. With "ls" in the row and the cursor in
        // column 5, the recorded byte is 5 and the caret becomes 2.
        if (cursor_at != std::string::npos) caret = std::int64_t(std::min(cursor_at, out.size()));
    }
    return out;
}

// Rebuilds the text row by row, as term_screen_text does, until it reaches the row holding the
// offset. A negative offset lands on the first cell and one past the end on the last row.
Rect term_char_rect(Tree& t, const Node_Data& d, const Term_State& st, std::int64_t off) {
    const Term_Px px = term_px(t, st.family, st.size, st.scale);
    const float lh = px.logical.line_height, adv = px.logical.advance;
    const auto cell_box = [&](int row, int col, int width) {
        return Rect{d.abs.x + st.padding + float(col) * adv, d.abs.y + st.padding + float(row) * lh,
                    float(width) * adv, lh};
    };
    if (!st.screen) return cell_box(0, 0, 1);
    const Term_Screen& sc = *st.screen;
    std::int64_t at = 0;  // where the row starts in the text
    std::string row;
    std::vector<std::pair<std::size_t, int>> starts;  // each cell's byte in the row, and column
    for (int r = 0; r < sc.rows; ++r) {
        if (r > 0) ++at;  // the newline
        row.clear();
        starts.clear();
        row_text(sc, r, row, [&](int c, std::size_t byte) { starts.push_back({byte, c}); });
        const std::int64_t len = std::int64_t(row.size());
        // An offset equal to the row's end still belongs to that row. With rows "ab" and "cd",
        // offset 2 is the place after "b" and offset 3 is "c".
        if (off > at + len && r + 1 < sc.rows) {
            at += len;
            continue;
        }
        // The last cell that begins at or before the offset; at the row's end, the cell after
        // its last character.
        const std::int64_t in = std::clamp<std::int64_t>(off - at, 0, len);
        // Starts never decrease, so counting them finds the cell. When a wide character's second
        // half and the next cell share a byte, the later one wins, which is the cell that owns the
        // text.
        std::size_t k = 0;
        while (k < starts.size() && std::int64_t(starts[k].first) <= in) ++k;
        int col = k > 0 ? starts[k - 1].second : 0;
        if (in >= len) {
            auto after = std::ranges::find_if(starts, [&](const auto& c) { return std::int64_t(c.first) >= len; });
            col = after != starts.end() ? after->second : (starts.empty() ? 0 : starts.back().second + 1);
        }
        // On a completely filled row the place after the last character is one column too far; on
        // 80 columns, 80 becomes 79.
        col = std::clamp(col, 0, std::max(sc.cols - 1, 0));
        std::size_t i = std::size_t(r) * std::size_t(sc.cols) + std::size_t(col);
        return cell_box(r, col, in < len && i < sc.cells.size() && sc.cells[i].width == 2 ? 2 : 1);
    }
    return cell_box(0, 0, 1);
}

std::int64_t term_offset_at(Tree& t, const Node_Data& d, const Term_State& st, Vec2 pos) {
    if (!st.screen) return -1;
    const Term_Px px = term_px(t, st.family, st.size, st.scale);
    const float lh = px.logical.line_height, adv = px.logical.advance;
    if (!(lh > 0) || !(adv > 0)) return -1;
    const float fx = (pos.x - d.abs.x - st.padding) / adv, fy = (pos.y - d.abs.y - st.padding) / lh;
    const Term_Screen& sc = *st.screen;
    // The negated comparisons also turn away NaN. This must come before the casts to int, which
    // are undefined for values that do not fit.
    if (!(fx >= 0) || !(fy >= 0) || fx >= float(sc.cols) || fy >= float(sc.rows)) return -1;
    const int row = int(fy), col = int(fx);
    std::int64_t at = 0;  // where the row starts in the text
    std::string text;
    for (int r = 0; r <= row; ++r) {
        if (r > 0) ++at;  // the newline
        text.clear();
        // The second half of a wide character is that character's.
        const std::size_t cell = std::size_t(row) * std::size_t(sc.cols) + std::size_t(col);
        const int of = col > 0 && cell < sc.cells.size() && sc.cells[cell - 1].width == 2 ? col - 1 : col;
        std::int64_t found = -1;
        row_text(sc, r, text, [&](int c, std::size_t byte) {
            if (r == row && c == of) found = std::int64_t(byte);
        });
        // Rows above the target are built only for their length, which moves `at` to the start of
        // the next row.
        if (r < row) {
            at += std::int64_t(text.size());
            continue;
        }
        // Past the row's last character the cell holds none.
        if (found < 0 || found >= std::int64_t(text.size())) return -1;
        return at + found;
    }
    return -1;
}

// Reconciles the node, compares the options with the stored state to mark layout or paint, stores
// the handlers that terminal_tick and term_commit read later, and adds damage for rows whose
// revision changed.
Node terminal(Ui& ui, Term_Screen* screen, const Terminal_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    install_terminal(ui);
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, o.key, loc, "terminal");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    if (r.created || !d->custom()) {
        d->access.role = Role::Terminal;
        d->access.states |= a11y_bit(A11y_State::Focusable);
        d->set(Node_Flag::Clips);
        d->set(Node_Flag::Ring_Inside);
        d->set(Node_Flag::Focusable);
        d->kind = Custom_Kind{.paint = paint_terminal, .measure = measure_terminal};
        t.terminals[r.n] = Term_State{};
    }
    Term_State& st = t.terminals[r.n];
    // Only the pointer is kept. term_char_rect, term_offset_at and term_echo_off follow it after
    // this call, so the screen has to live as long as they may run.
    st.screen = screen;
    if (st.keyboard != t.keyboard_on) {
        st.keyboard = t.keyboard_on;
        mark_paint_dirty(t, r.n);
    }
    float scale = st.px.scale > 0 ? st.px.scale : 1;
    Family_Id family = look_family(t, o.family);
    float size = effective_size(t, o.size);
    // The cell size and the cached rows and glyphs depend on these values, so a change drops the
    // caches and asks for a new layout.
    if (scale != st.scale || family != st.family || st.family_name != o.family || size != st.size) {
        st.scale = scale;
        st.family = family;
        st.family_name.assign(o.family);
        st.size = size;
        for (Term_Row& row : st.rows) row.valid = false;
        st.px = {};
        st.glyphs.clear();
        mark_layout_dirty(t, r.n);
    }
    if (st.padding != o.padding) {
        st.padding = o.padding;
        mark_layout_dirty(t, r.n);
        mark_paint_dirty(t, r.n);
    }
    d->tag = 0;
    set_name(t, r.n, o.label);
    set_disabled(ui, r.n, false);
    set_layout(t, r.n, {.flex = 1});
    if (d->style.bg != o.background) {
        Style s = d->style;
        s.bg = o.background;
        set_style(t, r.n, s);
    }
    term_keys(ui, r.n, o.on_key);
    Terminals& ts = terminals_of(t);
    ts.on_text[r.n] = o.on_text;
    ts.on_resize[r.n] = o.on_resize;
    ts.ptys[r.n] = o.pty;

    if (screen) {
        // Without a laid out box, damage has no place. The seen revisions and cursor then stay as
        // they were, so a later build with a box still finds the changes.
        bool skip = false;
        if (st.seen.size() == std::size_t(std::max(screen->rows, 0))) {
            Rect box = d->abs;
            if (box.w <= 0 || box.h <= 0) {
                skip = true;
            } else {
                Term_Px px = term_px(t, st.family, st.size, st.scale);
                float lh = px.logical.line_height, adv = px.logical.advance;
                Rect inner = {box.x + st.padding, box.y + st.padding, std::max(0.0f, box.w - 2 * st.padding),
                              std::max(0.0f, box.h - 2 * st.padding)};
                std::size_t n = std::min(st.seen.size(), screen->row_rev.size());
                for (std::size_t i = 0; i < n; ++i) {
                    if (screen->row_rev[i] == st.seen[i]) continue;
                    st.seen[i] = screen->row_rev[i];
                    // One strip per changed row: at a line height of 16, row 3 starts 48 below the
                    // inner top. Clipping to the inner box keeps a partly visible last row out of
                    // the padding.
                    damage_add(t, clip_to({inner.x, inner.y + float(i) * lh, inner.w, lh}, inner));
                }
                // Both the old and the new place need repainting. Each area is two cells wide,
                // enough for a wide character, plus one unit on either side, so it is clipped to
                // the whole box and not to the inner one.
                if (!(screen->cursor == st.cursor_seen)) {
                    for (const Term_Cursor* c : {&st.cursor_seen, &screen->cursor})
                        damage_add(t, clip_to({inner.x + float(c->col) * adv - 1, inner.y + float(c->row) * lh,
                                               2 * adv + 2, lh},
                                              box));
                }
            }
        } else {
            // The row count changed, so single rows cannot be compared. The revisions are taken
            // over as they are and the whole node is repainted.
            st.seen.assign(
                screen->row_rev.begin(),
                screen->row_rev.begin() + std::ptrdiff_t(std::min<std::size_t>(
                                              screen->row_rev.size(), std::size_t(std::max(screen->rows, 0)))));
            st.seen.resize(std::size_t(std::max(screen->rows, 0)), 0);
            mark_paint_dirty(t, r.n);
        }
        if (!skip) st.cursor_seen = screen->cursor;

        // The text is built only while assistive technology is running. The cursor is compared as
        // well, because moving it changes the caret offset even where the text stays the same.
        if (a11y_running() && (st.text.empty() || screen->rev != st.text_rev || !(screen->cursor == st.text_cursor))) {
            st.text = term_screen_text(*screen, st.caret);
            st.text_rev = screen->rev;
            st.text_cursor = screen->cursor;
            if (std::string_view(d->access.value_text) != st.text) d->access.value_text.assign(st.text);
        }
    }
    return r.n;
}

// Reports the grid to on_resize when it differs from the last one sent. A box of 648 by 400 with
// padding 4, scale 1 and cells of 8 by 16 gives 80 columns, 24 rows and 640 by 384 pixels.
void terminal_tick(Ui& ui) {
    Tree& t = ui.tree;
    Terminals* ts = family_find<Terminals>(t, Family::Terminals);
    if (!ts) return;
    for (auto& [n, st] : t.terminals) {
        const Node_Data* d = node_get(t, n);
        const Handler<Term_Size>* h = ts->on_resize.find(n);
        // Boxes without an area are left out; term_grid would turn them into a grid of one cell.
        if (!d || !h || h->empty() || d->abs.w <= 0 || d->abs.h <= 0) continue;
        Term_Px px = term_px(t, st.family, st.size, st.scale);
        Vec2 avail{std::max(0.0f, d->abs.w - 2 * st.padding), std::max(0.0f, d->abs.h - 2 * st.padding)};
        Term_Grid g = term_grid(px, avail);
        Term_Size size{g.cols, g.rows, px.logical, {g.cols * px.advance, g.rows * px.line}};
        if (size == st.sent) continue;
        st.sent = size;
        handler_send(ui, *h, size, n);
    }
}

// Gives the focused node only if it is a terminal that can take keys now: focusable, enabled, with
// neither itself nor an ancestor hidden or inert, and inside the modal if one is live.
Node term_focused(Ui& ui) {
    Tree& t = ui.tree;
    Node f = t.focus;
    const Node_Data* d = node_get(t, f);
    if (!d || !t.terminals.contains(f) || !d->has(Node_Flag::Focusable) || d->has(Node_Flag::Disabled)) return no_node;
    for (const Node_Data* up = d; up; up = node_get(t, up->parent))
        if (up->has(Node_Flag::Hidden) || up->has(Node_Flag::Inert)) return no_node;
    Input_State& in = input_of(ui);
    if (node_live(t, in.modal)) {
        bool inside = false;
        for (Node up = f; const Node_Data* u = node_get(t, up); up = u->parent)
            if (up == in.modal) inside = true;
        if (!inside) return no_node;
    }
    return f;
}

// True when what is typed should be treated as a secret. A missing or negative descriptor, or a
// failed tcgetattr, counts as not secret.
bool term_echo_off(Ui& ui, Node n) {
    Terminals* ts = family_find<Terminals>(ui.tree, Family::Terminals);
    const int* pty = ts ? ts->ptys.find(n) : nullptr;
    termios modes{};
    if (!pty || *pty < 0 || ::tcgetattr(*pty, &modes) != 0) return false;
    if ((modes.c_lflag & ECHO) != 0) return false;
    // Echo off while input is still read in whole lines is the usual state of a password prompt.
    if ((modes.c_lflag & ICANON) != 0) return true;
    // Keys one at a time: a secret unless a full-screen program or a shell's line editor
    // (readline, ZLE and fish echo what they read themselves) takes them.
    const Term_State* st = ui.tree.terminals.find(n);
    return !(st && st->screen && (st->screen->alternate || st->screen->bracketed_paste));
}

// Returns true once the terminal has the focus, even if it has no text handler. term_key_flush
// must stay ahead of the send, so that whatever it sends arrives before this text.
bool term_commit(Ui& ui, Node n, std::string_view text) {
    if (text.empty()) return false;
    Node f = term_focused(ui);
    if (f == no_node || f != n) return false;
    term_key_flush(ui);
    Terminals* ts = family_find<Terminals>(ui.tree, Family::Terminals);
    if (const Handler<std::string_view>* h = ts ? ts->on_text.find(n) : nullptr) handler_send(ui, *h, text, n);
    return true;
}

}  // namespace veska
