/*
 * Lets one selection run across several views, text areas and Markdown views alike, under a common
 * scope node. The scope's record holds two ends, a view and a flat position for each, and
 * sel_scope_apply turns them into one range per view through sel_put. A press fills the record
 * from the range the view has already set, drags move the focus end, and a release ends the
 * dragging but keeps the ends for the keys. The views are gathered from the tree anew each time,
 * so their order follows the current tree.
 */
#include "veska/edit/sel_scope.hpp"

#include <algorithm>

#include "veska/rich/rich_views.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/input/input.hpp"

namespace veska {

namespace {

// Gives a record only for a live node with a document, so callers use s->doc unchecked. The table
// may not exist yet, which reads as no view.
Text_Area_State* view_state(Ui& ui, Node n) {
    Text_Area_State* s = ui.tree.text_areas ? ui.tree.text_areas->areas.find(n) : nullptr;
    return s && s->doc && node_live(ui.tree, n) ? s : nullptr;
}

Md_View_State* md_of(Ui& ui, Node n) {
    Md_View_State* s = md_view_state(ui.tree, n);
    return s && s->md ? s : nullptr;
}

Sel_Scope* scope_record(Ui& ui, Node n) {
    return ui.tree.text_areas ? ui.tree.text_areas->scopes.find(n) : nullptr;
}

// Adds up the blocks before p, one extra position for each break. With blocks "ab" and "cde", {1,
// 2} gives 2 + 1 + 2 = 5. A position outside the text is clamped, first to a block and then to
// that block's length.
std::int64_t flat_of(const Text_Area_State& s, Pos p) {
    const std::int64_t blocks = area_blocks(s);
    if (blocks == 0) return 0;
    const std::int64_t b = std::clamp<std::int64_t>(p.block, 0, blocks - 1);
    std::int64_t at = 0;
    for (std::int64_t i = 0; i < b; ++i) at += std::int64_t(area_block_text(s, i).size()) + 1;
    return at + std::clamp<std::int64_t>(p.off, 0, std::int64_t(area_block_text(s, b).size()));
}

// The inverse of flat_of. With "ab" and "cde", 2 is the end of the first block and 3 the start of
// the second: 3 exceeds length 2, so 3 is taken off and {1, 0} remains. Anything past the end
// lands on the last block's end.
Pos pos_of(const Text_Area_State& s, std::int64_t flat) {
    const std::int64_t blocks = area_blocks(s);
    flat = std::max<std::int64_t>(flat, 0);
    for (std::int64_t b = 0; b < blocks; ++b) {
        const auto len = std::int64_t(area_block_text(s, b).size());
        if (flat <= len || b == blocks - 1) return {b, std::min(flat, len)};
        flat -= len + 1;
    }
    return {};
}

void collect(Ui& ui, Node n, std::vector<Node>& out) {
    const Node_Data* d = node_get(ui.tree, n);
    // A hidden node cuts off its whole subtree, so views below it get no range and add nothing to
    // the copied text.
    if (!d || d->has(Node_Flag::Hidden)) return;
    if (view_state(ui, n) || md_of(ui, n)) out.push_back(n);
    for (Node c = d->first; const Node_Data* cd = node_get(ui.tree, c); c = cd->next) collect(ui, c, out);
}

std::int64_t index_of(const std::vector<Node>& views, Node v) {
    auto it = std::ranges::find(views, v);
    return it == views.end() ? -1 : it - views.begin();
}

}  // namespace

void sel_scope(Ui& ui, Node n) {
    if (!node_live(ui.tree, n)) return;
    // try_emplace leaves an existing record alone, so declaring the scope again in a later build
    // keeps its selection.
    text_areas(ui.tree).scopes.items.try_emplace(n);
    // The hook is one slot shared by the scopes; sel_scope_key finds the right one from the
    // focused node.
    input_of(ui).hooks.keys[static_cast<std::size_t>(Key_Stage::Sel_Scope)] = sel_scope_key;
}

Node sel_scope_of(Ui& ui, Node n) {
    for (const Node_Data* d = node_get(ui.tree, n); d; d = node_get(ui.tree, d->parent)) {
        if (scope_record(ui, n)) return n;
        // n must move up together with d, because the lookup goes by node and not by its data.
        n = d->parent;
    }
    return no_node;
}

bool sel_is_view(Ui& ui, Node n) {
    return view_state(ui, n) != nullptr || md_of(ui, n) != nullptr;
}

Node sel_nearest_view(Ui& ui, Node n) {
    for (const Node_Data* d = node_get(ui.tree, n); d; d = node_get(ui.tree, d->parent)) {
        if (sel_is_view(ui, n)) return n;
        n = d->parent;
    }
    return no_node;
}

void sel_views(Ui& ui, Node n, std::vector<Node>& out) {
    collect(ui, n, out);
}

std::int64_t sel_span(Ui& ui, Node view) {
    // Markdown positions are byte offsets into the source, not into the text as displayed.
    if (const Md_View_State* m = md_of(ui, view)) return static_cast<std::int64_t>(m->md->src.size());
    const Text_Area_State* s = view_state(ui, view);
    if (!s || area_blocks(*s) == 0) return 0;
    return flat_of(*s, {area_blocks(*s) - 1, std::int64_t(area_block_text(*s, area_blocks(*s) - 1).size())});
}

std::int64_t sel_hit(Ui& ui, Node view, Vec2 pos) {
    if (Md_View_State* m = md_of(ui, view)) return md_view_at(ui, view, *m, pos);
    Text_Area_State* s = view_state(ui, view);
    Node_Data* d = node_get(ui.tree, view);
    if (!s || !d) return 0;
    return flat_of(*s, area_pos_at(ui.tree, view, *d, *s, pos));
}

// from becomes the anchor and to the caret, unsorted, so a backward selection keeps its direction.
// Both are clamped to the text, and an unchanged range returns early without a repaint. Emptying a
// text area with 0, 0 also puts its caret at the start.
void sel_put(Ui& ui, Node view, std::int64_t from, std::int64_t to) {
    if (Md_View_State* m = md_of(ui, view)) {
        const auto len = static_cast<std::int64_t>(m->md->src.size());
        from = std::clamp<std::int64_t>(from, 0, len);
        to = std::clamp<std::int64_t>(to, 0, len);
        if (m->sel_a == from && m->sel_b == to) return;
        m->sel_a = from;
        m->sel_b = to;
        mark_paint_dirty(ui.tree, view);
        return;
    }
    Text_Area_State* s = view_state(ui, view);
    if (!s) return;
    const Pos a = pos_of(*s, from), c = pos_of(*s, to);
    if (s->anchor == a && s->caret == c) return;
    s->anchor = a;
    s->caret = c;
    mark_paint_dirty(ui.tree, view);
}

Sel_Range sel_own_range(Ui& ui, Node view) {
    // Sel_Range declares high before low, so the larger value comes first here and in the return
    // below.
    if (const Md_View_State* m = md_of(ui, view)) return {std::max(m->sel_a, m->sel_b), std::min(m->sel_a, m->sel_b)};
    const Text_Area_State* s = view_state(ui, view);
    if (!s) return {};
    const std::int64_t a = flat_of(*s, s->anchor), c = flat_of(*s, s->caret);
    return {std::max(a, c), std::min(a, c)};
}

bool sel_scope_spans(Ui& ui, Node scope) {
    const Sel_Scope* r = scope_record(ui, scope);
    // Two ends in one view do not count: such a selection is left to the view's own keys.
    return r && r->anchor != no_node && r->focus != no_node && r->anchor != r->focus;
}

void sel_scope_apply(Ui& ui, Node scope) {
    const Sel_Scope* r = scope_record(ui, scope);
    if (!r || r->anchor == no_node || r->focus == no_node) return;
    std::vector<Node> views;
    sel_views(ui, scope, views);
    std::int64_t ai = index_of(views, r->anchor), fi = index_of(views, r->focus);
    // An end whose view was hidden or removed has no place in the order, so the ranges stay as
    // they are.
    if (ai < 0 || fi < 0) return;
    // The start is the end whose view comes first; within one view the anchor's.
    std::int64_t si = ai, sp = r->anchor_at, ei = fi, ep = r->focus_at;
    // With the anchor in view 2 at 4 and the focus in view 0 at 1, the swap gives si 0, sp 1, ei
    // 2, ep 4. View 0 is then selected from 1 to its end, view 1 whole and view 2 from 0 to 4.
    if (fi < ai) {
        std::swap(si, ei);
        std::swap(sp, ep);
    }
    for (std::int64_t i = 0; i < std::int64_t(views.size()); ++i) {
        const Node v = views[std::size_t(i)];
        // Views outside the ends are emptied too, so a drag that moves back deselects what it had
        // covered.
        if (i < si || i > ei)
            sel_put(ui, v, 0, 0);
        else if (si == ei)
            sel_put(ui, v, sp, ep);
        else if (i == si)
            sel_put(ui, v, sp, sel_span(ui, v));
        else if (i == ei)
            sel_put(ui, v, 0, ep);
        else
            sel_put(ui, v, 0, sel_span(ui, v));
    }
}

void sel_scope_clear(Ui& ui, Node scope) {
    Sel_Scope* r = scope_record(ui, scope);
    if (!r) return;
    std::vector<Node> views;
    sel_views(ui, scope, views);
    for (Node v : views) sel_put(ui, v, 0, 0);
    *r = {};
}

std::string sel_scope_text(Ui& ui, Node scope) {
    std::vector<Node> views;
    sel_views(ui, scope, views);
    std::string out;
    for (Node v : views) {
        const Text_Area_State* s = view_state(ui, v);
        std::string piece;
        if (md_of(ui, v))
            piece = md_view_selected_text(ui, v);
        else if (s && s->anchor != s->caret)
            piece = document_range_text(*s->doc, std::min(s->anchor, s->caret), std::max(s->anchor, s->caret));
        // Views without a selection are skipped before the separator, so they leave no extra blank
        // lines.
        if (piece.empty()) continue;
        if (!out.empty()) out += "\n\n";
        out += piece;
    }
    return out;
}

void sel_scope_press(Ui& ui, Node n, bool shift) {
    const Node scope = sel_scope_of(ui, n);
    Sel_Scope* r = scope_record(ui, scope);
    const Node v = sel_nearest_view(ui, n);
    if (!r || v == no_node) return;
    if (shift && r->anchor != no_node) {
        const Text_Area_State* s = view_state(ui, v);
        const Md_View_State* m = md_of(ui, v);
        r->focus = v;
        // The view has already moved its own caret to the press, and that becomes the new focus
        // end while the anchor stays.
        r->focus_at = m ? m->sel_b : s ? flat_of(*s, s->caret) : 0;
        sel_scope_apply(ui, scope);
        return;
    }
    std::vector<Node> views;
    sel_views(ui, scope, views);
    for (Node o : views)
        if (o != v) sel_put(ui, o, 0, 0);
    // The press may have left a range and not just a point. If the view holds 4 to 9, the scope
    // starts with its ends at 4 and 9.
    const Sel_Range own = sel_own_range(ui, v);
    *r = {.anchor = v, .anchor_at = own.low, .focus = v, .focus_at = own.high, .dragging = true};
}

bool sel_scope_drag(Ui& ui, Vec2 pos) {
    if (!ui.tree.text_areas) return false;
    const Node v = sel_nearest_view(ui, hit_test(ui, pos));
    for (auto& [scope, r] : ui.tree.text_areas->scopes) {
        if (!r.dragging || r.anchor == no_node) continue;
        if (v != no_node && sel_scope_of(ui, v) == scope) {
            Text_Area_State* own = view_state(ui, r.anchor);
            Md_View_State* own_md = md_of(ui, r.anchor);
            bool own_drags = (own && own->dragging) || (own_md && own_md->dragging);
            // Once the focus has left the anchor's view this no longer holds, so coming back to
            // that view is still handled by the scope.
            if (v == r.anchor && r.focus == r.anchor && own_drags) return false;  // the view selects inside itself
            // From here on the scope places both ends.
            if (own) own->dragging = false;
            if (own_md) own_md->dragging = false;
            const std::int64_t p = sel_hit(ui, v, pos);
            // The move counts as used though nothing changed, which saves spreading the same ends
            // again.
            if (v == r.focus && p == r.focus_at) return true;
            r.focus = v;
            r.focus_at = p;
            sel_scope_apply(ui, scope);
            view_dirty(ui);
            return true;
        }
        // The pointer is over no view of this scope. A selection that already crosses views keeps
        // its last ends, which are put again.
        if (r.focus != r.anchor) {
            sel_scope_apply(ui, scope);
            return true;
        }
    }
    return false;
}

void sel_scope_release(Ui& ui) {
    if (!ui.tree.text_areas) return;
    for (auto& [scope, r] : ui.tree.text_areas->scopes) r.dragging = false;
}

bool sel_scope_key(Ui& ui, Key key, Mods mods) {
    Tree& t = ui.tree;
    const Node scope = sel_scope_of(ui, t.focus);
    Sel_Scope* r = scope_record(ui, scope);
    // Returning false here and below passes the key on to the next handler.
    if (!r) return false;
    const bool ctrl = mods.has(Mod::Ctrl);
    if (key == Key::Escape) {
        if (!sel_scope_spans(ui, scope)) return false;
        sel_scope_clear(ui, scope);
        view_dirty(ui);
        return true;
    }
    if (key == Key::C && ctrl) {
        if (!sel_scope_spans(ui, scope) || !t.clipboard.set) return false;
        const std::string text = sel_scope_text(ui, scope);
        // An empty text leaves the clipboard as it was.
        return !text.empty() && t.clipboard.set(t.clipboard.user, text);
    }
    if (key == Key::A && ctrl) {
        const Node v = sel_nearest_view(ui, t.focus);
        if (v == no_node) return false;
        if (!sel_scope_spans(ui, scope)) {
            const Sel_Range own = sel_own_range(ui, v);
            const std::int64_t span = sel_span(ui, v);
            // The first Ctrl+A goes to the view and a second one, with the view wholly selected,
            // widens to the scope. An empty view has span 0 and does not count as wholly selected.
            if (!(own.low == 0 && own.high == span && span >= 1)) return false;  // the view selects itself first
        }
        std::vector<Node> views;
        sel_views(ui, scope, views);
        if (views.size() < 2) return false;
        *r = {.anchor = views.front(), .anchor_at = 0, .focus = views.back(), .focus_at = sel_span(ui, views.back())};
        sel_scope_apply(ui, scope);
        view_dirty(ui);
        return true;
    }
    return false;
}

}  // namespace veska
