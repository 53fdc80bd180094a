// The states of tables and icon views, which scrolling and the grid layer read too.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "veska/geometry.hpp"
#include "veska/handler.hpp"
#include "veska/node.hpp"
#include "veska/selection.hpp"

namespace veska {

// The marquee band of a table or icon view, in the grid's content coordinates.
struct Grid_Sel {
    bool marquee = false;  // a band is being dragged in this view
    Vec2 m_start, m_cur;
    bool m_add = false;                     // the band adds to `base` (Ctrl on a multi Selection)
    std::unordered_set<std::int64_t> base;  // rows selected when an adding band started
};

// A column of a table, as the application gives it.
struct Column {
    std::string_view title;  // the table keeps it only for the build that gave it
    float width = 0;         // above 0: a fixed width; else the column is flexible
    float flex = 0;          // share of the free width; 0 or less counts as 1
    float min_width = 0;     // floor of a flexible column; 0 or less means 60
    bool numeric = false;    // header and cells justified to the end
    bool sortable = false;   // a click on its header sends `on_sort`
};

// The sorted column (-1: none) and its direction.
struct Sort {
    std::int64_t col = -1;
    bool descending = false;
};

// The cell an `on_edit` handler is asked to edit: row index and column position.
struct Cell_Ref {
    std::int64_t row = 0, col = 0;
};

// The text of a row, for type-ahead.
using Label_Of = std::string_view (*)(const void* user, std::int64_t row);

// A table's state, kept with its node (veska/table.hpp).
struct Table_State {
    Label_Of label_of = nullptr;
    const void* label_user = nullptr;
    std::int64_t reveal_pending = 0;  // row index + 1 to show once the rows are laid out; 0 none
    std::pmr::vector<Column> cols;    // of the last build (titles not kept)
    std::pmr::vector<float> widths;   // by column index: set by the user; 0 none
    std::pmr::vector<std::int64_t> order;  // display order: slot → column index
    std::pmr::vector<float> xs, ws;        // by column index: left edge and width
    float total_w = 0;                     // sum of `ws`
    float built_w = 0;                     // the width the columns were shared out for
    std::int64_t count = 0;
    float row_height = 0, header_height = 0;
    Node list{};    // the rows' scrolling list
    Node header{};  // the header row
    Selection* sel = nullptr;  // the application's, during a build and the handlers after it
    std::int64_t cell_i = 0;   // next cell of the row being built
    double last_click = 0;     // ms
    std::int64_t last_row = -1;
    Grid_Sel grid;
    std::int64_t hover_col = -1;   // slot whose divider is under the pointer
    std::int64_t resize_col = -1;  // slot whose divider is dragged
    std::int64_t drag_slot = -1;   // slot of the column being moved
    std::int64_t drop_slot = -1;   // insertion point of the moved column
    // Handlers of the last build.
    Handler<std::int64_t> on_click, on_activate, on_context;
    Handler<Cell_Ref> on_edit;
    // A slow second click's edit, due at `edit_at` (0: none).
    double edit_at = 0;
    Cell_Ref edit_cell;
    explicit Table_State(std::pmr::memory_resource* m = std::pmr::get_default_resource())
        : cols(m), widths(m), order(m), xs(m), ws(m) {}
};

struct Icon_View_State {
    Node list{};  // the view's scrolling list
    std::int64_t count = 0;
    Vec2 tile;  // tile size
    float gap = 0;
    std::int64_t cols = 0;
    bool placed = false;  // items sit in cells of their own
    std::pmr::vector<std::array<std::int32_t, 2>> cells;  // per item: column, row
    Selection* sel = nullptr;
    Grid_Sel grid;
    explicit Icon_View_State(std::pmr::memory_resource* m = std::pmr::get_default_resource()) : cells(m) {}
};

}  // namespace veska
