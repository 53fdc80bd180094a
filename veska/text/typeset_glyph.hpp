// A placed glyph of typeset text and the drawing of glyphs into pictures: the part of
// typesetting that needs neither the node tree nor the layout geometry.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace ostel {
struct Font;
}

namespace veska {

struct Image;
struct Mask;

struct Typeset_Glyph {
    const ostel::Font* font = nullptr;  // owned by the text engine
    std::uint16_t id = 0;
    float scale = 0;                  // run size / the font's units per em
    std::array<float, 2> pos{};       // glyph origin: pen x plus offset, baseline minus shift and offset
    float x0 = 0, x1 = 0;             // the glyph's slot on its line
    std::int64_t start = 0, end = 0;  // byte range of its cluster
    bool rtl = false, color = false, blank = false;
    std::int32_t run = 0;
};

// Adds the coverage of the outline glyphs (neither blank nor colour) to the mask.
void typeset_cover_glyphs(std::span<const Typeset_Glyph> glyphs, Mask& mask, std::array<float, 2> offset);
// Blends the colour glyphs into an image or, as coverage, into a mask (exactly one given).
void typeset_color_glyphs(std::span<const Typeset_Glyph> glyphs, Image* image, Mask* mask, std::array<float, 2> offset,
                          float opacity);
// Draws the glyphs into the image's pixels [x0, x1) × [y0, y1): outlines in one colour
// (linear light) through a coverage mask, colour glyphs with that colour's alpha.
void typeset_draw_glyphs(std::span<const Typeset_Glyph> glyphs, std::array<int, 4> area, Image* image,
                         std::array<float, 2> offset, std::array<float, 4> color);

}  // namespace veska
