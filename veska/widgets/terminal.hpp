// The terminal view: shows the cell grid a terminal program fills, reports its size in
// cells, and hands it keys and committed text.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "veska/draw/terminal.hpp"
#include "veska/input/input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

struct Terminals {
    Node_Map<Handler<std::string_view>> on_text;
    Node_Map<Handler<Term_Size>> on_resize;
    Node_Map<int> ptys;
    explicit Terminals(Tree& t)
        : on_text(t, Map_Phase::Forget), on_resize(t, Map_Phase::Forget), ptys(t, Map_Phase::Forget) {}
};

struct Terminal_Options {
    std::string_view family;  // empty: the engine's monospace default
    float size = 0;           // below 1: the theme's body size
    float padding = 6;
    std::string_view label;
    Color background{};
    Handler<Term_Key> on_key;
    Handler<std::string_view> on_text;
    Handler<Term_Size> on_resize;
    // The pty the view's program reads (its master): while that program has echo off (ECHO
    // clear: a password asked, a line or a key at a time) and is not on the alternate screen,
    // typed keys are kept from readers as a password field's are; readers hear what the
    // program shows of them instead. A full-screen program (an editor, a pager: the alternate
    // screen) shows what each key does, and its keys are offered as ever.
    int pty = -1;
    std::uint64_t key = 0;
};
// The view of `screen` (the program's, never freed here).
Node terminal(Ui& ui, Term_Screen* screen, const Terminal_Options& o,
              std::source_location loc = std::source_location::current());

// Resizes a screen keeping its top-left block; every row repaints.
void term_screen_resize(Term_Screen& screen, int cols, int rows);
struct Term_Grid {
    int cols = 1, rows = 1;
};
// The cells that fit in `avail` logical units at the metrics' scale (at least one each way).
Term_Grid term_grid(const Term_Px& px, Vec2 avail);
Vec2 measure_terminal(Ui& ui, Node n, Constraints c);
// Reports each view's size in cells when it changed.
void terminal_tick(Ui& ui);
// The focused terminal view, when it can take keys; none otherwise.
Node term_focused(Ui& ui);
// Whether what is typed into a terminal view is a secret: its program has echo off (its pty's
// ECHO clear) and reads a line, or reads keys alone off the alternate screen without asking
// for bracketed paste (which a shell's line editor asks for).
bool term_echo_off(Ui& ui, Node n);
bool term_commit(Ui& ui, Node n, std::string_view text);
// The screen as text for assistive technology: rows joined by newlines, trailing spaces
// dropped; `caret` the byte offset of the cursor cell (−1 outside the grid).
std::string term_screen_text(const Term_Screen& sc, std::int64_t& caret);
// The box of the character at a byte offset of that text, in window coordinates: its cell
// (two for a wide one), or the cell after a row's last character for its end and beyond.
Rect term_char_rect(Tree& t, const Node_Data& d, const Term_State& st, std::int64_t off);
// The byte of that text where the character in the cell under a window point begins; −1 where
// the cell holds none (outside the grid, or past its row's last character).
std::int64_t term_offset_at(Tree& t, const Node_Data& d, const Term_State& st, Vec2 pos);

}  // namespace veska
