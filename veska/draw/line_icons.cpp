/*
 * Turns SVG path data into a coverage bitmap by flattening it at the given scale, then rasterising
 * the stroke.
 */
#include "veska/draw/line_icons.hpp"

#include "veska/picture/svg/path.hpp"

namespace veska {

std::vector<std::uint8_t> stroke_coverage(std::string_view path, int w, int h, float scale, float stroke) {
    return svg_raster(svg_flatten(path, scale), w, h, stroke);
}

}  // namespace veska
