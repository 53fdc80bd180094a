// Drawing a view tree into the renderer's current target, and the layers queued above it.
#pragma once

#include <string>

#include "morrin/morrin.hpp"

namespace morrin {

// One layer queued while the tree is drawn, drawn above it in order.
struct Overlay_Entry {
    std::array<float, 2> origin{}, size{};
    View child;
    float shadow_radius = 0;
    float opacity = 1;  // ≤ 0: not drawn
};

// Draws `v` into the box `at` (the allotted size is the box's).
void render_view(Renderer& r, const View& v, Rect at);
// Draws the target's layers, those queued while drawing them included.
void render_overlays(Renderer& r);
// The drag's visual under the pointer, its grab point kept there (clamped into the visual),
// while the drag stays in the window; a drag whose left button is up ends.
void render_drag_visual(Renderer& r, const Input& in);

// A colour darkened (light colours) or lightened (dark ones) by `amount`.
Color color_tint(Color c, float amount);
// A 2-pixel ring in `ring` with `fill` inside.
void draw_focus_ring(Renderer& r, Rect rect, float radius, Color ring, Color fill);
// The text, or its longest prefix that fits with "…" after it.
std::string elide_to_width(Renderer& r, std::string_view text, Font font, float width, float size);

}  // namespace morrin
