// A terminal's screen of cells and the per-node state its view keeps, with the cached
// drawing of its rows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gpu/cmd.hpp"
#include "ostel/raster/atlas_slot.hpp"
#include "veska/tree/geometry.hpp"
#include "veska/tree/node.hpp"

namespace veska {

struct Tree;
struct Layer;
struct Text_Engine;
struct Render_State;
struct Draw_Cells;

// Bits of a cell's style.
namespace term_style {
inline constexpr std::uint8_t bold = 1, italic = 2, dim = 4, strike = 8;
}
enum class Term_Underline : std::uint8_t { None, Single, Double, Curly, Dotted, Dashed };

struct Term_Cell {
    std::array<char32_t, 6> text{};  // the cell's grapheme, 0-terminated; text[0] = 0 is empty
    Color fg{}, bg{}, underline_color{};
    std::uint8_t style = 0;  // term_style bits
    Term_Underline underline = Term_Underline::None;
    std::uint8_t width = 1;  // 2 for a wide character
};

enum class Term_Cursor_Shape : std::uint8_t { Block, Bar, Underline };
struct Term_Cursor {
    int col = 0, row = 0;
    Term_Cursor_Shape shape = Term_Cursor_Shape::Block;
    bool hidden = false, blink = false;
    Color color{};  // alpha 0: the screen's foreground
    friend bool operator==(const Term_Cursor&, const Term_Cursor&) = default;
};

struct Term_Screen {
    int cols = 0, rows = 0;
    std::vector<Term_Cell> cells;       // rows × cols, row-major
    std::vector<std::uint64_t> row_rev;  // revision of each row
    std::uint64_t rev = 0;
    Term_Cursor cursor;
    Color foreground{1, 1, 1, 1}, background{0, 0, 0, 1};
    bool alternate = false;  // the program draws on the alternate screen (an editor, a pager)
    // The program takes pastes between markers: a shell's line editor reading a line.
    bool bracketed_paste = false;
};

struct Cell_Metrics {
    float advance = 0, line_height = 0, ascent = 0;
    friend bool operator==(const Cell_Metrics&, const Cell_Metrics&) = default;
};
// Cell metrics in whole device pixels at a scale.
struct Term_Px {
    float scale = 0, size = 0;
    int advance = 0, line = 0, ascent = 0;
    Cell_Metrics logical;
    friend bool operator==(const Term_Px&, const Term_Px&) = default;
};

// A view's size in cells as it reports it to its program, with the cell and the grid's
// size in device pixels.
struct Term_Size {
    int cols = 0, rows = 0;
    Cell_Metrics cell;
    std::array<int, 2> px{};
    friend bool operator==(const Term_Size&, const Term_Size&) = default;
};

// One cached drawing command of a row, device pixels from the cell origin; page −1 is a
// plain rectangle, else an index into the glyph atlas's alpha (or colour) pages.
struct Term_Cmd {
    gpu::Vec4 rect{}, uv{}, color{};
    std::int32_t page = -1;
    bool rgba = false;
};
struct Term_Row {
    std::uint64_t rev = 0;
    int cols = 0;
    bool valid = false;
    std::vector<Term_Cmd> back, fore;
};

struct Term_Glyph_Key {
    char32_t r = 0;
    std::uint8_t style = 0;  // bold and italic bits only
    bool wide = false, emoji = false;
    friend bool operator==(const Term_Glyph_Key&, const Term_Glyph_Key&) = default;
};
struct Term_Glyph_Key_Hash {
    std::size_t operator()(const Term_Glyph_Key& k) const {
        return std::hash<std::uint64_t>{}(std::uint64_t{k.r} << 16 | std::uint64_t{k.style} << 2 |
                                          std::uint64_t{k.wide} << 1 | std::uint64_t{k.emoji});
    }
};
struct Term_Glyph {
    ostel::raster::Atlas_Slot slot;
    float dx = 0;  // whole pixels into the cell
    bool ok = false;
};

// A terminal node's state, in the tree's `terminals` map.
struct Term_State {
    Term_Screen* screen = nullptr;  // the terminal's; may be absent
    Family_Id family = 0;
    float size = 14;     // font size, logical units
    float padding = 0;   // around the cell area
    Term_Px px;          // metrics of the last render
    std::vector<Term_Row> rows;
    std::unordered_map<Term_Glyph_Key, Term_Glyph, Term_Glyph_Key_Hash> glyphs;
    bool keyboard = false;  // the terminal has the keyboard
    double blink_from = 0;  // ms of the last keyboard activity
    std::string preedit;    // input-method text being composed
    int preedit_lo = -1;    // byte offset of its caret; negative for none
    // The view's own records: the surface scale, the family as named, each row's
    // revision and the cursor when last damaged, the size last reported, and the screen
    // as text for assistive technology with the revision, cursor and caret it was made at.
    float scale = 0;
    std::string family_name;
    std::vector<std::uint64_t> seen;
    Term_Cursor cursor_seen;
    Term_Size sent;
    std::string text;
    std::uint64_t text_rev = 0;
    Term_Cursor text_cursor;
    std::int64_t caret = -1;
};

// Cell metrics of a family at a size and scale.
Term_Px term_px(Tree& t, Family_Id family, float size, float scale);
// The paint procedure of terminal nodes.
void paint_terminal(Tree& t, Node n, Node_Data& nd, Layer& out);
// Appends the glyph commands of one cell's text at (x, y) from the cell origin.
void term_cell_glyphs(Text_Engine& e, Term_State& st, const Term_Cell& cell, int width, std::vector<Term_Cmd>& list,
                      float x, float y, Color color);
// Turns a list into renderer commands moved by origin, alphas times `alpha`.
void term_emit(Text_Engine& e, std::span<const Term_Cmd> list, std::vector<gpu::Cmd>& out, gpu::Vec2 origin,
               float alpha);
// The render step's drawing of a Draw_Cells command.
void term_render(Text_Engine& e, Render_State& rs, const Draw_Cells& c);

}  // namespace veska
