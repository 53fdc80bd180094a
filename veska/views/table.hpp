// The table: a header of column titles (with the sort arrow) over a virtualised list of
// rows, column widths shared out from fixed widths and flex factors, a Selection owned by
// the application, and what the user does with it afterwards: resizing and moving
// columns, row clicks and keys, the marquee and its overlay.
//
// Building one:
//
//     List_Range r = table(ui, {.columns = cols, .count = n, .selection = &sel, ...});
//     for (std::int64_t i = r.first; i < r.last; ++i) {
//         table_row(ui, i);
//         cell_text(ui, name_of(i));
//         cell_text(ui, size_of(i), {.muted = true, .tabular = true});
//         end(ui);
//     }
//     end(ui);  // closes the rows and the table
#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <span>
#include <string_view>

#include "veska/input/drag.hpp"
#include "veska/run/handler.hpp"
#include "veska/paint/icon.hpp"
#include "veska/input/input.hpp"
#include "veska/views/list.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

// No column is narrower than this: the floor of flexible columns and of resizing.
inline constexpr float table_min_column = 60;

struct Table_Look {
    float row_height = 0, header_height = 0;
    Color fill{}, border{};
    float border_width = 0, radius = 0;
    Color header_fill{}, header_ink{};
    Text_Look header_text;
    std::array<float, 4> cell_padding{};  // top, right, bottom, left
    float cell_gap = 0;
    Text_Look cell_text;
    Color ink{}, muted_ink{};
    float icon_size = 0;
    Color divider{};
    float divider_width = 0, divider_inset = 0;
    Color selected_fill{}, selected_ink{}, selected_muted_ink{};
    Color hover_fill{};  // laid over the row under the pointer
    float row_radius = 0;
    Color cursor_border{};
    float cursor_border_width = 0;
    Color indicator{}, marquee{};
};
Table_Look table_look(const Theme& th);

struct Table_Opts {
    std::span<const Column> columns;
    std::int64_t count = 0;
    Selection* selection = nullptr;  // may be none
    Handler<std::int64_t> on_select, on_click, on_activate, on_context;
    Sort sort;
    Handler<std::int64_t> on_sort;  // a sortable header was clicked: its column
    Grid_Drag_Opts dnd;  // rows as drag sources and drop targets
    Handler<std::array<std::int64_t, 2>> on_range;  // the built rows, [first, last)
    Handler<float> on_zoom;
    Handler<Cell_Ref> on_edit;    // F2, or a slow second click on the only selected row
    Label_Of label_of = nullptr;  // row texts for type-ahead
    const void* label_user = nullptr;
    float row_height = 0;   // above 0: rows and header this tall
    std::int64_t rows = 0;  // above 0 and without a height: tall enough for this many rows
    float flex = 0, height = 0;
    std::string_view label;
    bool gutter = false;
    bool start_focus = false;  // the window's keys go here from its start (`focus_from_start`)
};

// Opens the table and its rows; returns the rows to build. Build each with `table_row`,
// its cells in column order and `end`; then one `end` closes the rows and the table.
List_Range table(Ui& ui, const Table_Opts& o, std::uint64_t key = 0,
                 std::source_location loc = std::source_location::current());
// Opens row `index` of the table whose rows are being built. A `key` names what the row
// shows (0: its index), so that a row that moves as the table is sorted again stays the same
// object for readers.
Node table_row(Ui& ui, std::int64_t index, std::uint64_t key = 0,
               std::source_location loc = std::source_location::current());
// Opens the next cell of the open row (close it with `end`).
Node cell(Ui& ui, std::source_location loc = std::source_location::current());
struct Cell_Text_Opts {
    bool muted = false;
    Icon icon = Icon::None;
    bool tabular = false;
};
// A whole cell holding one line of text (after an icon); takes no `end`.
Node cell_text(Ui& ui, std::string_view s, const Cell_Text_Opts& o = {},
               std::source_location loc = std::source_location::current());

// How a table is sorted from the keyboard (its column headers are no Tab stops): a "Sort by"
// row of the open menu, opening the sortable columns by their titles, the sorted one checked,
// and the two directions, in the words that suit the sorted column's values.
struct Sort_Menu_Opts {
    std::span<const Column> columns;
    Sort sort;
    Handler<std::int64_t> on_column;  // a column chosen: its index
    Handler<bool> on_descending;      // a direction chosen: whether it is the descending one
    std::array<std::string_view, 2> directions{"Ascending", "Descending"};
    std::uint64_t key = 0;
};
void sort_submenu(Ui& ui, const Sort_Menu_Opts& o, std::source_location loc = std::source_location::current());

// The width a fixed column needs to show `title` whole in its header with the sort arrow
// after it, in the theme's header text.
float table_header_width(Ui& ui, std::string_view title);

// The closing step of a table's rows: each cell is named by the first text in it, each row
// by its first cell, and controls without a name in a cell are labelled by their column's
// header cell.
void table_label_cells(Ui& ui, Node list);

// ---- the algorithms, over one table's state ----

// Shares the width w out among the columns: `ws`, then `xs` in display order, `total_w`
// and `built_w`. Fixed columns are never shrunk; the columns may end up wider than w.
void table_share_widths(Table_State& s, float w);
// Moves the column shown in slot `from` to the insertion point `to` (0 … slots).
bool table_move_column(Table_State& s, std::int64_t from, std::int64_t to);
struct Table_Slot {
    std::int64_t slot = -1;
    Node table{};
};
// The header cell's slot and its table; -1 and none when n is not a header cell.
Table_Slot table_of_header(Ui& ui, Node n);
// The divider within 5 pixels of p in a table's header (the last column has none).
Table_Slot table_divider_at(Ui& ui, Vec2 p);

// ---- pointer and keys (the input routing calls these) ----

bool table_hover_update(Ui& ui, Vec2 p);
// The row under the pointer (`hit` is the node it is over), lit in its table.
bool table_row_hover(Ui& ui, Node hit);
void table_hover_clear(Ui& ui);
bool table_resize_press(Ui& ui, Vec2 p);
bool table_resize_drag(Ui& ui, Vec2 p);
void table_resize_release(Ui& ui, Vec2 p);
void table_header_press(Ui& ui, Vec2 p);
bool table_move_drag(Ui& ui, Vec2 p);
bool table_move_release(Ui& ui);
bool table_key(Ui& ui, Key key, Mods mods);
// A click on a built table row: focus, selection, activation, clicks and slow-click edits.
void table_row_click(Ui& ui, Node row, Node view, std::int64_t index);
// Selects row i alone, shows it and reports the change (type-ahead's choice).
void table_select_one(Ui& ui, Node table, std::int64_t i);
// A secondary press on a table row: selects it alone unless it is selected, then `on_context`.
bool table_context_press(Ui& ui, Vec2 p);
// After each event batch: pending reveals and due cell edits.
void table_tick(Ui& ui);
// The table's paint-over procedure: marquee, header dividers, resize line, move marker.
void paint_table_over(Tree& t, Node n, Node_Data& nd, Layer& out);

}  // namespace veska
