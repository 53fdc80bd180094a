// The inside of rich typesetting, shared by its source files and their tests: the plan
// of a run (its face and metrics), the pieces a paragraph is shaped into, and the rows
// breaking makes of them.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "ostel/cache.hpp"
#include "veska/text/typeset.hpp"

namespace veska {

struct Text_Engine;
struct Font_Face_File;

// What one run is drawn with: its face, the fonts shaping gets, and its metrics in pixels.
struct Typeset_Plan {
    const ostel::Font* font = nullptr;
    std::string_view family;  // the face's family as the index spells it; empty for the built-in face
    std::int64_t weight = 400;
    std::array<const ostel::Font*, 3> fonts{};  // the face, the built-in face of the slant, emoji
    std::size_t font_count = 0;
    float size = 0, tracking = 0, ascent = 0, descent = 0, line_height = 0, shift = 0;
    std::array<ostel::Feature_Setting, 1> features{};  // small caps
    std::size_t feature_count = 0;
};

// The face file of a family that suits the weight and slant best; the first of equal
// scores wins. Nil when the family has none of the slant (nor a variable upright face
// for an italic request).
const Font_Face_File* typeset_best_face(std::span<const Font_Face_File> faces, std::int32_t weight, bool italic);
// The run's face from the installed fonts, or the built-in one; false only when not even
// that loads.
bool typeset_plan(Text_Engine& e, const Typeset_Run& run, Typeset_Plan& plan);

// One shaped glyph of a paragraph, in logical order.
struct Typeset_Piece {
    const ostel::Font* font = nullptr;
    std::uint16_t glyph = 0;
    float advance = 0;  // tracking included; changed by tab stops and shown hyphens
    std::array<float, 2> offset{};
    float tracking = 0;               // part of the advance
    float justify = 0;                // added by justification, not part of the advance
    std::int64_t start = 0, end = 0;  // the cluster's bytes in the whole text
    std::uint8_t level = 0;
    std::int32_t run = 0;
    float hang_left = 0, hang_right = 0;
    bool space = false, stretchy = false, tab = false, hidden = false, soft_hyphen = false;
    float hyphen_width = 0;
    std::int32_t object = -1;
};

// One line found by breaking: a stretch of the whole piece list.
struct Typeset_Row {
    std::size_t first = 0, count = 0;
    std::int64_t start = 0, end = 0;
    float width = 0;     // up to the last piece that is not a space, less its tracking and hang
    float trailing = 0;  // the rest
    bool last = false, rtl = false, hyphen = false;
    float indent = 0;  // first-line indent and drop-cap width
    float hang = 0;    // how far the first piece protrudes to the left
};

// Where lines may start: allowed[k] for the code point at offsets[k] (byte offsets in the
// whole text); allowed has one entry more, for the paragraph end.
struct Typeset_Breaks {
    std::pmr::vector<std::uint8_t> allowed;
    std::pmr::vector<std::int64_t> offsets;
    bool at(std::int64_t byte) const;
};
Typeset_Breaks typeset_breaks(std::string_view text, std::size_t from, std::size_t to, std::pmr::memory_resource* mem);

// What breaking needs of the request and of a drop cap.
struct Typeset_Shape {
    float width = 0;       // 0 or below: break only at hard breaks
    int hyphen_limit = 0;  // 0: 2; below 0: no limit
    bool justify = false;
    float indent = 0;     // of the paragraph's first line
    float cap_width = 0;  // drop cap and gap
    int cap_lines = 0;    // lines the drop cap narrows; 0 without one
};
// The width of line k of a paragraph, and the indent its row records.
float typeset_line_width(const Typeset_Shape& s, std::size_t k);
float typeset_row_indent(const Typeset_Shape& s, std::size_t k);

// Appends the row of pieces [from, to) of a paragraph whose pieces begin at `base`.
void typeset_emit(std::pmr::vector<Typeset_Row>& rows, std::span<const Typeset_Piece> pieces, std::size_t base,
                  std::size_t from, std::size_t to, float indent, std::int64_t ps, std::int64_t pe, bool last, bool rtl,
                  bool hyphen);
// Greedy filling of one paragraph, with tab stops every `tab_w` and the hyphen limit.
void typeset_fill(std::string_view text, std::size_t ps, std::size_t pe, std::size_t base,
                  std::span<Typeset_Piece> pieces, float tab_w, std::pmr::vector<Typeset_Row>& rows,
                  const Typeset_Shape& shape, bool rtl, std::pmr::memory_resource* mem);
// Total-fit breaking of one paragraph without tabs, falling back to a looser tolerance
// and then to first fit over spaces.
void typeset_optimal(std::string_view text, std::size_t ps, std::size_t pe, std::size_t base,
                     std::span<Typeset_Piece> pieces, std::pmr::vector<Typeset_Row>& rows, const Typeset_Shape& shape,
                     bool rtl, std::pmr::memory_resource* mem);

}  // namespace veska
