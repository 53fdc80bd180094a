// The installed applications, read from the desktop entries of the application
// directories: one scan makes an immutable list sorted by name, an index from lower-cased
// ids and window classes to positions, and the stamp of the directories it read. The
// process's current list is swapped whole after each scan, so a reader keeps the list it
// took for as long as it holds it, whatever scans run meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace appdb {

struct App_Action {
    std::string name;  // the action's Name, or its id
    std::string exec;  // its Exec without field codes (never with the terminal prefix)
    std::string icon;  // its Icon as written
};

struct App {
    std::string name;        // Name, or the command when the entry has none
    std::string name_lower;  // the sort key
    std::string exec;        // Exec without field codes; terminal programs through tanvo-terminal -e
    std::string exec_raw;    // Exec as written, for expanding file field codes (open_commands)
    bool terminal = false;
    std::string icon;                     // Icon as written: a name or a path
    std::string icon_path;                // the picture found for it when the scan looked icons up (icon_px)
    std::string id;                       // the desktop id: the path below its directory, "/" as "-", no ".desktop"
    std::string wm_class;                 // StartupWMClass
    std::string_view category = "Other";  // one of the twelve menu groups (constant text)
    std::vector<App_Action> actions;
    std::vector<std::string> mime_types;  // MimeType, in the order written
};

struct App_List {
    std::vector<App> apps;  // sorted by name_lower, bytewise
    // Lower-cased id and wm_class → position in `apps`; of several records claiming one
    // key the one that sorts last.
    std::unordered_map<std::string, std::ptrdiff_t> index;
    std::vector<std::string> dirs;  // the directories scanned, in order of precedence
    std::int64_t stamp = 0;         // dirs_stamp(dirs) taken before the scan read them
    int icon_px = 0;                // icon files were looked up for pictures drawn up to this size; 0: none
};

// The application directories in order of precedence: HOME's two (when HOME is set and
// not empty), then the "applications" folder of each absolute folder of XDG_DATA_DIRS
// (/usr/local/share and /usr/share when it names none), then the system Flatpak exports;
// each folder once.
std::vector<std::string> app_dirs();
// The sum of the directories' modification times in nanoseconds (missing ones add 0): it
// changes when an entry is created, removed or renamed directly in one of them.
std::int64_t dirs_stamp(const std::vector<std::string>& dirs);
std::int64_t dirs_stamp();

// One desktop entry file as an application, or nullopt when it is refused (not a visible
// application, unreadable, not a regular file, over 1 MiB). With `icon_px` over 0 its icon
// file is looked up for a picture drawn up to that size on a side (resolve_icon's least_px:
// a theme's smaller PNG gives way to its SVG); 0 looks no icon up.
std::optional<App> parse_desktop(const std::string& path, int icon_px);
std::optional<App> parse_desktop_text(std::string_view text, std::string_view file_name, int icon_px);

// Every entry of `dirs`, up to three folder levels down; the first directory (and, within
// one, the first entry met) that holds an id wins, also when that entry is then refused.
App_List scan(const std::vector<std::string>& dirs, int icon_px);

// Scans app_dirs() and makes the result the process's list. Scans may run on any thread;
// the last one to finish is the list.
void scan_apps(int icon_px);
// The process's list: empty with stamp 0 before the first scan. Never null.
std::shared_ptr<const App_List> apps();
// The list no longer shows what is installed: its directories changed, or icons are
// wanted for a larger size than the list looked them up for.
bool outdated(const App_List& list, int icon_px);

// The position of the application with this id or window class (in any letter case), else
// of the one named by the id's last dot-separated part ("org.gnome.Viewer" → "viewer").
std::optional<std::ptrdiff_t> app_for_id(const App_List& list, std::string_view id);
// The name a window's application goes by wherever it is shown (a taskbar button, a dock
// cell): its entry's Name, else the window's title, else the application id.
std::string window_app_name(const App_List& list, std::string_view app_id, std::string_view title);
// The letter an application's tile shows when it has no icon: the name's first character
// that is not a space, in upper case; "?" for a name without one.
std::string name_initial(std::string_view name);
// What follows the id's last dot, when the dot is neither missing nor last.
std::optional<std::string_view> last_part(std::string_view id);
// Two application ids name the same application: equal in any letter case, or one is the
// last dot-separated part of the other.
bool ids_match(std::string_view a, std::string_view b);

}  // namespace appdb
