// Rich typesetting: a text whose runs each carry their own family, size, weight, slant,
// baseline shift, tracking, colour and lines, laid out into positioned glyphs and lines.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veska/tree/geometry.hpp"
#include "veska/paint/paint.hpp"

namespace ostel {
struct Font;
}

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

struct Typeset_Glyph {
    const ostel::Font* font = nullptr;  // owned by the text engine
    std::uint16_t id = 0;
    float scale = 0;                    // run size / the font's units per em
    std::array<float, 2> pos{};         // glyph origin: pen x plus offset, baseline minus shift and offset
    float x0 = 0, x1 = 0;               // the glyph's slot on its line
    std::int64_t start = 0, end = 0;    // byte range of its cluster
    bool rtl = false, color = false, blank = false;
    std::int32_t run = 0;
};

// A laid-out text. Everything in it comes from `allocator`; its glyphs point at fonts of
// the text engine, which must outlive it.
struct Typeset {
    std::pmr::memory_resource* allocator = nullptr;
    std::pmr::string text;
    std::array<float, 2> size{};  // width, height
    Rect ink;                     // bounds of what the glyphs draw; zero when nothing draws
    std::pmr::vector<Typeset_Line> lines;
    std::pmr::string family;      // face family and weight of the first run
    std::int64_t weight = 0;
    std::pmr::vector<Typeset_Glyph> glyphs;
    std::pmr::vector<std::array<std::int64_t, 2>> spans;  // per line: first glyph, glyph count
    std::pmr::vector<Typeset_Run> runs;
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
};

// Lays `text` out; false (and a zeroed result) without a usable text engine, for a size
// outside (0, 20000] or when a run gets no face.
bool typeset(Tree& t, std::string_view text, const Typeset_Options& options, std::pmr::memory_resource* mem,
             Typeset& out);
// Frees a typeset and zeroes it; harmless on a zeroed one.
void typeset_destroy(Typeset& ts);

}  // namespace veska
