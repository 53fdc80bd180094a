// The view's geometry: the fitted zoom, zooming about a point, the zoom steps, panning by
// scroll input, and the tools that held keys lend.
#include <algorithm>
#include <cmath>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

namespace {

std::array<float, 2> picture_size(const State& s) {
    return {float(s.doc->size[0]), float(s.doc->size[1])};
}

// NaN is tested first because it fails both of std::clamp's comparisons and would come back
// unchanged; infinities clamp normally.
float clamp_zoom(float z) {
    if (std::isnan(z)) return zoom_min;
    return std::clamp(z, zoom_min, zoom_max);
}

// The centre is in picture pixels and stays within 0 to the size on each axis, so a picture edge
// can reach the middle of the view but not pass it. The caller must have checked s.doc.
void store_centre(State& s, std::array<float, 2> c) {
    auto size = picture_size(s);
    for (int i = 0; i < 2; ++i) s.pan[i] = std::isnan(c[i]) ? 0.0f : std::clamp(c[i], 0.0f, size[i]);
}

}  // namespace

float device_scale(const State& s) {
    return std::max(s.ui_scale, 1.0f);
}

// The tighter axis decides, after 24 view units are kept free. A 1024 × 768 view at scale 1 over a
// 2000 × 1000 picture gives 1000/2000 = 0.5 and 744/1000 = 0.744, so 0.5.
float fitted_zoom(const State& s) {
    if (!s.doc) return 1;
    const float sc = device_scale(s);
    auto size = picture_size(s);
    float a = (s.view_size[0] - 24) * sc / size[0];
    float b = (s.view_size[1] - 24) * sc / size[1];
    // Only a needs the test: std::min returns its first argument when the second is NaN.
    float z = std::isnan(a) ? b : std::min(a, b);
    return clamp_zoom(z);
}

float effective_zoom(const State& s) {
    return s.fit_pending ? fitted_zoom(s) : s.zoom;
}

std::array<float, 2> effective_centre(const State& s) {
    if (!s.doc) return {};
    if (s.fit_pending) {
        auto size = picture_size(s);
        return {size[0] / 2, size[1] / 2};
    }
    return s.pan;
}

void zoom_to(State& s, float z, std::array<float, 2> about) {
    if (!s.doc) return;
    // Zoom and centre are read before fit_pending is cleared, since both depend on it.
    const float z0 = effective_zoom(s), sc = device_scale(s);
    const std::array<float, 2> c0 = effective_centre(s);
    s.fit_pending = false;
    const float z1 = clamp_zoom(z);
    s.zoom = z1;
    std::array<float, 2> c;
    for (int i = 0; i < 2; ++i) {
        float p = about[i] - s.view_size[i] * 0.5f;
        // The picture point under `about` keeps its place. With p = 100, sc = 1 and zoom going
        // from 1 to 2, the centre moves by 100 − 50 = 50.
        c[i] = c0[i] + p / (z0 / sc) - p / (z1 / sc);
    }
    store_centre(s, c);
}

void zoom_about(State& s, float factor, std::array<float, 2> about) {
    if (!s.doc) return;
    zoom_to(s, factor * effective_zoom(s), about);
}

void zoom_preset(State& s, bool in, std::array<float, 2> about) {
    const float z = s.doc ? effective_zoom(s) : 1.0f;
    float picked = 0;
    if (in) {
        // The 0.1% margin keeps a zoom that rounding left just off a step from picking that same
        // step again. Both searches rely on zoom_steps rising; past the last step the view stays
        // as it is.
        const float t = z * 1.001f;
        auto it = std::ranges::find_if(zoom_steps, [&](float v) { return v > t; });
        if (it == zoom_steps.end()) return;
        picked = *it;
    } else {
        const float t = z / 1.001f;
        auto it = std::ranges::find_if(zoom_steps.rbegin(), zoom_steps.rend(), [&](float v) { return v < t; });
        if (it == zoom_steps.rend()) return;
        picked = *it;
    }
    if (!s.doc) return;
    zoom_to(s, picked, about);
}

void pan_by(State& s, const veska::Scroll& scroll) {
    if (!s.doc) return;
    const float z = effective_zoom(s), sc = device_scale(s);
    const std::array<float, 2> m = effective_centre(s);
    // Panning ends a pending fit, so the fitted zoom is stored first and the picture does not
    // change size.
    s.fit_pending = false;
    s.zoom = z;
    std::array<float, 2> d{scroll.delta.x, scroll.delta.y};
    if (scroll.mods.has(veska::Mod::Shift) && d[0] == 0) d = {d[1], 0};
    store_centre(s, {m[0] + d[0] / (z / sc), m[1] + d[1] / (z / sc)});
}

Cmd key_held(State& s, veska::Key_Hold k) {
    auto lend = [&](Tool t) {
        s.held_tool = t;
        s.tool_held = true;
    };
    // A release ends only the loan of its own tool: letting go of Space while Alt has lent the
    // eyedropper changes nothing.
    auto end_loan = [&](Tool t) {
        if (s.tool_held && s.held_tool == t) s.tool_held = false;
    };
    switch (k.key) {
        case veska::Key::Alt_L:
            s.alt_held = k.down;
            if (k.down && !s.tool_held && (s.tool == Tool::Brush || s.tool == Tool::Eraser)) lend(Tool::Eyedropper);
            if (!k.down) end_loan(Tool::Eyedropper);
            break;
        case veska::Key::Shift_L:
            s.shift_held = k.down;
            break;
        case veska::Key::Space:
            if (k.down && !s.tool_held) lend(Tool::Hand);
            if (!k.down) end_loan(Tool::Hand);
            break;
        default:
            break;
    }
    return {};
}

Tool tool_in_effect(const State& s) {
    return s.tool_held ? s.held_tool : s.tool;
}

}  // namespace veska_paint
