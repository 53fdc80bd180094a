// The glyph rasteriser: outlines to 8-bit coverage by exact area, with a quarter-pixel
// horizontal phase and a size-dependent vertical snap of the font's reference lines.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <vector>

#include "ostel/parse/font.hpp"
#include "ostel/raster/hint_metrics.hpp"

namespace ostel::raster {

// Pairs (source, target) of pixel heights (y up) for descender, round bottom, baseline,
// x-height, round x-height, cap height, round cap height and ascender, in that order.
struct Hint_Map {
    std::array<std::array<float, 2>, 8> pairs{};
    bool valid = false;
};

// One straight edge in bitmap pixels, y down; its direction gives the winding sign.
struct Edge {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Bitmap {
    int width = 0, height = 0;
    std::pmr::vector<std::uint8_t> pixels;  // width * height coverage bytes, top row first
};

struct Raster_Result {
    Bitmap bitmap;
    int bearing_x = 0;  // left edge from the pen
    int bearing_y = 0;  // top edge from the baseline, y down
    Font_Error error = Font_Error::None;
};

Hint_Map hint_snap_for_size(const Hint_Metrics& metrics, std::uint16_t units_per_em, float size);
// A height in pixels (y up) through the map's piecewise-linear pairs.
float hint_apply(const Hint_Map& map, float v);

// Coverage of the outline at size pixels per em; only the low two bits of the phase
// (quarter pixels) count. edges is the caller's reusable scratch; map may be null. An
// outline whose box is wider or taller than 10 × size + 64 pixels gives an empty bitmap.
Raster_Result rasterize(const parse::Outline& outline, std::uint16_t units_per_em, std::pmr::vector<Edge>& edges,
                        std::uint8_t subpixel, std::pmr::memory_resource* mr, float size, const Hint_Map* map);

// The same in two steps, for coverage written straight where it is kept (an atlas page):
// the box the coverage takes (empty: nothing to draw; an error as rasterize gives it),
// then the coverage of every pixel of that box, rows `stride` bytes apart.
struct Raster_Box {
    int left = 0, top = 0, width = 0, height = 0;  // left and top as the bearings of Raster_Result
    Font_Error error = Font_Error::None;
};
Raster_Box raster_box(const parse::Outline& outline, std::uint16_t units_per_em, std::uint8_t subpixel, float size,
                      const Hint_Map* map);
Font_Error rasterize_into(const parse::Outline& outline, std::uint16_t units_per_em, std::pmr::vector<Edge>& edges,
                          std::uint8_t subpixel, float size, const Hint_Map* map, const Raster_Box& box,
                          std::uint8_t* out, std::size_t stride);

}  // namespace ostel::raster
