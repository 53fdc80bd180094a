/*
 * Applies a theme to one node's subtree during a build and turns optional style fields into plain
 * values. theme_area keeps the last theme of each area node in the tree, so that an equal theme on
 * the next build causes no repaint. It then makes the new theme the tree's current one, after
 * pushing the old one on a stack and before marking the scope as having pushed.
 */
#include "veska/theme/theme.hpp"

#include <algorithm>

#include "veska/tree/tree.hpp"

namespace veska {

Theme::Theme() = default;
Theme::Theme(const Theme&) = default;
Theme::Theme(Theme&&) noexcept = default;
Theme& Theme::operator=(const Theme&) = default;
Theme& Theme::operator=(Theme&&) noexcept = default;
Theme::~Theme() = default;

float focus_ring_margin(const Theme& t) {
    float ring = t.focus_ring.width.value_or(2) + t.focus_ring.gap.value_or(1);
    // Clamped before the extra pixel is added: width 2 with gap -5 gives 1, not -2.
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
    // Works only inside the node's own innermost scope, and once per scope.
    if (s.node != n || s.theme_pushed) return;
    Theme* kept = t.theme_areas.find(n);
    if (!kept || !(*kept == theme)) {
        t.theme_areas[n] = theme;
        paint_subtree(t, n);
    }
    d->set(Node_Flag::Theme_Area);
    // Nested areas leave the base alone, so it stays the theme from outside the outermost area.
    if (ui.theme_area_depth == 0) ui.theme_area_base = t.theme;
    ui.theme_area_depth += 1;
    ui.theme_stack.push_back(t.theme);
    t.theme = theme;
    s.theme_pushed = true;
    s.theme_area = true;
}

}  // namespace veska

namespace veska {

Button_Look_Colors button_colors_look(const Button_Colors& style, const Button_Look_Colors& base) {
    return {
        style.fill.value_or(base.fill),
        style.fill_bottom.value_or(base.fill_bottom),
        style.ink.value_or(base.ink),
        style.border.value_or(base.border),
        style.border_width.value_or(base.border_width),
        style.shadow.value_or(base.shadow),
    };
}

// Returns a reference into t or s, so both must outlive its use.
const std::string& text_style_family(const Theme& t, const Text_Style& s) {
    return s.family.empty() ? t.font_family : s.family;
}

}  // namespace veska
