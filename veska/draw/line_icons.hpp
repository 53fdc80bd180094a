// Path data of the built-in line icons and their coverage bitmaps.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "veska/paint/icon.hpp"

namespace veska {

// SVG path data on a 24-unit grid per icon, pieces joined by " | "; empty for None.
extern const std::array<std::string_view, icon_count> icon_paths;

// Coverage (w × h bytes) of path data scaled by `scale` and stroked `stroke` wide.
std::vector<std::uint8_t> stroke_coverage(std::string_view path, int w, int h, float scale, float stroke);

}  // namespace veska
