// Text area pointer handling (caret placement, word and block selection, gutter line
// selection, drags, identifier clicks) and the mark index with its queries.
#include <algorithm>
#include <cmath>

#include "veska/input/input.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/edit/text_moves.hpp"

namespace veska {

namespace {

// Turns pointer events into caret and selection changes, and answers which marks touch a block or
// a point. area_at picks the area for a point, then area_hit_line and hit_pos undo scroll, padding
// and gutter to reach a document position; pos_point goes the other way. A press sets the anchor,
// the click count and the dragging flag, which later moves and the release rely on. Mark queries
// first bring an index up to date, keyed on marks_rev, and share one scratch vector in the state.
constexpr double click_series_ms = 400;
// Used for two things: how far apart presses may be on each axis to count as one series, and how
// far the pointer must leave the press point before a drag starts.
constexpr float click_slop = 4;

Vec2 scroll_of(Tree& t, Node n) {
    const Scroll_State* sc = t.scrolls.find(n);
    return sc ? sc->offset : Vec2{};
}

// The right and bottom edges are excluded, so a point on the border between two touching
// rectangles belongs to one of them.
bool rect_contains(Rect r, Vec2 p) { return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h; }

float gutter_of(const Text_Area_State& s) { return s.code.on ? s.code.gutter_w : 0; }

// The document position under a window point.
Pos hit_pos(Tree& t, Node n, Node_Data& d, Text_Area_State& s, Vec2 pos) {
    std::int64_t b = 0;
    Block_Span span;
    float x = area_hit_line(t, n, d, s, pos, b, span);
    // The layout works in display offsets while the document works in source offsets, hence the
    // conversion back before a Pos is made.
    std::int64_t disp = span_hit_disp(t, s, b, span, x);
    return Pos{b, to_src(t, s, b, disp)};
}

bool ident_byte(unsigned char c) {
    // Bytes from 0x80 up count as part of an identifier, so a UTF-8 character of several bytes is
    // not cut in the middle.
    return c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::int64_t mark_first(const Mark& m) { return std::min(m.from, m.to).block; }
std::int64_t mark_last(const Mark& m) { return std::max(m.from, m.to).block; }

}  // namespace

Pos area_pos_at(Tree& t, Node n, Node_Data& d, Text_Area_State& s, Vec2 pos) { return hit_pos(t, n, d, s, pos); }

// Returns false, leaving the press to others, if there is no usable area, it is read-only or no
// primary getter is set. After that the press is consumed even when nothing can be pasted.
bool text_area_primary_paste(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    Area_Ref a = area_at(ui, pos);
    if (!a.ok || a.s->readonly || !t.clipboard.primary_get) return false;
    set_focus(ui, a.n, false);
    Text_Area_State& s = *a.s;
    // The caret moves to the pointer first because the insertion range is caret to caret. If the
    // cleaned text is empty, area_touch still registers the move.
    s.caret = s.anchor = hit_pos(t, a.n, *a.d, s, pos);
    s.goal_x = -1;
    std::string got;
    std::pmr::string clean;
    if (t.clipboard.primary_get(t.clipboard.user, got)) clean = sanitize_multiline(got);
    if (!clean.empty())
        area_replace(ui, a.n, s, s.caret, s.caret, clean, false);
    else
        area_touch(t, a.n, s);
    return true;
}

bool text_area_context_press(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    Area_Ref a = area_at(ui, pos);
    if (!a.ok) return false;
    // Checked before focus or caret change, so an area without a context handler is left as it
    // was.
    const Handler<Editor_Context>* h = text_areas(t).on_context.find(a.n);
    if (!h) return false;
    Text_Area_State& s = *a.s;
    set_focus(ui, a.n, false);
    const Pos at = hit_pos(t, a.n, *a.d, s, pos);
    const Pos lo = std::min(s.caret, s.anchor), hi = std::max(s.caret, s.anchor);
    // Both ends count as inside, so a press at the very edge keeps the selection. Elsewhere the
    // selection collapses to the pressed position.
    const bool in_selection = lo != hi && lo <= at && at <= hi;
    if (!in_selection) {
        s.caret = s.anchor = at;
        s.goal_x = -1;
        area_touch(t, a.n, s);
    }
    return handler_send(ui, *h, Editor_Context{at, in_selection, pos}, a.n);
}

// Chooses the deepest area under the point and returns an empty reference if that one cannot take
// input.
Area_Ref area_at(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    Area_Ref best;
    if (!t.text_areas) return best;
    int best_depth = -1;
    for (auto& [n, s] : t.text_areas->areas) {
        Node_Data* d = node_get(t, n);
        if (!d || d->has(Node_Flag::Hidden) || !rect_contains(d->abs, pos)) continue;
        int depth = 0;
        for (Node up = d->parent; const Node_Data* u = node_get(t, up); up = u->parent) ++depth;
        // The first area found at a given depth is kept.
        if (depth <= best_depth) continue;
        best_depth = depth;
        // A disabled area, or one without a document, still competes by depth. If it wins, the
        // result is empty and the press does not fall through to an area around it.
        best = {n, d, &s, !d->has(Node_Flag::Disabled) && s.doc != nullptr};
    }
    if (!best.ok) return {};
    // An overlay over the area (a menu, the completion popup) takes the point itself.
    for (Node up = hit_test(ui, pos); const Node_Data* u = node_get(t, up); up = u->parent)
        if (up == best.n) return best;
    return {};
}

// Finds the block and visual line for a window point and returns x measured from where the block's
// text starts. Points above or below the text go to the first or last block, which lets a drag
// continue outside the area.
float area_hit_line(Tree& t, Node n, Node_Data& d, Text_Area_State& s, Vec2 pos, std::int64_t& block,
                    Block_Span& span) {
    Vec2 sc = scroll_of(t, n);
    float cx = pos.x - (d.abs.x + d.layout.padding[3]) + sc.x;
    float cy = pos.y - (d.abs.y + d.layout.padding[0]) + sc.y;
    std::span<const float> tops = area_tops(t, s);
    auto nb = static_cast<std::int64_t>(tops.size()) - 1;
    // The search covers block tops but not the total height at the end. For tops 0, 20, 60 and cy
    // 75 it gives 2, hence block 1; a negative cy gives -1, which is clamped to 0.
    auto it = std::upper_bound(tops.begin(), tops.begin() + std::max<std::int64_t>(nb, 1), cy);
    block = std::clamp<std::int64_t>((it - tops.begin()) - 1, 0, std::max<std::int64_t>(nb - 1, 0));
    // The block is measured before its lines, top and line height are read.
    area_measure_block(t, s, block);
    std::vector<Block_Span> spans = block_spans(t, s, block);
    float dy = cy - block_text_top(t, s, block);
    // The floor of 1 avoids a division by zero. The clamp after it needs at least one span, also
    // for an empty block.
    auto line = static_cast<std::int64_t>(dy / std::max(area_line_h(t, s, block), 1.0f));
    line = std::clamp<std::int64_t>(line, 0, static_cast<std::int64_t>(spans.size()) - 1);
    span = spans[static_cast<std::size_t>(line)];
    return cx - gutter_of(s) - area_text_x(t, s, block);
}

// Tells whether the character under the point is selected. at is filled in either way, also when
// there is no selection.
bool area_hit_selection(Tree& t, Node n, Node_Data& d, Text_Area_State& s, Vec2 pos, Pos& at) {
    std::int64_t b = 0;
    Block_Span span;
    float x = area_hit_line(t, n, d, s, pos, b, span);
    std::int64_t disp = span_hit_disp(t, s, b, span, x);
    at = Pos{b, to_src(t, s, b, disp)};
    Pos lo = sel_lo(s), hi = sel_hi(s);
    if (lo == hi) return false;
    // The hit may be the boundary to the right of the point, so it steps back to the character
    // that the point is on. With 3..6 selected, the right half of character 5 hits 6 and steps
    // back to 5, inside; the right half of character 2 hits 3 and steps back to 2, outside.
    if (disp > span.start && span_x_disp(t, s, b, span, disp) > x)
        disp = std::max(span.start, grapheme_prev(area_text(t, s, b), disp));
    Pos p{b, to_src(t, s, b, disp)};
    return lo <= p && p < hi;
}

namespace {

// Where a document position stands in the window: x, the top of its visual line, the
// line's height and which visual line of its block it is on.
struct Pos_Point {
    float x = 0, y = 0, h = 0;
    std::int64_t line = 0;
};

// Adds the padding, gutter and text offset that area_hit_line subtracts, and takes off the scroll
// it adds.
Pos_Point pos_point(Tree& t, Node n, Node_Data& d, Text_Area_State& s, Pos p) {
    Pos_Point out;
    Block_Span span;
    float x = caret_line(t, s, p.block, p.off, out.line, span);
    Vec2 sc = scroll_of(t, n);
    out.h = area_line_h(t, s, p.block);
    out.x = d.abs.x + d.layout.padding[3] + gutter_of(s) + area_text_x(t, s, p.block) + x - sc.x;
    out.y = d.abs.y + d.layout.padding[0] + block_text_top(t, s, p.block) + static_cast<float>(out.line) * out.h - sc.y;
    return out;
}

}  // namespace

Rect area_caret_rect(Tree& t, Node n, Node_Data& d, Text_Area_State& s) {
    Pos_Point p = pos_point(t, n, d, s, s.caret);
    // A caret scrolled out of view is moved to the nearest edge of the node; the height is left as
    // it is.
    float rx = std::clamp(p.x, d.abs.x, d.abs.x + d.abs.w);
    float ry = std::clamp(p.y, d.abs.y, d.abs.y + d.abs.h);
    return Rect{rx, ry, 1, p.h};
}

Rect area_char_rect(Tree& t, Node n, Node_Data& d, Text_Area_State& s, Pos at) {
    Pos_Point a = pos_point(t, n, d, s, at);
    std::string_view text = s.doc && at.block >= 0 && at.block < std::int64_t(s.doc->blocks.size())
                                ? std::string_view(s.doc->blocks[std::size_t(at.block)].text)
                                : std::string_view();
    // There is no character at the end of a block or in a block that does not exist, so the width
    // is 0.
    if (at.off >= std::int64_t(text.size())) return {a.x, a.y, 0, a.h};
    Pos_Point z = pos_point(t, n, d, s, {at.block, grapheme_next(text, at.off)});
    // The last character of a wrapped line runs to where the next line starts.
    float w = z.line == a.line ? std::abs(z.x - a.x) : 0;
    // In right-to-left text the next boundary lies to the left, so the smaller x is the left edge.
    // If that boundary is on another visual line, the rectangle stays at a.x with a width of 0.
    return {z.line == a.line ? std::min(a.x, z.x) : a.x, a.y, w, a.h};
}

// Grows outwards from off in both directions and returns the end, with the beginning in start;
// equal values mean no identifier. In foo(bar) offset 3 gives 0..3 because it touches foo, while
// offset 8 gives 8..8.
std::int64_t ident_at(std::string_view text, std::int64_t off, std::int64_t& start) {
    auto len = static_cast<std::int64_t>(text.size());
    off = std::clamp<std::int64_t>(off, 0, len);
    std::int64_t a = off, b = off;
    while (a > 0 && ident_byte(static_cast<unsigned char>(text[static_cast<std::size_t>(a - 1)]))) --a;
    while (b < len && ident_byte(static_cast<unsigned char>(text[static_cast<std::size_t>(b)]))) ++b;
    start = a;
    return b;
}

bool text_area_pointer_button(Ui& ui, bool pressed, Vec2 pos, Mods mods) {
    Tree& t = ui.tree;
    if (!pressed) {
        if (!t.text_areas) return false;
        // The release ends the drag wherever the pointer is, so no hit test is made.
        for (auto& [n, s] : t.text_areas->areas)
            if (s.dragging) {
                s.dragging = false;
                return true;
            }
        return false;
    }
    Area_Ref r = area_at(ui, pos);
    if (!r.ok) return false;
    Node n = r.n;
    Text_Area_State& s = *r.s;
    Node_Data& d = *r.d;
    set_focus(t, n, false);
    complete_close(ui, s);
    // Live mode gets the press first and may consume it, before word clicks and the click count.
    if (s.live && live_press(ui, n, d, s, pos, mods)) return true;
    Text_Areas& ta = text_areas(t);
    if (const Handler<Pos>* h = ta.on_word.find(n); h && mods.has(Mod::Ctrl)) {
        Pos p = hit_pos(t, n, d, s, pos);
        std::int64_t a = 0;
        std::int64_t e = ident_at(area_block_text(s, p.block), p.off, a);
        // A Ctrl press that is not on an identifier goes on as an ordinary click.
        if (e > a) {
            s.caret = s.anchor = p;
            s.goal_x = -1;
            area_touch(t, n, s);
            handler_deliver(*h, p, d.tag, ui.msgs, n);
            return true;
        }
    }
    double now = t.now_ms;
    // Each press is compared with the one before it, so presses at 0, 300 and 600 ms count 1, 2,
    // 3. The first test rejects a clock that went backwards.
    bool series = now >= s.last_click_ms && now - s.last_click_ms <= click_series_ms &&
                  std::fabs(pos.x - s.last_click_pos.x) <= click_slop &&
                  std::fabs(pos.y - s.last_click_pos.y) <= click_slop;
    s.clicks = series ? s.clicks + 1 : 1;
    s.last_click_ms = now;
    s.last_click_pos = s.pressed_pos = pos;
    s.travelled = false;
    Pos p = hit_pos(t, n, d, s, pos);
    // A press in the gutter selects the block with its line break by putting the caret at the
    // start of the next block; the last block has none, so its end is used. It returns before
    // dragging is set, so no drag follows.
    if (s.code.on && s.code.gutter && pos.x < d.abs.x + d.layout.padding[3] + s.code.gutter_w) {
        s.anchor = Pos{p.block, 0};
        s.caret = p.block + 1 < area_blocks(s)
                      ? Pos{p.block + 1, 0}
                      : Pos{p.block, static_cast<std::int64_t>(area_block_text(s, p.block).size())};
        s.goal_x = -1;
        area_touch(t, n, s);
        return true;
    }
    if (s.clicks == 1) {
        s.caret = p;
        // With Shift the old anchor stays, and the selection extends to the new caret.
        if (!mods.has(Mod::Shift)) s.anchor = p;
        s.dragging = true;
    } else if (s.clicks == 2) {
        Word_Span w = word_at(area_block_text(s, p.block), p.off);
        s.anchor = Pos{p.block, w.start};
        s.caret = Pos{p.block, w.end};
    } else {
        // Three or more clicks select the whole block, without the line break that a gutter press
        // includes.
        s.anchor = Pos{p.block, 0};
        s.caret = Pos{p.block, static_cast<std::int64_t>(area_block_text(s, p.block).size())};
    }
    s.goal_x = -1;
    area_touch(t, n, s);
    primary_mark(ui, n);
    return true;
}

bool text_area_pointer_move(Ui& ui, Vec2 pos, Mods mods) {
    Tree& t = ui.tree;
    if (!t.text_areas) return false;
    Text_Areas& ta = *t.text_areas;
    if (!ta.on_word.empty()) {
        Word_Hl want;
        Node target{};
        Area_Ref r = area_at(ui, pos);
        if (r.ok && !r.s->dragging && mods.has(Mod::Ctrl) && ta.on_word.contains(r.n)) {
            Pos p = hit_pos(t, r.n, *r.d, *r.s, pos);
            std::int64_t a = 0;
            std::int64_t e = ident_at(area_block_text(*r.s, p.block), p.off, a);
            if (e > a) {
                want = {true, p.block, a, e};
                target = r.n;
            }
        }
        // Each area is compared with what it should show, so the one the pointer left loses its
        // underline, and a repaint is requested just where something changed.
        for (auto& [n, s] : ta.areas) {
            Word_Hl w = n == target ? want : Word_Hl{};
            if (!(w == s.word_hl)) {
                s.word_hl = w;
                mark_paint_dirty(t, n);
            }
        }
    }
    for (auto& [n, s] : ta.areas) {
        if (!s.dragging) continue;
        Node_Data* d = node_get(t, n);
        if (!d || !s.doc) {
            s.dragging = false;
            continue;
        }
        // Small movements are consumed without moving the caret: pressed at x 100, the drag starts
        // beyond 104. Once travelled is set, coming back near the press point selects as usual.
        if (!s.travelled && std::fabs(pos.x - s.pressed_pos.x) <= click_slop &&
            std::fabs(pos.y - s.pressed_pos.y) <= click_slop)
            return true;
        s.travelled = true;
        Pos p = hit_pos(t, n, *d, s, pos);
        if (p == s.caret) return true;
        s.caret = p;
        area_touch(t, n, s);
        primary_mark(ui, n, false);
        return true;
    }
    return false;
}

// ---- marks ----

void area_mark_index(Text_Area_State& s) {
    // The index is rebuilt only after marks_rev changes, so code that edits marks has to change it
    // too.
    if (s.mark_index_rev == s.marks_rev) return;
    s.mark_order.clear();
    s.mark_long.clear();
    s.marks_recolour = false;
    s.marks_sorted = true;
    std::int64_t prev = INT64_MIN;
    for (std::size_t j = 0; j < s.marks.size(); ++j) {
        const Mark& m = s.marks[j];
        if (m.kind == Mark_Kind::Dim || m.kind == Mark_Kind::Tint) s.marks_recolour = true;
        std::int64_t lo = mark_first(m), hi = mark_last(m);
        if (lo < prev) s.marks_sorted = false;
        prev = lo;
        // Marks that reach over three or more blocks are listed apart. The others start in a block
        // or in the one before it, which keeps the search in area_marks_for narrow.
        if (hi - lo > 1) s.mark_long.push_back(static_cast<std::int32_t>(j));
    }
    if (!s.marks_sorted) {
        for (std::size_t j = 0; j < s.marks.size(); ++j) {
            const Mark& m = s.marks[j];
            if (mark_last(m) - mark_first(m) > 1) continue;
            auto lo = static_cast<std::uint64_t>(std::max<std::int64_t>(mark_first(m), 0));
            // Packs the first block into the high half and the mark's index into the low half, so
            // sorting orders by block and then by index. Both must fit in 32 bits.
            s.mark_order.push_back(lo << 32 | j);
        }
        std::sort(s.mark_order.begin(), s.mark_order.end());
    }
    s.mark_index_rev = s.marks_rev;
}

// Returns candidates, not exact hits: short marks that start in block b or the one before, then
// all long ones. Callers have to test the block range themselves. The view is valid until the next
// call.
std::span<const std::int32_t> area_marks_for(Text_Area_State& s, std::int64_t b) {
    area_mark_index(s);
    s.mark_scratch.clear();
    std::int64_t g = std::max<std::int64_t>(b - 1, 0);
    if (s.marks_sorted) {
        auto it = std::partition_point(s.marks.begin(), s.marks.end(),
                                       [&](const Mark& m) { return mark_first(m) < g; });
        for (; it != s.marks.end() && mark_first(*it) <= b; ++it)
            if (mark_last(*it) - mark_first(*it) <= 1)
                s.mark_scratch.push_back(static_cast<std::int32_t>(it - s.marks.begin()));
    } else {
        // The keys enclose the blocks g to b with any index. For b 5 they run from 4 << 32 up to
        // but not including 6 << 32.
        auto lo_key = static_cast<std::uint64_t>(g) << 32, hi_key = static_cast<std::uint64_t>(b + 1) << 32;
        for (auto it = std::lower_bound(s.mark_order.begin(), s.mark_order.end(), lo_key);
             it != s.mark_order.end() && *it < hi_key; ++it)
            s.mark_scratch.push_back(static_cast<std::int32_t>(*it & 0xFFFFFFFFu));
    }
    s.mark_scratch.insert(s.mark_scratch.end(), s.mark_long.begin(), s.mark_long.end());
    return s.mark_scratch;
}

// Returns the index of the first candidate with a message at the point, or -1. A point in the
// padding finds nothing, though hit_pos would clamp it to some text.
std::int64_t area_mark_at(Tree& t, Node n, Text_Area_State& s, Vec2 p) {
    Node_Data* d = node_get(t, n);
    if (!d || !s.doc) return -1;
    const auto& pad = d->layout.padding;
    Rect content{d->abs.x + pad[3], d->abs.y + pad[0], std::max(d->abs.w - pad[3] - pad[1], 0.0f),
                 std::max(d->abs.h - pad[0] - pad[2], 0.0f)};
    if (!rect_contains(content, p)) return -1;
    Pos at = hit_pos(t, n, *d, s, p);
    for (std::int32_t j : area_marks_for(s, at.block)) {
        const Mark& m = s.marks[static_cast<std::size_t>(j)];
        if (m.message.empty()) continue;
        Pos lo = std::min(m.from, m.to), hi = std::max(m.from, m.to);
        if (lo <= at && at < hi) return j;
    }
    return -1;
}

// Paints the marks into one colour per byte and then gathers equal neighbours, so the runs come
// out sorted and without overlap.
std::vector<Colour_Run> area_mark_tints(Tree& t, Text_Area_State& s, std::int64_t b) {
    area_mark_index(s);
    std::vector<Colour_Run> out;
    if (!s.marks_recolour) return out;
    std::string_view text = area_text(t, s, b);
    auto n = static_cast<std::int64_t>(text.size());
    if (n == 0) return out;
    std::vector<Color> colour(static_cast<std::size_t>(n));
    // Kept apart from the colours, because no colour value is reserved for bytes without a mark.
    std::vector<std::uint8_t> set(static_cast<std::size_t>(n), 0);
    auto disp = [&](Pos p) {
        std::int64_t d = to_disp_plain(t, s, b, p.off);
        if (!s.pre.empty() && b == s.pre_block && p.off > s.pre_off) d += static_cast<std::int64_t>(s.pre.size());
        return d;
    };
    std::vector<std::int32_t> cands(area_marks_for(s, b).begin(), area_marks_for(s, b).end());
    for (std::int32_t j : cands) {
        const Mark& m = s.marks[static_cast<std::size_t>(j)];
        if (m.kind != Mark_Kind::Dim && m.kind != Mark_Kind::Tint) continue;
        Pos lo = std::min(m.from, m.to), hi = std::max(m.from, m.to);
        if (b < lo.block || b > hi.block) continue;
        // The clamp keeps offsets beyond the text from writing outside the arrays.
        std::int64_t from = std::clamp<std::int64_t>(b == lo.block ? disp(lo) : 0, 0, n);
        std::int64_t to = std::clamp<std::int64_t>(b == hi.block ? disp(hi) : n, 0, n);
        Color c = m.kind == Mark_Kind::Dim ? t.theme.color.on_surface_muted : m.color;
        // Later candidates overwrite earlier ones. With one tint on 0..6 and a later one on 2..4,
        // the runs are 0..2, 2..4 and 4..6.
        for (std::int64_t i = from; i < to; ++i) {
            colour[static_cast<std::size_t>(i)] = c;
            set[static_cast<std::size_t>(i)] = 1;
        }
    }
    for (std::int64_t i = 0; i < n;) {
        if (!set[static_cast<std::size_t>(i)]) {
            ++i;
            continue;
        }
        std::int64_t e = i + 1;
        while (e < n && set[static_cast<std::size_t>(e)] && colour[static_cast<std::size_t>(e)] == colour[static_cast<std::size_t>(i)])
            ++e;
        out.push_back({i, e, colour[static_cast<std::size_t>(i)]});
        i = e;
    }
    return out;
}

}  // namespace veska
