/*
 * Gives the scope being built its own theme: the current one is stacked, the new one takes its
 * place in the tree, and the node's subtree is repainted if the area's theme is new or has
 * changed.
 */
#include "veska/theme.hpp"

#include <algorithm>

#include "veska/tree.hpp"

namespace veska {

float focus_ring_margin(const Theme& t) {
    float ring = t.focus_ring.width.value_or(2) + t.focus_ring.gap.value_or(1);
    return std::max(ring, 0.0f) + 1;
}

namespace {

void paint_subtree(Tree& t, Node n) {
    const Node_Data* d = node_get(t, n);
    if (!d) return;
    mark_paint_dirty(t, n);
    for (Node c = d->first; const Node_Data* cd = node_get(t, c); c = cd->next) paint_subtree(t, c);
}

}  // namespace

void theme_area(Ui& ui, Node n, const Theme& theme) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    if (!d || ui.scopes.empty()) return;
    Scope& s = ui.scopes.back();
    if (s.node != n || s.theme_pushed) return;
    Theme* kept = t.theme_areas.find(n);
    if (!kept || !(*kept == theme)) {
        t.theme_areas[n] = theme;
        paint_subtree(t, n);
    }
    d->set(Node_Flag::Theme_Area);
    // Only the outermost area records the base, so nested areas cannot overwrite it with an inner
    // theme.
    if (ui.theme_area_depth == 0) ui.theme_area_base = t.theme;
    ui.theme_area_depth += 1;
    ui.theme_stack.push_back(t.theme);
    t.theme = theme;
    s.theme_pushed = true;
    s.theme_area = true;
}

}  // namespace veska
