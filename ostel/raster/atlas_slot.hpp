// A packed bitmap's place in an atlas page.
#pragma once

#include <array>
#include <cstdint>

namespace ostel::raster {

struct Atlas_Slot {
    std::uint16_t page_index = 0;            // into pages_alpha, or pages_color when is_color
    std::array<float, 4> uv_rect{};          // x0, y0, x1, y1 as fractions of the page size
    std::array<std::uint16_t, 2> px_size{};  // 0 x 0: nothing to draw
    std::array<float, 2> bearing{};  // as passed in; glyphs: left edge from the pen, top from the baseline, y down
    bool is_color = false;
};

}  // namespace ostel::raster
