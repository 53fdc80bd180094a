// The marching ants' stroke of the canvas overlay, for the overlay and its benchmark.
#pragma once

#include <cstdint>
#include <vector>

#include "veska/picture/image.hpp"
#include "veska/picture/svg/path.hpp"

namespace veska_paint {

// The ants' dashes and gaps, in device pixels.
inline constexpr float overlay_dash = 4;

// A path stroked dashed into the overlay, black and then white a dash on, from `phase`
// (`cover` is scratch of the image's size).
void overlay_marching(veska::Image& img, const veska::Path& path, float phase, std::vector<std::uint8_t>& cover);

}  // namespace veska_paint
