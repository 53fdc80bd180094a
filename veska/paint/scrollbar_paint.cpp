// A scroll area's indicators: overlay scrollbars that show while the area is scrolled,
// dragged or hovered and fade away after, and the edge fades of a strip that scrolls
// only sideways. `nd.abs` is where the area is painted, which the geometry reads.
#include <algorithm>

#include "veska/edit/text_area.hpp"
#include "veska/paint/paint.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

Color rgb_alpha(Color c, float a) {
    return {c[0], c[1], c[2], a};
}

}  // namespace

void emit_scrollbar(Tree& t, Node node, Layer& out, bool vertical) {
    const Scroll_State* s = t.scrolls.find(node);
    if (!s) return;
    const int axis = vertical ? 1 : 0;
    Scrollbar_Geometry g = scrollbar_geometry(t, node, axis);
    if (!g.ok) return;
    const Theme& th = t.theme;
    double since = t.now_ms - s->last_activity_ms;
    bool recent = since >= 0 && since < 900;
    if (recent) wake_at(t, node, s->last_activity_ms + 901, false);
    bool wanted = s->thumb_drag || recent || t.bar_hover == node || t.scroll_hover == node;
    float target = wanted ? 1.0f : 0.0f;
    // Fading out takes the longer time.
    float v =
        anim_target(t, node, Anim_Prop::Scroll, Easing::Ease_Out, target, target > 0 ? th.motion.fast : th.motion.base);
    if (v <= 0.01f) return;

    Color on = th.color.on_surface, muted = th.color.on_surface_muted;
    Color track = th.scrollbar.track.value_or(rgb_alpha(on, 0.06f));
    // Shown, the thumb stands out from its track as controls must (3:1 and more): the
    // muted ink is 4.5:1 against the surfaces.
    Color thumb = th.scrollbar.thumb.value_or(rgb_alpha(muted, 1));
    Color lit = th.scrollbar.hover_thumb.value_or(on);
    if (const Text_Area_State* a = t.text_areas ? t.text_areas->areas.find(node) : nullptr; a && a->ink[3] > 0) {
        track = rgb_alpha(a->ink, 0.06f);
        thumb = rgb_alpha(a->ink, 0.85f);
        lit = a->ink;
    }
    bool hot = (s->thumb_drag && s->thumb_axis == axis) || (t.bar_hover == node && t.bar_hover_axis == axis);
    Color shown = hot ? lit : times_alpha(thumb, v);
    const float k = t.paint_opacity;
    float thick = vertical ? g.track.w : g.track.h;
    float radius = std::min(thick / 2, th.scrollbar.radius.value_or(1000000.0f));
    out.cmds.push_back(Draw_Rect{.rect = g.track, .color = times_alpha(track, v * k), .radius = radius});
    out.cmds.push_back(Draw_Rect{.rect = g.thumb, .color = times_alpha(shown, k), .radius = radius});
}

void emit_scroll_fades(Tree& t, Node node, Layer& out) {
    const Node_Data* d = node_get(t, node);
    const Scroll_State* s = t.scrolls.find(node);
    if (!d || !d->has(Node_Flag::Scroll_H) || !s) return;
    if (s->content.x <= s->viewport.x + 0.5f) return;  // nothing hidden
    // The colour the strip stands on: the nearest fill, glass's raised surface, or the window.
    Color fade = t.theme.color.bg;
    for (const Node_Data* a = d; a; a = node_get(t, a->parent)) {
        if (a->style.bg[3] > 0) {
            fade = a->style.bg;
            break;
        }
        if (a->style.material.blur > 0) {
            fade = t.theme.color.surface_high;
            break;
        }
    }
    float alpha = fade[3] * t.paint_opacity;
    if (!(alpha > 0)) return;
    const Rect r = d->abs;
    float w = std::min(r.w * 0.25f, 28.0f);
    Color solid = rgb_alpha(fade, alpha), clear = rgb_alpha(fade, 0);
    if (s->offset.x > 0.5f)
        out.cmds.push_back(Draw_Rect{.rect = {r.x, r.y, w, r.h}, .color = solid, .color2 = clear, .horizontal = true});
    if (s->offset.x < s->content.x - s->viewport.x - 0.5f)
        out.cmds.push_back(
            Draw_Rect{.rect = {r.x + r.w - w, r.y, w, r.h}, .color = clear, .color2 = solid, .horizontal = true});
}

}  // namespace veska
