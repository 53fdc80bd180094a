// The foreground and background colours as the colour panel edits them: hex text, the
// hue strip and the saturation/value square, all on sRGB-encoded components.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apps/veska_paint/core/state.hpp"
#include "veska/theme/theme_seed.hpp"

namespace veska_paint {

namespace {

std::array<float, 4>& edited(State& s) {
    return s.editing_bg ? s.bg : s.fg;
}

std::array<float, 3> encoded(const std::array<float, 4>& c) {
    return {veska::srgb_encode(c[0]), veska::srgb_encode(c[1]), veska::srgb_encode(c[2])};
}

void rewrite_hex(State& s) {
    const auto e = encoded(edited(s));
    s.hex_text = hex_of(e[0], e[1], e[2]);
    s.hex_serial += 1;
}

// The encoded colour's value and saturation (both 0 for black).
std::array<float, 2> value_saturation(const std::array<float, 3>& e) {
    const float v = std::max({e[0], e[1], e[2]});
    if (!(v > 0)) return {0, 0};
    return {v, (v - std::min({e[0], e[1], e[2]})) / v};
}

void store_hsv(State& s, float sat, float val) {
    const auto rgb = hsv_rgb(s.pick_hue, sat, val);
    edited(s) = {veska::srgb_decode(rgb[0]), veska::srgb_decode(rgb[1]), veska::srgb_decode(rgb[2]), 1};
    rewrite_hex(s);
}

float unit(float v) {
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

}  // namespace

std::string hex_of(float r, float g, float b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", int(unit(r) * 255 + 0.5f), int(unit(g) * 255 + 0.5f),
                  int(unit(b) * 255 + 0.5f));
    return buf;
}

std::array<float, 3> hsv_rgb(float hue, float sat, float val) {
    const float c = sat * val;
    return imagecore::hue_rgb(std::fmod(std::fmod(hue, 360.0f) + 360.0f, 360.0f), c, val - c);
}

void set_editing(State& s, std::array<float, 4> k) {
    edited(s) = k;
    const auto e = encoded(k);
    const float v = std::max({e[0], e[1], e[2]});
    if (v > 0) {
        const float d = v - std::min({e[0], e[1], e[2]});
        if (d / v > 0.001f) {
            float h = v == e[0] ? 60 * ((e[1] - e[2]) / d) : v == e[1] ? 60 * ((e[2] - e[0]) / d + 2)
                                                                         : 60 * ((e[0] - e[1]) / d + 4);
            if (h < 0) h += 360;
            s.pick_hue = h;
        }
    }
    s.hex_text = hex_of(e[0], e[1], e[2]);
    s.hex_serial += 1;
}

void hex_submitted(State& s, std::string_view text) {
    // Three or six hex digits, "#" first or not, blanks around: anything else is refused.
    if (const auto c = veska::color_parse_hex(text)) {
        set_editing(s, {(*c)[0], (*c)[1], (*c)[2], 1});
        return;
    }
    rewrite_hex(s);
}

void hue_picked(State& s, float x, float width) {
    if (!std::isfinite(x) || !std::isfinite(width)) return;
    s.pick_hue = unit(x / std::max(width, 1.0f)) * 359.9f;
    auto [val, sat] = value_saturation(encoded(edited(s)));
    if (sat < 0.001f) sat = 1;  // a hue picked on grey or black gives the pure hue
    if (val < 0.001f) val = 1;
    store_hsv(s, sat, val);
}

void sv_picked(State& s, std::array<float, 2> at, std::array<float, 2> size) {
    if (!std::isfinite(at[0]) || !std::isfinite(at[1]) || !std::isfinite(size[0]) || !std::isfinite(size[1])) return;
    store_hsv(s, unit(at[0] / std::max(size[0], 1.0f)), unit(1 - at[1] / std::max(size[1], 1.0f)));
}

}  // namespace veska_paint
