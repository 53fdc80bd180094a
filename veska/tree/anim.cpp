/*
 * Animates node properties with one tween per property and works out how far a node's painting
 * reaches. Starting or retargeting a tween stamps it with the tree's clock and raises anim_active;
 * tween_step then advances the stored value, which anim_value reads without changing anything.
 * Reduced motion turns durations into 0, so values land on their target at once.
 */
#include "veska/tree/anim.hpp"

#include <algorithm>
#include <cmath>

#include "veska/tree/tree.hpp"

namespace veska {

float ease(Easing e, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (e) {
        case Easing::Linear: return t;
        case Easing::Ease_In_Out: return t < 0.5f ? 4 * t * t * t : 1 - std::pow(2 - 2 * t, 3.0f) / 2;
        case Easing::Spring: return 1 - std::exp(-6 * t) * std::cos(7.5398226f * t);  // 2.4π: overshoots, settles
        case Easing::Ease_Out: break;
    }
    return 1 - std::pow(1 - t, 3.0f);
}

void tween_start(Tween& tw, float from, float to, double now_ms, float duration, Easing easing) {
    tw.from = from;
    tw.to = to;
    tw.start_ms = now_ms;
    tw.duration = duration;
    tw.easing = easing;
    tw.active = duration > 0;
    tw.value = tw.active ? from : to;
}

bool tween_step(Tween& tw, double now_ms) {
    if (!tw.active) return false;
    double t = (now_ms - tw.start_ms) / tw.duration;
    // Writes the exact target at the end, since the spring curve stops at about 0.9992 rather than
    // 1.
    if (!(t < 1)) {  // a NaN duration ends too
        tw.value = tw.to;
        tw.active = false;
        return false;
    }
    tw.value = tw.from + (tw.to - tw.from) * ease(tw.easing, static_cast<float>(std::max(t, 0.0)));
    return true;
}

Anim_State& anim_state(Tree& t, Node n) { return t.anims[n]; }

void anim_restart(Tree& t, Node n, Anim_Prop p, Easing e, float from, float to, float duration) {
    Anim_Prop_State& s = anim_state(t, n).prop(p);
    s.engaged = true;
    float d = t.theme.motion.reduce ? 0 : duration;
    tween_start(s.tween, from, to, t.now_ms, d, e);
    if (s.tween.active) t.anim_active = true;
    mark_paint_dirty(t, n);
}

// The first call adopts the target without moving, so a new node doesn't animate in from 0. Later
// calls may repeat the same target freely; a changed one starts from the current value, which
// avoids a jump in mid-flight.
float anim_target(Tree& t, Node n, Anim_Prop p, Easing e, float to, float duration) {
    Anim_Prop_State& s = anim_state(t, n).prop(p);
    if (!s.engaged) {
        s.engaged = true;
        s.tween = {to, to, to, 0, 0, Easing{}, false};
        return to;
    }
    if (s.tween.to != to) {
        float d = t.theme.motion.reduce ? 0 : duration;
        tween_start(s.tween, s.tween.value, to, t.now_ms, d, e);
        if (s.tween.active) t.anim_active = true;
    }
    return s.tween.value;
}

float anim_value(const Tree& t, Node n, Anim_Prop p) {
    const Anim_State* a = t.anims.find(n);
    return a ? a->prop(p).tween.value : 0;
}

bool anim_running(const Tree& t, Node n, Anim_Prop p) {
    const Anim_State* a = t.anims.find(n);
    return a && a->prop(p).tween.active;
}

namespace {

// The smallest rectangle holding both; an empty one (no width or height) yields the other.
Rect unite(Rect a, Rect b) {
    // The negated tests also treat a NaN size as empty.
    if (!(b.w > 0) || !(b.h > 0)) return a;
    if (!(a.w > 0) || !(a.h > 0)) return b;
    float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    float x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// Grows the node's rectangle by whatever is drawn outside it; an unknown node gives an empty one.
Rect paint_bounds(const Tree& t, Node n, float margin) {
    const Node_Data* d = node_get(t, n);
    if (!d) return {};
    const Rect a = d->abs;
    Rect r = a;
    if (d->has(Node_Flag::Focusable)) r = unite(r, rect_grow(a, margin));  // the focus ring
    if (d->has(Node_Flag::Drop_Target)) r = unite(r, rect_grow(a, 3));     // the drop indicator
    const Shadow_Style& sh = d->style.shadow;
    // Offsets the rectangle grown so far, so ring and drop indicator must come first. A blur of 40
    // adds 61 on each side.
    if (sh.blur > 0 && sh.color[3] > 0)
        r = unite(r, rect_grow({r.x + sh.offset.x, r.y + sh.offset.y, r.w, r.h}, sh.blur * 1.5f + 1));
    // Covers the place the node is moving from as well as where it is.
    if (d->move_from != Vec2{}) r = unite(r, {a.x + d->move_from.x, a.y + d->move_from.y, a.w, a.h});
    if (const Text_Kind* tk = std::get_if<Text_Kind>(&d->kind); tk && tk->drawn_h > a.h)
        r = unite(r, {a.x, a.y + tk->inset_y, a.w, tk->drawn_h});
    if (const Custom_Kind* ck = std::get_if<Custom_Kind>(&d->kind); ck && ck->overhang > 0)
        r = unite(r, rect_grow(a, ck->overhang));
    if (d->has(Node_Flag::Glows)) r = unite(r, rect_grow(a, 9));
    return r;
}

}  // namespace veska
