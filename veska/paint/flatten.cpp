/*
 * Turns the tree of painted layers into one flat command list in drawing order. flatten_frame
 * starts from the root layer and then the overlay, and flatten_layer copies a layer's commands to
 * the output, descending wherever it meets a Draw_Layer reference, so nested content lands exactly
 * where it was referenced. Opacity, shift, scale and origin accumulate on the way down. A copied
 * command is faded, then shifted, then scaled, so a point p ends at (p + shift) * scale + origin.
 * The stored layers are only read and can be flattened again.
 */
#include <algorithm>

#include "veska/paint/paint.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

Vec2 map(Vec2 p, float k, Vec2 q) { return {p.x * k + q.x, p.y * k + q.y}; }
Rect map(Rect r, float k, Vec2 q) { return {r.x * k + q.x, r.y * k + q.y, r.w * k, r.h * k}; }

// Draw_Rect is matched before the generic branch, which would fade only color and leave color2 and
// border at full strength.
void fade(Draw_Cmd& c, float o) {
    std::visit(
        [&](auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Draw_Rect>) {
                x.color = times_alpha(x.color, o);
                x.color2 = times_alpha(x.color2, o);
                x.border = times_alpha(x.border, o);
            } else if constexpr (std::is_same_v<T, Draw_Cells>) {
                x.alpha *= o;
            } else if constexpr (std::is_same_v<T, Draw_Backdrop> || std::is_same_v<T, Draw_Typeset>) {
                // Glass and typeset runs keep their values.
            } else if constexpr (requires { x.color; }) {
                x.color = times_alpha(x.color, o);
            }
        },
        c);
}

// Applies p * k + q to positions and k to lengths. Text keeps its font size and wrap width, while
// icons and cells only move.
void scale_cmd(Draw_Cmd& c, float k, Vec2 q) {
    std::visit(
        [&](auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Draw_Rect>) {
                x.rect = map(x.rect, k, q);
                x.radius *= k;
                x.border_w *= k;
            } else if constexpr (std::is_same_v<T, Draw_Shadow>) {
                x.rect = map(x.rect, k, q);
                x.radius *= k;
                x.blur *= k;
                if (x.hole.w > 0) x.hole = map(x.hole, k, q);
            } else if constexpr (std::is_same_v<T, Draw_Backdrop> || std::is_same_v<T, Draw_Image> ||
                                 std::is_same_v<T, Draw_Canvas>) {
                x.rect = map(x.rect, k, q);
                x.radius *= k;
            } else if constexpr (std::is_same_v<T, Draw_Text>) {
                x.pos = map(x.pos, k, q);
                x.box_w *= k;
            } else if constexpr (std::is_same_v<T, Draw_Wave>) {
                x.pos = map(x.pos, k, q);
                x.width *= k;
            } else if constexpr (std::is_same_v<T, Draw_Line>) {
                x.a = map(x.a, k, q);
                x.b = map(x.b, k, q);
                x.width *= k;
            } else if constexpr (std::is_same_v<T, Draw_Typeset>) {
                x.pos = map(x.pos, k, q);
                // A scale of zero or less counts as 1, so with k = 0.96 an unset scale becomes
                // 0.96 instead of staying 0.
                x.scale = (x.scale > 0 ? x.scale : 1) * k;
            } else if constexpr (std::is_same_v<T, Draw_Theme_Icon> || std::is_same_v<T, Draw_Clip_Push>) {
                x.rect = map(x.rect, k, q);
            } else if constexpr (std::is_same_v<T, Draw_Icon> || std::is_same_v<T, Draw_Cells>) {
                x.pos = map(x.pos, k, q);
            }
        },
        c);
}

}  // namespace

void flatten_layer(const Tree& t, Node node, std::vector<Draw_Cmd>& out, bool skip_popups, float opacity, Vec2 shift,
                   float scale, Vec2 origin) {
    const Layer* layer = t.layers.find(node);
    if (!layer) return;
    for (const Draw_Cmd& cmd : layer->cmds) {
        if (const auto* ref = std::get_if<Draw_Layer>(&cmd)) {
            Node c = ref->node;
            // Only references held directly by the starting layer are tested, because the
            // recursion below passes false for skip_popups.
            if (skip_popups && t.popup_candidate && t.popup_candidate(t, c)) continue;
            Vec2 child_shift{ref->shift.x + shift.x, ref->shift.y + shift.y};
            float d = 1;
            Vec2 b{};
            const Node_Data* cd = node_get(t, c);
            if (cd) {
                const Transition& tr = cd->has(Node_Flag::Exiting) ? cd->style.exit : cd->style.enter;
                float v = anim_value(t, c, Anim_Prop::Enter);
                if (tr.kind == Transition_Kind::Fade_Scale) {
                    // 0.96f lies slightly below 0.96; the odd last digit makes up for it, so a
                    // finished transition gives exactly 1 and skips the pivot.
                    d = 0.96f + 0.04000002f * std::clamp(v, 0.0f, 1.0f);
                    if (d != 1) {
                        Rect r = cd->abs;
                        Vec2 centre{r.x + r.w / 2, r.y + r.h / 2};
                        if (const Overlay_Rule* rule = t.overlay_rules.find(c)) {
                            if (const Node_Data* ad = node_get(t, rule->anchor)) {
                                Vec2 ac{ad->abs.x + ad->abs.w / 2, ad->abs.y + ad->abs.h / 2};
                                // The layer grows out of the point of its own rectangle nearest
                                // the anchor's centre: spanning x 100 to 300 with an anchor
                                // centred at 40, it pivots on x = 100.
                                centre = {std::clamp(ac.x, r.x, r.x + r.w), std::clamp(ac.y, r.y, r.y + r.h)};
                            }
                        }
                        // This offset keeps the pivot still: with d = 0.96 and centre 100, b is 4
                        // and 100 * 0.96 + 4 = 100.
                        b = {(1 - d) * centre.x, (1 - d) * centre.y};
                    }
                }
                // emit_body writes the layer's own move and transition offsets into its commands,
                // so showing it at rest means subtracting the same amounts and dropping the scale.
                if (ref->at_rest) {
                    if (!(cd->move_from == Vec2{})) {
                        float m = anim_value(t, c, Anim_Prop::Move);
                        child_shift = {child_shift.x - cd->move_from.x * m, child_shift.y - cd->move_from.y * m};
                    }
                    Vec2 off = transition_offset(tr.kind, v, cd->abs.w);
                    child_shift = {child_shift.x - off.x, child_shift.y - off.y};
                    d = 1;
                    b = {};
                }
            }
            // Nesting (p * d + b) inside the outer p * scale + origin gives scale * d and b *
            // scale + origin.
            flatten_layer(t, c, out, false, opacity * ref->opacity, child_shift, scale * d,
                          {b.x * scale + origin.x, b.y * scale + origin.y});
            continue;
        }
        Draw_Cmd x = cmd;
        if (opacity < 1) fade(x, opacity);
        if (!(shift == Vec2{})) x = shifted(x, shift);
        if (scale != 1) scale_cmd(x, scale, origin);
        out.push_back(std::move(x));
    }
}

void flatten_frame(const Tree& t, std::vector<Draw_Cmd>& out) {
    // The overlay comes second so that it draws over the root's content.
    flatten_layer(t, t.root, out, false, 1, {}, 1, {});
    flatten_layer(t, t.overlay, out, true, 1, {}, 1, {});
}

}  // namespace veska
