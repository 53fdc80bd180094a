// Vector paths: flattening to polylines, scanline coverage, stroking, and the
// public API that fills and strokes paths into masks and paints through them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "veska/picture/image.hpp"
#include "veska/picture/svg/svg_values.hpp"

namespace veska {

using Path_Point = std::array<float, 2>;

struct Subpath {
    std::vector<Path_Point> points;
    std::vector<std::uint8_t> smooth;  // 1 inside a flattened curve or at an arc seam
    bool closed = false;
};

// A path being built; curves are flattened to `tolerance` as they are added.
struct Path {
    std::vector<Subpath> subpaths;
    float tolerance = 0;  // 0: not set yet
    Path_Point start{};
    Path_Point current{};
    bool open = false;
};

Subpath* svg_path_poly(Path* path);
void svg_path_line(Path* path, Path_Point p);
void svg_path_cubic(Path* path, Path_Point c1, Path_Point c2, Path_Point p);
void svg_path_arc(Path* path, bool large, bool sweep, float rx, float ry, float rotation, Path_Point p);

// Built-in icon outlines: SVG path data on a 24-unit grid, with "#" (fill the next
// outline) and "|" (start an independent piece).
struct Outline_Poly {
    std::vector<Path_Point> points;
    bool closed = false;
    bool filled = false;
};
std::vector<Outline_Poly> svg_flatten(std::string_view data, float scale);
// Strokes (and fills, where marked) icon outlines into an 8-bit coverage image.
std::vector<std::uint8_t> svg_raster(std::span<const Outline_Poly> polys, int width, int height, float stroke_width);

// An 8-bit coverage raster placed over a picture.
struct Mask {
    std::array<int, 2> origin{};
    std::array<int, 2> size{};
    std::span<std::uint8_t> alpha;  // row-major, stride = width; owned by the caller
};
enum class Mask_Op : std::uint8_t { Add, Subtract, Intersect, Replace };
enum class Fill_Rule : std::uint8_t { Nonzero, Evenodd };
enum class Line_Join : std::uint8_t { Miter, Round, Bevel };
using Svg_Join = Line_Join;
enum class Line_Cap : std::uint8_t { Butt, Round, Square };

struct Svg_Edge {
    float x0, y0, x1, y1;
    int winding;
};
struct Svg_Cross {
    float x;
    int winding;
};

// Scanline rasteriser state: 16 sub-scanlines a row, exact horizontal coverage.
struct Svg_Raster {
    int width = 0, height = 0;
    std::vector<Svg_Edge> edges;
    std::span<float> coverage;  // written when no mask is bound, `band_rows` rows of it at a time
    int band_rows = 0;
    std::vector<float> area, cover;
    std::vector<Svg_Cross> crossings;
    std::vector<int> active;
    std::array<int, 4> bounds{};  // x0, y0, x1, y1 of the last fill
    Mask* mask = nullptr;
    Mask_Op op = Mask_Op::Add;
    bool aliased = false;
};

Svg_Raster mask_raster_make(Mask* mask, Mask_Op op, bool antialias);
Svg_Raster plane_raster_make(int width, int height, std::span<float> coverage);
void svg_raster_edge(Svg_Raster* r, Path_Point a, Path_Point b);
void svg_raster_path(Svg_Raster* r, const Path& path, const Svg_Xform& xform);
void svg_raster_piece(Svg_Raster* r, const Svg_Xform& xform, std::span<const Path_Point> points);
// Fills the edges added into the mask bound, or into `coverage`. Given `rows`, the coverage
// is handed over a band at a time: `rows(y0, y1)` once rows y0 to y1 are written, row y at
// (y - y0) × width; without it the plane holds every row, row y at y × width.
void svg_raster_fill(Svg_Raster* r, bool evenodd, const std::function<void(int, int)>& rows = {});
void mask_outside(Svg_Raster* r);

// What a stroke reads of a style.
struct Stroke_Style {
    Line_Cap line_cap = Line_Cap::Butt;
    Svg_Join line_join = Svg_Join::Miter;
    float miter_limit = 4;
};
// Adds stroke pieces of the path (dashes already valid, or empty) to the raster;
// the caller fills with the nonzero rule.
void svg_stroke(Svg_Raster* r, const Path& path, const Stroke_Style& style, const Svg_Xform& xform,
                std::span<const float> dashes, float width, float dash_offset);

// The public path API, in picture pixels.
void path_move(Path* path, Path_Point p);
void path_line(Path* path, Path_Point p);
void path_cubic(Path* path, Path_Point c1, Path_Point c2, Path_Point p);
void path_arc(Path* path, Path_Point radii, Path_Point p);
void path_close(Path* path);
void path_rect(Path* path, Path_Point origin, Path_Point size);
void path_ellipse(Path* path, Path_Point centre, Path_Point radii);
void path_clear(Path* path);
void path_fill(const Path& path, Mask* mask, Mask_Op op = Mask_Op::Add, bool antialias = true,
               Fill_Rule rule = Fill_Rule::Nonzero);
void path_stroke(const Path& path, Mask* mask, float width, Line_Join join, Line_Cap cap, std::span<const float> dashes,
                 float dash_offset);
void image_paint(Image* image, const Mask& mask, std::array<float, 4> colour);

}  // namespace veska
