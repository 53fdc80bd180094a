/*
 * Derives a window's decoration purely from the state passed in and returns it as one value. The
 * steps build on each other: unrolling decides whether the window still counts as shaded, the
 * title bar gives the extra height, and both then size the dim and shadow boxes.
 */
#include "comp/look.hpp"

#include <algorithm>

namespace comp {

Look window_look(const Look_In& in) {
    Look k;
    const bool tiled = in.tiling_ws && !in.floating && !in.fullscreen;
    k.unroll = in.shaded && (in.maximized || in.fullscreen || in.snapped || in.stacked || tiled);
    const bool shaded = in.shaded && !k.unroll;
    k.radius = in.fullscreen || in.no_round || !in.effects ? 0 : std::clamp(in.corner_radius, 0, 65535);
    const int r = k.radius;
    k.titlebar = in.ssd && !in.fullscreen && !in.stacked;
    const int bar_h = k.titlebar ? in.titlebar_h : 0;
    if (in.ssd) {
        if (k.titlebar || in.stacked)
            k.content = {0, 0, r, r};
        else
            k.content = {r, r, r, r};
        if (k.titlebar && r > 0) k.bar = shaded ? Look_Corners{r, r, r, r} : Look_Corners{r, r, 0, 0};
        if (in.stacked) k.tabs = {r, r, 0, 0};
    }
    const int w = std::max(1, in.width);
    const int h = bar_h + (shaded ? 0 : in.height);
    if (in.dim_inactive > 0 && in.effects) {
        k.dim = in.dimmed && !in.fullscreen && !in.minimized;
        k.dim_alpha = in.dim_inactive;
        // The origin is the content's corner, so the bar lies at negative y: a bar of 30 over a
        // height of 400 gives a box from -30, 430 high.
        k.dim_box = {0, -bar_h, w, std::max(1, h)};
    }
    k.shadow = in.shadows && in.effects && !in.no_shadow && in.ssd && !in.fullscreen && !in.minimized && !in.snapped &&
               !tiled && !in.stacked;
    if (k.shadow) {
        k.shadow_box = {-shadow_side, -shadow_top - bar_h, w + 2 * shadow_side, h + 2 * shadow_side};
        // Relative to the shadow box, not the window: this is the window's own rectangle inside
        // it.
        k.shadow_clip = {shadow_side, shadow_top, w, h};
    }
    return k;
}

}  // namespace comp
