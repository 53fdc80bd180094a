// The tree view: a hierarchy of rows the application builds in every view pass. It opens
// the view with `tree_view`, builds each visible row with `tree_item` and, when that
// returns true (the row is open), the row's children into the branch it opened,
// closed by a matching `end`; one `end` closes the view.
//
//     tree_view(ui, {.label = "Folders", .on_edit = handler_fn(rename)});
//     for (const Folder& f : top) build(ui, f);  // tree_item, children, end when open
//     end(ui);
//
// The toolkit keeps the keyboard cursor and each row's depth and open state, draws the
// chevrons, the indentation guides and the focus ring, and reports clicks, activation,
// opening and closing, context requests, renames and drops through the handlers given;
// the application owns the data, the open flags and the selection.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

#include "veska/input/drag.hpp"
#include "veska/input/input.hpp"
#include "veska/paint/icon.hpp"
#include "veska/views/view_maps.hpp"

namespace veska {

struct Tree_Row_Look {
    float min_height = 0;
    std::array<float, 4> padding{};
    float gap = 0, radius = 0, indent = 0, chevron_size = 0, icon_size = 0;
    Text_Look text;
    Color ink{}, muted_ink{}, branch_icon_ink{}, chevron_ink{}, guide{}, selected_fill{}, selected_ink{};
};
Tree_Row_Look tree_row_look(const Theme& th);

struct Tree_View_Opts {
    std::string_view label;
    float flex = 0, height = 0;
    std::optional<float> indent;  // none: the look's
    Space padding;
    Handler<std::int64_t> on_edit;  // F2, or a slow second click on the selected cursor row: its tag
};
Node tree_view(Ui& ui, const Tree_View_Opts& o = {}, std::uint64_t key = 0,
               std::source_location loc = std::source_location::current());

struct Tree_Item_Opts {
    Msg_Box on_click;
    // Given: sent in place of `on_click` when the keys move the cursor onto the row, for a row
    // whose click does more than select it (a folder's click that opens or closes it).
    Msg_Box on_select;
    bool expanded = false;
    Handler<bool> on_change;  // given: the row is a branch, and this asks to open or close it
    bool selected = false;
    Icon icon = Icon::None;
    Handler<std::int64_t> on_activate;  // a double click or Enter (value 0)
    bool disabled = false, muted = false;
    std::string_view drag;  // the drag kind of the row; empty: not draggable
    Handler<Drop> on_drop;
    std::string_view accepts;
    Handler<Drag_Rest> on_rest;
    Handler<std::string_view> on_submit;  // given: the label is an inline rename editor
    Msg_Box on_cancel;
    Handler<std::int64_t> on_context;  // the row's tag
    Msg_Box on_middle_click;
    Drop_Positions drop_positions = 0;  // none: On for a branch, Before and After for a leaf
    std::uint64_t tag = 0;
    std::uint64_t key = 0;  // 0: from the label
};
// Builds one row in the current scope; true when the row is open and its branch is now
// the current scope (build the children, then `end`).
bool tree_item(Ui& ui, std::string_view label, const Tree_Item_Opts& o = {},
               std::source_location loc = std::source_location::current());

// The key of a row without a key of its own: FNV-1a of the label with its lowest bit set.
std::uint64_t tree_item_key(std::string_view label);

// The rows that show, in display order.
std::vector<Node> tree_rows_in_order(const Tree& t, Node tree);
void tree_set_cursor(Ui& ui, Node tree, Node row);
// Asks the application to open or close a row; false when it is no branch.
bool tree_toggle(Ui& ui, Node row, bool expanded);
// A context request on a row at a point of the surface: focus, cursor, `on_context`.
bool tree_context_send(Ui& ui, Node tree, Node row, Vec2 pos);

// ---- input (the routing calls these) ----

bool tree_key(Ui& ui, Key key, Mods mods);
Click_Claim tree_row_click(Ui& ui, Node n);
// A secondary press on a row.
bool tree_context_press(Ui& ui, Vec2 pos);
// The context-menu key: a focused tree view's cursor row, else a focused node's context message.
bool view_context_key(Ui& ui);
// After each event batch: a pending rename whose 400 ms have passed is sent.
void tree_view_tick(Ui& ui);

void paint_tree_chevron(Tree& t, Node n, Node_Data& nd, Layer& out);
void paint_tree_over(Tree& t, Node n, Node_Data& nd, Layer& out);

}  // namespace veska
