/*
 * Builds the texts of the menu's application, place and recent file lists from the application
 * database, the user's folders, the GTK bookmarks and the recent files. A row is one line cut at a
 * TAB, so labels and application commands have their TABs and line breaks turned into spaces,
 * while a path holding one is dropped before it reaches row(), since changing it would name
 * another file. Paths become commands through open_cmd(), which quotes them for the shell. Sources
 * that are absent or empty shorten a list and are not reported.
 */
#include "apps/tanvo-menu-data/lists.hpp"

#include <sys/stat.h>

#include <array>
#include <set>
#include <vector>

#include "apps/appdb/appdb.hpp"
#include "apps/launchsearch/recent.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace menudata {

namespace {

// The key is compared with the category appdb gives an application; the title is what the menu
// shows. They differ for Media, shown as Multimedia.
struct Category {
    std::string_view key, title;
};
// The order here is the order of the submenus. An application whose category equals none of these
// keys would not be listed.
constexpr std::array<Category, 12> categories = {{{"Accessories", "Accessories"},
                                                  {"Development", "Development"},
                                                  {"Education", "Education"},
                                                  {"Games", "Games"},
                                                  {"Graphics", "Graphics"},
                                                  {"Internet", "Internet"},
                                                  {"Media", "Multimedia"},
                                                  {"Office", "Office"},
                                                  {"Science", "Science"},
                                                  {"Settings", "Settings"},
                                                  {"System", "System"},
                                                  {"Other", "Other"}}};

// A label or command as one line: its TABs and line breaks become spaces.
std::string one_line(std::string_view s) {
    std::string out(s);
    // Each character is replaced by one space, so "Term\tinal" becomes "Term inal" and a CR LF
    // pair becomes two spaces.
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

// A path that would break its row apart (or add a row of its own) is left out.
bool fits_a_row(std::string_view path) { return path.find_first_of("\t\n\r") == std::string_view::npos; }

// "/home/u/Music" gives "Music" and a text without a slash is returned whole; one that ends in a
// slash gives an empty label.
std::string_view last_part(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// stat follows symbolic links, so a link to a folder counts as one. A path that can't be examined
// counts as no folder.
bool is_dir(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only the label is cleaned here. Callers check the path with fits_a_row() first, because shell
// quotes don't stop a line break from ending the row.
std::string row(std::string_view label, std::string_view path) {
    return one_line(label) + "\t" + open_cmd(path) + "\n";
}

struct Bookmark {
    std::string path, label;
};

// The GTK bookmarks: local folders that exist (file addresses decoded), and other places
// (network shares) as written.
std::vector<Bookmark> bookmarks() {
    const std::string config = xdg::config_home();
    if (config.empty()) return {};
    bool ok = false;
    const std::string text = files::read_small_file(config + "/gtk-3.0/bookmarks", 1u << 20, &ok);
    if (!ok) return {};
    std::vector<Bookmark> out;
    // The views below all point into text, which has to stay alive and unchanged during the loop.
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty()) continue;
        const std::size_t space = line.find(' ');
        const std::string_view address = line.substr(0, space);
        std::string label = space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1));
        Bookmark b;
        if (address.starts_with("file://")) {
            auto path = launchsearch::file_uri_path(address);
            if (!path || !is_dir(*path)) continue;
            b.path = std::move(*path);
            // Taken from the decoded path, so My%20Files is shown as "My Files".
            if (label.empty()) label = std::string(last_part(b.path));
        } else {
            if (address.starts_with("-")) continue;  // it would reach the opener as an option
            b.path = std::string(address);
            if (label.empty()) label = b.path;
        }
        b.label = std::move(label);
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace

std::string open_cmd(std::string_view path) { return "xdg-open " + spawn::sh_quote(path); }

std::string apps_text() {
    // The scan comes before apps() is asked for the list, so that the rows come from a fresh one.
    appdb::scan_apps(0);
    const auto list = appdb::apps();
    std::string out;
    for (const Category& c : categories) {
        // The title waits for the first application of its category, so an empty category leaves
        // no empty submenu.
        bool titled = false;
        for (const appdb::App& app : list->apps) {
            if (app.category != c.key) continue;
            if (!titled) out.append(c.title).append("\n");
            titled = true;
            out += "  " + one_line(app.name) + "\t" + one_line(app.exec) + "\n";
        }
    }
    return out;
}

std::string places_text() {
    const std::string home = xdg::home();
    // Without a usable home folder the whole list is empty, bookmarks included.
    if (home.empty() || !fits_a_row(home)) return {};
    // Home is entered first, so a standard folder or bookmark set to the home folder itself adds
    // no second row.
    std::set<std::string> listed = {home};
    std::string out = row("Home", home);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> folders = {{{"DESKTOP", "Desktop"},
                                                                                             {"DOCUMENTS", "Documents"},
                                                                                             {"DOWNLOAD", "Downloads"},
                                                                                             {"MUSIC", "Music"},
                                                                                             {"PICTURES", "Pictures"},
                                                                                             {"VIDEOS", "Videos"}}};
    for (const auto& [key, fallback] : folders) {
        const std::string path = xdg::user_dir(key, fallback);
        if (path.empty() || !fits_a_row(path) || listed.contains(path) || !is_dir(path)) continue;
        listed.insert(path);
        out += row(last_part(path), path);
    }
    // Gathered apart so that the separator is written only when a bookmark is left to follow it.
    std::string marks;
    for (const Bookmark& b : bookmarks()) {
        // insert() reports whether the path was new: of two bookmarks for one folder the first
        // keeps its label. Paths are compared as text, so another spelling counts as another
        // place.
        if (!fits_a_row(b.path) || !listed.insert(b.path).second) continue;
        marks += row(b.label, b.path);
    }
    if (!marks.empty()) out += "---\n" + marks;
    return out;
}

std::string recent_text() {
    std::string out;
    int rows = 0;
    // More than the 12 rows are asked for, so that later files can take the place of those skipped
    // below.
    for (const launchsearch::Recent_File& f : launchsearch::recent_files(64)) {
        if (rows == 12) break;
        if (!fits_a_row(f.path) || is_dir(f.path)) continue;
        out += row(last_part(f.path), f.path);
        ++rows;
    }
    return out;
}

}  // namespace menudata
