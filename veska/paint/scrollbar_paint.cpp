// Painting a scroll area's scrollbars: shown while dragged, hovered or just scrolled.
// `nd.abs` is where the area is painted, which the geometry reads.
#include "veska/paint/paint.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

void emit_scrollbar(Tree& t, Node node, Layer& out, float opacity) {
    const Scroll_State* s = t.scrolls.find(node);
    if (!s) return;
    const Theme& th = t.theme;
    double since = t.now_ms - s->last_activity_ms;
    bool recent = since >= 0 && since < 900;
    float shown = s->thumb_drag || recent || t.bar_hover == node ? 1.0f : t.scroll_hover == node ? 0.55f : 0.0f;
    if (recent) wake_at(t, node, s->last_activity_ms + 901, false);
    if (shown <= 0) return;
    for (int axis : {1, 0}) {
        Scrollbar_Geometry g = scrollbar_geometry(t, node, axis);
        if (!g.ok) continue;
        bool lit = (s->thumb_drag && (s->thumb_axis != 0) == (axis != 0)) ||
                   (t.bar_hover == node && (t.bar_hover_axis != 0) == (axis != 0));
        float thick = axis != 0 ? g.track.w : g.track.h;
        float radius = th.scrollbar.radius.value_or(thick / 2);
        Color track = th.scrollbar.track.value_or(Color{});
        Color on = th.color.on_surface;
        Color thumb = lit ? th.scrollbar.hover_thumb.value_or(Color{on[0], on[1], on[2], 0.6f})
                          : th.scrollbar.thumb.value_or(Color{on[0], on[1], on[2], 0.4f});
        float k = shown * opacity;
        if (track[3] > 0)
            out.cmds.push_back(Draw_Rect{.rect = g.track, .color = times_alpha(track, k), .radius = radius});
        out.cmds.push_back(Draw_Rect{.rect = g.thumb, .color = times_alpha(thumb, k), .radius = radius});
    }
}

}  // namespace veska
