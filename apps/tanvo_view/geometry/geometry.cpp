/*
 * Turns pointer and zoom input into the stored zoom state, and that state into what is drawn. The
 * product of unit and zoom is the scale in layout units per picture pixel. While fit is set, the
 * stored zoom and centre are placeholders, so the real ones come from current_zoom and
 * current_centre. A centre stored while zoomed goes through clamp_centre first, and
 * display_mapping later cuts the source rectangle from it.
 */
#include "apps/tanvo_view/geometry/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace tanvo_view {

namespace {

// A wanted centre on one axis: the middle when the picture is narrower than the viewport,
// else kept so that no empty band shows at an edge.
float clamp_axis(float wanted, float view, float extent, float scale) {
    if (view >= scale * extent) return extent / 2;
    // Half the visible span in picture pixels: a view of 1000 over an extent of 4000 at scale 1
    // gives 500, so the centre stays between 500 and 3500.
    const float half = view / (2 * scale);
    if (std::isnan(wanted)) return half;
    return std::min(extent - half, std::max(half, wanted));
}

std::array<float, 2> clamp_centre(const State& s, std::array<float, 2> c, float scale) {
    const Shown sh = shown(s);
    return {clamp_axis(c[0], s.viewport[0], float(sh.width), scale),
            clamp_axis(c[1], s.viewport[1], float(sh.height), scale)};
}

std::array<float, 2> current_centre(const State& s) {
    const Shown sh = shown(s);
    return s.fit ? std::array<float, 2>{sh.width / 2.0f, sh.height / 2.0f} : s.centre;
}

}  // namespace

float unit(const State& s) {
    const Pic* p = current_pic(s);
    if (p && p->vector) return 1;
    return 1 / std::max(s.scale, 1.0f);
}

Shown shown(const State& s) {
    Pic* p = current_pic(s);
    if (!p) return {};
    // A turned image takes precedence over an animation frame, and an odd number of turns swaps
    // the declared sides.
    if (s.turned) {
        const bool across = (s.turns & 1) != 0;
        return {p->own[across ? 1 : 0], p->own[across ? 0 : 1], s.turned.get()};
    }
    // A frame is used only while it belongs to the current picture, so one left from another
    // picture is passed over.
    if (s.anim && s.anim_img && s.anim_frame >= 0 && s.anim_path == p->path) return {p->own[0], p->own[1], s.anim_img.get()};
    return {p->own[0], p->own[1], &p->img};
}

float fit_zoom(const State& s) {
    const Shown sh = shown(s);
    const float u = unit(s);
    if (sh.width < 1 || sh.height < 1 || u <= 0) return 1;
    const float across = s.viewport[0] / float(sh.width), down = s.viewport[1] / float(sh.height);
    const float room = std::isnan(across) ? down : std::min(across, down);
    // For 4000 by 3000 in 1000 by 750 at scale 2, room is 0.25 and the unit 0.5, which gives zoom
    // 0.5.
    return std::min(u, room) / u;
}

float current_zoom(const State& s) { return s.fit ? fit_zoom(s) : s.zoom; }

void zoom_to(State& s, float z, std::array<float, 2> anchor) {
    const Shown sh = shown(s);
    if (sh.width < 1) return;
    // The old zoom and centre must be read before fit is cleared below, as both depend on it.
    const float u = unit(s), f = fit_zoom(s), z0 = current_zoom(s);
    const std::array<float, 2> c0 = current_centre(s);
    const float wanted = std::isnan(z) ? f : std::min(std::max(z, f), std::max(f, zoom_most));
    if (f * 1.0001f >= wanted) {
        s.fit = true;
        s.zoom = 0;
        s.centre = {0, 0};
        return;
    }
    const float s0 = z0 * u, s1 = wanted * u;
    std::array<float, 2> c{};
    for (int k = 0; k < 2; ++k) {
        const float d = anchor[k] - s.viewport[k] / 2;
        // c0 + d / s0 is the picture point under the anchor, and taking off d / s1 keeps it there.
        // With d 200, c0 2000 and a scale going from 0.25 to 1, that is 2000 + 800 - 200 = 2600.
        c[k] = c0[k] + d / s0 - d / s1;
    }
    s.fit = false;
    s.zoom = wanted;
    s.centre = clamp_centre(s, c, s1);
}

void zoom_by(State& s, float factor) {
    const std::array<float, 2> anchor =
        s.pointer_inside ? s.pointer : std::array<float, 2>{s.viewport[0] * 0.5f, s.viewport[1] * 0.5f};
    zoom_to(s, current_zoom(s) * factor, anchor);
}

void drag_to(State& s, std::array<float, 2> pos) {
    if (s.fit) return;
    const float k = s.zoom * unit(s);
    // Measured from the start of the drag, not from the last centre, so movement lost to clamping
    // at an edge does not add up.
    const std::array<float, 2> wanted{s.drag_centre[0] - (pos[0] - s.drag_from[0]) / k,
                                      s.drag_centre[1] - (pos[1] - s.drag_from[1]) / k};
    s.centre = clamp_centre(s, wanted, k);
}

void pan_by(State& s, std::array<float, 2> delta) {
    if (s.fit) return;
    const float k = s.zoom * unit(s);
    s.centre = clamp_centre(s, {s.centre[0] - delta[0] / k, s.centre[1] - delta[1] / k}, k);
}

bool near(const std::vector<std::string>& files, std::int64_t index, const std::string& path) {
    const auto n = static_cast<std::int64_t>(files.size());
    if (n == 0) return false;
    // The second n lifts a negative remainder: index 0 with k -2 among 10 files gives 8.
    for (std::int64_t k = -2; k <= 2; ++k)
        if (files[static_cast<std::size_t>(((index + k) % n + n) % n)] == path) return true;
    return false;
}

Mapping display_mapping(const State& s) {
    const Shown sh = shown(s);
    if (!sh.image || sh.image->width < 1 || sh.width < 1) return {};
    const float sc = unit(s) * current_zoom(s);
    const float W = float(sh.width), H = float(sh.height);
    if (s.fit) return {{sc * W, sc * H}, {}};
    const float vw = std::isnan(sc * W) ? s.viewport[0] : std::min(s.viewport[0], sc * W);
    const float vh = std::isnan(sc * H) ? s.viewport[1] : std::min(s.viewport[1], sc * H);
    const float sw = vw / sc, shh = vh / sc;
    // Clamped here as well, so a centre set without clamp_centre still gives an edge inside the
    // picture.
    float left = std::min(W - sw, std::max(0.0f, s.centre[0] - sw / 2));
    float top = std::min(H - shh, std::max(0.0f, s.centre[1] - shh / 2));
    if (std::abs(s.zoom - 1) < 0.001f) {
        left = std::round(left);
        top = std::round(top);
    }
    const float iw = float(sh.image->width), ih = float(sh.image->height);
    // The image may hold fewer pixels than the declared size, so the source is rescaled from
    // picture to image pixels.
    return {{vw, vh}, {left * iw / W, top * ih / H, sw * iw / W, shh * ih / H}};
}

bool overflows(const State& s) {
    const Shown sh = shown(s);
    const float sc = unit(s) * current_zoom(s);
    // Half a unit of slack keeps float rounding at the fit from counting as overflow.
    return sh.width * sc > s.viewport[0] + 0.5f || sh.height * sc > s.viewport[1] + 0.5f;
}

}  // namespace tanvo_view
