#include <algorithm>
#include <cmath>

#include "veska/tree.hpp"

namespace veska {

bool anim_tick(Ui& ui, double now_ms) {
    Tree& t = ui.tree;
    t.now_ms = now_ms;
    bool moving = false;
    for (auto& [n, a] : t.anims.items) {
        bool any = false;  // a tween moved, its last step included
        for (auto& p : a.props)
            if (p.tween.active) {
                tween_step(p.tween, now_ms);
                any = true;
            }
        if (any && node_live(t, n)) {
            mark_paint_dirty(t, n);
            moving = true;
        }
    }
    // Fire due timers: their nodes repaint (a caret blinks, a delayed state shows).
    std::erase_if(t.timers, [&](const Timer& tm) {
        if (!(tm.at_ms <= now_ms)) return false;  // a NaN time never fires
        if (node_live(t, tm.node)) mark_paint_dirty(t, tm.node);
        return true;
    });
    t.wake_at_ms = 0;
    for (const Timer& tm : t.timers)
        if (!std::isnan(tm.at_ms) && (t.wake_at_ms == 0 || tm.at_ms < t.wake_at_ms)) t.wake_at_ms = tm.at_ms;
    t.anim_active = moving;
    return moving;
}

}  // namespace veska
