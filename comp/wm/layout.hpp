// Tiling and floating layout as pure functions of plain data: the boxes of the cells of a
// tiling workspace, the default floating box, a floating window fitted into the usable
// area, the rescue of a floating window that ended up off its output, and the tab under a
// point of a tab strip.
#pragma once

#include <cstdint>
#include <span>

namespace comp {

// Integer box in layout coordinates (the same shape as wlr_box).
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};

enum tanvo_layout { TANVO_LAYOUT_FLOATING = 0, TANVO_LAYOUT_TILING = 1 };
enum tanvo_tile_mode { TM_MASTER = 0, TM_GRID = 1, TM_COLUMNS = 2, TM_MONOCLE = 3, TM_COUNT = 4 };

inline constexpr int tab_strip_h = 26;
inline constexpr int max_stack_tabs = 32;

// One cell of a tiling pass: a window or a tab stack, with its weights (0 or less = 1.0).
struct Tile_Cell {
    double weight = 0;   // width share in columns and grid rows, height share in the master stack
    double hweight = 0;  // row height share in the grid
};

struct Tile_Params {
    Box usable;  // the output's usable box
    int gap = 8;
    int mode = TM_MASTER;
    double master_ratio = 0.55;
};

// The box of every cell, in order; `out` has room for as many as `cells`. Every width
// and height is at least 1.
void tile_boxes(const Tile_Params& p, std::span<const Tile_Cell> cells, std::span<Box> out);

// A participating window of a tiling workspace, in workspace-list order.
struct Tile_Member {
    int stack_id = 0;   // 0 = not stacked
    int raise_rank = 0; // place in the stacking order, 0 = most recently raised
};
// The cells of a pass: each unstacked window is a cell; each stack is one cell shown by
// its most recently raised member. Writes the member index of each cell to `cell_member`
// (room for as many as `members`) and returns the number of cells.
int collect_cells(std::span<const Tile_Member> members, std::span<int> cell_member);

// The client area inside a cell: below a title bar of `top` pixels (0 for none), at least 1 high.
Box cell_client_box(Box cell, int top);

// The default floating client area in a usable box (`tb` = title-bar height above it).
Box default_float_box(Box usable, int tb);

// A floating window's client box `win` (with a title bar `tb` high above it) moved, and
// made smaller where it is larger, so that the whole frame lies inside the usable box;
// `win` itself when it does already or when the usable box is empty.
Box float_fit(Box usable, Box win, int tb);

// Where a new floating window of client size `win` (its position ignored) goes in the
// usable box: the free spot nearest the centre, where its frame (with a title bar `tb`
// high) covers none of the `others` (frames of the windows already there, the most
// recently raised first); when no spot is free, one title bar's height down and right of
// the first of them along each way the area has room (in line with it along a way it has
// none: a window as high as the area steps right), or the area's top-left corner when it
// has room along neither. The size
// is fitted into the area as `float_fit` fits it.
Box float_place(Box usable, Box win, int tb, std::span<const Box> others);
// A floating window wholly outside the output box `ob` comes back centred; returns false
// when it overlaps the output (or either box is empty) and stays where it is.
bool float_rescue(Box ob, Box win, Box* moved);

// The member index of a tab strip at `x`: the strip starts at `strip_x` and is
// `strip_w` wide with `members` tabs (at least 1).
int tab_index_at(double x, int strip_x, int strip_w, int members);

// Weight step of the key bindings: by 0.15 within 0.3..5.0; 0 or less starts from 1.0.
double weight_step(double w, int dir);
// Master ratio step: by 0.05 within 0.2..0.8.
double ratio_step(double r, int dir);

}  // namespace comp
