// Atlas images of single glyphs: coverage for outline glyphs, finished RGBA for COLR glyphs.
#pragma once

#include <cstdint>

#include "ostel/parse/font.hpp"
#include "ostel/raster/atlas.hpp"

namespace ostel {

// Rasterises one glyph at size pixels per em and packs it. phase is in quarter pixels
// (0-3); hint snaps the font's reference lines. *slot is all zero when nothing was
// packed: a blank glyph (None) or a failure.
Font_Error raster_glyph(const Font& font, std::uint16_t glyph, std::uint8_t phase, raster::Atlas& atlas, bool hint,
                        raster::Atlas_Slot* slot, float size);

namespace raster {
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};
// The colour of a COLR colour line at t (stops in file order, palette 0).
Rgba interpolate_stops(std::span<const parse::Color_Stop> stops, float t, const parse::Cpal& cpal);
}  // namespace raster

}  // namespace ostel
