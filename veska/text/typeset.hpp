// Rich typesetting: a text whose runs each carry their own family, size, weight, slant,
// baseline shift, tracking, colour and lines, laid out into positioned glyphs and lines.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veska/paint/paint.hpp"
#include "veska/text/typeset_glyph.hpp"
#include "veska/tree/geometry.hpp"

namespace veska {

struct Tree;

// One styled run of the text, up to byte `end`.
struct Typeset_Run {
    std::int64_t end = 0;
    std::pmr::string family;
    float size = 0;
    std::int64_t weight = 0;
    bool italic = false, small_caps = false;
    float shift = 0;     // baseline shift in pixels, upwards positive
    float tracking = 0;  // thousandths of an em
    Color ink{};         // drawing colour; zero alpha: the drawer's own colour
    bool underline = false, strike = false;
};

struct Typeset_Line {
    std::int64_t start = 0, end = 0;  // byte range
    Rect rect;                        // x offset of the content, top, width used for alignment, box height
    float baseline = 0;               // absolute y
    bool hyphen = false;              // ends with a shown hyphen
};

// An object embedded at a U+FFFC of the text, and where it was placed.
struct Typeset_Object {
    std::int64_t at = 0;  // byte offset of its U+FFFC
    float width = 0, height = 0;
    float descent = 0;  // the part below the baseline
    std::string_view label;
};
struct Typeset_Object_At {
    std::int64_t index = 0;  // into the request's objects
    std::int64_t at = 0;
    std::int64_t line = 0;
    Rect rect;  // left, top, width, height
    std::pmr::string label;
};

// A laid-out text. Everything in it comes from `allocator`; its glyphs point at fonts of
// the text engine, which must outlive it.
struct Typeset {
    std::pmr::memory_resource* allocator = nullptr;
    std::pmr::string text;
    std::array<float, 2> size{};  // width, height
    Rect ink;                     // bounds of what the glyphs draw; zero when nothing draws
    std::pmr::vector<Typeset_Line> lines;
    std::pmr::string family;  // face family and weight of the first run
    std::int64_t weight = 0;
    std::pmr::vector<Typeset_Glyph> glyphs;
    std::pmr::vector<std::array<std::int64_t, 2>> spans;  // per line: first glyph, glyph count
    std::pmr::vector<Typeset_Run> runs;                   // the runs as used, the drop cap's last
    std::pmr::vector<Typeset_Object_At> objects;
    std::int64_t drop_cap_run = -1;  // index in runs; -1 without a drop cap
    std::uint64_t serial = 0;
};

struct Typeset_Options {
    std::string_view family;  // empty: the UI family
    float size = 0;           // pixels, in (0, 20000]
    std::int64_t weight = 0;  // 400 when 0 or below
    bool italic = false;
    Text_Align align = Text_Align::Start;
    float tracking = 0;  // thousandths of an em
    float line = 0;      // line box height; 0 or below: natural
    float width = 0;     // line width; 0 or below: break only at hard breaks
    std::span<const Typeset_Run> runs;
    bool justify = false;   // stretch all lines but each paragraph's last to the width
    float indent = 0;       // of every paragraph's first line
    int drop_lines = 0;     // a drop cap spanning this many lines when 2 or more
    float drop_gap = 0;     // after the drop cap; 0 or below: a tenth of its size
    bool hang = false;      // hanging punctuation
    std::uint8_t mode = 0;  // 1: total-fit breaking; otherwise greedy filling
    int hyphen_limit = 0;   // most lines in a row ending in a hyphen; 0: 2; below 0: no limit
    std::span<const Typeset_Object> objects;
};

// Lays `text` out; false (and a zeroed result) without a usable text engine, for a size
// outside (0, 20000] or when a run gets no face.
bool typeset(Tree& t, std::string_view text, const Typeset_Options& options, std::pmr::memory_resource* mem,
             Typeset& out);
// Frees a typeset and zeroes it; harmless on a zeroed one.
void typeset_destroy(Typeset& ts);

// Drawing on the processor. The pixels (x0, y0, x1, y1) of the ink moved by `offset`,
// widened by a pixel on every side and clipped to the rectangle at `origin` of `size`;
// nothing when that is empty.
std::optional<std::array<int, 4>> typeset_area(const Typeset& ts, std::array<int, 2> origin, std::array<int, 2> size,
                                               std::array<float, 2> offset);
// Adds the coverage of the outline glyphs to the mask.
void typeset_cover(const Typeset& ts, Mask& mask, std::array<float, 2> offset);
// Blends the colour glyphs into an image or, as coverage, into a mask (exactly one given).
void typeset_color(const Typeset& ts, Image* image, Mask* mask, std::array<float, 2> offset, float opacity);
// Draws the whole text in one colour (linear light); colour glyphs keep their own.
void typeset_draw(const Typeset& ts, Image* image, std::array<float, 2> offset, Color color);
// The highlight rectangles of the bytes between a and b (either order), line by line.
std::pmr::vector<Rect> typeset_rects(const Typeset& ts, std::int64_t a, std::int64_t b, std::pmr::memory_resource* mem);

}  // namespace veska
