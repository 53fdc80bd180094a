/*
 * Works out corners, dimming and shadow from a window's state, and scales a shadow for a snapshot.
 * `window_look` first settles whether the window counts as rolled up and how round it is, and the
 * later steps build on both. Its dim and shadow boxes start from the content's top left, so a
 * title bar lies at negative y.
 */
#include "comp/effects/look.hpp"

#include <algorithm>
#include <cmath>

namespace comp {

Look window_look(const Look_In& in) {
    Look k;
    const bool tiled = in.tiling_ws && !in.floating && !in.fullscreen;
    // A window to be unrolled is treated as open in everything that follows.
    k.unroll = in.shaded && (in.maximized || in.fullscreen || in.snapped || in.stacked || tiled);
    const bool shaded = in.shaded && !k.unroll;
    k.radius = in.fullscreen || in.no_round || !in.effects ? 0 : std::clamp(in.corner_radius, 0, 65535);
    const int r = k.radius;
    k.titlebar = in.ssd && !in.fullscreen && !in.stacked;
    const int bar_h = k.titlebar ? in.titlebar_h : 0;
    if (in.ssd) {
        // Corners touching a title or tab bar stay square.
        if (k.titlebar || in.stacked)
            k.content = {0, 0, r, r};
        else
            k.content = {r, r, r, r};
        // A rolled-up window is only its bar, so all four corners are round.
        if (k.titlebar && r > 0) k.bar = shaded ? Look_Corners{r, r, r, r} : Look_Corners{r, r, 0, 0};
        if (in.stacked) k.tabs = {r, r, 0, 0};
    }
    const int w = std::max(1, in.width);
    const int h = bar_h + (shaded ? 0 : in.height);
    if (in.dim_inactive > 0 && in.effects) {
        k.dim = in.dimmed && !in.fullscreen && !in.minimized;
        k.dim_alpha = in.dim_inactive;
        k.dim_box = {0, -bar_h, w, std::max(1, h)};
    }
    k.shadow = in.shadows && in.effects && !in.no_shadow && in.ssd && !in.fullscreen && !in.minimized && !in.snapped &&
               !tiled && !in.stacked;
    if (k.shadow) {
        // For 800 × 600 content under a 30 px bar, h is 630 and the box is (-22, -46), 844 × 674.
        // The clip is relative to that box and covers bar and content.
        k.shadow_box = {-shadow_side, -shadow_top - bar_h, w + 2 * shadow_side, h + 2 * shadow_side};
        k.shadow_clip = {shadow_side, shadow_top, w, h};
    }
    return k;
}

Shadow_Look shadow_scaled(const Shadow_Look& s, double kx, double ky, double alpha) {
    // One factor for both directions keeps corners circular: at 0.5 × 0.25 a radius of 10 becomes
    // 3.
    const double k = std::min(kx, ky);
    const auto round = [](double v) { return static_cast<int>(std::lround(v)); };
    const auto radius = [&](int r) { return std::clamp(static_cast<int>(r * k + 0.5), 0, 65535); };
    Shadow_Look r = s;
    r.width = std::max(1, static_cast<int>(s.width * kx + 0.5));
    r.height = std::max(1, static_cast<int>(s.height * ky + 0.5));
    r.radius = radius(s.radius);
    r.sigma = static_cast<float>(std::max(1.0, k * s.sigma));
    const double a = std::clamp(alpha, 0.0, 1.0);
    for (int i = 0; i < 4; ++i) r.colour[i] = static_cast<float>(s.colour[i] * a);
    // A clip without size is copied as it is, since the 1 px minimum would turn it into a hole.
    if (s.clip.width >= 1 && s.clip.height >= 1)
        r.clip = {round(s.clip.x * kx), round(s.clip.y * ky), std::max(1, round(s.clip.width * kx)),
                  std::max(1, round(s.clip.height * ky))};
    r.clip_corners = {radius(s.clip_corners.tl), radius(s.clip_corners.tr), radius(s.clip_corners.br),
                      radius(s.clip_corners.bl)};
    return r;
}

}  // namespace comp
