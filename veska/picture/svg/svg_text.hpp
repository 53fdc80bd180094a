// SVG text: "text" and "tspan" elements laid out in user space with the built-in faces,
// their glyph outlines as paths; and glyph outlines as paths for other text drawing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ostel/parse/parse.hpp"
#include "ostel/shape/shape.hpp"
#include "veska/picture/svg/svg.hpp"
#include "veska/text/fonts/builtin_faces.hpp"

namespace veska {

// One laid-out string: its glyph outlines in user units, the style of the element that
// holds it, and the chunk it belongs to.
struct Svg_Text_Run {
    Path path;
    Svg_Style style;
    std::int64_t chunk = 0;
};

// A piece of text anchored as one: where the pen began and ended on it, and the anchor
// (0 start, 1 middle, 2 end) of the element that began it.
struct Svg_Text_Chunk {
    float start = 0, end = 0;
    std::uint8_t anchor = 0;
};

struct Svg_Text_Layout {
    Svg_Doc* doc = nullptr;
    Svg_Xform xform;  // user space to the layer; sets the flattening tolerance
    std::array<float, 2> pen{};
    std::vector<Svg_Text_Run> runs;
    std::vector<Svg_Text_Chunk> chunks;
    bool emitted = false;                            // a character other than white space has been kept
    bool space_pending = false;                      // a collapsed space waits for the next kept character
    std::vector<ostel::shape::Shaped_Glyph> glyphs;  // scratch, reused by every string
    ostel::parse::Outline outline;                   // scratch
    std::string kept;                                // scratch
};

// Lays out a text element whose computed style is `style`, chunks anchored.
std::vector<Svg_Text_Run> svg_text_layout(Svg_Doc* doc, std::uint32_t element, const Svg_Style& style,
                                          const Svg_Xform& m);
// One "text" (is_text) or "tspan" element and, in turn, its spans and character data.
void svg_text_element(Svg_Text_Layout* layout, std::uint32_t element, const Svg_Style& style, bool is_text);

// The first length of a position attribute ("x", "y", "dx", "dy") in user units.
struct Svg_Text_Coord {
    float value = 0;
    bool found = false;
};
Svg_Text_Coord svg_text_coord(const Svg_Doc& doc, std::uint32_t element, std::string_view name, Svg_Axis axis,
                              float font_size);

// One piece of character data: white space, face, shaping and outlines; adds one run.
void svg_text_string(Svg_Text_Layout* layout, std::string_view text, const Svg_Style& style);

// The built-in face a style draws with: Mono for a first family that names a monospace
// face, else Italic or UI; the weight whole, within 100 to 900.
struct Svg_Face {
    Font_Slot slot = Font_Slot::UI;
    int weight = 400;
};
Svg_Face svg_text_face(const Svg_Style& style);

// Appends the contours of a glyph outline (font units, y up) to a path: a point (x, y)
// lands at origin + (s·x, −s·y). Every contour is closed.
void svg_glyph_path(Path* path, const ostel::parse::Outline& outline, Path_Point origin, float scale);

}  // namespace veska
