// The desktop's own wallpapers, drawn from a few curves: each pixel's colour is worked out
// in floating point (edges anti-aliased by their distance in pixels), and ordered dithering
// takes it to 8 bits so that wide gradients show no bands. What depends on the column alone
// (the ridges of hills, the centres of ribbons) is worked out once per column.
#include "tools/wallpapers/designs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "tools/wallpapers/dither.hpp"

namespace wallpapers {

namespace {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

Rgb hex(std::uint32_t v) {
    return {float(v >> 16 & 255) / 255.0f, float(v >> 8 & 255) / 255.0f, float(v & 255) / 255.0f};
}

Rgb mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb add(Rgb a, Rgb b, float k) {
    return {a.r + b.r * k, a.g + b.g * k, a.b + b.b * k};
}

float smooth(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

float cover(float distance_px) {
    return std::clamp(distance_px + 0.5f, 0.0f, 1.0f);
}

constexpr float tau = 2 * std::numbers::pi_v<float>;

// A ridge line across the picture: its height (0 at the top, 1 at the bottom) at u in [0, 1].
struct Wave {
    float base;
    std::array<std::array<float, 3>, 3> terms;  // amplitude, frequency, phase
    float at(float u) const {
        float v = base;
        for (const auto& t : terms) v += t[0] * std::sin(tau * (t[1] * u + t[2]));
        return v;
    }
};

// A ridge at one column: its height, and the factor that turns a height difference into
// a distance in pixels across the slope.
struct Ridge {
    float y, to_px;
};

Ridge ridge_at(const Wave& w, float u, float w_px, float h_px) {
    const float du = 1.0f / w_px;
    const float slope = (w.at(u + du) - w.at(u - du)) / (2 * du) * h_px / w_px;
    return {w.at(u), h_px / std::sqrt(1 + slope * slope)};
}

struct Canvas {
    int w, h;
    std::vector<Rgb> px;
    Rgb& at(int x, int y) { return px[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
    float u(int x) const { return (float(x) + 0.5f) / float(w); }
    float v(int y) const { return (float(y) + 0.5f) / float(h); }
};

// Layers of land under a sky: each wave filled below its ridge, from `top` at the ridge
// to `foot` a quarter of the height lower, with a light line along its crest.
struct Land {
    Wave wave;
    Rgb top, foot;
    float rim;  // the crest line's strength, 0 for none
};

void lay_land(Canvas& c, std::span<const Land> layers, Rgb rim_colour, float depth) {
    std::vector<Ridge> ridges(layers.size());
    for (int x = 0; x < c.w; ++x) {
        for (std::size_t i = 0; i < layers.size(); ++i)
            ridges[i] = ridge_at(layers[i].wave, c.u(x), float(c.w), float(c.h));
        for (int y = 0; y < c.h; ++y) {
            const float v = c.v(y);
            Rgb& p = c.at(x, y);
            for (std::size_t i = 0; i < layers.size(); ++i) {
                const float d = (v - ridges[i].y) * ridges[i].to_px;
                if (d < -0.5f) continue;
                const Land& l = layers[i];
                Rgb land = mix(l.top, l.foot, smooth(0, depth, v - ridges[i].y));
                if (l.rim > 0) land = add(land, rim_colour, l.rim * std::exp(-d * d / 36.0f));
                p = mix(p, land, cover(d));
            }
        }
    }
}

// Rolling hills under a night sky with a low light: the green of the desktop's accent.
void tanvo(Canvas& c) {
    const float aspect = float(c.w) / float(c.h);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float u = c.u(x), v = c.v(y);
            Rgb p = mix(hex(0x0b1d24), hex(0x1e4a47), smooth(0.0f, 0.7f, v));
            const float gx = (u - 0.70f) * aspect, gy = v - 0.46f, r2 = gx * gx + gy * gy;
            p = add(p, hex(0xb9e6a1), 0.42f * std::exp(-r2 / 0.035f));
            c.at(x, y) = add(p, hex(0x6fd39a), 0.10f * std::exp(-r2 / 0.20f));
        }
    static const Land hills[] = {
        {{0.55f, {{{0.030f, 1.1f, 0.10f}, {0.012f, 2.7f, 0.55f}, {0.006f, 5.3f, 0.20f}}}},
         hex(0x3b7d6a),
         hex(0x2d6457),
         0.10f},
        {{0.63f, {{{0.036f, 0.9f, 0.62f}, {0.014f, 2.2f, 0.05f}, {0.005f, 4.9f, 0.70f}}}},
         hex(0x3f9a6b),
         hex(0x2c7552),
         0.08f},
        {{0.71f, {{{0.040f, 0.7f, 0.30f}, {0.016f, 1.9f, 0.85f}, {0.006f, 4.1f, 0.40f}}}},
         hex(0x2b7b55),
         hex(0x1d5a40),
         0.06f},
        {{0.80f, {{{0.045f, 0.6f, 0.92f}, {0.018f, 1.6f, 0.35f}, {0.007f, 3.7f, 0.15f}}}},
         hex(0x1a5a40),
         hex(0x12412f),
         0.04f},
        {{0.90f, {{{0.040f, 0.5f, 0.48f}, {0.015f, 1.4f, 0.65f}, {0.006f, 3.3f, 0.90f}}}},
         hex(0x0d3326),
         hex(0x08211a),
         0.02f},
    };
    lay_land(c, hills, hex(0xb9e6a1), 0.25f);
}

// Dark grey, square: flat squares a shade apart on one line, low on the right.
void pellet(Canvas& c) {
    struct Square {
        float x, side;  // from the right edge, in heights
        std::uint32_t colour;
    };
    static const Square squares[] = {
        {0.40f, 0.28f, 0x313131},
        {0.56f, 0.12f, 0x363636},
        {0.66f, 0.06f, 0x3c3c3c},
    };
    const float h = float(c.h), right = float(c.w) / h;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float v = c.v(y), sx = c.u(x) * right;
            Rgb p = mix(hex(0x2e2e2e), hex(0x272727), v);
            for (const Square& s : squares) {
                const float x0 = right - s.x, y0 = 0.80f - s.side;
                const float dx = std::min(sx - x0, x0 + s.side - sx) * h, dy = std::min(v - y0, y0 + s.side - v) * h;
                p = mix(p, hex(s.colour), cover(std::min(dx, dy)));
            }
            c.at(x, y) = p;
        }
}

// Mountains at dawn: an indigo sky going to peach behind a low sun.
void dawn(Canvas& c) {
    const float aspect = float(c.w) / float(c.h);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float u = c.u(x), v = c.v(y);
            Rgb p = mix(hex(0x2a2350), hex(0xd9827a), smooth(0.0f, 0.55f, v));
            p = mix(p, hex(0xf7c991), smooth(0.40f, 0.66f, v));
            const float sx = (u - 0.30f) * aspect, sy = v - 0.53f, r = std::sqrt(sx * sx + sy * sy);
            p = add(p, hex(0xffe6b8), 0.35f * std::exp(-r * r / 0.02f));
            c.at(x, y) = mix(p, hex(0xfff1d6), cover((0.055f - r) * float(c.h)));
        }
    const Rgb night = hex(0x140f24);
    static const Land ranges[] = {
        {{0.60f, {{{0.050f, 1.3f, 0.15f}, {0.020f, 3.1f, 0.60f}, {0.008f, 7.7f, 0.25f}}}},
         hex(0x9a6a86),
         mix(hex(0x9a6a86), night, 0.35f),
         0},
        {{0.68f, {{{0.060f, 1.0f, 0.55f}, {0.022f, 2.6f, 0.10f}, {0.009f, 6.3f, 0.80f}}}},
         hex(0x6f4c78),
         mix(hex(0x6f4c78), night, 0.35f),
         0},
        {{0.78f, {{{0.055f, 0.8f, 0.85f}, {0.020f, 2.1f, 0.40f}, {0.008f, 5.1f, 0.05f}}}},
         hex(0x4a3463),
         mix(hex(0x4a3463), night, 0.35f),
         0},
        {{0.89f, {{{0.040f, 0.6f, 0.35f}, {0.016f, 1.7f, 0.75f}, {0.006f, 4.3f, 0.50f}}}},
         hex(0x261b3c),
         mix(hex(0x261b3c), night, 0.35f),
         0},
    };
    lay_land(c, ranges, {}, 0.3f);
}

// Deep water with light ribbons drifting across it.
void tide(Canvas& c) {
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            c.at(x, y) = mix(hex(0x08173a), hex(0x0f3a6a), smooth(0.0f, 1.0f, 0.6f * c.v(y) + 0.4f * c.u(x)));
    const float aspect = float(c.w) / float(c.h);
    for (int i = 0; i < 7; ++i) {
        const float fi = float(i);
        const Rgb light = mix(hex(0x3d8fd1), hex(0x7fd0e6), fi / 6);
        for (int x = 0; x < c.w; ++x) {
            const float u = c.u(x);
            const float centre = 0.30f + 0.07f * fi +
                                 0.08f * std::sin(tau * (0.55f * u * aspect / 1.78f + 0.13f * fi)) +
                                 0.03f * std::sin(tau * (1.7f * u + 0.31f * fi));
            const float thick = 0.018f + 0.012f * std::sin(tau * (0.8f * u + 0.21f * fi));
            // Beyond four thicknesses the glow is below a tenth of a step.
            const int y0 = std::max(0, int((centre - 4 * thick) * float(c.h)));
            const int y1 = std::min(c.h, int((centre + 4 * thick) * float(c.h)) + 1);
            for (int y = y0; y < y1; ++y) {
                const float d = (c.v(y) - centre) / thick;
                c.at(x, y) = add(c.at(x, y), light, 0.16f * std::exp(-d * d));
            }
        }
    }
}

struct Design {
    std::string_view name;
    void (*paint)(Canvas& c);
};
constexpr Design table[] = {
    {"Tanvo", tanvo},
    {"Pellet", pellet},
    {"Dawn", dawn},
    {"Tide", tide},
};
constexpr std::string_view names_of[] = {table[0].name, table[1].name, table[2].name, table[3].name};
static_assert(std::size(names_of) == std::size(table));

}  // namespace

std::span<const std::string_view> names() {
    return names_of;
}

std::vector<std::uint8_t> draw(std::size_t design, int width, int height) {
    if (design >= std::size(table) || width < 1 || height < 1) return {};
    Canvas c{width, height, std::vector<Rgb>(std::size_t(width) * std::size_t(height))};
    table[design].paint(c);
    std::vector<std::uint8_t> px(c.px.size() * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb p = c.at(x, y);
            const float t = dither(x, y);
            std::uint8_t* o = &px[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            o[0] = quantise(p.r, t), o[1] = quantise(p.g, t), o[2] = quantise(p.b, t), o[3] = 255;
        }
    return px;
}

}  // namespace wallpapers
