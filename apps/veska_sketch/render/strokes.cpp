// Strokes onto a canvas: culled against the view, widths from the pressure model, the
// samples smoothed by a Catmull-Rom curve, and runs of painting or erasing strokes handed
// to the toolkit's stroke compositor, one call per change of erase status.
#include <algorithm>
#include <cmath>

#include "apps/veska_sketch/core/state.hpp"

namespace veska_sketch {

namespace {

// The curve between a and b, with p before and n after them. It gives exactly a at u = 0 and b at
// u = 1. With p, a and b at 0 and n at 30, the middle is -1.875, an overshoot.
float catmull(float p, float a, float b, float n, float u) {
    return 0.5f * (2 * a + (b - p) * u + (2 * p - 5 * a + 4 * b - n) * u * u + (-p + 3 * a - 3 * b + n) * u * u * u);
}

}  // namespace

float to_srgb(float v) {
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
}

// Besides the Eraser kind, a stroke erases when its alpha is exactly 1 and its red, green and blue
// each lie within 0.0001 of ERASER_COLOR.
bool is_erasing(const Stroke& st) {
    if (st.kind == Brush_Kind::Eraser) return true;
    if (st.color[3] != 1.0f) return false;
    for (int i = 0; i < 3; ++i)
        if (!(std::abs(st.color[std::size_t(i)] - ERASER_COLOR[std::size_t(i)]) < 0.0001f)) return false;
    return true;
}

// Pressure is clamped, bent by the curve, then turned into a share of base. A Brush at normal
// pressure 0.5 gets 0.15 + 0.85 * 0.25 = 0.3625. An unknown curve acts as linear.
float sample_width(const Stroke& st, const Sample& sm, float base) {
    float p = std::clamp(sm.pressure, 0.0f, 1.0f);
    float q = st.pressure_curve == Pressure_Curve::Soft   ? std::sqrt(p)
              : st.pressure_curve == Pressure_Curve::Firm ? p * p
                                                          : p;
    float f;
    switch (st.kind) {
        case Brush_Kind::Pencil:
            f = 0.6f + 0.4f * q;
            break;
        case Brush_Kind::Brush:
            f = 0.15f + 0.85f * q * q;
            break;
        case Brush_Kind::Highlighter:
        case Brush_Kind::Eraser:
            f = 1;
            break;
        default:
            f = q;
            break;
    }
    return f * base;
}

// Puts out the first sample, then for each segment the points between its samples and its end
// sample. Every sample therefore appears once, and n samples give 1 plus the sum of the segments'
// steps.
std::vector<veska::Stroke_Point> stroke_points(const Stroke& st, float base, bool pixel_widths, float zoom, Vec2f vmin,
                                               Vec2f vmax) {
    const auto& sm = st.samples;
    std::vector<veska::Stroke_Point> out;
    if (sm.empty()) return out;
    out.reserve(2 * sm.size());
    out.push_back({sm[0].pos, sample_width(st, sm[0], base)});
    std::size_t n_s = sm.size();
    for (std::size_t i = 0; i + 1 < n_s; ++i) {
        // The first and last segments have no outer neighbour, so their own end sample stands in
        // for it.
        const Sample &a = sm[i], &b = sm[i + 1], &p = sm[i == 0 ? 0 : i - 1], &n = sm[std::min(i + 2, n_s - 1)];
        float w0 = sample_width(st, a, base), w1 = sample_width(st, b, base);
        float wp = sample_width(st, p, base), wn = sample_width(st, n, base);
        // Widths in canvas pixels can't be added to positions in drawing units, so they don't
        // widen the view test.
        float g = pixel_widths ? 0 : std::max(w0, w1);
        bool off = std::max(a.pos[0], b.pos[0]) + g < vmin[0] || std::min(a.pos[0], b.pos[0]) - g > vmax[0] ||
                   std::max(a.pos[1], b.pos[1]) + g < vmin[1] || std::min(a.pos[1], b.pos[1]) - g > vmax[1];
        int steps = 1;
        if (!off) {
            float len = std::hypot(b.pos[0] - a.pos[0], b.pos[1] - a.pos[1]);
            // About one point per 3 pixels of length at this zoom, from 1 to 32 steps. A length
            // that isn't finite gets 1 step, as it could not be converted to an int.
            float raw = std::ceil(len * zoom / 3);
            steps = std::isfinite(raw) ? int(std::clamp(raw, 1.0f, 32.0f)) : 1;
        }
        for (int k = 1; k < steps; ++k) {
            float u = float(k) / float(steps);
            // The curve can overshoot for widths as it does for positions, hence the floor of 0.
            out.push_back({{catmull(p.pos[0], a.pos[0], b.pos[0], n.pos[0], u),
                            catmull(p.pos[1], a.pos[1], b.pos[1], n.pos[1], u)},
                           std::max(catmull(wp, w0, w1, wn, u), 0.0f)});
        }
        out.push_back({b.pos, w1});
    }
    return out;
}

// Returns how many strokes were handed on, leaving out those without samples or outside the view;
// redraw_run measures its work by this.
int strokes_into(veska::Canvas_Host* host, veska::Canvas target, std::span<const Stroke> strokes,
                 const std::array<float, 9>& transform, float zoom, Vec2f vmin, Vec2f vmax, float scale) {
    // Keeps the divisions below finite when the zoom is 0 or close to it.
    float z = std::max(zoom, 0.01f);
    bool erase_mode = false;
    std::vector<veska::Canvas_Stroke> queue;
    queue.reserve(64);
    auto flush = [&] {
        veska::canvas_strokes(host, target, queue, transform, erase_mode);
        queue.clear();
    };
    int count = 0;
    for (const Stroke& st : strokes) {
        if (st.samples.empty()) continue;
        // Half the width in drawing units, to compare with the view. A screen-constant width of 4
        // at zoom 2 reaches 1 unit to each side.
        float h = st.screen_constant ? st.width * 0.5f / z : st.width * 0.5f;
        float x0 = st.samples[0].pos[0], x1 = x0, y0 = st.samples[0].pos[1], y1 = y0;
        for (const Sample& sm : st.samples) {
            x0 = std::min(x0, sm.pos[0]), x1 = std::max(x1, sm.pos[0]);
            y0 = std::min(y0, sm.pos[1]), y1 = std::max(y1, sm.pos[1]);
        }
        if (x0 - h > vmax[0] || y0 - h > vmax[1] || x1 + h < vmin[0] || y1 + h < vmin[1]) continue;
        bool erasing = is_erasing(st);
        // The queue goes out before the mode changes, which keeps the strokes in order: an eraser
        // must take away what came before it and not what follows.
        if (erasing != erase_mode) {
            flush();
            erase_mode = erasing;
        }
        float base = st.width;
        bool pixel_widths = false;
        if (st.screen_constant) {
            // With a scale the width is given in canvas pixels, free of the zoom; without one it
            // is turned into drawing units.
            if (scale > 0) {
                base = st.width * scale;
                pixel_widths = true;
            } else {
                base = st.width / z;
            }
        }
        float opacity = st.kind == Brush_Kind::Highlighter ? 0.35f : 1.0f;
        veska::Canvas_Stroke cs{.points = stroke_points(st, base, pixel_widths, zoom, vmin, vmax),
                                .color = {0, 0, 0, opacity},
                                .pixel_widths = pixel_widths};
        if (!erasing)
            cs.color = {to_srgb(st.color[0]), to_srgb(st.color[1]), to_srgb(st.color[2]), opacity * st.color[3]};
        queue.push_back(std::move(cs));
        count += 1;
    }
    flush();
    return count;
}

}  // namespace veska_sketch
