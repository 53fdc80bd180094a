// Rich layout and drawing: one paragraph of styled text (its UTF-8 bytes and attribute
// runs) broken into lines of visually ordered segments of one run and one direction,
// with the advance of every byte; and the paint commands of such a layout.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ostel/ostel.hpp"
#include "veska/rich/document.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

struct Layer;

// The resolved look of one run.
struct Rich_Style {
    float size = 0;
    bool bold = false, italic = false, mono = false;
    Attr_Set attrs = 0;
    std::string_view href;  // shares the bytes of the run it came from
    Family_Id family = 0;   // 0: the UI family (the mono family when `mono`)
    friend bool operator==(const Rich_Style&, const Rich_Style&) = default;
};

// A piece of one line with one run and one bidirectional level.
struct Rich_Seg {
    std::int64_t start = 0, end = 0;
    float x = 0, width = 0;  // from the paragraph's left edge
    std::int64_t run = 0;
    std::uint8_t level = 0;  // odd: right to left
};

struct Rich_Line {
    std::int64_t start = 0, end = 0;  // with trailing spaces and the line feed that ended it
    float width = 0;                  // of the visible content
    float x = 0, y = 0;
    std::vector<Rich_Seg> segs;  // visual order, left to right
    bool bidi = false;           // levels were resolved: segment x values run visually
};

struct Rich_Layout {
    std::vector<Rich_Line> lines;  // at least one
    std::vector<float> cum;        // logical advance before each byte, one more than bytes
    std::vector<Rich_Style> styles;
    std::vector<Run> runs;  // the runs used; link targets shared with the caller's
    float line_h = 0, ascent = 0, height = 0;
};

// Lays out `text` with its runs (none: one plain run over it) at `width` (0 or less: no
// wrapping); `base` gives every run's size, weight, slant, face and family. `direction` is
// the paragraph's base direction; Auto: its first strong character's (a piece of a longer
// paragraph is laid out in the whole one's).
Rich_Layout rich_layout(Tree& t, std::string_view text, std::span<const Run> runs, float width, const Rich_Style& base,
                        ostel::Direction direction = ostel::Direction::Auto);
// One level per byte plus a final 0, or nothing when the paragraph is left to right and
// its text has no right-to-left class.
std::vector<std::uint8_t> rich_levels(std::string_view text, ostel::Direction direction = ostel::Direction::Auto);
// x of a byte offset on line `row`, from the paragraph's left edge.
float rich_x(const Rich_Layout& lay, std::int64_t row, std::int64_t off);
struct Rich_Hit {
    std::int64_t off = 0;
    float dist = 0;
};
// The grapheme boundary of line `row` nearest to `x`; the earliest wins ties.
Rich_Hit rich_hit(const Rich_Layout& lay, std::string_view text, std::int64_t row, float x);
// The line under a point relative to the paragraph.
std::int64_t rich_line_at(const Rich_Layout& lay, Vec2 p);

// A colour for a byte range, over the text colour.
struct Rich_Colour {
    std::int64_t start = 0, end = 0;
    Color color{};
};
struct Rich_Inks {
    Color ink{}, muted{}, link{}, code_bg{};
};
// Appends the layout's commands at `origin`: code backgrounds, highlights, text,
// underlines and strikes, segment by segment. `kind` is the block's kind (Quote and
// Image draw muted, Code draws no code backgrounds). Texts are kept in `out`.
void rich_draw_lines(Tree& t, Layer& out, const Rich_Layout& lay, std::string_view text, Block_Kind kind, Vec2 origin,
                     float opacity, const Rich_Inks& inks, std::span<const Rich_Colour> colours = {});
// The x extents the byte range [from, to) covers on line `row`, each (smaller, larger).
std::vector<std::array<float, 2>> rich_spans(const Rich_Layout& lay, std::int64_t row, std::int64_t from,
                                             std::int64_t to);

}  // namespace veska
