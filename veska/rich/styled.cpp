// Styled text: a read-only paragraph of attribute runs wrapped to its node, selectable by
// the pointer, copied and followed by its links.
#include <algorithm>

#include "veska/rich/rich_views.hpp"
#include "veska/input/input.hpp"
#include "veska/paint/paint.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/measure.hpp"

namespace veska {

namespace {

// An all-zero color means "not set" to styled_inks and styled_paint, so fully transparent black
// cannot be asked for as an ink or a ground.
bool all_zero(const Color& c) {
    return c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0;
}

// Links are compared by their content, so equal runs passed in again by a later styled_text call
// keep the cached layout.
bool runs_equal(std::span<const Run> a, const std::vector<Run>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].end != b[i].end || a[i].attrs != b[i].attrs || a[i].href.view() != b[i].href.view()) return false;
    return true;
}

// Climbs from the node under the pointer to the nearest ancestor with a styled entry, the node
// itself included. It gives no_node when there is none or when the tree has no rich views yet.
Node styled_up(Ui& ui, Node n) {
    Rich_Views* rv = rich_views_find(ui.tree);
    if (!rv) return no_node;
    for (const Node_Data* d = node_get(ui.tree, n); d; d = node_get(ui.tree, d->parent)) {
        if (rv->styled.contains(n)) return n;
        n = d->parent;
    }
    return no_node;
}

// The result is a byte offset into the text, found from the point taken relative to the node's
// corner. Without a node or a layout it is 0, and a negative answer from the hit test is raised to
// 0, so the caret stays at or after the start.
std::int64_t hit_at(Ui& ui, Node n, Styled_State& s, Vec2 p) {
    const Node_Data* d = node_get(ui.tree, n);
    if (!d || !s.have) return 0;
    Vec2 q{p.x - d->abs.x, p.y - d->abs.y};
    std::int64_t row = rich_line_at(s.lay, q);
    return std::max<std::int64_t>(rich_hit(s.lay, s.text, row, q.x).off, 0);
}

struct Styled_Inks {
    Rich_Inks inks;
    Color body{};
};

// Three layers, later ones winning: the theme's colors, then colors derived from the node's own
// ink and ground, then the palette parts whose bits are set in pal_set.
Styled_Inks styled_inks(const Theme& th, const Styled_State& s) {
    Styled_Inks r;
    Rich_Inks& k = r.inks;
    if (all_zero(s.ink)) {
        k = {th.color.on_surface, th.color.on_surface_muted, th.color.accent_text, th.color.surface_variant};
    } else {
        Color g = all_zero(s.on) ? th.color.surface : s.on;
        Color m = s.ink;
        // Muted text is the ink moved 35% toward the ground: a channel of 0.2 on a ground of 1.0
        // becomes 0.2 + 0.35 * 0.8 = 0.48. ensure_contrast then works on that mix, since a
        // low-contrast ink would fade too far.
        for (std::size_t i = 0; i < 4; ++i) m[i] = s.ink[i] + 0.35f * (g[i] - s.ink[i]);
        k = {s.ink, ensure_contrast(m, g, 4.5f), s.ink, {s.ink[0], s.ink[1], s.ink[2], 0.16f}};
    }
    if (s.pal_set & styled_bit(Styled_Part::Body)) k.ink = s.pal.body;
    if (s.pal_set & styled_bit(Styled_Part::Muted)) k.muted = s.pal.muted;
    if (s.pal_set & styled_bit(Styled_Part::Link)) k.link = s.pal.link;
    if (s.pal_set & styled_bit(Styled_Part::Code)) k.code_bg = s.pal.code;
    // Taken after the overrides, so the selection's contrast is worked out from the ink that is
    // really drawn.
    r.body = k.ink;
    return r;
}

}  // namespace

void styled_state_destroy(Tree&, Styled_State& s) {
    s = Styled_State{};
}

// Zero or a negative size asks for the theme's body size, which is used as it is; the tree's text
// scale multiplies only a size given explicitly.
float styled_size(const Tree& t, float size) {
    return size > 0 ? size * tree_text_scale(t) : t.theme.type.body.size;
}

Rich_Layout styled_text_layout(Tree& t, std::string_view text, std::span<const Run> runs, float size, float width,
                               ostel::Direction direction) {
    return rich_layout(t, text, runs, std::max(width, 1.0f), Rich_Style{.size = styled_size(t, size)}, direction);
}

// The cache is keyed here by width and size alone. Text, runs and direction are not compared, so
// whoever changes one of them must clear have, as styled_text does; otherwise the old lines go on
// being used.
const Rich_Layout& styled_layout(Tree& t, Styled_State& s, float width) {
    if (s.have && s.lay_w == width && s.lay_sz == s.size) return s.lay;
    // s.size was already resolved by styled_size, so it must not go through it again or the text
    // scale would apply twice.
    s.lay = rich_layout(t, s.text, s.runs, std::max(width, 1.0f), Rich_Style{.size = s.size}, s.direction);
    s.lay_w = width;
    s.lay_sz = s.size;
    s.have = true;
    return s.lay;
}

Vec2 measure_styled(Ui& ui, Node n, Constraints c) {
    Styled_State* s = styled_state(ui.tree, n);
    if (!s) return clamp_size({std::max(c.min.x, 0.0f), std::max(c.min.y, 0.0f)}, c.min, c.max);
    // With no width limit the text is laid out 10000 wide, so in practice it breaks only where it
    // must.
    const Rich_Layout& lay = styled_layout(ui.tree, *s, is_unbounded(c.max.x) ? 10000 : c.max.x);
    float w = 0;
    // The node asks for the right edge of its widest line, not for the whole width offered, so
    // short text takes little room.
    for (const Rich_Line& l : lay.lines) w = std::max(w, l.x + l.width);
    return clamp_size({w, lay.height}, c.min, c.max);
}

void styled_paint(Tree& t, Node n, Node_Data& nd, Layer& out) {
    Styled_State* sp = styled_state(t, n);
    if (!sp) return;
    Styled_State& s = *sp;
    const Theme& th = t.theme;
    Rect r = nd.abs;
    // The width given at last may differ from the one measured with; the lines are then wrapped
    // again here before anything is drawn.
    const Rich_Layout& lay = styled_layout(t, s, r.w);
    // The clip is exact at the sides but one node height larger above and below: a node at y 100
    // of height 20 may draw from 80 to 140. Glyphs that reach out of their line are thus not cut.
    out.cmds.push_back(Draw_Clip_Push{{r.x, r.y - r.h, r.w, 3 * r.h}});
    Styled_Inks k = styled_inks(th, s);
    // Remembers where the text's commands begin, so that selection_overpaint is given those and
    // not the clip pushed before them.
    std::size_t from = out.cmds.size();
    rich_draw_lines(t, out, lay, s.text, Block_Kind::Paragraph, {r.x, r.y}, 1, k.inks);
    // A selection dragged backwards has its caret before its anchor, so the two are put in order
    // first. Equal ends mean no selection.
    std::int64_t lo = std::min(s.anchor, s.caret), hi = std::max(s.anchor, s.caret);
    if (lo < hi) {
        std::vector<Rect> rects;
        for (std::size_t i = 0; i < lay.lines.size(); ++i) {
            const Rich_Line& l = lay.lines[i];
            std::int64_t a = std::max(lo, l.start), z = std::min(hi, l.end);
            if (a >= z) continue;
            for (const auto& e : rich_spans(lay, static_cast<std::int64_t>(i), a, z))
                rects.push_back({r.x + l.x + e[0], r.y + l.y, e[1] - e[0], lay.line_h});
        }
        Color highlight{}, text{};
        if (s.pal_set & styled_bit(Styled_Part::Selection)) {
            highlight = s.pal.selection;
            // The palette's selection color is made opaque, whatever alpha it came with, so that
            // the contrast is measured against the color that is painted.
            highlight[3] = 1;
            Color body = k.body;
            body[3] = 1;
            text = ensure_contrast(body, highlight, 4.5f);
        } else {
            std::optional<Color> on = all_zero(s.on) ? std::nullopt : std::optional<Color>(s.on);
            std::optional<Color> ink = all_zero(s.ink) ? std::nullopt : std::optional<Color>(s.ink);
            text = selection_pair(th, on, ink, highlight);
        }
        selection_overpaint(t, out, from, out.cmds.size(), rects, highlight, text);
    }
    out.cmds.push_back(Draw_Clip_Pop{});
}

// Returns a view, not a copy, and an empty one wherever there is no link. A caller that hands the
// target on must make its own string first, as styled_pointer_button does.
std::string_view styled_link_at(Ui& ui, Node n, Styled_State& s, Vec2 point) {
    const Node_Data* d = node_get(ui.tree, n);
    if (!d || !s.have) return {};
    Vec2 q{point.x - d->abs.x, point.y - d->abs.y};
    std::int64_t row = rich_line_at(s.lay, q);
    if (row < 0 || row >= static_cast<std::int64_t>(s.lay.lines.size())) return {};
    const Rich_Line& l = s.lay.lines[static_cast<std::size_t>(row)];
    // Tested before the hit test, so that the blank space beside a short line does not count as
    // the link nearest to it.
    if (q.x < l.x || q.x > l.x + l.width) return {};
    std::int64_t off = rich_hit(s.lay, s.text, row, q.x).off;
    for (const Rich_Seg& g : l.segs) {
        // Segments are half open: with a link over 4 to 9, offset 9 belongs to what follows. The
        // segment's run number indexes both the styles and the runs of the layout.
        if (off < g.start || off >= g.end) continue;
        const Rich_Style& st = s.lay.styles[static_cast<std::size_t>(g.run)];
        if (!has_attr(st.attrs, Attr::Link)) return {};
        return s.lay.runs[static_cast<std::size_t>(g.run)].href.view();
    }
    return {};
}

// Keeps the selection to one paragraph at a time. Paragraphs with nothing selected are left alone,
// so they are not repainted for nothing.
void styled_clear_others(Ui& ui, Node n) {
    Rich_Views* rv = rich_views_find(ui.tree);
    if (!rv) return;
    for (auto& [o, s] : rv->styled)
        if (o != n && s.anchor != s.caret) {
            s.anchor = s.caret = 0;
            mark_paint_dirty(ui.tree, o);
        }
}

// A release only ends a drag, and is reported as handled only if there was one. A press gives
// focus first, then tries a link, then places the selection.
bool styled_pointer_button(Ui& ui, bool pressed, Vec2 point) {
    Tree& t = ui.tree;
    Rich_Views* rv = rich_views_find(t);
    if (!rv) return false;
    if (!pressed) {
        for (auto& [n, s] : rv->styled)
            if (s.dragging) {
                s.dragging = false;
                return true;
            }
        return false;
    }
    Node n = styled_up(ui, hit_test(ui, point));
    Styled_State* sp = styled_state(t, n);
    if (!sp || !sp->have) return false;
    Styled_State& s = *sp;
    Input_State& in = input_of(ui);
    set_focus(ui, n, false);
    int clicks = std::max(in.clicks, 1);
    // Only a plain single press follows a link. With a modifier held or on a repeated click it
    // goes on to the selection below, so link text can still be selected.
    if (clicks <= 1 && in.key_mods.empty()) {
        const Handler<std::string>* h = rv->styled_link.find(n);
        std::string_view target = styled_link_at(ui, n, s, point);
        if (h && !target.empty() && (s.any_link || link_followable(target))) {
            handler_send(ui, *h, std::string(target), n);
            s.anchor = s.caret = 0;
            mark_paint_dirty(t, n);
            return true;
        }
    }
    if (!s.selectable) return true;
    std::int64_t at = hit_at(ui, n, s, point);
    if (clicks >= 3) {
        s.anchor = 0;
        s.caret = static_cast<std::int64_t>(s.text.size());
    } else if (clicks == 2) {
        Word_Span w = word_at(s.text, at);
        s.anchor = w.start;
        s.caret = w.end;
    } else {
        s.caret = at;
        if (!in.key_mods.has(Mod::Shift)) s.anchor = at;
    }
    // Only a single press starts a drag; after a double or triple click a small move of the
    // pointer would otherwise shrink the word or whole text just selected.
    s.dragging = clicks <= 1;
    styled_clear_others(ui, n);
    mark_paint_dirty(t, n);
    return true;
}

bool styled_pointer_move(Ui& ui, Vec2 point) {
    Rich_Views* rv = rich_views_find(ui.tree);
    if (!rv) return false;
    for (auto& [n, s] : rv->styled) {
        if (!s.dragging) continue;
        // Only the caret follows the pointer; the anchor stays where the press put it, so the
        // selection can turn round past it.
        std::int64_t at = node_live(ui.tree, n) ? hit_at(ui, n, s, point) : 0;
        if (at != s.caret) {
            s.caret = at;
            mark_paint_dirty(ui.tree, n);
        }
        return true;
    }
    return false;
}

bool styled_context_key(Ui& ui, Node n, Styled_State& s) {
    Tree& t = ui.tree;
    Rich_Views* rv = rich_views_find(t);
    const Handler<Editor_Context>* h = rv ? rv->on_context.find(n) : nullptr;
    const Node_Data* d = node_get(t, n);
    if (!h || !d || !s.selectable || d->has(Node_Flag::Disabled)) return false;
    set_focus(ui, n, true);
    std::int64_t end = s.caret;
    Vec2 at{d->abs.x, d->abs.y};
    if (s.anchor != s.caret && s.have && !s.lay.lines.empty()) {
        std::int64_t row = 0;
        // Finds the last line that starts at or before the caret: with lines starting at 0, 12 and
        // 30, a caret at 12 gives the second. Without a selection the menu is placed at the node's
        // corner instead.
        for (std::size_t i = 0; i < s.lay.lines.size(); ++i)
            if (s.lay.lines[i].start <= end) row = static_cast<std::int64_t>(i);
        at = {d->abs.x + rich_x(s.lay, row, end), d->abs.y + s.lay.lines[static_cast<std::size_t>(row)].y};
    }
    Input_State& in = input_of(ui);
    in.action_at = at;
    in.action_at_set = true;
    return handler_send(ui, *h, Editor_Context{Pos{0, end}, s.anchor != s.caret, at}, n);
}

bool styled_key(Ui& ui, Key key, Mods mods) {
    Tree& t = ui.tree;
    Styled_State* s = styled_state(t, t.focus);
    if (!s) return false;
    bool ctrl = mods.has(Mod::Ctrl);
    bool letter = key == Key::A || key == Key::C || key == Key::V || key == Key::X || key == Key::Y;
    // A shortcut registered for Ctrl+Shift and this letter goes first. If there is none,
    // Ctrl+Shift+C and Ctrl+Shift+A act as they do without Shift, because the tests below look
    // only at Ctrl.
    if (ctrl && mods.has(Mod::Shift) && letter && shortcut_registered(ui, key, mods)) return false;
    if (key == Key::Menu || (key == Key::F10 && mods == Mods{Mod::Shift})) return styled_context_key(ui, t.focus, *s);
    if (ctrl && key == Key::C) return styled_action(ui, t.focus, *s, Editor_Action::Copy);
    if (ctrl && key == Key::A) return styled_action(ui, t.focus, *s, Editor_Action::Select_All);
    return false;
}

Cursor_Answer styled_cursor(Ui& ui) {
    Input_State& in = input_of(ui);
    Node n = styled_up(ui, hit_test(ui, in.pointer_pos));
    Styled_State* s = styled_state(ui.tree, n);
    if (!s || !s->have) return {};
    std::string_view target = styled_link_at(ui, n, *s, in.pointer_pos);
    if (!target.empty() && (s->any_link || link_followable(target))) return {platform::Cursor::Pointer, true};
    return {s->selectable ? platform::Cursor::Text : platform::Cursor::Default, true};
}

bool styled_action(Ui& ui, Node n, Styled_State& s, Editor_Action action) {
    Tree& t = ui.tree;
    auto len = static_cast<std::int64_t>(s.text.size());
    if (action == Editor_Action::Select_All) {
        if (s.text.empty() || !s.selectable) return false;
        s.anchor = 0;
        s.caret = len;
        styled_clear_others(ui, n);
        mark_paint_dirty(t, n);
        return true;
    }
    if (action == Editor_Action::Copy) {
        std::int64_t lo = std::min(s.anchor, s.caret), hi = std::max(s.anchor, s.caret);
        // The offsets are checked against the text before they become unsigned for substr, which
        // throws when its start lies past the end. An empty selection is not handled, so the
        // clipboard keeps what it had.
        if (!t.clipboard.set || lo < 0 || lo >= hi || hi > len) return false;
        return t.clipboard.set(t.clipboard.user, std::string_view(s.text).substr(static_cast<std::size_t>(lo),
                                                                                 static_cast<std::size_t>(hi - lo)));
    }
    return false;
}

Node styled_text(Ui& ui, std::string_view text, std::span<const Run> runs, const Styled_Options& opt,
                 std::source_location loc) {
    Tree& t = ui.tree;
    Rich_Views& rv = rich_views(t);
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, opt.key, loc, "styled_text");
    Node n = r.n;
    Node_Data* d = node_get(t, n);
    if (!d) return n;
    // A node that already existed but has no entry is set up as well. The fresh state is empty, so
    // the comparisons below fill it in from the arguments.
    if (r.created || !rv.styled.contains(n)) {
        d->access.role = Role::Text;
        d->kind = Custom_Kind{.paint = styled_paint, .measure = measure_styled};
        rv.styled[n] = Styled_State{};
        mark_layout_dirty(t, n);
    }
    Styled_State& s = rv.styled[n];
    if (s.text != text) {
        s.text.assign(text);
        s.have = false;
        // The old offsets mean nothing in the new text and could lie past its end. New runs alone
        // leave the selection, since the text's offsets stay valid.
        s.anchor = s.caret = 0;
        set_name(t, n, text);
        mark_layout_dirty(t, n);
    }
    if (!runs_equal(runs, s.runs)) {
        s.runs.assign(runs.begin(), runs.end());
        s.have = false;
        mark_layout_dirty(t, n);
    }
    if (s.direction != opt.direction) {
        s.direction = opt.direction;
        s.have = false;
        mark_layout_dirty(t, n);
    }
    const float size = styled_size(t, opt.size);
    // have stays set here, because styled_layout compares the size itself. The resolved size is
    // compared, so a new text scale or theme size is noticed even when opt.size is the same.
    if (size != s.size) {
        s.size = size;
        mark_layout_dirty(t, n);
    }
    if (s.ink != opt.ink || s.on != opt.on || !(s.pal == opt.pal) || s.pal_set != opt.pal_set) {
        s.ink = opt.ink;
        s.on = opt.on;
        s.pal = opt.pal;
        s.pal_set = opt.pal_set;
        mark_paint_dirty(t, n);
    }
    if (s.selectable != opt.selectable) {
        s.selectable = opt.selectable;
        // Text that can no longer be selected must not keep a selection, which Copy would still
        // take since it does not look at selectable.
        if (!s.selectable) s.anchor = s.caret = 0;
        mark_paint_dirty(t, n);
    }
    s.any_link = opt.any_link;
    d->put(Node_Flag::Focusable, opt.selectable);
    d->tag = opt.tag;
    Layout_Props L = d->layout;
    L.width = opt.width;
    L.flex = opt.flex;
    set_layout(t, n, L);
    // Handlers live in maps that outlast the call, so an option left empty has to erase the
    // earlier handler or it would go on being called.
    if (!opt.on_link.empty())
        rv.styled_link[n] = opt.on_link;
    else
        rv.styled_link.erase(n);
    if (!opt.on_context.empty())
        rv.on_context[n] = opt.on_context;
    else
        rv.on_context.erase(n);
    rich_views_install(ui);
    return n;
}

}  // namespace veska
