// The desktop's panel layout: "panels.conf" in the configuration folder names the bars in
// order (`order`), and "panels/<name>.conf" describes each. A bar file's own keys fill
// the record; every other key stays, in file order, as one of its option pairs (applet
// options and the extra keys the shell reads). Both files share one line syntax: a "#"
// starts a comment, a line splits at its first "=", both sides trimmed, a line with an
// empty key or without "=" is none, and a key given twice keeps its first place and its
// last value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace appdb {
struct App_List;
}

namespace panelconf {

enum class Style : std::uint8_t { Bar, Dock };
enum class Edge : std::uint8_t { Top, Bottom, Left, Right };
enum class Length : std::uint8_t { Fill, Fit };
enum class Align : std::uint8_t { Start, Center, End };
enum class Autohide : std::uint8_t { Never, Overlap, Always };
enum class Zone : std::uint8_t { Start, Center, End };

// The words the files store, by index; matched exactly.
inline constexpr std::string_view style_names[] = {"bar", "dock"};
inline constexpr std::string_view edge_names[] = {"top", "bottom", "left", "right"};
inline constexpr std::string_view length_names[] = {"fill", "fit"};
inline constexpr std::string_view align_names[] = {"start", "center", "end"};
inline constexpr std::string_view autohide_names[] = {"never", "overlap", "always"};
inline constexpr std::string_view zone_keys[] = {"start", "center", "end"};

struct Size_Range {
    int least, most;
};
// Thickness limits in pixels, by style.
inline constexpr Size_Range size_range[] = {{28, 72}, {32, 80}};

struct Option {
    std::string key, value;
    friend bool operator==(const Option&, const Option&) = default;
};

struct Bar {
    std::string name;  // also the file name without ".conf"
    Style style = Style::Bar;
    Edge edge = Edge::Bottom;
    std::string outputs = "all";  // "all", "primary" or screen names, as written
    int size = 44;
    Length length = Length::Fill;
    Align align = Align::Center;
    bool floating = false, rounded = true, exclusive = true;
    Autohide autohide = Autohide::Never;
    int lanes = 0;                                  // 0: not set, else 1 to 3
    std::array<std::vector<std::string>, 3> zones;  // applet ids, by Zone
    std::vector<Option> options;                    // every other key, in file order
    friend bool operator==(const Bar&, const Bar&) = default;

    const std::vector<std::string>& zone(Zone z) const { return zones[std::size_t(z)]; }
};

// 1 to 64 bytes of a–z, 0–9, "_" and "-".
bool bar_name_ok(std::string_view name);
// 1 to 255 bytes of ASCII letters, digits, "-", "." and "_".
bool applet_id_ok(std::string_view id);

// A bar of that name with the style's defaults.
Bar bar_make(std::string_view name, Style style);

using Pair = std::pair<std::string_view, std::string_view>;
// The pairs of a text by the line syntax above, in first-occurrence order; views into it.
std::vector<Pair> parse_pairs(std::string_view text);
// true, yes, on, 1 / false, no, off, 0; anything else gives `fallback`.
bool parse_bool(std::string_view word, bool fallback);
// The comma-separated items, trimmed, empty ones dropped; views into the text.
std::vector<std::string_view> split_list(std::string_view text);
// Applies pairs in order: the bar's own keys set its fields (bad words and numbers leave
// them, sizes are clamped to the style's range, lanes to 1–3), the rest become options.
void apply_pairs(Bar& bar, const std::vector<Pair>& pairs);
// A bar file's text as a bar: its `style` decides the defaults, then every pair applies.
Bar parse_bar(std::string_view name, std::string_view text);
// Replaces one zone with the ids that pass `applet_id_ok`, in order.
void zone_set(Bar& bar, Zone zone, const std::vector<std::string_view>& ids);
// Replaces the value of the first option with this key, or appends one.
void set_option(Bar& bar, std::string_view key, std::string_view value);
// Removes the first option with this key; nothing when there is none.
void remove_option(Bar& bar, std::string_view key);

// The bar names of panels.conf's `order`: checked, repeats dropped (the first stays);
// nullopt when panels.conf does not exist.
std::optional<std::vector<std::string>> read_order(const std::string& config_dir);
// "%s/panels/%s.conf" as a bar; nullopt for a name that is not allowed (nothing is read)
// or a file that is not there. A file that cannot be read gives the defaults.
std::optional<Bar> read_bar(const std::string& config_dir, std::string_view name);

// ---- writing ----

// Makes the folder and its parents; true when it is there afterwards.
bool ensure_dir(const std::string& folder);
// The bar file's text: the fourteen keys of the record in a fixed order ("lanes" only when
// set), then the option pairs in order.
std::string bar_text(const Bar& bar);
// Writes "%s/panels/<name>.conf" (making the folder): the record's keys and options replace
// every setting line the old file held, its comments stay. False for a name that is not
// allowed, a value that would not read back (a "#" or a line break), or a failed write.
bool write_bar(const std::string& config_dir, const Bar& bar);
// Writes "version = 3" and the order into panels.conf, keeping its other lines.
bool write_order(const std::string& config_dir, const std::vector<std::string>& names);
inline constexpr int panels_version = 3;

// The four shapes of a new panel, their base ids, and the first id free for a shape: the
// base, then "<base>-2", "<base>-3", … that is neither in the order nor a bar file.
enum class Shape : std::uint8_t { Dock, Top_Bar, Side_Bar, Empty };
inline constexpr std::string_view shape_ids[] = {"dock", "top", "side", "bar"};
std::string free_bar_id(const std::string& config_dir, Shape shape, const std::vector<std::string>& order);
// A bar of the shape with its default applets and settings, on `outputs`.
Bar shape_bar(std::string_view name, Shape shape, std::string_view outputs);
// Makes a bar of the shape under the first free id, writes its file and appends it to the
// order; the id, or nullopt when a write failed (a written bar file stays).
std::optional<std::string> add_bar(const std::string& config_dir, Shape shape, std::string_view outputs);
// Drops every entry of the id from the order; false, with nothing written, when there is no
// panels.conf, the id is not in it or it is the only entry. The bar's file stays.
bool remove_bar(const std::string& config_dir, std::string_view name);
struct Layout {
    std::vector<Bar> bars;  // in order; a bar without a file is left out
    bool found = false;     // false only when panels.conf does not exist
};
Layout load(const std::string& config_dir);

// ---- the built-in applets ----

enum class Applet_Group : std::uint8_t { Everyday, Status, Tools };
inline constexpr std::string_view applet_group_names[] = {"Everyday", "Status", "Tools"};
struct Catalogue_Row {
    std::string_view id, name, about;
    Applet_Group group;
};
// Every applet the shell itself draws, in the order the gallery lists them.
inline constexpr Catalogue_Row applet_catalogue[] = {
    {"taskbar", "Taskbar", "Your open windows and pinned apps", Applet_Group::Everyday},
    {"launcher", "Launcher", "Find and start apps, files and settings", Applet_Group::Everyday},
    {"clock", "Clock", "The time, and the calendar when clicked", Applet_Group::Everyday},
    {"workspaces", "Workspaces", "Switch between your workspaces", Applet_Group::Everyday},
    {"overview", "Overview", "Show every window on this screen", Applet_Group::Everyday},
    {"tray", "Status area", "Icons of running apps, with sound, battery and the other status items",
     Applet_Group::Status},
    {"control_centre", "Control Centre", "Wi-Fi, Bluetooth, sound, brightness and power in one place",
     Applet_Group::Status},
    {"notifications", "Notifications", "Your notifications and Do Not Disturb", Applet_Group::Status},
    {"volume", "Sound", "The volume of your speakers or headphones", Applet_Group::Status},
    {"microphone", "Microphone", "Mute or unmute your microphone", Applet_Group::Status},
    {"battery", "Battery", "How much charge is left", Applet_Group::Status},
    {"display", "Displays", "Arrange your screens, brightness and night light", Applet_Group::Status},
    {"recorder", "Screen recording", "Shows while the screen is recorded", Applet_Group::Status},
    {"remote", "Remote desktop", "Shows while someone views your screen", Applet_Group::Status},
    {"weather", "Weather", "The weather where you are", Applet_Group::Tools},
    {"sysmon", "System monitor", "How busy the processor and memory are", Applet_Group::Tools},
    {"backups", "Backups", "Your last backup, and Back up now", Applet_Group::Tools},
    {"power", "Power", "Lock, log out, restart or shut down", Applet_Group::Tools},
    {"clipboard", "Clipboard", "What you copied lately", Applet_Group::Tools},
    {"notes", "Notes", "Sticky notes on your screens", Applet_Group::Tools},
    {"tiling", "Tiling", "Arrange windows side by side", Applet_Group::Tools},
    {"settings", "Settings", "Open the settings", Applet_Group::Tools},
};
// The catalogue row of an id; null for an id that is no built-in applet.
inline const Catalogue_Row* catalogue_row(std::string_view id) {
    for (const Catalogue_Row& r : applet_catalogue)
        if (r.id == id) return &r;
    return nullptr;
}

// ---- the classic panel's panel.conf ----

// The applets a classic zone can hold, in the order a zone's words are compared.
inline constexpr std::string_view classic_applets[] = {
    "tanvo",   "overview", "workspaces", "tiling", "taskbar", "clock",    "tray",   "clipboard", "battery", "volume",
    "display", "settings", "bell",       "power",  "notes",   "recorder", "replay", "remote",    "sysmon",  "weather"};
std::array<std::vector<std::string>, 3> classic_default_zones();
// What the classic panel's panel.conf says, read one way for the classic panel and for the
// move to bar files. Unset fields: the file does not name them.
struct Classic_Panel {
    std::optional<int> height;                // clamped to 28–72
    bool bottom = false;                      // position = bottom (exactly)
    std::optional<std::string> taskbar_mode;  // icon, title or icon_title
    std::optional<bool> now_playing, weather;
    std::optional<std::string> tray_output;  // as written
    std::optional<std::string> weather_lat, weather_long, weather_place, weather_unit, weather_wind;
    std::optional<std::string> screens;
    std::array<std::vector<std::string>, 3> zones = classic_default_zones();  // left, center, right
    std::vector<std::string> migrated;
};
Classic_Panel classic_panel_read(std::string_view text);
// Applets that older layouts lack (tiling, remote, weather, replay), each once: noted in
// `migrated` and put at the front of the right zone when no zone holds it. True when it
// noted any.
bool classic_panel_migrate(Classic_Panel& p);
// The keys the classic panel writes, and the file's text with its block: the other lines
// of `old_text` kept in their order (a header line when there is no old text).
inline constexpr std::string_view classic_owned_keys[] = {
    "position",     "height",      "taskbar_mode", "now_playing",   "tray_output",
    "weather",      "weather_lat", "weather_long", "weather_place", "weather_unit",
    "weather_wind", "left",        "center",       "right",         "migrated"};
std::string classic_panel_text(const Classic_Panel& p, std::optional<std::string_view> old_text, bool wind_kmh);

// ---- bringing a configuration folder to this layout ----

// Puts the Control Centre after the first tray, else before the first battery or volume,
// else at the end; the Backups applet before the first Control Centre, else after the
// first tray, else at the end. Neither looks whether the id is there already.
void place_control_centre(std::vector<std::string>& zone);
void place_backups(std::vector<std::string>& zone);

enum class Migration_Outcome : std::uint8_t { Kept, Preset, Moved, Failed };
struct Migration {
    Migration_Outcome outcome = Migration_Outcome::Kept;
    std::vector<std::string> lines;  // what it did, in order, for the log
    bool dnd = false;                // the classic configuration's Do Not Disturb
    bool dnd_known = false;          // config.json was read, so `dnd` means something
};
// Once per folder: panels.conf there is upgraded to version 3 (older layouts gain the
// Control Centre and Backups); else the classic panel's panel.conf, dock.conf, config.json
// and launcher.conf become bar files and pins.conf; else the Traditional layout is
// written. panels.conf at version 3 is written last, so a failed run is tried again at the
// next start. After a move or a preset, autostart.conf is adjusted for the shell.
Migration migrate(const std::string& config_dir);
// autostart.conf without the classic tray applets (commented out, with a note) and with
// tanvo-shelld; nothing when there is no such file or nothing to change.
void autostart_for_shell(const std::string& config_dir, Migration& m);
// The rewritten text, the applet lines commented out and whether the daemon line was added.
struct Autostart_Text {
    std::string text;
    int commented = 0;
    bool added = false;
};
Autostart_Text autostart_text(std::string_view old_text);

// ---- shapes shown and layout presets ----

inline constexpr std::string_view shape_names[] = {"Dock", "Top bar", "Side bar", "Empty bar"};
inline constexpr std::string_view shape_about[] = {"A floating shelf of apps",
                                                   "Workspaces, the clock and the status area",
                                                   "A bar down the side of the screen", "A bar with nothing on it yet"};

enum class Preset : std::uint8_t { Traditional, Centred, Tanvo, Side_Dock, Magnifying_Dock, Minimal, Side_Bar, Pellet };
inline constexpr std::size_t preset_count = 8;
inline constexpr std::string_view preset_titles[] = {"Traditional",     "Centred", "Tanvo",    "Side dock",
                                                     "Magnifying dock", "Minimal", "Side bar", "Pellet"};
inline constexpr std::string_view preset_about[] = {
    "One bar along the bottom: the launcher, your apps with their names, the tray and the clock.",
    "One bar along the bottom with the launcher and your apps in the middle, the tray and the clock at the end.",
    "A bar along the top, and a dock below for your apps.",
    "A slim bar along the top, and your apps down the left.",
    "A slim bar along the top, and a dock whose icons grow under the pointer.",
    "One bar along the top with just the essentials: the launcher, workspaces, the clock and the status area.",
    "One bar down the left: the launcher at the top, your apps, then the status area and the clock.",
    "A thin dark bar along the top: your workspaces, your apps' icons, the tray and the clock. The menu's a tap of "
    "Super away.",
};

// The preset's bars, as written.
std::vector<Bar> preset_bars(Preset preset);
// Writes the preset's bars, then its order; at a failed bar write the order stays.
bool apply_preset(const std::string& config_dir, Preset preset);
// The preset the layout in the folder is, bar for bar as the preset writes it; nullopt
// when it is none of them (changed since, or no layout at all).
std::optional<Preset> preset_in_use(const std::string& config_dir);

// ---- earlier layouts ----
// Copies of the layout in "%s/panels-saved/<stamp>", each with panels.conf, the bar files
// in panels/ and an `about` line "before = <title>". Ten are kept.

inline constexpr std::size_t snapshots_kept = 10;
struct Snapshot {
    std::string name, before;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
// Local time as "YYYY-MM-DD_hh-mm-ss" (UTC when the zone cannot be had).
std::string snapshot_stamp();
// A name a caller may hand back: at least 19 bytes of digits, "-" and "_".
bool valid_snapshot_name(std::string_view name);
// Saves the live layout and forgets all but the ten newest; its name, or nullopt when there
// is no panels.conf or a step failed (no part of it stays).
std::optional<std::string> snapshot_save(const std::string& config_dir, std::string_view title);
// Newest first: by stamp, then by counter.
std::vector<Snapshot> snapshot_list(const std::string& config_dir);
// Makes the snapshot the live layout, after saving the live one when asked (the one put
// back is kept until it is live, even as the oldest of ten).
bool snapshot_restore(const std::string& config_dir, std::string_view name, bool save_first);
void snapshot_forget(const std::string& config_dir, std::string_view name);
struct Tried {
    std::string snapshot;  // taken before the preset; empty when none was
    bool applied = false;
};
// Saves the layout under the preset's title and applies it; a failed preset is undone
// from the snapshot. Nothing is applied when the save fails.
Tried apply_layout(const std::string& config_dir, Preset preset);
// Copies panels.conf and the bar files of a configuration folder into `to`.
bool panels_copy(const std::string& config_dir, const std::string& to);
// Makes the layout saved in `saved` live: bar files first (live ones it lacks deleted),
// panels.conf last.
bool panels_put(const std::string& config_dir, const std::string& saved);

// ---- applet options ----

enum class Option_Kind : std::uint8_t { Toggle, Choice };
struct Applet_Option {
    std::string_view applet, key, title, help;
    Option_Kind kind;
    std::vector<std::string_view> values, labels;   // Choice: the accepted words and what the sheet shows
    std::string_view fallback;                      // the built-in value
    std::string_view dock_fallback, side_fallback;  // on a dock, on a side bar; empty: none
    bool side_only = false;
};
// The options a bar can carry for its applets, in the order the settings sheet lists them.
const std::vector<Applet_Option>& applet_options();

// A bar of style Bar on the left or right edge (a dock there is not one).
bool side_bar(const Bar& bar);
// The value in force for an `applet_options` key: the bar's first pair of that key when
// it is valid (trimmed), else the default for this kind of bar; empty for a key the
// table does not hold. Points into the bar or the table.
std::string_view option_value(const Bar& bar, std::string_view key);
// Whether a yes-or-no option is on: its value read by conf::boolean, false when it is neither.
bool option_on(const Bar& bar, std::string_view key);
// How many cells of the applet sit side by side in one lane: "%s.per_row", at least 1,
// at most the bar's lanes (2 on a side bar without lanes, else 1).
int per_row(const Bar& bar, std::string_view applet);
// The launcher and the Control Centre are squares at the ends of a side bar, unless its
// `ends` is "plain".
bool ends_square(const Bar& bar);
// The first pair of `key`, untrimmed; nullopt when there is none.
std::optional<std::string_view> first_option(const Bar& bar, std::string_view key);

// The lines that change a bar's style to `to`: "style", and the three settings each style
// has its own of (floating, length, exclusive). Those of the style left are kept under its
// name ("bar_floating", "dock_length", …); those of the style taken come back from there,
// else they are that style's defaults. Empty when the bar has that style already.
std::string style_change_text(const Bar& bar, Style to);

// ---- pinned applications ----
// One list for every bar, "pins.conf" in the configuration folder: its key `pins` holds
// application ids (desktop ids without ".desktop") separated by commas; of several `pins`
// lines the last counts. No two ids of a list name the same application (appdb::ids_match).

// An id a list can hold: the same rule as an applet id.
inline bool pin_id_ok(std::string_view id) {
    return applet_id_ok(id);
}
// Appends, in order, each id that is valid and names no application already in the list
// (the ones appended in this call included); the rest are left out silently.
void pins_add(std::vector<std::string>& pins, const std::vector<std::string_view>& ids);
// The list of "%s/pins.conf", through pins_add: the first of two equivalent ids stays. A
// missing or unreadable file, or one without `pins`, gives an empty list.
std::vector<std::string> read_pins(const std::string& config_dir);
// The desktop's own pins, in order: what the taskbar, the launcher and the classic dock
// pin until the user's list says otherwise.
inline constexpr std::array<std::string_view, 12> desktop_pin_ids = {
    "tanvo-files",  "firefox-esr", "firefox",     "brave-browser", "tanvo-console", "tanvo-settings",
    "tanvo-editor", "tanvo-notes", "tanvo-music", "tanvo-store",   "thunderbird",   "steam"};
// Those of desktop_pin_ids that `installed` holds (appdb::app_for_id), in order.
std::vector<std::string> desktop_pins(const appdb::App_List& installed);
// Writes the list as the line "pins = a, b\n" at the end of the file, keeping its other
// lines; makes the folder when it is missing. False, with nothing written, for an id that is
// not valid (a "," or a line break would change what reads back) or when the folder or the
// file cannot be written.
bool write_pins(const std::string& config_dir, const std::vector<std::string>& pins);

}  // namespace panelconf
