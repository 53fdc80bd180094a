// Overlays the application opens and closes by its own state: popovers, menus and
// context menus with their rows and submenus, and dialogs. Each builder takes an `open`
// flag and builds nothing while it is false; when the user dismisses the overlay
// (Escape, a press outside, an item chosen) its dismiss message is queued, and the
// application closes it by not building it again. A builder that returns true has
// opened a scope on the overlay: the caller fills it and calls `end`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

#include "veska/paint/icon.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

struct Popover_Look {
    Color fill{}, border{};
    float border_width = 0, radius = 0;
    std::array<float, 4> padding{};
    float gap = 0, anchor_gap = 0;
    Shadow_Style shadow;
};
Popover_Look popover_look(const Theme& th);

struct Menu_Look {
    Color fill{}, border{};
    float border_width = 0, radius = 0;
    Shadow_Style shadow;
    std::array<float, 4> padding{};  // top, right, bottom, left
    float gap = 0;
    std::array<float, 4> item_padding{};
    float item_min_height = 0, item_gap = 0, item_radius = 0, icon_gap = 0, icon_size = 0;
    Color ink{};
    Text_Look text;
    Color shortcut_ink{};
    Text_Look shortcut_text;
    Color selected_fill{}, selected_ink{}, open_fill{};
    float submenu_gap = 0;
    Vec2 submenu_nudge;
};
Menu_Look menu_look(const Theme& th);

// Styles and places an overlay as a popover (or, with `menu`, a menu): its look, enter
// and exit transitions, layer, glass material, scrolling and layout.
void popover_style(Ui& ui, Node n, bool created, Node anchor, Placement placement, float min_width, bool glass,
                   bool scrolls, bool menu);

struct Popover_Options {
    Placement placement = Placement::Below;
    float min_width = 0;
    bool glass = false;
    Align align = Align::Start;
    std::uint64_t key = 0;  // 0: one popover per anchor
    // The keys go into it as it opens (its first control takes the focus), and back to the
    // anchor when it closes.
    bool takes_keys = false;
};
bool popover(Ui& ui, Node anchor, bool open, const Msg_Box& dismiss, const Popover_Options& o = {},
             std::source_location loc = std::source_location::current());

struct Menu_Options {
    Placement placement = Placement::Below;
    float min_width = 0;
    std::uint64_t key = 0;
    // The anchor is the menu's button, whose click opens it: a press opens the menu at once,
    // and releasing the press over one of its rows chooses that row (press, drag, release).
    // The menu is built (open or not) on every view pass that shows the button.
    bool button = false;
};
// A menu hanging from its anchor. When it closes the focus goes back where it was as the menu
// opened (the anchor when nothing held it), so that the keys and a reader find it there.
bool menu(Ui& ui, Node anchor, bool open, const Msg_Box& dismiss, const Menu_Options& o = {},
          std::source_location loc = std::source_location::current());
// A menu at the point of the last context request (or the pointer, when none was made).
bool context_menu(Ui& ui, bool open, const Msg_Box& dismiss, float min_width = 0, std::uint64_t key = 0,
                  std::source_location loc = std::source_location::current());

struct Dialog_Options {
    float width = 0;              // 0 or less: the look's
    bool dismiss_outside = true;  // a press on the scrim outside the panel dismisses it
    // Above 0: the panel's top edge stays where a panel this tall would have it centred, so
    // that it grows only downwards; else the panel itself is centred.
    float tallest = 0;
    std::uint64_t key = 0;
};
// A modal dialog: a scrim over the whole window with a titled panel; the scope is the panel.
bool dialog(Ui& ui, bool open, const Msg_Box& dismiss, std::string_view title, const Dialog_Options& o = {},
            std::source_location loc = std::source_location::current());

struct Menu_Item_Options {
    std::string_view shortcut;  // shown at the right edge
    bool disabled = false;
    Icon icon = Icon::None;
    std::string_view theme_icon;  // a desktop icon, with `icon` as its fallback
    std::optional<bool> checked;  // given: a check (or, with `radio`, a radio) row
    bool radio = false;
    std::uint64_t tag = 0;
    std::uint64_t key = 0;
};
// A row of a menu; a click on it sends `on_click` and closes the chain of menus it is in.
Node menu_item(Ui& ui, std::string_view label, const Msg_Box& on_click, const Menu_Item_Options& o = {},
               std::source_location loc = std::source_location::current());

struct Submenu_Options {
    Icon icon = Icon::None;
    std::string_view theme_icon;
    bool disabled = false;
    float min_width = 0;
    std::uint64_t key = 0;
};
// A row that opens a nested menu to its right; true while it is open, and the caller
// then builds the nested menu's rows and calls `end`.
bool submenu(Ui& ui, std::string_view label, const Submenu_Options& o = {},
             std::source_location loc = std::source_location::current());

// Opens the lead slot of a menu row (the scope the mark and the label go in), padded so
// labels line up in a menu where other rows show a lead.
void menu_lead_open(Ui& ui, const Menu_Look& lk, Node menu, bool shows,
                    std::source_location loc = std::source_location::current());

}  // namespace veska
