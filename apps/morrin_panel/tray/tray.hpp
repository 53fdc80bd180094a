// The tray: the status-notifier items in the bar with their menus, from a watcher this
// panel serves or follows (the glue's `wl/sni.hpp`), and which panel does which.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morrin {
struct Ctx;
struct View;
}  // namespace morrin

namespace morrin_panel {

struct Panel;
struct Output_Info;
struct Msg;

struct Tray_State {
    bool hosting = false, mirror = false, watcher_off = false;
    std::int64_t elect_at = 0;
    int menu = -1;                      // the item whose menu is open; −1 when closed
    std::vector<std::int32_t> path;     // submenus entered, innermost last
    float menu_x = -1;                  // the pointer's x when it opened; −1 until built
    std::array<float, 4> menu_rect{};   // left, top, right, bottom
    std::int64_t refetch_at = 0;        // a second fetch of the level; 0 for none
    std::uint64_t seen = 0;             // the glue's tray generation last drawn
};

// Every panel shows the tray ("all", or no tray_output); otherwise the one output named, or
// the top-left one ("auto" or empty).
bool tray_on_every_output(const Panel& p);
// Icon size for a bar height: height − 18 within 16–48, less 4, at least 16.
int tray_icon_size(int panel_height);

// At the loop's entry: TANVO_NO_TRAY_WATCHER, and a panel without an output serving or
// following the watcher.
void tray_entry(Panel& p);
// Every turn: the election (2 s, 300 ms without outputs), then the open menu kept fresh.
void tray_turn(Panel& p, std::int64_t now_ms, const std::function<std::vector<Output_Info>()>& outputs);
// The tray's messages; false for other kinds.
bool tray_update(Panel& p, const Msg& m, std::int64_t now_ms);

// One row of the open menu as shown.
struct Tray_Row {
    std::string label;
    bool enabled = true, separator = false, submenu = false, back = false;
    std::int32_t id = 0;
};
std::vector<Tray_Row> tray_menu_rows(const Panel& p);

std::vector<morrin::View> applet_tray(morrin::Ctx& ctx, Panel& p);
morrin::View traymenu_overlay(morrin::Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height);

}  // namespace morrin_panel
