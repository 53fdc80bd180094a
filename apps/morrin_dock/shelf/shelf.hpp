// The shelf: its items built from the pins, the application database and the compositor's
// window list; their geometry on the screen edge with magnification; and what the user's
// clicks, menus and drags do to them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/morrin_dock/dock.hpp"

namespace morrin_dock {

// ---- items ----

inline constexpr std::size_t window_list_cap = 131072;
inline constexpr std::size_t small_reply_cap = 16384;

// The windows of a GET_WINDOWS reply; empty when it is not a JSON array.
std::vector<Window> parse_windows(std::string_view json);
// The window list from the compositor; empty without a connection or a usable reply.
std::vector<Window> fetch_windows(Dock& d);
// Rebuilds the items from the pins and `windows` (fetched when null).
void rebuild_items(Dock& d, const std::vector<Window>* windows = nullptr);
// The visible workspaces on the dock's output and the output's place in the layout.
void refresh_ws_cache(Dock& d);
// Whether a window covers the dock's area (Intellihide only; at most every 700 ms unless forced).
void refresh_overlap(Dock& d, bool force, const std::vector<Window>* windows = nullptr);
// The branding picture for an icon size (dark or light theme).
std::string branding_picture(const Dock& d, bool light);
// The largest an application's icon is drawn on the dock: its cells' size, magnified when
// the dock magnifies, else the pictures of its window lists.
int drawn_icon_px(const Dock& d);
// An item that is neither pinned nor one of the two buttons.
bool running_only(const Dock_Item& it);

// ---- geometry ----

struct Corners {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(float x, float y) const { return x0 <= x && x < x1 && y0 <= y && y < y1; }
    bool operator==(const Corners&) const = default;
};
struct Input_Rect {
    std::int32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Input_Rect&) const = default;
};

float cell_len(const Dock& d);    // A: along the edge
float cell_thick(const Dock& d);  // B: across it
float band_thick(const Dock& d);  // T
bool magnifying(const Dock& d);
// Index of the first running-only item when the separator gap exists, else -1.
int separator_at(const Dock& d);
float shelf_len0(const Dock& d);
float item_scale(const Dock& d, int i);
float shelf_len(const Dock& d);
std::array<float, 2> shelf_xy(const Dock& d);
Corners cell_rect(const Dock& d, int i);
Corners menu_rect(const Dock& d);
Corners preview_rect(const Dock& d);
// The first item whose cell holds the pointer, or -1.
int item_at(const Dock& d, float x, float y);
// The rectangles of the input region (empty while a popover covers the surface).
std::vector<Input_Rect> input_rects(const Dock& d);
// Sends the input region when one of its inputs changed; `set` receives the rectangles
// (none: the whole surface).
void apply_input_region(Dock& d, const std::function<void(const std::vector<Input_Rect>&)>& set);

// ---- actions ----

struct Menu_Entry {
    std::string label, command;
    int kind = 0;  // 0 pin, 1 unpin, 2 launch, 3 close all, 4 desktop action
};
void comp_cmd(Dock& d, const std::string& text);
void launch_item(Dock& d, const Dock_Item& it);
void activate_item(Dock& d, int i);
void menu_open(Dock& d, int i, bool preview);
void preview_close(Dock& d);
std::vector<Menu_Entry> menu_entries(const Dock& d, const Dock_Item& it);
int leading_buttons(const Dock& d);
int drag_slot(const Dock& d);
void end_drag_commit(Dock& d);
void menu_click(Dock& d, const Dock_Item& it, const Menu_Entry& e);
// An app id that dock.conf's pins line gives back as the same one pin.
bool pin_writable(std::string_view id);

}  // namespace morrin_dock
