// The tests' document on a CPU host: canvas pixels, hashes, counts of live canvases, and
// a reference compositor that walks the stack as a tree with the toolkit's texel formulas.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "apps/imagecore/imagecore.hpp"
#include "veska/surface/canvas_texel.hpp"

namespace imagecore::testing {

std::vector<std::uint8_t> pixels(veska::Canvas_Host& host, veska::Canvas c);
std::uint64_t pixel_hash(veska::Canvas_Host& host, veska::Canvas c);
std::int64_t live_canvases(const veska::Canvas_Host& host);
// How many canvases the document owns, each counted once; -1 when one is owned twice
// (by two lists, or twice by one), which would free it twice.
std::int64_t owned_once(const Document& doc);
// The RGBA8 bytes of a texel of a canvas.
std::array<int, 4> texel8(veska::Canvas_Host& host, veska::Canvas c, std::int64_t x, std::int64_t y);

// A pixel layer on top of the stack (inside `parent`), filled with a colour over a rectangle.
std::uint32_t add_pixels(Document& doc, std::uint32_t parent, std::array<float, 4> color, Rect area,
                         std::string_view name = "");
std::uint32_t add_group(Document& doc, std::uint32_t parent);

// A random stack of at most `layers` entries: pixel layers with random rectangles and
// colours, nested groups (isolated or passing through), clipping, opacity, every blend
// mode but Dissolve (with `steady`, none of the modes that jump either: Hard Mix, Darker
// Colour, Lighter Colour), hidden layers and masks, some switched off.
void random_stack(Document& doc, std::mt19937& rng, int layers, bool steady = false);

// The composite of the whole stack over `r`, quantised to the document's format after
// each step as the canvases are; texels of r, rows top to bottom.
std::vector<veska::Texel> reference_composite(Document& doc, const Rect& r);

}  // namespace imagecore::testing
