// The page stack's measure procedure: one page shown of several, the stack's height
// following the shown page with a tween.
#include <algorithm>
#include <cmath>

#include "veska/widgets/widgets.hpp"

namespace veska {

Vec2 pages_measure(Ui& ui, Node n, Constraints c) {
    Tree& t = ui.tree;
    if (!node_live(t, n)) return c.min;
    auto children = [&](auto&& each) {
        for (Node k = node_get(t, n)->first; Node_Data* kd = node_get(t, k); k = kd->next) each(k, *kd);
    };

    // Width: the constraint when bounded, else the widest page that is not hidden.
    float w = c.max.x;
    if (!(c.max.x < 5e29f)) {
        w = 0;
        children([&](Node k, Node_Data& kd) {
            if (kd.has(Node_Flag::Hidden)) return;
            float kw = layout_node(ui, k, {{0, 0}, {unbounded, unbounded}}).x;
            if (kw > w) w = kw;  // a NaN width never wins
        });
    }
    float target = 0;
    children([&](Node k, Node_Data& kd) {
        if (kd.has(Node_Flag::Hidden)) {
            layout_node(ui, k, {{0, 0}, {0, 0}});
            return;
        }
        float h = layout_node(ui, k, {{w, 0}, {w, unbounded}}).y;
        kd.rect.x = kd.rect.y = 0;
        if (!kd.has(Node_Flag::Exiting) && h > target) target = h;
    });

    float h = anim_target(t, n, Anim_Prop::Height, Easing::Ease_Out, target, t.theme.motion.base);
    if (Pages_State* ps = t.page_stacks.find(n); ps && !ps->measured) {
        // A stack does not animate on its first appearance.
        ps->measured = true;
        anim_restart(t, n, Anim_Prop::Height, Easing::Ease_Out, target, target, 0);
        h = target;
    }
    Vec2 size{std::clamp(w, c.min.x, std::max(c.min.x, c.max.x)), std::clamp(h, c.min.y, std::max(c.min.y, c.max.y))};
    if (std::isnan(w)) size.x = c.min.x;
    if (std::isnan(h)) size.y = c.min.y;
    return size;
}

}  // namespace veska
