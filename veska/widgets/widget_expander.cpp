// The disclosure chevron of an expander header: right when collapsed, down when
// expanded, cross-fading between the two.
#include "veska/widgets/widgets.hpp"

namespace veska {

// Turns the parent node's Expanded state into a target of 1 or 0 and paints from the animated
// value v, so the chevron follows its header by itself; a missing parent counts as collapsed.
void paint_expander_chevron(Tree& t, Node n, Node_Data& nd, Layer& out) {
    const Node_Data* header = node_get(t, nd.parent);
    constexpr auto expanded_bit = static_cast<std::uint16_t>(1u << static_cast<unsigned>(A11y_State::Expanded));
    float target = header && (header->access.states & expanded_bit) ? 1.0f : 0.0f;
    float v = anim_target(t, n, Anim_Prop::Value, Easing::Ease_Out, target, t.theme.motion.fast);
    Color c = t.theme.color.on_surface;
    float alpha = c[3] * 0.7f * t.paint_opacity;
    Vec2 at{nd.abs.x, nd.abs.y};
    // Near either end only one icon is drawn. At v = 0.25 both are, with 0.75 and 0.25 of alpha.
    if (v < 0.99f)
        out.cmds.push_back(Draw_Icon{.pos = at, .icon = Icon::Chevron_Right, .size = nd.abs.w,
                                     .color = {c[0], c[1], c[2], alpha * (1 - v)}});
    if (v > 0.01f)
        out.cmds.push_back(
            Draw_Icon{.pos = at, .icon = Icon::Chevron_Down, .size = nd.abs.w, .color = {c[0], c[1], c[2], alpha * v}});
}

}  // namespace veska
