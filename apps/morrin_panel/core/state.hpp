// The classic panel's state: its settings (panel.conf, datetime.conf, notifications.conf,
// appearance.conf, config.json), the pop-up flags, the pointer, the compositor connections
// and what the bar remembers between frames. One panel per process, one loop thread; the
// record is process-wide (`panel()`), as the Wayland side is.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "apps/morrin_panel/clipboard/clipboard.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"
#include "apps/morrin_panel/sound/sound.hpp"
#include "apps/morrin_panel/notify/notify.hpp"
#include "apps/morrin_panel/preview/preview.hpp"
#include "apps/morrin_panel/tray/tray.hpp"
#include "apps/morrin_panel/checks/records.hpp"
#include "apps/morrin_panel/chips/records.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"
#include "apps/morrin_panel/power/records.hpp"
#include "apps/morrin_panel/weather/records.hpp"
#include "apps/panelconf/panelconf.hpp"
#include "wl/ipc.hpp"

namespace morrin_panel {

// The largest the panel draws an application's icon: the bar's, at its tallest (the launcher's
// rows, the start menu, the window previews and the tray draw them smaller).
constexpr int app_icon_px = 48;

enum class Taskbar_Mode : std::uint8_t { Icon, Title, Icon_Title };

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(float x, float y) const { return x0 <= x && x <= x1 && y0 <= y && y <= y1; }
};

struct Panel {
    // ---- settings ----
    int panel_height = 44;
    bool panel_bottom = false;
    Taskbar_Mode taskbar_mode = Taskbar_Mode::Icon;
    bool clock_24h = true;
    panelconf::Classic_Panel conf;  // panel.conf as read (zones, migrated, the rest kept for writing)
    std::string my_output;          // TANVO_PANEL_OUTPUT
    std::int64_t workspace_count = 4;
    bool dnd = false;
    std::vector<std::string> pinned, recent;
    bool frost = true;
    int toast_ms = 5000, toast_max = 4, history_max = 100;
    std::string notif_output;
    Notif_State notif;  // the history, toasts and who hosts them
    bool launcher_off = false, clipboard_off = false;

    // ---- compositor ----
    wl::Ipc_Link ipc;         // requests and commands
    compipc::Connection sub;  // events
    wl::Event_Drain drain;

    // ---- pop-ups ----
    bool launcher_open = false, calendar_open = false, center_open = false, power_open = false, notes_open = false,
         tiling_open = false, clip_open = false, shortcuts_open = false;
    int cal_offset = 0;       // months from the current one
    float calendar_x = -1;    // where the clock was clicked; −1 until the card is placed
    Box calendar_rect, center_rect;  // the cards, in surface pixels
    bool tbmenu_open = false, wsmenu_open = false;
    std::int64_t tbmenu_win = 0;
    std::string tbmenu_app;
    float tbmenu_x = -1;
    Box tbmenu_rect;
    int wsmenu_num = 0;
    float wsmenu_x = -1;
    Box wsmenu_rect;
    std::string pop_app;  // the window preview pop-up's group key; empty while closed
    Preview_State pop;
    Tray_State tray;
    Launcher_State launcher;
    Box launcher_rect;  // the launcher's card, in surface pixels
    Box lmenu_rect;     // the app item menu's
    bool audio_open = false, display_open = false;
    float audio_x = -1, display_x = -1, clip_x = -1;
    Box audio_rect, display_rect, clip_rect, mirror_pick_rect, modepick_rect;
    std::string mirror_pick, modepick;  // the output whose picker is open; empty: closed
    int nightlight = 0;
    Sound_State sound;
    Now_Playing playing;
    Clip_State clip;
    Power_State power;
    Box power_rect, battery_rect, tiling_rect, rpmenu_rect, notes_rect, weather_rect;
    Weather_State weather;
    float notes_x = -1;
    Chips_State chips;
    Checks_State checks;

    // ---- input and frames ----
    float px = -1000, py = -1000;
    bool dirty = true;
    std::string hover_key;
    std::map<std::string, std::string> icon_cache;
    int state_counter = 0;
    std::uint64_t geom_sig = ~0ull;
};
Panel& panel();

// The panel's pop-ups; an opener closes every other one through `close_popups`.
enum class Popup : std::uint8_t {
    None, Launcher, Calendar, Center, Power, Battery, Notes, Tiling, Replay, Weather, Clipboard, Shortcuts,
    Task_Menu, Workspace_Menu, Preview, Tray_Menu, Sound, Display,
};
// Closes every pop-up but `except`, each through its own closing steps.
void close_popups(Panel& p, Popup except);

// The configuration folder: $XDG_CONFIG_HOME/tanvo, else $HOME/.config/tanvo.
std::string config_dir();

// Reads datetime.conf's clock_24h: off only for 0, false or no.
void read_datetime_conf(Panel& p);
// Reads panel.conf, adds the applets older layouts lack and writes the file back (atomically)
// when that changed something; `wind_kmh` is the locale's wind unit for a file without one.
void read_panel_conf(Panel& p, bool wind_kmh = true);
// reduce_transparency = 1, yes or true turns the frosted bar off.
void read_comp_effects(Panel& p);
// toast_ms, toast_max, history_max (clamped) and output ("auto": automatic).
void read_notif_conf(Panel& p);
// config.json: pinned, workspace_count (1–20), dnd, recent; then TANVO_WORKSPACES (1–20).
void read_config(Panel& p);
// Writes config.json (atomically); false when it could not be written.
bool save_config(const Panel& p);

}  // namespace morrin_panel
