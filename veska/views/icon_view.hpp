// The icon view: items as tiles of one size, flowing into as many columns as fit (only
// the rows in view are built) or sitting on cells of their own that the application
// remembers (free placement). `icon_view` opens the view and returns the items to build,
// [first, last); the caller builds each with `icon_item` in increasing order and closes
// the whole view with one `end`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

#include "veska/input/drag.hpp"
#include "veska/run/handler.hpp"
#include "veska/paint/icon.hpp"
#include "veska/input/input.hpp"
#include "veska/input/keys.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

struct Image;

struct Icon_View_Opts {
    std::int64_t count = 0;
    Selection* selection = nullptr;  // the application's; none: tiles show no selection
    Handler<std::int64_t> on_select;  // the Selection's cursor after a change
    Handler<std::int64_t> on_click, on_activate, on_context, on_edit;  // an item index
    Handler<std::array<std::int64_t, 2>> on_range;                     // [first, last) when it changes
    Handler<float> on_zoom;
    Label_Of label_of = nullptr;  // for type-ahead
    const void* label_user = nullptr;
    bool animate = false;  // tiles glide to new places (from the third build on)
    Label_Over label_over = Label_Over::Surface;
    // Free placement: on exactly when `place_of` is given.
    Place_Of place_of = nullptr;
    const void* place_user = nullptr;
    Handler<Place_Drop> on_place;  // tiles dropped on cells of this view
    Grid_Drag_Opts dnd;  // tiles as drag sources and drop targets
    Vec2 tile;                     // 0 × 0: the look's
    std::optional<Space> gap, padding;
    float flex = 0, height = 0;
    std::string_view label;  // accessible name
    Icon_View_Variant variant = Icon_View_Variant::Icons;
    bool gutter = false;
    bool start_focus = false;  // the window's keys go here from its start (`focus_from_start`)
};

struct Icon_Range {
    std::int64_t first = 0, last = 0;
};
Icon_Range icon_view(Ui& ui, const Icon_View_Opts& o, std::uint64_t key = 0,
                     std::source_location loc = std::source_location::current());

struct Icon_Item_Opts {
    Icon which = Icon::File;
    std::string_view label;
    Image* picture = nullptr;  // none: the glyph (Icons) or a placeholder (Pictures)
    std::string_view theme_icon;  // Icons without a picture: the desktop theme's icon, `which` where it lacks one
    // Given: the item is being renamed, in a floating editor over its label.
    Handler<std::string_view> on_submit;
    Msg_Box on_cancel;
    std::string_view subtitle;       // Pictures only
    Msg_Box action;                  // Pictures: the action button's message; empty: no button
    Icon action_icon = Icon::Play;
    std::string_view action_label;  // also its tooltip; empty: "play"
};
// The tile of one item of the enclosing icon view; zero when it is not built (outside
// the band of a free-placement view, or no icon view is open).
Node icon_item(Ui& ui, std::int64_t index, const Icon_Item_Opts& o = {},
               std::source_location loc = std::source_location::current());

Icon_View_Look icon_view_look(const Theme& th);

// Keys of the focused icon view; false when they are not its business.
bool icon_view_key(Ui& ui, Key key, Mods mods);
// A completed click on a tile (found through its row reference; the grid click step calls it).
Click_Claim icon_view_click(Ui& ui, Node n);
// Type-ahead over the view's labels (the grid's type-ahead source asks it).
bool icon_view_type_ahead(Ui& ui, Node view, Type_Ahead_Source& out);
// A secondary press on a tile: an unselected item is selected alone, then `on_context`.
bool icon_view_context_press(Ui& ui, Vec2 p);
// After each event batch: sends the renames whose slow second click has waited long enough,
// and asks for a new view when a free-placement view's height or scroll now shows other rows
// than it built.
void icon_view_tick(Ui& ui);
void paint_icon_view_over(Tree& t, Node n, Node_Data& nd, Layer& out);

// A click on the same item within this many ms is a double click; a second single click
// on the only selected item asks for a rename one millisecond after that.
inline constexpr double icon_double_click_ms = 400, icon_rename_ms = 401;

// ---- free placement ----

// The nearest free cell in the rings d = 1 … 63 around c (upper rows first, then left
// columns); none when all of them are taken.
std::optional<Cell> icon_view_free_near(const Cell_Map& taken, Cell c);
// The first free cell in fill order from `from`: down the column, `per_col` cells a column,
// then on at the top of the next column. Moves `from` there.
Cell icon_view_fill_next(const Cell_Map& taken, Cell& from, std::int64_t per_col);
// The item with the smallest (or, with `last`, largest) cell by column, then row.
std::int64_t icon_view_end_placed(const Icon_View_State& s, bool last);
// The free-placement icon view that holds n (n itself or an ancestor), or zero.
Node icon_view_of(Ui& ui, Node n);
// Where dragged tiles land when the lead is dropped on `target`: one cell per item,
// keeping their arrangement where there is room and never on a cell already held.
std::vector<Cell> icon_view_drop_cells(const Icon_View_State& s, std::span<const std::int64_t> items,
                                       std::int64_t lead, Cell target);
// Tiles of a free-placement view dropped on it at surface point p: sends `on_place`.
bool icon_view_drop(Ui& ui, Node view, std::span<const std::int64_t> items, std::int64_t lead, Vec2 p);

// Tiles dragged within a free-placement view: the press on a tile, the pointer's moves
// (the drag starts past 8 pixels; -1 when no drag is pending), the release that drops
// them on cells, and Escape, which ends the drag without a drop.
bool icon_view_drag_press(Ui& ui, Node n, Vec2 p);
int icon_view_drag_move(Ui& ui, Vec2 p);
bool icon_view_drag_release(Ui& ui, Vec2 p);
bool icon_view_drag_key(Ui& ui, Key key, Mods mods);

// Whether the view's laid-out height or its scroll offset now asks for other rows of tiles,
// or another column length, than its last build used.
bool icon_view_rows_moved(Tree& t, Node view, const Icon_View_State& s);
// The placement pass of a free-placement view's build (after its scope is open).
void icon_view_place(Ui& ui, Node view, Icon_View_State& s, std::source_location loc);

// ---- tiles ----

struct Tile_Action {
    Msg_Box msg;
    Icon icon = Icon::Play;
    std::string_view label;
};
struct Tile_Content {
    Icon which = Icon::File;
    std::string_view label;
    Image* picture = nullptr;
    std::string_view theme_icon;
    const Handler<std::string_view>* on_submit = nullptr;
    const Msg_Box* on_cancel = nullptr;
    std::string_view subtitle;
    Tile_Action action;
};
Node icon_view_tile(Ui& ui, Node view, Icon_View_State& vs, std::int64_t index, const Tile_Content& c, Vec2 offset,
                    std::source_location loc);
// The halo that keeps an ink legible over anything: black behind light inks, white
// behind dark ones.
Glow tile_halo(Color ink);
// Gives a label or glyph node its halo, or (measured) the legibility pass's ink.
void tile_legible(Ui& ui, Node n, Color ink, const Glow& halo, bool measured);

}  // namespace veska
