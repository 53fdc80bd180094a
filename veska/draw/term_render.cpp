// Terminal screens in the render step: rows cached as drawing commands and rebuilt only
// when they change, then the cursor or the input method's preedit on top.
#include <cmath>

#include "ostel/ucd/ucd.hpp"
#include "veska/draw/cell_shapes.hpp"
#include "veska/draw/draw.hpp"
#include "veska/draw/terminal.hpp"
#include "veska/text/text_engine.hpp"

namespace veska {

namespace {

// Turns a terminal node's screen of cells into renderer commands. term_render is the entry: it
// refreshes the metrics in Term_State, rebuilds through term_build_row the visible rows whose
// cache is stale, then emits the cached lists. Rows are kept in device pixels from the cell area's
// origin, so moving or fading the node rebuilds nothing. The cursor or preedit goes into a fresh
// overlay list on each call and lands on top. The helpers read their metrics from st.px, so it
// must be current before any of them runs.
int iround(float v) { return int(round_half_away(v)); }

void rect(std::vector<Term_Cmd>& list, float x, float y, float w, float h, Color c) {
    list.push_back({{x, y, w, h}, {}, {c[0], c[1], c[2], c[3]}, -1, false});
}

bool same(Color a, Color b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3]; }

struct Deco {
    int t, d;  // thickness and descent offset
};
Deco deco_of(const Term_Px& px) {
    return {std::max(1, iround(px.scale * px.size / 14)), std::max(1, iround(float(px.line - px.ascent) * 0.3f))};
}

// Appends a cell's underline and strike to the row's foreground, after its glyphs. Each underline
// is pulled up where needed so that its full height ends within the line, and is never placed
// above the cell's top.
void term_decorations(Text_Engine& e, const Term_Px& px, const Term_Cell& cell, std::vector<Term_Cmd>& fore, float x,
                      float y, float cw, Color text) {
    const Deco k = deco_of(px);
    const int t = k.t, line = px.line, asc = px.ascent;
    // Alpha 0 means no colour of its own, so the underline takes the text colour, already dimmed
    // for a dim cell. An explicit colour is not dimmed.
    const Color uc = cell.underline_color[3] > 0 ? cell.underline_color : text;
    const int u = std::max(0, std::min(asc + k.d, line - t));
    switch (cell.underline) {
        case Term_Underline::None: break;
        case Term_Underline::Single: rect(fore, x, y + float(u), cw, float(t), uc); break;
        case Term_Underline::Double: {
            const int u2 = std::max(0, std::min(asc + k.d, line - 3 * t));
            rect(fore, x, y + float(u2), cw, float(t), uc);
            rect(fore, x, y + float(u2 + 2 * t), cw, float(t), uc);
            break;
        }
        case Term_Underline::Curly: {
            ostel::raster::Atlas_Slot slot;
            // The wave is a cached atlas shape as wide as the cell and 4t high. If no slot can be
            // had, the cell simply gets no underline.
            if (cell_shape_slot(e, cell_wave, int(cw), 4 * t, slot))
                fore.push_back({{x, y + float(std::max(0, std::min(asc + k.d, line - 4 * t))), float(slot.px_size[0]),
                                 float(slot.px_size[1])},
                                slot.uv_rect,
                                {uc[0], uc[1], uc[2], uc[3]},
                                std::int32_t(slot.page_index),
                                false});
            break;
        }
        // Dots step by 2t, and the last is cut at the cell's edge: for cw = 9 and t = 2 they start
        // at 0, 4 and 8, the last 1 pixel wide.
        case Term_Underline::Dotted:
            if (cw >= 1)
                for (float o = 0; o < cw; o += float(2 * t))
                    rect(fore, x + o, y + float(u), std::min(float(t), cw - o), float(t), uc);
            break;
        case Term_Underline::Dashed: {
            // One centred dash per cell: cw = 9 gives a length of round(5.4) = 5 starting at 2,
            // which leaves 2 pixels on either side.
            const float L = round_half_away(cw * 0.6f);
            rect(fore, x + round_half_away((cw - L) * 0.5f), y + float(u), L, float(t), uc);
            break;
        }
    }
    // Independent of the underline, and drawn in the text colour even when the underline has its
    // own.
    if (cell.style & term_style::strike)
        rect(fore, x, y + float(asc - iround(px.scale * px.size * 0.27f) - t / 2), cw, float(t), text);
}

// Rebuilds both lists of one row from scratch. The row's y is baked into the commands, so a cached
// row is only good at its own index.
void term_build_row(Text_Engine& e, Term_State& st, int r, Term_Row& row) {
    row.back.clear();
    row.fore.clear();
    const Term_Screen& sc = *st.screen;
    const Term_Px& px = st.px;
    const float adv = float(px.advance), line = float(px.line), y = float(r) * line;
    // A screen may hold fewer cells than rows × cols; a row not wholly present stays empty instead
    // of reading past the end.
    if (sc.cols <= 0 || sc.cells.size() < std::size_t(r + 1) * std::size_t(sc.cols)) return;
    const Term_Cell* cells = &sc.cells[std::size_t(r) * std::size_t(sc.cols)];
    // Neighbouring cells of equal background share one rectangle: colours A A B give one of two
    // advances and one of a single advance. Fully transparent runs give none.
    for (int first = 0; first < sc.cols;) {
        int last = first;
        while (last + 1 < sc.cols && same(cells[last + 1].bg, cells[first].bg)) ++last;
        if (cells[first].bg[3] > 0)
            rect(row.back, float(first) * adv, y, float(last + 1 - first) * adv, line, cells[first].bg);
        first = last + 1;
    }
    for (int col = 0; col < sc.cols; ++col) {
        const Term_Cell& cell = cells[col];
        // An empty cell contributes only its background; its decorations are skipped too.
        if (cell.text[0] == 0) continue;
        const int width = cell.width == 2 ? 2 : 1;
        const float x = float(col) * adv, cw = adv * float(width);
        Color text = cell.fg;
        if (cell.style & term_style::dim) text[3] *= 0.6f;
        term_cell_glyphs(e, st, cell, width, row.fore, x, y, text);
        term_decorations(e, px, cell, row.fore, x, y, cw, text);
    }
}

// Tells whether the cursor is in the off half of its blink. With the default 530 ms period, 600 ms
// after the last activity is period 1, so hidden, and 1100 ms is period 2, so shown.
bool blink_hidden(const Tree& t, const Term_State& st, bool focused) {
    const Term_Cursor& cur = st.screen->cursor;
    if (!focused || !st.keyboard || !cur.blink) return false;
    if (t.a11y.steady_caret || t.theme.motion.reduce) return false;
    const double P = t.a11y.caret_blink_ms > 0 ? std::clamp(double(t.a11y.caret_blink_ms), 100.0, 5000.0)
                                                     : 530.0;
    // At least two periods, so a short timeout still allows one full blink. Once it has passed,
    // the cursor stays shown.
    const double T = t.a11y.caret_blink_timeout_ms > 0
                         ? std::max(2 * P, double(t.a11y.caret_blink_timeout_ms))
                         : 10000.0;
    const double d = t.now_ms - st.blink_from;
    return d < T && std::int64_t(std::trunc(d / P)) % 2 != 0;
}

// Appends the cursor, or nothing when it is hidden, outside the grid or in its off phase. On a
// wide character, the block and underline shapes cover both columns.
void term_cursor_cmds(Text_Engine& e, const Tree& t, Term_State& st, bool focused, std::vector<Term_Cmd>& list) {
    const Term_Screen& sc = *st.screen;
    const Term_Cursor& cur = sc.cursor;
    if (cur.hidden || cur.row < 0 || cur.row >= sc.rows || cur.col < 0 || cur.col >= sc.cols) return;
    const std::size_t at = std::size_t(cur.row) * std::size_t(sc.cols) + std::size_t(cur.col);
    if (at >= sc.cells.size()) return;  // the screen holds fewer cells than it says
    const Term_Cell& cell = sc.cells[at];
    const Color color = cur.color[3] > 0 ? cur.color : sc.foreground;
    const Term_Px& px = st.px;
    const int width = cell.width == 2 ? 2 : 1;
    const float adv = float(px.advance), line = float(px.line), cw = adv * float(width);
    const float x = float(cur.col) * adv, y = float(cur.row) * line;
    if (blink_hidden(t, st, focused)) return;
    switch (cur.shape) {
        case Term_Cursor_Shape::Block: {
            rect(list, x, y, cw, line, color);
            if (cell.text[0] != 0) {
                // The block hides the glyph beneath, so it is drawn again in the background
                // colour, made opaque because a transparent ink would not show.
                Color ink = cell.bg[3] > 0 ? cell.bg : sc.background;
                ink[3] = 1;
                term_cell_glyphs(e, st, cell, width, list, x, y, ink);
            }
            break;
        }
        case Term_Cursor_Shape::Bar: rect(list, x, y, float(std::max(1, iround(1.5f * px.scale))), line, color); break;
        case Term_Cursor_Shape::Underline: {
            const int h = std::max(1, iround(2 * px.scale));
            rect(list, x, y + line - float(h), cw, float(h), color);
            break;
        }
    }
}

// Inclusive ranges of code points that take two columns. The preedit uses this both to measure and
// to place its text, so the two agree.
bool wide_char(std::uint32_t c) {
    constexpr std::uint32_t ranges[][2] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x4DBF}, {0x4E00, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
    };
    for (const auto& r : ranges)
        if (c >= r[0] && c <= r[1]) return true;
    return false;
}

void term_preedit_cmds(Text_Engine& e, Term_State& st, std::vector<Term_Cmd>& list) {
    const Term_Screen& sc = *st.screen;
    const Term_Px& px = st.px;
    const float adv = float(px.advance), line = float(px.line);
    // The preedit is drawn even where the cursor would not be, so its position is clamped into the
    // grid; zero columns or rows give 0.
    const int col = std::clamp(sc.cursor.col, 0, std::max(0, sc.cols - 1));
    const int row = std::clamp(sc.cursor.row, 0, std::max(0, sc.rows - 1));
    const float x0 = float(col) * adv, y = float(row) * line;
    const std::string_view text = st.preedit;
    struct Ch {
        std::uint32_t cp;
        std::size_t at;
    };
    // Code points with their byte offsets, kept because preedit_lo counts bytes. The first pass
    // also sums the columns, so the background can be laid before the glyphs.
    std::vector<Ch> chars;
    int n = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = ostel::ucd::decode_strict(text, i);
        chars.push_back({std::uint32_t(d.cp), i});
        n += wide_char(d.cp) ? 2 : 1;
        // Advances by at least one byte, so the loop ends even if a decode reports size 0.
        i += std::max<std::size_t>(1, d.size);
    }
    Color bg = sc.background;
    bg[3] = 1;
    rect(list, x0, y, float(n) * adv, line, bg);
    float x = x0, caret = -1;
    for (const Ch& c : chars) {
        if (st.preedit_lo >= 0 && std::size_t(st.preedit_lo) == c.at) caret = x;
        Term_Cell cell;
        cell.text[0] = char32_t(c.cp);
        cell.width = wide_char(c.cp) ? 2 : 1;
        term_cell_glyphs(e, st, cell, cell.width, list, x, y, sc.foreground);
        x += adv * float(cell.width);
    }
    // No character starts at the caret's offset, as when it is at the end of the text, so it goes
    // after the last one. For "a" and U+3042, offset 1 falls between them and offset 4 comes here.
    if (caret < 0) caret = x;
    const Deco k = deco_of(px);
    rect(list, x0, y + float(std::max(0, std::min(px.ascent + k.d, px.line - k.t))), float(n) * adv, float(k.t),
         sc.foreground);
    if (st.preedit_lo >= 0) rect(list, caret, y, float(std::max(1, iround(1.5f * px.scale))), line, sc.foreground);
}

}  // namespace

void term_render(Text_Engine& e, Render_State& rs, const Draw_Cells& c) {
    if (!rs.tree || !(c.alpha > 0)) return;
    Tree& t = *rs.tree;
    Term_State* st = t.terminals.find(c.node);
    if (!st || !st->screen) return;
    const Term_Screen& sc = *st->screen;
    const float s = rs.scale;
    const Term_Px px = term_px(t, st->family, st->size, s);
    // The glyph cache's key holds no size or scale, so new metrics must empty it as well as
    // invalidate the rows.
    if (!(px == st->px)) {
        for (Term_Row& r : st->rows) r.valid = false;
        st->glyphs.clear();
        st->px = px;
    }
    int n = std::max(0, sc.rows);
    if (const Node_Data* nd = node_get(t, c.node))
        n = std::min(n, int(std::ceil(s * std::max(0.0f, nd->abs.h - 2 * st->padding) / float(px.line))) + 1);
    // The cache grows but does not shrink; entries beyond the screen's rows are not read, as n
    // never exceeds them.
    if (st->rows.size() < std::size_t(std::max(0, sc.rows))) st->rows.resize(std::size_t(sc.rows));
    for (int r = 0; r < n; ++r) {
        Term_Row& row = st->rows[std::size_t(r)];
        const std::uint64_t rev = std::size_t(r) < sc.row_rev.size() ? sc.row_rev[std::size_t(r)] : 0;
        // A changed column count forces a rebuild even at the same revision.
        if (row.valid && row.rev == rev && row.cols == sc.cols) continue;
        term_build_row(e, *st, r, row);
        row.rev = rev;
        row.cols = sc.cols;
        row.valid = true;
        ++t.stats.term_rows;
    }
    engine_pages_ready(e, rs.host);
    // Rounded to whole pixels, so cells with integer advance and line height stay on the pixel
    // grid.
    const gpu::Vec2 origin{round_half_away(s * c.pos.x), round_half_away(s * c.pos.y)};
    // All backgrounds go before any foreground, so a glyph reaching into the next row is not
    // painted over by that row's background.
    for (int r = 0; r < n; ++r) term_emit(e, st->rows[std::size_t(r)].back, *rs.out, origin, c.alpha);
    for (int r = 0; r < n; ++r) term_emit(e, st->rows[std::size_t(r)].fore, *rs.out, origin, c.alpha);
    std::vector<Term_Cmd> overlay;
    const bool focused = t.focus == c.node;
    if (!st->preedit.empty() && focused && st->keyboard) term_preedit_cmds(e, *st, overlay);
    else term_cursor_cmds(e, t, *st, focused, overlay);
    // Building the overlay may have looked up glyphs the rows did not use, so the pages are
    // readied again before it is emitted.
    engine_pages_ready(e, rs.host);
    term_emit(e, overlay, *rs.out, origin, c.alpha);
}

}  // namespace veska
