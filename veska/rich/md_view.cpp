// The markdown view's interaction: source offsets under points and after moves, the
// selection by pointer and keys, copying it with list markers, links, pictures and the
// copy buttons of code blocks.
#include <algorithm>

#include "veska/rich/rich_views.hpp"
#include "veska/edit/sel_scope.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/scroll.hpp"

namespace veska {

namespace {

// Any byte from 0x80 up counts as part of a word, so md_view_word_at cannot end a span between the
// bytes of a multi-byte UTF-8 character. The apostrophe keeps "don't" one word.
bool word_byte(unsigned char c) {
    return c >= 0x80 || c == '_' || c == '\'' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
}

// Zero without a document. md_view_word_at relies on this to return before it reads the source.
std::int64_t src_len(const Md_View_State& s) {
    return s.md ? static_cast<std::int64_t>(s.md->src.size()) : 0;
}

std::int64_t block_count(const Md_View_State& s) {
    return static_cast<std::int64_t>(s.blocks.size());
}

// The last cached block whose top is at or above y (0 when none).
std::int64_t block_under(const Md_View_State& s, float y) {
    // Also 0 for an empty cache, so a caller has to rule out an empty block list before indexing
    // with the result. A point above the first block falls to that block, one below the last to
    // the last.
    std::int64_t k = 0;
    for (std::int64_t i = 0; i < block_count(s); ++i)
        if (s.blocks[static_cast<std::size_t>(i)].top <= y) k = i;
    return k;
}

// Climbs from a hit node through its parents to the nearest view that has a document. Meeting a
// code block's copy button on the way ends the search with no_node, so a press on the button does
// not start a selection or take focus for the view.
Node md_view_up(Ui& ui, Node n) {
    Rich_Views* rv = rich_views_find(ui.tree);
    if (!rv) return no_node;
    for (const Node_Data* d = node_get(ui.tree, n); d; d = node_get(ui.tree, d->parent)) {
        if (rv->md_copy_of.contains(n)) return no_node;
        if (const Md_View_State* s = rv->md_views.find(n); s && s->md) return n;
        n = d->parent;
    }
    return no_node;
}

// The display offset of source offset s in block k's line `row`, as rich_x measures it.
float x_of(const Md_Line_Cache& c, std::int64_t row, std::int64_t d) {
    return rich_x(c.lay, row, d);
}

// Takes the first row whose end reaches d, so an offset shared by the end of one row and the start
// of the next counts as the earlier row. With no rows laid out the result is -1, which is why
// callers test lay.lines before using the row.
std::int64_t row_of(const Md_Line_Cache& c, std::int64_t d) {
    for (std::size_t i = 0; i < c.lay.lines.size(); ++i)
        if (c.lay.lines[i].end >= d) return static_cast<std::int64_t>(i);
    return static_cast<std::int64_t>(c.lay.lines.size()) - 1;
}

// Turns a horizontal position in a given row into a source offset. c.src holds, for each shown
// byte, its offset from c.from: with from 100 and src {2, 3, 4}, shown byte 1 is source 103. A hit
// beyond the last shown byte gives the block's end.
std::int64_t hit_row(const Md_View_State& s, std::int64_t k, std::int64_t row, float x) {
    const Md_Line_Cache& c = s.blocks[static_cast<std::size_t>(k)];
    std::int64_t d = std::max<std::int64_t>(rich_hit(c.lay, c.text, row, x).off, 0);
    return d < static_cast<std::int64_t>(c.src.size()) ? c.from + c.src[static_cast<std::size_t>(d)] : c.to;
}

}  // namespace

// Every point maps to some offset once there are blocks, because block_under clamps to the first
// and last one. That lets a drag go on when the pointer is above, below or between blocks.
std::int64_t md_view_at(Ui& ui, Node n, Md_View_State& s, Vec2 point) {
    const Node_Data* d = node_get(ui.tree, n);
    if (!d || !s.md || s.blocks.empty()) return 0;
    float y = point.y - d->abs.y;
    std::int64_t k = block_under(s, y);
    const Md_Line_Cache& c = s.blocks[static_cast<std::size_t>(k)];
    if (c.lay.lines.empty()) return c.from;
    // The layout knows nothing of the view's position or the block's indent, so both are taken off
    // before it is asked for a row and an offset.
    float x = point.x - d->abs.x - c.indent;
    std::int64_t row = rich_line_at(c.lay, {x, y - c.top});
    std::int64_t off = std::max<std::int64_t>(rich_hit(c.lay, c.text, row, x).off, 0);
    return off < static_cast<std::int64_t>(c.src.size()) ? c.from + c.src[static_cast<std::size_t>(off)] : c.to;
}

// The inverse of the src map: the last block starting at or before src, then the first shown byte
// at or after it. Hidden markup therefore resolves to the next visible byte. With from 10 and src
// {2, 3, 4, 5}, source 10 gives display 0, 14 gives 2, and 17 gives the end of the text.
Md_Place md_view_place(const Md_View_State& s, std::int64_t src) {
    Md_Place p;
    if (s.blocks.empty()) return p;
    for (std::int64_t i = 0; i < block_count(s); ++i)
        if (s.blocks[static_cast<std::size_t>(i)].from <= src) p.block = i;
    const Md_Line_Cache& c = s.blocks[static_cast<std::size_t>(p.block)];
    // Kept when the search below finds nothing, that is when src lies behind the last shown byte
    // or in a gap before the next block.
    p.disp = static_cast<std::int64_t>(c.text.size());
    for (std::size_t i = 0; i < c.src.size(); ++i)
        if (c.from + c.src[i] >= src) {
            p.disp = static_cast<std::int64_t>(i);
            break;
        }
    p.line = row_of(c, p.disp);
    return p;
}

// Returns the half-open range of shown bytes whose source lies both in the block and in [lo, hi),
// or {-1, -1} when the selection touches only markup here. With from 20, to 28 and src {2, 3, 4,
// 5}, the span 0 to 24 covers sources 22 and 23 and gives {0, 2}.
std::array<std::int64_t, 2> md_view_shown_span(const Md_Line_Cache& c, std::int64_t lo, std::int64_t hi) {
    std::int64_t d0 = -1, d1 = -1;
    for (std::size_t i = 0; i < c.src.size(); ++i) {
        std::int64_t at = c.from + c.src[i];
        if (at >= std::max(c.from, lo) && at < std::min(c.to, hi)) {
            if (d0 < 0) d0 = static_cast<std::int64_t>(i);
            // Overwritten on each match, so it ends one past the last one.
            d1 = static_cast<std::int64_t>(i) + 1;
        }
    }
    return {d0, d1};
}

// The offset is clamped to the last shown byte, so the position after the text is not reachable
// here; md_view_step handles that case itself.
std::int64_t md_view_source_at(const Md_View_State& s, std::int64_t block, std::int64_t disp) {
    if (block < 0 || block >= block_count(s)) return 0;
    const Md_Line_Cache& c = s.blocks[static_cast<std::size_t>(block)];
    if (c.src.empty()) return c.from;
    auto i = std::clamp<std::int64_t>(disp, 0, static_cast<std::int64_t>(c.src.size()) - 1);
    return c.from + c.src[static_cast<std::size_t>(i)];
}

// Works on the raw source, not on the shown text, so markup bytes count as separators. A byte that
// is not a word byte forms a span of its own, and an offset at or past the end gives the empty
// span {len, len}.
Word_Span md_view_word_at(const Md_View_State& s, std::int64_t src) {
    const std::int64_t len = src_len(s);
    src = std::max<std::int64_t>(src, 0);
    if (src >= len) return {len, len};
    std::string_view text = s.md->src;
    auto at = [&](std::int64_t i) { return static_cast<unsigned char>(text[static_cast<std::size_t>(i)]); };
    if (!word_byte(at(src))) return {src, src + 1};
    std::int64_t a = src, b = src;
    while (a > 0 && word_byte(at(a - 1))) --a;
    while (b < len && word_byte(at(b))) ++b;
    return {a, b};
}

// Moves one step from src and returns the new source offset. The codes are the ones md_view_key
// picks: 0 and 1 by character, 2 and 3 by word, 4 and 5 by row, 6 and 7 to the row's start and
// end, 8 and 9 to the document's. Other codes leave src as it is.
std::int64_t md_view_step(const Md_View_State& s, std::int64_t src, int move) {
    if (!s.md || s.blocks.empty()) return src;
    const std::int64_t len = src_len(s);
    if (move == 8) return 0;
    if (move == 9) return len;
    Md_Place p = md_view_place(s, src);
    const Md_Line_Cache& c = s.blocks[static_cast<std::size_t>(p.block)];
    const auto n = static_cast<std::int64_t>(c.text.size());
    const std::int64_t last = block_count(s) - 1;
    // Maps a display offset to the source, with the end of the text going to the block's end.
    // Without this, md_view_source_at would clamp to the last byte and the final character could
    // never be passed or selected.
    auto source = [&](std::int64_t k, std::int64_t d) {
        const Md_Line_Cache& b = s.blocks[static_cast<std::size_t>(k)];
        return d >= static_cast<std::int64_t>(b.src.size()) ? b.to : md_view_source_at(s, k, d);
    };
    switch (move) {
        case 0:
            // Steps in the shown text, so one move crosses a whole grapheme and skips hidden
            // markup. At display 0 it goes to the end of the block before.
            if (p.disp > 0) return source(p.block, grapheme_prev(c.text, p.disp));
            return p.block > 0 ? s.blocks[static_cast<std::size_t>(p.block - 1)].to : 0;
        case 1:
            if (p.disp < n) return source(p.block, grapheme_next(c.text, p.disp));
            return p.block < last ? s.blocks[static_cast<std::size_t>(p.block + 1)].from : len;
        case 2: {
            // Looks at the byte before src, so a step from a word's start leaves that word. In "ab
            // cd", offset 3 goes to 2, since the space is its own span, and 2 then goes to 0.
            std::int64_t w = src <= 1 ? 0 : src - 1;
            Word_Span ws = md_view_word_at(s, w);
            return ws.start < src ? ws.start : w;
        }
        case 3: {
            Word_Span ws = md_view_word_at(s, src);
            // Holds for any src before the end of the source. At the end the span is {len, len},
            // and the lines below then yield len.
            if (ws.end > src) return ws.end;
            std::int64_t t = std::min(src + 1, len);
            return std::max(t, md_view_word_at(s, t).end);
        }
        case 4:
        case 5: {
            // The column is worked out anew from the current offset on each call. No earlier
            // column is remembered, so passing through a short row can shift it.
            float x = c.lay.lines.empty() ? 0 : x_of(c, p.line, p.disp);
            bool up = move == 4;
            auto rows = static_cast<std::int64_t>(c.lay.lines.size());
            if (up && p.line > 0) return hit_row(s, p.block, p.line - 1, x);
            if (!up && p.line + 1 < rows) return hit_row(s, p.block, p.line + 1, x);
            if (up) {
                if (p.block == 0) return 0;
                // Leaving the first row upwards enters the previous block at its last row; the
                // downward case below enters the next block at row 0. A block without rows is
                // entered at its start.
                const Md_Line_Cache& b = s.blocks[static_cast<std::size_t>(p.block - 1)];
                if (b.lay.lines.empty()) return b.from;
                return hit_row(s, p.block - 1, static_cast<std::int64_t>(b.lay.lines.size()) - 1, x);
            }
            if (p.block == last) return len;
            const Md_Line_Cache& b = s.blocks[static_cast<std::size_t>(p.block + 1)];
            if (b.lay.lines.empty()) return b.from;
            return hit_row(s, p.block + 1, 0, x);
        }
        case 6:
        case 7: {
            if (c.lay.lines.empty()) return c.from;
            // Home and End act on the wrapped row as laid out, not on the source line.
            const Rich_Line& l = c.lay.lines[static_cast<std::size_t>(p.line)];
            return source(p.block, move == 6 ? l.start : l.end);
        }
        default:
            return src;
    }
}

// Scrolls to a caret-like rectangle one unit wide at the place of src. The height is at least 1,
// so it is not empty when no line height is known.
void md_view_reveal(Ui& ui, Node n, Md_View_State& s, std::int64_t src) {
    const Node_Data* d = node_get(ui.tree, n);
    if (!d || s.blocks.empty()) return;
    Md_Place p = md_view_place(s, src);
    const Md_Line_Cache& c = s.blocks[static_cast<std::size_t>(p.block)];
    float ly = c.lay.lines.empty() ? 0 : c.lay.lines[static_cast<std::size_t>(p.line)].y;
    float x = d->abs.x + c.indent + (c.lay.lines.empty() ? 0 : rich_x(c.lay, p.line, p.disp));
    scroll_rect_into_view(ui, n, false, {x, d->abs.y + c.top + ly, 1, std::max(c.lay.line_h, 1.0f)});
}

// Finds the link under a point, or an empty result. Unlike md_view_at it does not snap to the
// nearest text: the point must lie within a block's height and within the row's width, or blank
// space beside a link would open it.
Md_Link md_view_link_here(Ui& ui, Node n, Vec2 point) {
    Md_View_State* s = md_view_state(ui.tree, n);
    const Node_Data* d = node_get(ui.tree, n);
    if (!s || !d || !s->md) return {};
    float y = point.y - d->abs.y;
    std::int64_t k = -1;
    for (std::int64_t i = 0; i < block_count(*s); ++i) {
        const Md_Line_Cache& c = s->blocks[static_cast<std::size_t>(i)];
        if (c.top <= y && y < c.top + c.height) k = i;
    }
    if (k < 0) return {};
    const Md_Line_Cache& c = s->blocks[static_cast<std::size_t>(k)];
    float x = point.x - d->abs.x - c.indent;
    std::int64_t row = rich_line_at(c.lay, {x, y - c.top});
    if (row < 0 || row >= static_cast<std::int64_t>(c.lay.lines.size())) return {};
    const Rich_Line& l = c.lay.lines[static_cast<std::size_t>(row)];
    if (x < l.x || x > l.x + l.width) return {};
    std::int64_t off = rich_hit(c.lay, c.text, row, x).off;
    for (const Rich_Seg& g : l.segs) {
        // A wrapped run has a segment on each row it touches, so the segment holding the hit
        // offset leads to the run, and the run to its attributes and target.
        if (off < g.start || off >= g.end) continue;
        if (!has_attr(c.lay.styles[static_cast<std::size_t>(g.run)].attrs, Attr::Link)) return {};
        // The run's first byte: where the run before it ends.
        std::int64_t first = g.run > 0 ? c.lay.runs[static_cast<std::size_t>(g.run - 1)].end : 0;
        Md_Link r;
        r.target = std::string(c.lay.runs[static_cast<std::size_t>(g.run)].href.view());
        r.at = md_view_source_at(*s, k, first);
        // Placed just below this row, at the start of the segment that was hit, so a link wrapped
        // over two rows is anchored under the part being pointed at.
        r.anchor = {d->abs.x + c.indent + rich_x(c.lay, row, g.start), d->abs.y + c.top + l.y + c.lay.line_h + 2};
        return r;
    }
    return {};
}

// Copies the shown text of the selection, one line per block, without the hidden markup. s->blocks
// and s->md->blocks are read with the same index, so the cache has to match the document block for
// block.
std::string md_view_selected_text(Ui& ui, Node n) {
    Md_View_State* s = md_view_state(ui.tree, n);
    std::string out;
    if (!s || !s->md) return out;
    std::int64_t lo = std::min(s->sel_a, s->sel_b), hi = std::max(s->sel_a, s->sel_b);
    if (lo >= hi) return out;
    bool added = false;
    for (std::int64_t k = 0; k < block_count(*s); ++k) {
        const Md_Line_Cache& c = s->blocks[static_cast<std::size_t>(k)];
        if (!(c.from < hi && lo < c.to)) continue;
        auto [d0, d1] = md_view_shown_span(c, lo, hi);
        // A block of which nothing visible is selected adds no text and no empty line.
        if (d0 < 0) continue;
        if (added) out += '\n';
        added = true;
        // List markers are not part of c.text, so they are written back here, and only when the
        // selection includes the block's first shown byte. Selecting "ilk" in an unchecked task
        // "Milk" copies "ilk"; selecting it all copies "[ ] Milk".
        if (d0 == 0) {
            const Block_Meta& m = s->md->blocks[static_cast<std::size_t>(k)].meta;
            switch (m.kind) {
                case Block_Kind::Task:
                    out += m.checked ? "[x] " : "[ ] ";
                    break;
                case Block_Kind::Numbered:
                    if (c.mark_n > 0)
                        out.append(s->marks, static_cast<std::size_t>(c.mark_at), static_cast<std::size_t>(c.mark_n));
                    else
                        out += "1.";
                    out += ' ';
                    break;
                case Block_Kind::Bullet:
                    out += "- ";
                    break;
                default:
                    break;
            }
        }
        out.append(c.text, static_cast<std::size_t>(d0), static_cast<std::size_t>(d1 - d0));
    }
    return out;
}

// Called wherever a selection is begun or extended, so that a single view at a time shows one.
void md_view_selection_clear_others(Ui& ui, Node n) {
    Rich_Views* rv = rich_views_find(ui.tree);
    if (!rv) return;
    for (auto& [o, s] : rv->md_views)
        if (o != n && s.sel_a != s.sel_b) {
            s.sel_a = s.sel_b = 0;
            s.dragging = false;
            mark_paint_dirty(ui.tree, o);
        }
}

// sel_a is the fixed end of the selection and sel_b the moving one; either may be the smaller. A
// release only ends a drag and is reported as handled only if there was one.
bool md_view_pointer_button(Ui& ui, bool pressed, Vec2 point) {
    Tree& t = ui.tree;
    Rich_Views* rv = rich_views_find(t);
    if (!rv) return false;
    if (!pressed) {
        for (auto& [n, s] : rv->md_views)
            if (s.dragging) {
                s.dragging = false;
                return true;
            }
        return false;
    }
    Node n = md_view_up(ui, hit_test(ui, point));
    Md_View_State* sp = md_view_state(t, n);
    if (!sp) return false;
    Md_View_State& s = *sp;
    Input_State& in = input_of(ui);
    set_focus(ui, n, false);
    md_view_selection_clear_others(ui, n);
    int clicks = std::max(in.clicks, 1);
    // Links come first, then pictures. If no handler takes the click, it goes on to place the
    // selection like a click on plain text.
    if (clicks <= 1) {
        if (const Handler<std::string>* h = rv->md_link.find(n)) {
            Md_Link l = md_view_link_here(ui, n, point);
            if (!l.target.empty() && link_followable(l.target) && handler_send(ui, *h, l.target, n)) return true;
        }
        if (const Handler<std::string>* h = rv->md_picture.find(n)) {
            const Node_Data* d = node_get(t, n);
            float y = point.y - (d ? d->abs.y : 0);
            for (std::int64_t k = 0; k < block_count(s); ++k) {
                const Md_Line_Cache& c = s.blocks[static_cast<std::size_t>(k)];
                const Md_Block& b = s.md->blocks[static_cast<std::size_t>(k)];
                if (b.meta.kind != Block_Kind::Image || !c.picture || !(c.top <= y && y < c.top + c.height)) continue;
                if (handler_send(ui, *h, b.meta.src, n)) return true;
                break;
            }
        }
    }
    std::int64_t at = md_view_at(ui, n, s, point);
    if (clicks == 2) {
        Word_Span w = md_view_word_at(s, at);
        s.sel_a = w.start;
        s.sel_b = w.end;
    } else if (clicks == 1) {
        s.sel_b = at;
        // With Shift the anchor stays, so the click extends the existing selection.
        if (!in.key_mods.has(Mod::Shift)) s.sel_a = at;
    } else if (!s.blocks.empty()) {
        // Three or more clicks take the source span of the block under the pointer. In fenced code
        // each line is a block, so this selects one line.
        const Node_Data* d = node_get(t, n);
        std::int64_t k = block_under(s, point.y - (d ? d->abs.y : 0));
        s.sel_a = s.md->blocks[static_cast<std::size_t>(k)].from;
        s.sel_b = s.md->blocks[static_cast<std::size_t>(k)].to;
    }
    // A word or block selection does not start a drag, or the next small pointer movement would
    // replace its end.
    s.dragging = clicks <= 1;
    mark_paint_dirty(t, n);
    return true;
}

// The pointer is not hit-tested: the view being dragged gets each move, even when the pointer has
// left it.
bool md_view_pointer_move(Ui& ui, Vec2 point) {
    Rich_Views* rv = rich_views_find(ui.tree);
    if (!rv) return false;
    for (auto& [n, s] : rv->md_views) {
        if (!s.dragging) continue;
        std::int64_t at = md_view_at(ui, n, s, point);
        if (at != s.sel_b) {
            s.sel_b = at;
            mark_paint_dirty(ui.tree, n);
        }
        return true;
    }
    return false;
}

// Opens the context menu from the keyboard, where no pointer gives a place for it. The place is
// the moving end of the selection if there is one, otherwise just under the first row of the first
// block, otherwise the view's corner.
bool md_view_context_key(Ui& ui, Node n, Md_View_State& s) {
    Tree& t = ui.tree;
    Rich_Views* rv = rich_views_find(t);
    const Handler<Editor_Context>* h = rv ? rv->on_context.find(n) : nullptr;
    const Node_Data* d = node_get(t, n);
    if (!h || !d || !s.md || d->has(Node_Flag::Disabled)) return false;
    set_focus(ui, n, true);
    Vec2 at{d->abs.x, d->abs.y};
    if (!s.blocks.empty()) {
        const Md_Line_Cache& c0 = s.blocks.front();
        at = {d->abs.x + c0.indent, d->abs.y + c0.top + c0.lay.line_h};
    }
    if (s.sel_a != s.sel_b && !s.blocks.empty()) {
        Md_Place p = md_view_place(s, s.sel_b);
        const Md_Line_Cache& c = s.blocks[static_cast<std::size_t>(p.block)];
        float ly = c.lay.lines.empty() ? 0 : c.lay.lines[static_cast<std::size_t>(p.line)].y;
        float x = c.lay.lines.empty() ? 0 : rich_x(c.lay, p.line, p.disp);
        at = {d->abs.x + c.indent + x, d->abs.y + c.top + ly};
    }
    Input_State& in = input_of(ui);
    // Stored before the handler is called, so the place is already set while it runs.
    in.action_at = at;
    in.action_at_set = true;
    return handler_send(ui, *h, Editor_Context{Pos{0, s.sel_b}, s.sel_a != s.sel_b, at}, n);
}

// Handles keys for the focused view; false leaves the key to others. With Shift and Ctrl together
// only Escape, the movement keys and the listed letters go on, and a letter that is a registered
// shortcut is given up to it.
bool md_view_key(Ui& ui, Key key, Mods mods) {
    Tree& t = ui.tree;
    Node n = t.focus;
    Md_View_State* sp = md_view_state(t, n);
    if (!sp || !sp->md) return false;
    Md_View_State& s = *sp;
    bool shift = mods.has(Mod::Shift), ctrl = mods.has(Mod::Ctrl);
    bool letter = key == Key::A || key == Key::C || key == Key::V || key == Key::X || key == Key::Y;
    bool nav = key == Key::Left || key == Key::Right || key == Key::Up || key == Key::Down || key == Key::Home ||
               key == Key::End;
    if (shift && ctrl) {
        if (!(key == Key::Escape || nav || letter)) return false;
        if (letter && shortcut_registered(ui, key, mods)) return false;
    }
    if (key == Key::Menu || (key == Key::F10 && mods == Mods{Mod::Shift})) return md_view_context_key(ui, n, s);
    if (key == Key::Escape) {
        if (s.sel_a == s.sel_b) return false;
        s.sel_a = s.sel_b = 0;
        mark_paint_dirty(t, n);
        return true;
    }
    if (nav) {
        // The view has no caret to move, so movement keys act only with Shift, where they carry
        // sel_b along and leave sel_a in place.
        if (!shift) return false;
        int move = key == Key::Left    ? (ctrl ? 2 : 0)
                   : key == Key::Right ? (ctrl ? 3 : 1)
                   : key == Key::Up    ? 4
                   : key == Key::Down  ? 5
                   : key == Key::Home  ? (ctrl ? 8 : 6)
                                       : (ctrl ? 9 : 7);
        md_view_selection_clear_others(ui, n);
        s.sel_b = std::clamp<std::int64_t>(md_view_step(s, s.sel_b, move), 0, src_len(s));
        md_view_reveal(ui, n, s, s.sel_b);
        mark_paint_dirty(t, n);
        return true;
    }
    if (ctrl && key == Key::A) return md_view_action(ui, n, s, Editor_Action::Select_All);
    if (ctrl && key == Key::C) return md_view_action(ui, n, s, Editor_Action::Copy);
    return false;
}

// Uses the same link test as a press does, so the pointer shape appears where a click would try to
// follow a link.
Cursor_Answer md_view_cursor(Ui& ui) {
    Input_State& in = input_of(ui);
    Node n = md_view_up(ui, hit_test(ui, in.pointer_pos));
    if (!md_view_state(ui.tree, n)) return {};
    Md_Link l = md_view_link_here(ui, n, in.pointer_pos);
    if (!l.target.empty() && link_followable(l.target)) return {platform::Cursor::Pointer, true};
    return {platform::Cursor::Text, true};
}

// Shared by the key handler and other callers. Select All spans source offsets, markup included,
// while Copy writes only what md_view_selected_text makes of them. False means nothing was done,
// or the clipboard refused.
bool md_view_action(Ui& ui, Node n, Md_View_State& s, Editor_Action action) {
    Tree& t = ui.tree;
    if (!s.md) return false;
    if (action == Editor_Action::Select_All) {
        if (s.md->src.empty()) return false;
        md_view_selection_clear_others(ui, n);
        s.sel_a = 0;
        s.sel_b = src_len(s);
        mark_paint_dirty(t, n);
        return true;
    }
    if (action == Editor_Action::Copy) {
        if (s.sel_a == s.sel_b || !t.clipboard.set) return false;
        return t.clipboard.set(t.clipboard.user, md_view_selected_text(ui, n));
    }
    return false;
}

// The button's tag is a block index. As each fenced line is a block, the code is gathered by
// walking both ways over neighbouring Code blocks: with Code at 4, 5 and 6, a tag of 5 gives first
// 4 and last 6.
bool md_view_copy_click(Ui& ui, Node button) {
    Tree& t = ui.tree;
    Rich_Views* rv = rich_views_find(t);
    const Node* view = rv ? rv->md_copy_of.find(button) : nullptr;
    const Node_Data* bd = node_get(t, button);
    Md_View_State* s = view ? md_view_state(t, *view) : nullptr;
    if (!bd || !s || !s->md) return false;
    const auto& blocks = s->md->blocks;
    auto k = static_cast<std::int64_t>(bd->tag);
    // The bounds check ends both walks at the edges of the document and also rejects a tag that no
    // longer names a block.
    auto code = [&](std::int64_t i) {
        return i >= 0 && i < static_cast<std::int64_t>(blocks.size()) &&
               blocks[static_cast<std::size_t>(i)].meta.kind == Block_Kind::Code;
    };
    if (!code(k)) return false;
    std::int64_t first = k, last = k;
    while (code(first - 1)) --first;
    while (code(last + 1)) ++last;
    if (!t.clipboard.set) return false;
    // Cut straight from the source, so line breaks between the lines are kept; the last line's own
    // break is left out because to stops before it.
    std::int64_t a = blocks[static_cast<std::size_t>(first)].from, z = blocks[static_cast<std::size_t>(last)].to;
    std::string_view text =
        std::string_view(s->md->src).substr(static_cast<std::size_t>(a), static_cast<std::size_t>(z - a));
    if (!t.clipboard.set(t.clipboard.user, text)) return false;
    // Recorded only after the clipboard accepted the text. The run is identified by its first
    // block, whichever of its blocks the tag named.
    s->copied_at = t.now_ms;
    s->copied_of = first;
    view_dirty(ui);
    mark_paint_dirty(t, *view);
    return true;
}

}  // namespace veska
