/*
 * Computes each look as a pure function of position, so the same size gives the same bytes every
 * time. draw turns each pixel's centre into 0..1 coordinates, calls the chosen painter and rounds
 * its colour to RGBA. Painters work in floating point on a 0..255 scale, starting from a gradient
 * and blending further layers over it with mix, weighted by smooth or glow.
 */
#include "tools/camera_looks/looks.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace camera_looks {

namespace {

struct Rgb {
    float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) {
    t = std::clamp(t, 0.f, 1.f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Eases from 0 at e0 to 1 at e1 with flat ends; e0 and e1 must differ. For smooth(0.1, 1.0,
// 0.325), t is 0.25 and the result about 0.16.
float smooth(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
    return t * t * (3 - 2 * t);
}

// A soft light disc of `radius` (in picture widths) at (cx, cy); `a` is height ÷ width,
// so that the disc is round.
float glow(float x, float y, float cx, float cy, float radius, float a) {
    // The radius is no hard edge: at that distance the light has fallen to about 0.37, and it
    // fades on beyond.
    const float d = std::hypot(x - cx, (y - cy) * a) / radius;
    return std::exp(-d * d);
}

// x across and y down the picture, each 0..1; a = height ÷ width.
Rgb studio(float x, float y, float a) {
    Rgb c = mix({156, 154, 150}, {92, 91, 90}, smooth(0.1f, 1.0f, y));
    const float spot = glow(x, y, 0.5f, 0.38f, 0.42f, a);
    c = mix(c, {196, 194, 190}, spot * 0.7f);
    return c;
}

Rgb warm(float x, float y, float a) {
    Rgb c = mix({232, 168, 104}, {128, 64, 40}, smooth(0.0f, 0.9f, std::hypot(x - 0.55f, y - 0.45f)));
    constexpr std::array<std::array<float, 3>, 6> discs = {{{0.18f, 0.30f, 0.07f},
                                                            {0.30f, 0.62f, 0.05f},
                                                            {0.72f, 0.24f, 0.08f},
                                                            {0.86f, 0.58f, 0.06f},
                                                            {0.50f, 0.15f, 0.04f},
                                                            {0.64f, 0.80f, 0.05f}}};
    for (const auto& d : discs) c = mix(c, {255, 214, 160}, glow(x, y, d[0], d[1], d[2], a) * 0.55f);
    return c;
}

Rgb calm(float x, float y, float a) {
    Rgb c = mix({178, 206, 218}, {120, 170, 186}, smooth(0.0f, 0.55f, y));
    // This ramp starts at 0.55, exactly where the one above ends, so the middle colour is reached
    // in full before it darkens.
    c = mix(c, {64, 126, 136}, smooth(0.55f, 1.0f, y));
    return mix(c, {222, 236, 238}, glow(x, y, 0.35f, 0.5f, 0.35f, a) * 0.35f);
}

Rgb dusk(float x, float y, float a) {
    Rgb c = mix({58, 40, 98}, {196, 98, 122}, smooth(0.0f, 0.5f, y));
    c = mix(c, {242, 152, 88}, smooth(0.45f, 0.72f, y));
    c = mix(c, {255, 206, 140}, glow(x, y, 0.62f, 0.72f, 0.06f, a) * 0.8f);  // the sun, behind the hills
    // The ridge stays between 0.66 and 0.82 down the picture. At the sun's x of 0.62 it lies near
    // 0.67, above the sun's centre at 0.72, so painting the hills last leaves just the upper glow
    // visible.
    const float hills = 0.74f + 0.05f * std::sin(x * 7.1f) + 0.03f * std::sin(x * 17.3f + 1.2f);
    return mix(c, {44, 30, 52}, smooth(hills - 0.01f, hills + 0.02f, y));
}

constexpr std::array<std::string_view, 4> look_names = {"studio", "warm", "calm", "dusk"};
// Must keep the order of look_names, since one index selects both the name and the painter.
constexpr std::array<Rgb (*)(float, float, float), 4> painters = {studio, warm, calm, dusk};

}  // namespace

std::span<const std::string_view> names() {
    return look_names;
}

std::vector<std::uint8_t> draw(std::size_t look, int width, int height) {
    if (look >= painters.size() || width < 1 || height < 1) return {};
    // Widening before multiplying keeps large sizes from overflowing int.
    std::vector<std::uint8_t> px(std::size_t(width) * std::size_t(height) * 4);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const Rgb c = painters[look]((float(i) + 0.5f) / float(width), (float(j) + 0.5f) / float(height),
                                         float(height) / float(width));
            std::uint8_t* p = &px[(std::size_t(j) * std::size_t(width) + std::size_t(i)) * 4];
            // Adding a half makes the truncating cast round to nearest. The clamp comes after it,
            // so 255 becomes 255.5 and then 255 again, within what a byte can hold.
            p[0] = std::uint8_t(std::clamp(c.r + 0.5f, 0.f, 255.f));
            p[1] = std::uint8_t(std::clamp(c.g + 0.5f, 0.f, 255.f));
            p[2] = std::uint8_t(std::clamp(c.b + 0.5f, 0.f, 255.f));
            p[3] = 255;
        }
    return px;
}

}  // namespace camera_looks
