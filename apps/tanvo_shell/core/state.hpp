// The shell's state: everything it knows, owned by the loop thread. `init` builds it,
// `update` changes it; worker threads never touch it and get copies of what they need.
// Each feature keeps its fields in one group below; a popover that belongs to one bar
// surface is held as that surface's key (0 when closed).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/focuscore/focuscore.hpp"
#include "apps/keybinds/keybinds.hpp"
#include "apps/panelconf/panelconf.hpp"
#include "apps/worldclock/worldclock.hpp"
#include "apps/tanvo_shell/applets/backups_data.hpp"
#include "apps/tanvo_shell/cc/cc_state.hpp"
#include "apps/tanvo_shell/core/channel.hpp"
#include "apps/tanvo_shell/applets/deskinfo_data.hpp"
#include "apps/tanvo_shell/launcher/launcher_state.hpp"
#include "apps/tanvo_shell/core/msg.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/picture/image.hpp"
#include "veska/theme/theme.hpp"

namespace tanvo_shell {

// The period of the self-update check in milliseconds: 30000, or TQ_SHELL_UPDATE_MS when
// that is a whole number of at least 100 (read once, before main).
extern std::int64_t update_every;
std::int64_t update_period_of(const char* value);

// The shell's copy of the tray: its items in order of arrival, the one open menu (the
// item's id, 0 none; the bar surface it was opened on; its loaded levels by parent id)
// and the openings of menus, so that each is built afresh.
struct Tray_State {
    std::vector<std::shared_ptr<Tray_Item>> items;
    std::int64_t open_item = 0;
    std::uint64_t open_surface = 0;
    std::map<std::int32_t, std::vector<Tray_Menu_Entry>> levels;
    std::uint64_t menu_gen = 0;
};
// A toast: its notification and the hold generation it was last stamped with.
struct Toast_Entry {
    std::uint32_t id = 0;
    std::int64_t gen = 0;
    friend bool operator==(const Toast_Entry&, const Toast_Entry&) = default;
};
inline constexpr std::size_t tray_capacity = 64, services_capacity = 256;

struct Slot_Hint {
    float min = 0, preferred = 0;
};
// One placed external applet: a program shown in a compositor slot of a bar.
struct Applet_Host {
    std::string kind;         // the applet id
    std::uint64_t place = 0;  // the bar surface that holds it
    std::uint64_t cell = 0;   // its cell in that bar
    bool wanted = false;      // a bar still lists it there
    bool running = false;     // its program's job runs
    bool restart_pending = false;
    bool attached = false;   // the program took the slot since its last start
    std::string token;       // the newest slot token, not yet used
    std::string used_token;  // the token its program was last started with
    Slot_Hint hint;
    int failures = 0;          // quick ends in a row
    std::int64_t started = 0;  // monotonic ns of the last start
    bool given_up = false;
};

// The launcher mark pictures: 22 px (dark and light), then 36, 44, 64 and 96 px each.
struct Branding {
    std::array<veska::Image, 10> images;
    std::array<bool, 10> loaded{};
};

// A launch the taskbar shows by bouncing its cell.
struct Bounce {
    std::int64_t start = 0;     // monotonic raw ns
    std::int64_t duration = 0;  // ms; 0 until known
};

struct Pins_Writer;
struct Bar_Writer;
// The one taskbar popup open in the whole shell: which, for which group, on which bar
// surface, and the pictures of the open window list by window id.
enum class Taskbar_Menu : std::uint8_t { None, Windows, Context, More };
inline constexpr std::uint64_t taskbar_more_group = 0x6d6f7265;  // "more"
struct Taskbar_Popup {
    Taskbar_Menu menu = Taskbar_Menu::None;
    std::uint64_t menu_group = 0, menu_surface = 0;
    std::uint64_t menu_generation = 0;  // openings: a popup opened again is built afresh
    std::map<std::uint64_t, veska::Image> thumbs;
};

// The pointer over one dock surface and its eased magnification.
struct Dock_Hover {
    bool inside = false;   // over the dock, or a button is held on it
    float along = 0;       // from the start of the cells; kept while a button or a popup holds the dock
    float hover = 0;       // the amount drawn, 0 to 1
    float target = 0;      // 0 or 1
    bool ticking = false;  // a 16 ms easing step is on its way
};

// A clock of another place: its label, its zone's name and its rules.
using World_Clock = worldclock::Zone;

struct State {
    std::string conf_dir, panels_conf, panels_dir, appearance_conf, compositor_conf, power_conf, clock_conf;
    std::vector<panelconf::Bar> bars;
    std::string primary;                    // the primary screen's name; empty until the compositor says
    veska::Theme theme, theme_dark;         // the dark one for bars whose background is dark
    std::string theme_sig, theme_dark_sig;  // what each was built from; an equal rebuild is dropped
    bool reduce_transparency = false;
    float text_scale = 1;
    // The clock: how far ahead of the wall clock it runs in milliseconds (none; a test's
    // start may give TQ_SHELL_CLOCK_SHIFT_MS, up to a day either way), the local time and
    // date at the last Tick, the open calendar's bar surface, and the world clocks of
    // clock.conf.
    std::int64_t clock_shift_ms = 0;
    veska::Time clock_time;
    veska::Date clock_date;
    std::uint64_t calendar_surface = 0;
    std::vector<World_Clock> world;

    // Tray (the status-notifier host): the thread's request channel (null when it
    // couldn't be made) and the items.
    std::shared_ptr<Channel<Tray_Request>> tray_chan;
    Tray_State tray;

    // Applications, pins and the taskbar.
    std::string pins_conf;
    std::vector<std::string> pins;             // pinned application ids in display order
    std::shared_ptr<Pins_Writer> pins_writer;  // made by the first write
    std::shared_ptr<const App_Db> apps;
    bool apps_scanning = false, apps_rescan = false;
    std::vector<std::string> apps_dirs;
    Taskbar_Popup taskbar;
    std::map<std::uint64_t, Bounce> bounces;         // by group key
    std::map<std::uint64_t, Dock_Hover> dock_hover;  // by dock surface
    // The length along a dock of each applet cell that takes its own size (a clock, the
    // tray), as the last layout measured it: by dock surface, then by cell key.
    std::map<std::uint64_t, std::map<std::uint64_t, float>> dock_measured;

    // External applets, by host key.
    std::map<std::uint64_t, Applet_Host> applet_hosts;

    bool dnd_handoff = false;
    // The services thread's request channel (null when it couldn't be made) and the
    // daemon's state as it last posted it (null until then).
    std::shared_ptr<Channel<Service_Request>> services_chan;
    std::shared_ptr<const Services_Snapshot> services;

    // Control Centre and the popovers of the bar applets. The quick popover is the one of the
    // volume, battery or microphone applet that is open.
    Cc_State cc;
    Display_State display;
    std::uint64_t quick_surface = 0, quick_opened = 0, notes_surface = 0, tiling_surface = 0;
    Quick_Which quick_which = Quick_Which::None;

    // Notifications: the daemon's list (newest first; `notifications_present` false until
    // it answers), the toasts (newest first), the ids that came quietly and have not been
    // seen, the bell's popover (its bar surface and its openings) and the toast settings.
    std::string notifications_conf, notifications_output;
    std::vector<Notification> notifications;
    bool notifications_present = false;
    std::vector<Toast_Entry> toasts;
    std::int64_t hold_gen = 0, linger_gen = 0, notif_gen = 0;
    std::vector<std::uint32_t> missed;
    bool lingering = false, resting = false, fullscreen = false;
    std::uint64_t notif_surface = 0;
    int toast_ms = 5000, toast_max = 4;
    // The on-screen display: kind 0 volume, 1 brightness, 2 dictation listening, 3 writing.
    bool osd_shown = false;
    std::uint8_t osd_kind = 0;
    std::string osd_output;
    std::int64_t osd_gen = 0;
    float osd_level = 0;

    Branding branding;

    // Launcher and start menu.
    Launcher_State launcher;

    // Clipboard history: the surface it is anchored to (a bar's, or `tag_clipboard` for
    // its own; 0 closed) and its screen.
    std::string clip_dir, clip_thumbs_dir, clipboard_conf, clip_output;
    std::uint64_t clip_surface = 0;
    // The worker's runs are numbered; `clip` is the newest snapshot that arrived.
    std::int64_t clip_seq = 0;
    bool clip_busy = false;
    Clip_Store clip;
    Clip_Filter clip_filter = Clip_Filter::All;
    std::string clip_query;
    veska::Text clip_text;  // the search field's text
    // Each opening is counted into the widget keys, so nothing typed or scrolled carries over.
    std::int64_t clip_opens = 0;
    // The selected position in the shown list, and the one last brought into view (-1 none).
    int clip_sel = 0, clip_scrolled = -1;
    bool clip_confirm = false, clip_loaded = false, clip_again = false;
    Clip_Note clip_note = Clip_Note::None;
    std::int64_t clip_note_gen = 0;
    std::string clip_save_from, clip_saved_name;  // a picture waiting for the save dialog
    std::vector<Clip_Row> clip_rows;              // the rows the last view pass built

    // Bar chips.
    std::string recording_pid_file, remote_session_file, focus_conf;
    focuscore::Loaded focus;  // the focus timer's settings and session, as focus.conf holds them
    Chips chips;

    // Backups.
    std::string backup_conf, backup_state_file, backup_progress_file;
    bool backup_set_up = false;  // switched on, with a drive or a folder
    std::uint64_t backups_surface = 0, backups_open_gen = 0;
    Backups_Applet backups;

    // Notes: the notes program's folder and the notes stuck to the screens, read as the
    // popover opens.
    std::string notes_dir;
    std::vector<Stuck_Note> notes;

    // Status items: the tray overflow's bar surface, the open item menu (index + 1; 0
    // none) and its surface, and the openings of each.
    std::uint64_t status_overflow = 0, status_overflow_gen = 0;
    int status_menu = 0;
    std::uint64_t status_menu_surface = 0, status_menu_gen = 0;

    // Workspace switcher: the workspace whose menu is open (0 none), its surface, openings.
    std::uint64_t ws_menu = 0, ws_menu_surface = 0, ws_menu_gen = 0;

    // Tiling applet: its popover's openings, the latest result held and its generation,
    // the generation of the latest job, and that of a command not yet answered (0 none).
    std::uint64_t tiling_gen = 0;
    std::shared_ptr<Tiling_Result> tiling_loaded;
    std::int64_t tiling_loaded_gen = 0, tiling_last_gen = 0, tiling_pending = 0;

    // Shortcut sheet: its screen, openings (in its widget keys), when it opened on the raw
    // monotonic clock, and the bindings it shows, held only while it is open.
    bool shortcuts_open = false;
    std::string shortcuts_output;
    std::int64_t sheet_gen = 0, sheet_opened_at = 0;
    keybinds::Bindings sheet_binds;

    // Desktop information card: on, its screens and size (appearance.conf), its figures.
    bool deskinfo_on = false;
    std::string deskinfo_outputs;
    float deskinfo_size = 1;
    Desk_Info deskinfo;

    // Weather.
    std::string weather_conf, panel_conf;
    Weather_State weather;
    std::uint64_t weather_surface = 0, weather_open_gen = 0;

    // Panel editor: its menus, sheets, confirmation and gallery (bar surface keys, 0 closed)
    // with their openings, the bar whose size is settling, edit mode and its screen, the
    // places (drag indices) of the applet menu and options sheet, the gallery's zone and
    // search, and the one writer of the bar files.
    std::uint64_t panel_menu = 0, panel_menu_gen = 0, panel_sheet = 0, panel_sheet_gen = 0, remove_ask = 0;
    std::uint64_t size_gen = 0;
    std::string size_bar;
    bool editing = false;
    std::uint64_t edit_gen = 0;
    std::string edit_output;
    std::uint64_t applet_menu = 0, applet_menu_gen = 0;
    std::int64_t applet_menu_slot = 0;
    std::uint64_t options_sheet = 0, options_gen = 0;
    std::int64_t options_slot = 0;
    std::uint64_t gallery = 0, gallery_gen = 0;
    std::int64_t gallery_zone = 0;
    std::string gallery_query;
    veska::Text gallery_search;
    std::shared_ptr<Bar_Writer> bar_writer;  // made by the first bar-file change

    // Auto-hide: the window watch runs, the last window list, covered flags by bar surface.
    bool hide_watch = false;
    std::vector<Hide_Window> hide_windows;
    std::map<std::uint64_t, bool> hide_covered;

    bool debug_msgs = false, debug_theme = false, debug_fold = false;
    // Monotonic raw ns of the last view pass of a surface that held the keyboard; 0: none.
    std::int64_t focus_seen = 0;
};

}  // namespace tanvo_shell
