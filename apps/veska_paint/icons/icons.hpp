// The paint program's own icons for tools and layer kinds: line drawings on a 24-unit
// grid, drawn in one colour at the display's scale and kept in a cache.
#pragma once

#include <array>
#include <cstdint>

#include "veska/picture/image.hpp"

namespace veska_paint {

enum class Icon_Kind : std::uint8_t {
    Brush,
    Eraser,
    Eyedropper,
    Hand,
    Pixels,
    Mask,
    Marquee,
    Lasso,
    Crop,
    Wand,
    Clone,
    Gradient,
    Bucket,
    Adjustment,
    Text,
    Shape,
    Heal,
    Remove,
    Object
};
inline constexpr std::size_t icon_count = 19;

// The picture of an icon, (scale × 20 + 0.5) pixels square; owned by the cache, which is
// emptied when another scale is asked for.
veska::Image* paint_icon(Icon_Kind kind, float scale, std::array<float, 4> color);
// The area the icon's lines cover on its 24-unit grid, the stroke's width included:
// x0, y0, x1, y1.
std::array<float, 4> icon_extent(Icon_Kind kind);

}  // namespace veska_paint
