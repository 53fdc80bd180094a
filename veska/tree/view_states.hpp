// The per-node states of tables and icon views, which grids, scrolling and the views share.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "veska/tree/geometry.hpp"
#include "veska/run/handler.hpp"
#include "veska/tree/node.hpp"
#include "veska/views/selection.hpp"
#include "veska/theme/theme.hpp"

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

// A table's state, kept with its node (veska/views/table.hpp).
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
    std::int64_t hover_row = -1;   // row under the pointer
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

// A free-placement cell: column, row (both from 0). Stored cells come from the
// application's storage, so only cells within [0, cell_max] on both axes are used.
using Cell = std::array<std::int64_t, 2>;
inline constexpr std::int64_t cell_max = 4095;
inline bool cell_usable(Cell c) { return c[0] >= 0 && c[1] >= 0 && c[0] <= cell_max && c[1] <= cell_max; }
// The hash key of a usable cell: column in the high 32 bits, row in the low 32 bits.
inline std::uint64_t cell_key(Cell c) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(c[0])) << 32 | static_cast<std::uint32_t>(c[1]);
}
using Cell_Map = std::pmr::unordered_map<std::uint64_t, std::int64_t>;  // cell key → item

enum class Icon_View_Variant : std::uint8_t { Icons, Pictures };
// What an icon view's labels lie over: its own surface, or pictures and the desktop.
enum class Label_Over : std::uint8_t { Surface, Anything };
// An item's remembered cell (Label_Of above gives its label, for type-ahead).
using Place_Of = Cell (*)(const void* user, std::int64_t index);

// Tiles dropped on cells of a free-placement view: each dragged item's new cell.
struct Place_Drop {
    std::vector<std::int64_t> items;  // in the drag's order
    std::vector<Cell> cells;          // parallel to `items`
    Cell cell{};                      // under the pointer
    std::int64_t item = -1;           // the lead, the tile the pointer dragged
};

struct Icon_View_Look {
    Vec2 tile, picture_tile;
    float gap = 0;
    std::array<float, 4> padding{}, tile_padding{}, picture_padding{};
    float tile_gap = 0, picture_gap = 0, radius = 0, thumbnail_radius = 0, picture_radius = 0;
    Color placeholder_fill{}, placeholder_ink{}, ink{}, subtitle_ink{}, selected_fill{}, selected_ink{},
        cursor_border{};
    float cursor_border_width = 0;
    Text_Look label_text, title_text, subtitle_text;
    Color marquee{};
};

// The handlers an icon view registers in every build; an empty one is absent.
struct Icon_View_Handlers {
    Handler<std::int64_t> on_click, on_activate, on_context, on_edit;
    Handler<std::array<std::int64_t, 2>> on_range;
    Handler<Place_Drop> on_place;
};

struct Icon_View_State {
    Label_Of label_of = nullptr;
    const void* label_user = nullptr;
    std::int64_t reveal_pending = 0;  // item + 1 of a reveal taken for this view
    std::int64_t count = 0;
    Vec2 tile;  // tile size
    float gap = 0;
    Icon_View_Look look;
    std::int64_t cols = 0;
    float built_w = 0;
    Node list{};  // grid: the list holding the row boxes; free placement: the scroll container
    Selection* sel = nullptr;  // the application's, during a build and the handlers after it
    Node row{};                // grid: the row box being filled
    std::int64_t row_index = 0, in_row = 0;
    double last_click = 0;
    std::int64_t last_item = -1;
    Grid_Sel grid;
    std::array<std::int64_t, 2> range_sent{-1, -1};
    Label_Over over = Label_Over::Surface;
    Icon_View_Variant variant = Icon_View_Variant::Icons;
    bool placed = false;  // items sit in cells of their own
    Place_Of place_of = nullptr;
    const void* place_user = nullptr;
    std::pmr::vector<Cell> cells;  // free placement: per item
    Cell_Map taken;                // free placement: which item holds a cell
    std::int64_t rows_used = 0, per_col = 1;
    std::array<std::int64_t, 2> band{};  // free placement: rows of tiles to build
    Node stack{};
    bool animate = false;
    std::pmr::unordered_map<std::int64_t, Rect> prev;  // item → on-screen rectangle before this build
    Vec2 viewport_seen;
    bool settling = false;
    Icon_View_Handlers on;
    // A slow second click waits to become a rename: its item and when it was clicked.
    std::int64_t rename_item = -1;
    double rename_at = 0;
    // Free placement: a press on a tile that becomes a drag of `drag_items` past the threshold.
    std::int64_t drag_lead = -1;
    Vec2 drag_press;
    bool dragging = false;
    std::pmr::vector<std::int64_t> drag_items;
    explicit Icon_View_State(std::pmr::memory_resource* m = std::pmr::get_default_resource())
        : cells(m), taken(m), prev(m), drag_items(m) {}
};

}  // namespace veska
