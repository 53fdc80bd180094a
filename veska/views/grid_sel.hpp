// Tables and icon views seen as one grid: cells of one size in rows of a fixed number
// of columns inside a virtualised list, a Selection owned by the application and a
// marquee band that selects every cell it touches.
#pragma once

#include <cstdint>
#include <optional>

#include "veska/tree/geometry.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/node.hpp"
#include "veska/tree/view_states.hpp"

namespace veska {

struct Ui;
struct Tree;
struct Layer;

// Two clicks on one row of a table or a tree this close (ms) are a double click.
inline constexpr double row_double_click_ms = 400;

struct Grid_Info {
    Node list{};
    std::int64_t cols = 0;
    Vec2 cell;
    float gap = 0;  // the same in both directions
    std::int64_t count = 0;
    Selection* sel = nullptr;
    Grid_Sel* grid = nullptr;
    Icon_View_State* placed = nullptr;  // an icon view with free placement
};

// A pointer press that moves this far on either axis becomes a band.
inline constexpr float grid_band_threshold = 8;

// A table (looked up first) or an icon view, as a grid.
std::optional<Grid_Info> grid_of(Ui& ui, Node view);
// A surface point in the grid's content coordinates, which scroll with the rows.
Vec2 grid_content(const Ui& ui, const Grid_Info& g, Vec2 p);
// After a handler changed a grid's Selection: a new view, and `on_select` with the cursor.
void grid_selection_changed(Ui& ui, Node view);
// A primary press at p: starts a band on the empty space of a table or icon view; a
// press on a table row is left to the row and may become a band when the pointer moves.
bool grid_press(Ui& ui, Vec2 p);
// A press at p with `hit` under it: starts a band when it lies on the view's empty space.
bool grid_press_in(Ui& ui, Node view, Node hit, Vec2 p);
bool grid_start_band(Ui& ui, Node view, Vec2 p);
// A press on a table row that the band may take over once the pointer moves.
void grid_band_pending(Ui& ui, Node view, Vec2 p);
bool grid_band_pending_move(Ui& ui, Vec2 p);
bool grid_marquee_drag(Ui& ui, Vec2 p);
void grid_marquee_release(Ui& ui);
// The click router's step for built table rows and icon tiles.
Click_Claim grid_click(Ui& ui, Node n);
// Type-ahead over a table's or icon view's labels (the input layer's source hook).
bool grid_type_ahead(Ui& ui, Node view, Type_Ahead_Source& out);
// A secondary press on a table row, an icon tile or a tree row: its view's context request.
bool grid_context_press(Ui& ui, Vec2 p);
// The band over the view's list, for the view's paint-over procedure.
void paint_marquee(Tree& t, Node list, const Grid_Sel* grid, Layer& out, Color color);

}  // namespace veska
