// How a window looks around its content, as plain data: rounded corners, the dimming of
// inactive windows and the drop shadow, from the window's state and the settings.
#pragma once

#include "comp/wm/layout.hpp"

#include <cstdint>

namespace comp {

struct Look_Corners {
    int tl = 0, tr = 0, br = 0, bl = 0;
    bool operator==(const Look_Corners&) const = default;
};

struct Look_In {
    bool effects = true;  // the renderer shows extras (not safe graphics; software only when forced)
    int corner_radius = 10;
    bool shadows = true;
    double dim_inactive = 0;
    bool ssd = true;  // decorated by the compositor
    bool fullscreen = false, maximized = false, minimized = false, snapped = false, shaded = false;
    bool floating = true;
    bool tiling_ws = false;  // on a tiling workspace
    bool stacked = false;    // in a tab stack (a tab bar sits above it)
    bool no_round = false, no_shadow = false;
    bool dimmed = false;  // not the focused window
    int width = 0, height = 0;
    int titlebar_h = 0;
};

struct Look {
    bool unroll = false;  // rolled up in a state that cannot be: unroll instead
    int radius = 0;
    bool titlebar = false;
    Look_Corners content, bar, tabs;
    bool dim = false;
    double dim_alpha = 0;
    Box dim_box;
    bool shadow = false;
    Box shadow_box, shadow_clip;
};

Look window_look(const Look_In& in);

// The reach of a shadow beyond the window: 22 px each side, 16 px above and 28 px below.
inline constexpr int shadow_side = 22, shadow_top = 16;

// A drop shadow as the renderer draws it: size, corner radius, blur, colour (RGBA as the
// renderer takes it) and the box left undrawn under the window, with its corner radii.
struct Shadow_Look {
    int width = 0, height = 0, radius = 0;
    float sigma = 0;
    float colour[4] = {};
    Box clip;
    Look_Corners clip_corners;
};
// The shadow of a snapshot drawn at kx × ky of its window's size (k the smaller) and at
// opacity `alpha`: sizes and the clip scaled and rounded, at least 1 px; radii × k; the
// blur never below 1; the colour faded with the snapshot.
Shadow_Look shadow_scaled(const Shadow_Look& s, double kx, double ky, double alpha);

}  // namespace comp
