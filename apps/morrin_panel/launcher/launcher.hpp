// The panel's launcher without widgets: its settings (launcher.conf), the file list below
// the home folder's usual places, the calculator, the search that turns a query into
// grouped results, and what running a result does. Plain procedures over plain records;
// the loop thread owns every value.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/launchsearch/emoji.hpp"
#include "apps/launchsearch/files.hpp"
#include "sys/files/atomic.hpp"

namespace appdb {
struct App;
struct App_List;
}

namespace morrin_panel {

struct Window;

// ---- settings ----

enum class Launcher_Mode : std::uint8_t { Popup, Start_Menu };

struct Launcher_Settings {
    Launcher_Mode mode = Launcher_Mode::Popup;
    bool web_search = true;
    std::string search_engine = "duckduckgo";
    std::string search_url;            // the custom engine's page, "%s" where the query goes
    std::vector<std::string> folders;  // the file list's folders; empty: the usual ones
    std::vector<std::string> pins;     // the start menu's favourites, desktop ids
};

// The configuration folder's launcher.conf (the settings program's file).
std::string launcher_conf_path();
Launcher_Settings parse_launcher_conf(std::string_view text);
// The file's settings; the defaults when it cannot be read.
Launcher_Settings read_launcher_conf();
// Rewrites the file's pins line ("pins = a, b"), every other line kept; a pin holding a
// "#", a "," or a line break is refused (it would read back as something else).
std::expected<void, files::Write_Error> save_launcher_pins(const std::string& path,
                                                           std::span<const std::string> pins);

// ---- the start menu ----

// The category column's names, in order; a category message carries the index.
inline constexpr std::array<std::string_view, 14> start_categories = {
    "Favorites", "All",    "Games",    "Internet",    "Office",    "Graphics", "Media",
    "Development", "System", "Settings", "Accessories", "Education", "Science", "Other"};
// The indices of the chips shown: Favorites and All always, another only when some app has it.
std::vector<int> shown_categories(const appdb::App_List& apps);
// The app rows of a category, as positions in the list: Favorites follows `pins` (ids not
// installed skipped), All is every app, another its apps, in the list's order.
std::vector<int> category_apps(const appdb::App_List& apps, std::string_view category,
                               std::span<const std::string> pins);
// The card's anchor: the launcher button's centre (the pointer's x while the button has no
// width yet) less half the card and the margin.
float startmenu_anchor(float button_x, float button_w, float pointer_x);
// A card's rectangle on the surface.
struct Card_Rect {
    float x0, y0, x1, y1;
    bool operator==(const Card_Rect&) const = default;
};
// The card's width, its view's too.
constexpr float startmenu_card_w = 520;
// The card, 520 × 565, below a top bar or above a bottom one, its left edge kept on the output.
Card_Rect startmenu_rect(float anchor, float width, float height, float panel_height, bool panel_bottom);
// Pins the app (appended last) or unpins its first entry, then rewrites launcher.conf's pins
// line at `path`; an id of no app does nothing (false).
bool toggle_start_pin(Launcher_Settings& s, const appdb::App_List& apps, int app, const std::string& path);

// ---- the file list ----

using Launcher_File = launchsearch::File_Entry;

inline constexpr std::int64_t files_rescan_ms = 300000;

struct File_List {
    std::vector<Launcher_File> files;
    std::int64_t scan_ms = 0;  // when it was last built; 0: never
};

// Rebuilds the list for `home`: the configured folders (absolute, or below home), else
// the usual ones (Documents, Downloads, Desktop, Pictures, Videos, Music, Projects) and
// then the home folder's own items, its other folders walked like those. An empty home
// leaves it empty and unstamped.
void scan_files(File_List& list, const std::string& home, std::span<const std::string> folders, std::int64_t now_ms);
// The launcher closing rescans a list older than five minutes.
bool files_stale(const File_List& list, std::int64_t now_ms);

// ---- calculator ----

struct Calc_Answer {
    std::string result;
    std::string_view label;
    friend bool operator==(const Calc_Answer&, const Calc_Answer&) = default;
};

inline constexpr std::size_t calc_query_max = 4096;  // longer queries are no calculation

// "%.8f" without trailing zeros and point.
std::string fmt_num(double v);
// A conversion (10 km to mi, 100 c to f), a percentage (15% of 80) or arithmetic.
std::optional<Calc_Answer> try_compute(std::string_view query);

// ---- search ----

enum class Hit_Kind : std::uint8_t { App, File, Window, System, Emoji, Calc, Command, Web };

struct Hit {
    Hit_Kind kind = Hit_Kind::App;
    std::string title, subtitle, text;
    std::string_view glyph;  // a file's icon
    int app = 0;             // index into the app list
    std::int64_t window = 0;
    int action = 0;  // 1 lock, 2 suspend, 3 log out, 4 reboot, 5 shut down
    std::string_view page;
};

struct Hit_Group {
    std::string_view title, glyph;
    int first = 0, count = 0;
};

using Emoji_Row = launchsearch::Emoji_Row;

struct System_Row {
    std::string_view title, subtitle, keywords;
    int action;
    std::string_view page;
};
std::span<const System_Row> system_rows();

// What a query searches.
struct Search_Input {
    const appdb::App_List* apps = nullptr;
    std::span<const std::string> recent;  // desktop ids, newest first
    std::span<const Launcher_File> files;
    std::span<const Window> windows;  // without the skipped ones
    std::span<const Emoji_Row> emoji;
    bool web_search = true;
    std::string home;  // shown as "~" in file paths
};

struct Results {
    std::vector<Hit> hits;
    std::vector<Hit_Group> groups;
};

Results refilter(std::string_view query, const Search_Input& in);
// The selection kept inside the results.
int clamp_selection(int sel, std::size_t count);
std::string_view file_glyph(std::string_view lower_name, bool dir);

// ---- actions ----

// The web search page for a query: the engine's page with the query percent-encoded
// (a space as "+").
std::string web_search_url(const Launcher_Settings& s, std::string_view query);
// Whether an installed application opens web addresses (a default or an entry for https).
bool opens_web(const appdb::App_List& apps);
// The recent list with `id` first, once, at most 8.
inline constexpr std::size_t recent_max = 8;
void remember_recent(std::vector<std::string>& recent, std::string_view id);

// What running a result does. Shell lines quote every outside word.
struct Run_Launch {
    int app;  // remembered as recent, started through tanvo-launch
};
struct Run_Shell {
    std::vector<std::string> lines;  // each run detached
};
struct Run_Focus {
    std::int64_t window;
};
struct Run_Power {
    int action;
    bool confirm;  // log out, reboot and shut down wait in the power menu
};
using Hit_Run = std::variant<std::monostate, Run_Launch, Run_Shell, Run_Focus, Run_Power>;
Hit_Run hit_run(const Hit& hit, const Launcher_Settings& s, std::size_t app_count);

// The start menu's places: 1 Documents, 2 Downloads, 3 Pictures; empty for another.
std::string open_place_line(int place, std::string_view home);

// The text cut to n code points with "…" after it when longer.
std::string ellipsize(std::string_view text, std::size_t n);

// ---- dock pins ----

struct Dock_Conf {
    std::vector<std::string> pins;  // desktop ids, in order
    bool enabled = true;            // off only for 0, no or false
};
Dock_Conf parse_dock_conf(std::string_view text);
std::string dock_conf_path();
// dock.conf as it is now; no pins and the dock on when it cannot be read.
Dock_Conf read_dock_conf();
// Pins the app to the dock, or unpins every copy of it: dock.conf reread and rewritten
// atomically under an exclusive lock on "dock.conf.lock" beside it, so that writers of the
// file that take the same lock never lose each other's changes. An empty id, or one
// holding a "," or a line break, does nothing.
std::expected<void, files::Write_Error> dock_pin_toggle(const std::string& path, std::string_view id);

// ---- the app item menu ----

// The app's key among the taskbar's pins: its window class, else its desktop id.
std::string_view app_pin_key(const appdb::App& app);
enum class Item_Action : std::uint8_t { Launch, Dock_Pin, Taskbar_Pin, Desktop };
struct Item_Row {
    std::string_view key;  // the row's widget key
    std::string_view label;
    Item_Action action;
    bool enabled = true;  // a disabled row is drawn dim and does nothing
};
inline constexpr float item_menu_w = 230;
struct Item_Menu {
    std::vector<Item_Row> rows;
    float height = 0;  // 244 with the dock's row, 200 without
};
// The rows for the app: launch; pin to or unpin from the dock (only while dock.conf leaves the
// dock on); pin to or unpin from the taskbar (its pins matched by `appdb::ids_match`); add to
// the desktop, disabled once the shortcut is there.
Item_Menu item_menu(const appdb::App& app, const Dock_Conf& dock, std::span<const std::string> taskbar_pins,
                    bool on_desktop);
// The menu at the pointer, kept 8 from the output's edges (the lower bound first, so on an
// output too small the upper one wins); a coordinate that is no number counts as 8.
Card_Rect item_menu_rect(float px, float py, float menu_h, float width, float height);

// ---- the launcher in the panel ----

struct Launcher_State {
    Launcher_Settings settings;
    File_List files;
    std::span<const Emoji_Row> emoji = launchsearch::emoji_table();
    std::string query;
    int sel = 0;
    Results results;
    bool apps_scanned = false;
    int lmenu_idx = -1;  // the app whose item menu is open
    float lmenu_x = 0, lmenu_y = 0;  // the pointer when it was asked for
    int last_hover = -1;  // the row under the pointer in the last frame
    int revealed = -1;    // the last selection scrolled into view
    std::string category = "All";  // the start menu's, kept while the panel runs
    float start_anchor = -1;       // the start menu card's left edge before clamping; below 0: anew
};

// The file list rebuilt now for HOME and the configured folders.
void rescan_files(Launcher_State& l);

struct Panel;
// Opens the launcher on the recent and all applications (apps and files scanned when new
// or changed); closing rescans a file list older than five minutes.
void open_launcher(Panel& p);
void close_launcher(Panel& p);
void set_query(Panel& p, std::string_view text);
// Runs result `index` and closes the launcher; an index past the results does nothing.
void run_hit(Panel& p, int index);
// Starts app `index` of the application list (remembered as recent) and closes.
void launch_app_at(Panel& p, int index);
void open_folder(Panel& p, int place);
// The start menu's category by its index in `start_categories`; another index does nothing.
void choose_category(Panel& p, int index);
// The item menu's rows acting on the app whose menu is open, and closing it.
void item_menu_run(Panel& p, Item_Action action);
// The keys of the open launcher: Up and Down move the selection, Enter runs it, Backspace
// and typed text edit the query, Escape closes. False for a key it does not take.
enum class Launcher_Key : std::uint8_t { Up, Down, Enter, Escape, Backspace };
bool launcher_key(Panel& p, Launcher_Key key);
void launcher_type(Panel& p, std::string_view text);

}  // namespace morrin_panel
