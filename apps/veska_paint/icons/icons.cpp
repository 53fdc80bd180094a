// Each icon is written as two outlines (what is stroked, two units wide with round joins
// and caps, and what is filled) in a small path notation: M x y, L x y, C x1 y1 x2 y2 x y,
// Z, R x y w h, E cx cy rx ry and A rx ry x y (a clockwise arc from the current point).
#include "apps/veska_paint/icons/icons.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "veska/picture/svg/path.hpp"

namespace veska_paint {

namespace {

struct Icon_Lines {
    std::string_view stroke, fill;
};

// Indexed by the value of Icon_Kind, so the rows must keep the order of the enumerators.
constexpr std::array<Icon_Lines, icon_count> icon_lines = {{
    {"M20 4 L11 13", "M9.5 12 C6 12 5 15 4.5 17 C4 19 3 20 3 20 C7 20.5 11.5 19 12 14.5 Z"},
    {"M7 20 L3.5 16.5 L14 6 L21 13 L14 20 Z M9 11 L16 18 M14 20 L21 20", ""},
    {"M3 21 L5 21 L14 12 M3 21 L3 19 L12 10 M10 8 L16 14", "E17 7 4 4"},
    {"M7 11 L7 5 M10.5 10 L10.5 3.5 M14 10 L14 4.5 M17.5 11 L17.5 6.5 M17.5 11 L17.5 15 C17.5 19 14.5 21 11.5 21 "
     "C8 21 6.5 19 4 14.5 L3.5 13 C4.5 11.5 6 12 7 14 L7 11",
     ""},
    {"M12 3 L21 8 L12 13 L3 8 Z M3 13 L12 18 L21 13 M3 17 L12 22 L21 17", ""},
    {"R3 3 18 18 E12 12 5 5", "R3 3 9 18"},
    {"M4 4 L8 4 M11 4 L14 4 M17 4 L20 4 M20 4 L20 8 M20 11 L20 14 M20 17 L20 20 M17 20 L20 20 M11 20 L14 20 "
     "M4 20 L8 20 M4 17 L4 20 M4 11 L4 14 M4 4 L4 8",
     ""},
    {"E13 9 8 5.5 M7 13 C5 16 8 18 6 21", ""},
    {"M6 2 L6 18 L22 18 M2 6 L18 6 L18 22", ""},
    {"M3 21 L14 10 M17 3 L17 7 M15 5 L19 5 M20 10 L22 12 M10 4 L12 6", ""},
    {"E12 6 3.5 3.5 M12 9.5 L12 14 R4 14 16 4 M5 21 L19 21", ""},
    {"R3 3 18 18", "R12 3 9 18 R7.5 3 2 18"},
    {"M5 11 L12 4 L19 11 L12 18 Z", "E20 18 2 2.5"},
    {"E12 12 8.5 8.5", "M12 3.5 A8.5 8.5 12 20.5 Z"},
    {"M5 5 L19 5 M12 5 L12 20 M9 20 L15 20", ""},
    {"R3 3 11 11", "E15 15 6 6"},
    {"M3.5 14.5 L14.5 3.5 L20.5 9.5 L9.5 20.5 Z", "M12 8.5 L15.5 12 L12 15.5 L8.5 12 Z"},
    {"M21 9 L13 17 M6 3 L6 9 M3 6 L9 6 M12 3 L12 5",
     "M11.5 16 C8.5 16 7.5 18.5 7 20 C6.8 21 6 21.5 6 21.5 C9.5 22 13.5 21 13.8 17.8 Z"},
    {"M3 3 L6 3 M9 3 L12 3 M15 3 L17 3 M17 3 L17 6 M17 9 L17 10 M3 17 L6 17 M9 17 L10 17 M3 14 L3 17 M3 9 L3 11 "
     "M3 3 L3 6",
     "M12 12 L21.5 15.5 L17.5 17.5 L15.5 21.5 Z"},
}};

// Reads the notation into a path scaled by k; the points it passes feed `extent`.
void build(std::string_view text, float k, veska::Path& path, std::array<float, 4>* extent, float grow) {
    // std::from_chars does not skip leading spaces, so they are removed first. On failure it
    // returns false and build stops, keeping the path made so far.
    auto next_number = [&](float& out) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (ec != std::errc{}) return false;
        text.remove_prefix(std::size_t(end - text.data()));
        return true;
    };
    // Works in grid units, before scaling by k. The point is widened by grow on all four sides,
    // which lets a stroke's half width count.
    auto take = [&](float x, float y) {
        if (!extent) return;
        auto& e = *extent;
        e = {std::min(e[0], x - grow), std::min(e[1], y - grow), std::max(e[2], x + grow), std::max(e[3], y + grow)};
    };
    while (true) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        if (text.empty()) return;
        const char op = text.front();
        text.remove_prefix(1);
        float v[6]{};
        // Numbers that follow each letter; a letter outside the notation reads two and then ends
        // the build in the default case.
        const int need = op == 'C' ? 6 : op == 'R' || op == 'E' || op == 'A' ? 4 : op == 'Z' ? 0 : 2;
        for (int i = 0; i < need; ++i)
            if (!next_number(v[i])) return;
        switch (op) {
            case 'M':
                veska::path_move(&path, {v[0] * k, v[1] * k});
                take(v[0], v[1]);
                break;
            case 'L':
                veska::path_line(&path, {v[0] * k, v[1] * k});
                take(v[0], v[1]);
                break;
            case 'C':
                veska::path_cubic(&path, {v[0] * k, v[1] * k}, {v[2] * k, v[3] * k}, {v[4] * k, v[5] * k});
                // Only the end point feeds the extent, because control points generally lie off
                // the curve.
                take(v[4], v[5]);
                break;
            case 'Z':
                veska::path_close(&path);
                break;
            case 'R':
                veska::path_rect(&path, {v[0] * k, v[1] * k}, {v[2] * k, v[3] * k});
                take(v[0], v[1]);
                take(v[0] + v[2], v[1] + v[3]);
                break;
            case 'E':
                veska::path_ellipse(&path, {v[0] * k, v[1] * k}, {v[2] * k, v[3] * k});
                take(v[0] - v[2], v[1] - v[3]);
                take(v[0] + v[2], v[1] + v[3]);
                break;
            // The numbers are rx, ry, x, y. For the adjustment icon's "A8.5 8.5 12 20.5" the
            // extent takes in x = 12 + 8.5 = 20.5, y = 20.5; the start point was already taken by
            // the M before it. This suits half circles that end straight below their start.
            case 'A':
                veska::path_arc(&path, {v[0] * k, v[1] * k}, {v[2] * k, v[3] * k});
                take(v[2] + v[0], v[3]);  // the clockwise half reaches out to the right
                break;
            default:
                return;
        }
    }
}

// The scale is not part of the key because the cache holds one scale at a time. The map's order
// rests on these comparisons, so the colour must not contain NaN.
struct Icon_Key {
    Icon_Kind kind;
    std::array<float, 4> color;
    auto operator<=>(const Icon_Key&) const = default;
};
// Owns the pictures that paint_icon hands out as raw pointers; they stay valid until the map is
// cleared for another scale.
std::map<Icon_Key, std::unique_ptr<veska::Image>> icons;
float icons_scale = -1;

}  // namespace

std::array<float, 4> icon_extent(Icon_Kind kind) {
    // Starts inside out, minimum at 24 and maximum at 0, so the first point taken sets real
    // bounds. The kind is not checked here and must be below icon_count.
    std::array<float, 4> e{24, 24, 0, 0};
    veska::Path scratch;
    const Icon_Lines& lines = icon_lines[std::size_t(kind)];
    // The stroke is two units wide, so it reaches 1 past its line; the fill ends at its outline
    // and grows by 0.
    build(lines.stroke, 1, scratch, &e, 1);
    build(lines.fill, 1, scratch, &e, 0);
    return e;
}

veska::Image* paint_icon(Icon_Kind kind, float scale, std::array<float, 4> color) {
    if (std::size_t(kind) >= icon_count) return nullptr;
    // NaN is unequal even to itself, so each request with a NaN scale empties the cache and ends
    // the life of pointers given out before.
    if (scale != icons_scale || std::isnan(scale)) {
        icons.clear();
        icons_scale = scale;
    }
    Icon_Key key{kind, color};
    if (auto it = icons.find(key); it != icons.end()) return it->second.get();
    auto img = std::make_unique<veska::Image>();
    veska::Image* out = img.get();
    // Stored before the size is checked, so a scale that gives no pixels is remembered too, as an
    // empty image rather than a null pointer.
    icons.emplace(key, std::move(img));
    // Scale 1.25 gives 25.5, so 25 pixels; 0.02 gives 0.9, so 0. NaN and infinity also become 0.
    const float side = std::isfinite(scale) ? std::floor(scale * 20 + 0.5f) : 0;
    // The upper limit bounds the pixel buffer at 4096 × 4096 × 4 bytes, which is 64 MiB.
    if (!(side > 0) || side > 4096) return out;
    const int s = int(side);
    out->width = out->height = s;
    out->pixels.assign(std::size_t(s) * std::size_t(s) * 4, 0);
    out->version = 1;
    // Grid units to pixels: at scale 2 the side is 40, k is about 1.67 and the stroke 2 * k is
    // about 3.33 pixels wide.
    const float k = float(s) / 24;
    veska::Path stroke, fill;
    stroke.tolerance = fill.tolerance = 0.05f;
    const Icon_Lines& lines = icon_lines[std::size_t(kind)];
    build(lines.stroke, k, stroke, nullptr, 0);
    build(lines.fill, k, fill, nullptr, 0);
    std::vector<std::uint8_t> cover(std::size_t(s) * std::size_t(s), 0);
    // The mask only views cover, which must outlive it. Stroke and fill gather in this one mask
    // and the colour is painted once, so a translucent colour is not laid on twice where they
    // overlap.
    veska::Mask mask{.origin = {0, 0}, .size = {s, s}, .alpha = cover};
    veska::path_stroke(stroke, &mask, 2 * k, veska::Line_Join::Round, veska::Line_Cap::Round, {}, 0);
    veska::path_fill(fill, &mask);
    veska::image_paint(out, mask, color);
    return out;
}

}  // namespace veska_paint
