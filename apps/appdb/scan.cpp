/*
 * Reads the desktop entries of the application folders into an App_List sorted by name, with an
 * index from lower-cased ids and window classes to positions in it. scan_apps builds a new list
 * and swaps it in whole, so a reader that holds the pointer from apps() keeps its own list through
 * a rescan. outdated tells whether a list still fits its folders and the icon size wanted. The
 * look-up functions match a window's id to an entry and pick a name or initial to show.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <unordered_set>

#include "apps/appdb/appdb.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace appdb {

namespace {

// Starts as an empty list rather than null, so apps() can be dereferenced before the first scan.
std::atomic<std::shared_ptr<const App_List>> g_apps{std::make_shared<const App_List>()};

struct Dir_Entry {
    std::string name;
    bool is_dir;
};

// Every entry of the folder at once ("." and ".." left out); a link is not a folder.
std::optional<std::vector<Dir_Entry>> list_dir(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return std::nullopt;
    std::vector<Dir_Entry> out;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        bool dir = e->d_type == DT_DIR;
        // Some file systems don't report entry types. The status is then read without following
        // links, so a link to a folder is treated the same way as when the type is known.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st{};
            dir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        out.push_back({std::string(n), dir});
    }
    ::closedir(d);
    return out;
}

struct Walk {
    // Shared by all folders of one scan, which is what makes an earlier folder's entry win over a
    // later one with the same key.
    std::unordered_set<std::string> claimed;
    std::vector<App>& out;
    int icon_px;

    // Subfolder names become part of the id: "kde/foo.desktop" has the key "kde-foo.desktop" and
    // the id "kde-foo". The top folder is depth 0 and nothing is entered from depth 3, so three
    // levels of subfolders are read. A folder that can't be opened adds nothing.
    void dir(const std::string& path, const std::string& prefix, int depth) {
        auto entries = list_dir(path);
        if (!entries) return;
        for (const Dir_Entry& e : *entries) {
            if (e.is_dir) {
                if (depth != 3) dir(path + "/" + e.name, prefix + e.name + "-", depth + 1);
                continue;
            }
            if (e.name.size() < 8 || !e.name.ends_with(".desktop")) continue;
            std::string key = prefix + e.name;
            // Claimed before it is read: a refused entry still masks later ones of its id.
            if (!claimed.insert(key).second) continue;
            auto app = parse_desktop(path + "/" + e.name, icon_px);
            if (!app) continue;
            if (!prefix.empty()) app->id = key.substr(0, key.size() - 8);
            out.push_back(std::move(*app));
        }
    }
};

}  // namespace

// The part after the last dot: "org.gnome.Nautilus" gives "Nautilus", while an id without a dot or
// ending in one gives nothing. The result is a view into `id` and must not outlive it.
std::optional<std::string_view> last_part(std::string_view id) {
    std::size_t dot = id.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == id.size()) return std::nullopt;
    return id.substr(dot + 1);
}

// The order is precedence: scan lets the first folder claim an id, so the user's entries mask the
// system's.
std::vector<std::string> app_dirs() {
    std::vector<std::string> out;
    if (std::string home = xdg::home(); !home.empty()) {
        out.push_back(home + "/.local/share/applications");
        out.push_back(home + "/.local/share/flatpak/exports/share/applications");
    }
    // The system's data folders (xdg::data_dirs, in their order); then the system Flatpak exports.
    auto add = [&](std::string dir) {
        if (std::ranges::find(out, dir) == out.end()) out.push_back(std::move(dir));
    };
    for (std::string_view d : xdg::data_dirs()) {
        while (d.size() > 1 && d.ends_with('/')) d.remove_suffix(1);
        // Trailing slashes are gone by now, so "/usr/share/" and "/usr/share" give one folder and
        // not two. "/" becomes empty to yield "/applications" without a double slash.
        add(std::string(d == "/" ? "" : d) + "/applications");
    }
    add("/var/lib/flatpak/exports/share/applications");
    return out;
}

// The sum of the folders' own modification times in nanoseconds. It is unsigned so that it may
// wrap: six folders at about 1.7e18 each already exceed a signed 64-bit value. A missing folder
// adds nothing, so its later creation changes the sum.
std::int64_t dirs_stamp(const std::vector<std::string>& dirs) {
    std::uint64_t sum = 0;
    for (const std::string& d : dirs) {
        struct stat st{};
        if (::stat(d.c_str(), &st) != 0) continue;
        sum += std::uint64_t(st.st_mtim.tv_sec) * 1000000000u + std::uint64_t(st.st_mtim.tv_nsec);
    }
    return std::int64_t(sum);
}

std::int64_t dirs_stamp() {
    return dirs_stamp(app_dirs());
}

App_List scan(const std::vector<std::string>& dirs, int icon_px) {
    App_List list;
    list.dirs = dirs;
    list.icon_px = icon_px;
    // Taken before the folders are read: an entry made during the scan changes the stamp
    // after it, so the next check rescans rather than missing it.
    list.stamp = dirs_stamp(dirs);
    Walk walk{.out = list.apps, .icon_px = icon_px};
    for (const std::string& d : dirs) walk.dir(d, "", 0);
    // Sorting must come before the index is filled, because the index stores positions in the
    // sorted list. When two entries share a key, the later one in the list takes it.
    std::sort(list.apps.begin(), list.apps.end(),
              [](const App& a, const App& b) { return a.name_lower < b.name_lower; });
    for (std::size_t i = 0; i < list.apps.size(); ++i) {
        const App& a = list.apps[i];
        if (!a.id.empty()) list.index[ostel::ucd::lower_case(a.id)] = std::ptrdiff_t(i);
        if (!a.wm_class.empty()) list.index[ostel::ucd::lower_case(a.wm_class)] = std::ptrdiff_t(i);
    }
    return list;
}

void scan_apps(int icon_px) {
    g_apps.store(std::make_shared<const App_List>(scan(app_dirs(), icon_px)));
}

std::shared_ptr<const App_List> apps() {
    return g_apps.load();
}

bool outdated(const App_List& list, int icon_px) {
    // The list's own folders are checked, not a fresh app_dirs(). A list scanned for 48-pixel
    // icons also serves 24, but not the reverse.
    return dirs_stamp(list.dirs) != list.stamp || icon_px > list.icon_px;
}

// The whole id is tried before its last part, so "org.gnome.Nautilus" can still find an entry
// indexed as "nautilus". Only the id asked for is shortened, never the index keys. The position
// returned is valid for this list alone.
std::optional<std::ptrdiff_t> app_for_id(const App_List& list, std::string_view id) {
    if (id.empty()) return std::nullopt;
    const std::string lower = ostel::ucd::lower_case(id);
    if (auto it = list.index.find(lower); it != list.index.end()) return it->second;
    if (auto part = last_part(lower))
        if (auto it = list.index.find(std::string(*part)); it != list.index.end()) return it->second;
    return std::nullopt;
}

std::string window_app_name(const App_List& list, std::string_view app_id, std::string_view title) {
    if (auto at = app_for_id(list, app_id); at && !list.apps[std::size_t(*at)].name.empty())
        return list.apps[std::size_t(*at)].name;
    // A title of white space alone is passed over for the app id; any other is returned untrimmed.
    if (!ostel::ucd::trim_white_space(title).empty()) return std::string(title);
    return std::string(app_id);
}

std::string name_initial(std::string_view name) {
    for (std::size_t at = 0; at < name.size();) {
        const ostel::ucd::Decoded c = ostel::ucd::decode_strict(name, at);
        at += c.size;
        if (c.cp == 0x20) continue;
        std::string out;
        // ß (U+00DF) has no single-character upper case in the simple mapping, so the capital ẞ
        // (U+1E9E) is given for it. Leading spaces are skipped, and a name that is empty or all
        // spaces gives "?".
        ostel::ucd::append_utf8(out, c.cp == 0xDF ? 0x1E9E : ostel::ucd::simple_upper(c.cp));
        return out;
    }
    return "?";
}

// One id's last part is compared with the other's whole: "org.gnome.Nautilus" matches "nautilus",
// but "org.a.files" does not match "org.b.files". An empty id matches nothing.
bool ids_match(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return false;
    const std::string la = ostel::ucd::lower_case(a), lb = ostel::ucd::lower_case(b);
    if (la == lb) return true;
    auto pa = last_part(la), pb = last_part(lb);
    return (pb && *pb == la) || (pa && *pa == lb);
}

}  // namespace appdb
