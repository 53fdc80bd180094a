// One section of a book ready for layout: its visible text cut into blocks (paragraphs,
// headings, preformatted text, pictures, rules, table rows) and styled runs, with the
// section's links, pictures, font families, table cells and anchors. A flow stands alone:
// nothing in it points into the markup it was built from.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bookcore {

struct Book;

enum class Block_Kind : std::uint8_t { Para, Heading, Pre, Picture, Rule, Row };
enum class Align : std::uint8_t { Inherit, Start, Center, End, Justify, Left, Right };
enum class Shift : std::uint8_t { None, Super, Sub };
// A block's writing direction as the markup gives it (`dir`, CSS `direction`); Auto: its
// first strong character's.
enum class Text_Dir : std::uint8_t { Auto, Ltr, Rtl };

// Bits of `Run::flags`.
namespace run_flag {
inline constexpr std::uint8_t italic = 1 << 0, bold = 1 << 1, small_caps = 1 << 2, mono = 1 << 3, underline = 1 << 4,
                              strike = 1 << 5, object = 1 << 6;
}

// Offsets are byte offsets into `Flow::text`; indexes into the flow's arrays are -1 for none.
struct Block {
    Block_Kind kind = Block_Kind::Para;
    std::uint8_t level = 0;               // 1-6 for headings
    std::int32_t start = 0, end = 0;      // the block's text
    std::int32_t run_lo = 0, run_hi = 0;  // its runs
    Align align = Align::Inherit;
    Text_Dir dir = Text_Dir::Auto;
    float size = 1;                           // font size, a multiple of the reader's base size
    float indent = 0;                         // first-line indent in ems of the block's size
    bool indent_set = false;                  // an indent of 0 means none rather than the reader's own
    float space_before = 0, space_after = 0;  // ems; margins between blocks collapsed into space_before
    float left = 0, right = 0;                // ems, summed over the enclosing blocks
    std::string marker;                       // list-item marker ("3.", "b."), empty when none
    std::int32_t picture = -1;                // for a picture block
    std::int32_t cell_lo = 0, cell_hi = 0;    // a row's cells in `Flow::cells`
    bool break_before = false;
    bool keep_with_next = false;  // headings always
    float drop_cap = 0;           // lines a drop capital spans
    bool note = false;            // inside a footnote, endnote or note aside
    std::uint8_t quote = 0;       // block-quotation depth
};

struct Run {
    std::int32_t end = 0;  // starts where the block's previous run ends
    std::uint8_t flags = 0;
    Shift shift = Shift::None;
    float size = 1;
    std::int32_t link = -1;
    std::int32_t family = -1;
    std::int32_t object = -1;  // an inline picture, written as U+FFFC
};

struct Link {
    std::string path;  // the target's book path; an external address as written
    std::string frag;
    bool external = false;
    bool note = false;  // a note, bibliography or glossary reference, shown in a pop-up
};

struct Picture {
    std::string path, alt;
    std::int32_t width = 0, height = 0;  // the element's attributes, 0 when absent
    bool full = false;                   // meant to fill the page
    float em[2] = {0, 0};                // width and height the style asks for, 0 when not given
    bool middle = false;                 // centred vertically
};

struct Flow {
    std::string text;  // a "\n" inside a block is a forced line break
    std::vector<Block> blocks;
    std::vector<Run> runs;
    std::vector<Link> links;
    std::vector<Picture> pictures;
    std::vector<std::string> families;
    std::vector<std::int32_t> cells;
    std::map<std::string, std::int32_t, std::less<>> anchors;  // fragment to text offset
    std::string title;                                         // the collapsed text of the first heading
    std::string lang;                                          // the root html element's lang
};

// An empty flow with room reserved for a section's text.
void flow_init(Flow* flow);
// Builds the flow of the book's section at `path`; false, with `out` untouched, when the
// section cannot be read (missing, damaged, or an XHTML section holding no element).
bool flow_build(const Book& book, std::string_view path, Flow* out);

// "•", "◦", "▪", then the number as decimal, letters (lower, upper) or roman numerals
// (lower, upper), each with ".".
std::string list_marker(std::uint8_t style, std::int64_t number);
// The word with its first letter upper-cased.
std::string capitalize(std::string_view word);

}  // namespace bookcore
