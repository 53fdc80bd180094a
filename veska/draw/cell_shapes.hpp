// Terminal line-art characters drawn as shapes that fill their cell, so that lines and
// blocks join from cell to cell whatever the font.
#pragma once

#include <cstdint>
#include <span>

#include "ostel/raster/atlas_slot.hpp"

namespace veska {

struct Text_Engine;

// One past the last code point: the curly-underline wave of one cell.
inline constexpr char32_t cell_wave = 0x110000;

// Box drawing, block elements, Braille, the four separators U+E0B0–U+E0B3 and the wave.
bool cell_shape_drawn(char32_t r);
// The light line width of a cell h pixels high: round(h / 18), at least 1.
int cell_light_width(int h);
// Draws the shape of `r` into a zeroed w × h coverage canvas (other code points: nothing).
void cell_shape_draw(char32_t r, int w, int h, std::span<std::uint8_t> canvas);
// The shape's slot in the glyph atlas, cached per code point and cell size; false for
// cell sizes outside 1..1024 or when it cannot be packed.
bool cell_shape_slot(Text_Engine& e, char32_t r, int w, int h, ostel::raster::Atlas_Slot& out);

}  // namespace veska
