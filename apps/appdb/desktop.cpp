// One desktop entry file into an application record. Only the keys the list needs are
// read, unlocalised and without escape processing; flags count only when "true".
#include <array>

#include "apps/appdb/appdb.hpp"
#include "apps/appdb/exec.hpp"
#include "apps/appdb/icons.hpp"
#include "sys/files/small_file.hpp"
#include "ostel/ucd/ucd.hpp"

namespace appdb {

namespace {

// Entries are small: a larger file (or /dev/zero behind a link) is refused unread.
constexpr std::size_t entry_max = 1u << 20;

// One [Desktop Action ID] group. The id comes from the header and the other fields from the keys
// below it; all are views into the text being parsed.
struct Action_Group {
    std::string_view id, name, exec, icon;
};

// The raw values of one file, before any check. The views point into the text given to read_entry,
// so that text has to outlive the entry; parse_desktop_text copies what it keeps into strings.
struct Entry {
    std::string_view name, exec, icon, type, wm_class, categories, actions, mime;
    bool no_display = false, hidden = false, terminal = false;
    std::vector<Action_Group> groups;
};

// The order of the rows decides when several match: "Utility;Development;" gives Development,
// because that row stands before Utility. The group names are literals, so the view stored in
// App::category stays valid without an owner.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> category_table = {{
    {"Game", "Games"},
    {"AudioVideo", "Media"},
    {"Audio", "Media"},
    {"Video", "Media"},
    {"Graphics", "Graphics"},
    {"Network", "Internet"},
    {"Office", "Office"},
    {"Development", "Development"},
    {"Education", "Education"},
    {"Science", "Science"},
    {"Settings", "Settings"},
    {"System", "System"},
    {"Utility", "Accessories"},
}};

// Looks for each table word anywhere in the text, without splitting it at the semicolons.
std::string_view category_of(std::string_view categories) {
    for (auto [sought, group] : category_table)
        if (categories.find(sought) != std::string_view::npos) return group;
    return "Other";
}

// Goes through the text once, remembering which kind of group it is in; keys before the first
// header or in other groups are skipped. When a key is repeated the last value counts, except for
// Name, where the first one that is not empty stays. A localised key such as Name[de] equals none
// of the names compared and is passed over.
Entry read_entry(std::string_view text) {
    Entry e;
    enum { None, Main, Action } group = None;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = ostel::ucd::trim_white_space(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // The last character is taken for the closing bracket, whatever it is.
            std::string_view name =
                line.size() <= 2 ? std::string_view{} : ostel::ucd::trim_white_space(line.substr(1, line.size() - 2));
            if (name == "Desktop Entry") {
                group = Main;
            } else if (name.size() >= 15 && name.starts_with("Desktop Action ")) {
                // The name is already trimmed, so one that starts with the 15 characters of the
                // prefix, final space included, has an id after it. "[Desktop Action ]" is trimmed
                // to 14 characters and becomes an ignored group.
                e.groups.push_back({.id = ostel::ucd::trim_white_space(name.substr(15))});
                group = Action;
            } else {
                group = None;
            }
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || group == None) continue;
        std::string_view key = line.substr(0, eq), value = ostel::ucd::trim_white_space(line.substr(eq + 1));
        if (group == Action) {
            // The group is Action only after a header has added an element, so back() has one to
            // return.
            Action_Group& g = e.groups.back();
            if (key == "Name" && g.name.empty())
                g.name = value;
            else if (key == "Exec")
                g.exec = value;
            else if (key == "Icon")
                g.icon = value;
            continue;
        }
        if (key == "Name") {
            if (e.name.empty()) e.name = value;
        } else if (key == "Exec")
            e.exec = value;
        else if (key == "Icon")
            e.icon = value;
        else if (key == "Type")
            e.type = value;
        else if (key == "StartupWMClass")
            e.wm_class = value;
        else if (key == "Categories")
            e.categories = value;
        else if (key == "Actions")
            e.actions = value;
        else if (key == "MimeType")
            e.mime = value;
        else if (key == "NoDisplay")
            e.no_display = value == "true";
        else if (key == "Hidden")
            e.hidden = value == "true";
        else if (key == "Terminal")
            e.terminal = value == "true";
    }
    return e;
}

// The result follows the order of the Actions key, not that of the groups. An id without a group
// that has an Exec is left out: "new;gone;" with a group only for new gives one action.
std::vector<App_Action> actions_of(const Entry& e) {
    std::vector<App_Action> out;
    std::string_view list = e.actions;
    while (!list.empty()) {
        std::size_t semi = list.find(';');
        std::string_view id = ostel::ucd::trim_white_space(list.substr(0, semi));
        list = semi == std::string_view::npos ? std::string_view{} : list.substr(semi + 1);
        if (id.empty()) continue;
        for (const Action_Group& g : e.groups) {
            // A group without Exec does not end the search, so a later group of the same id can
            // still supply the action.
            if (g.id != id || g.exec.empty()) continue;
            out.push_back({std::string(g.name.empty() ? id : g.name), clean_exec(g.exec), std::string(g.icon)});
            break;
        }
    }
    return out;
}

}  // namespace

std::optional<App> parse_desktop_text(std::string_view text, std::string_view file_name, int icon_px) {
    Entry e = read_entry(text);
    // A missing Type is an empty view and is refused like any other wrong type. Exec is tested as
    // written, before its field codes are removed.
    if (e.type != "Application" || e.no_display || e.hidden || e.exec.empty()) return std::nullopt;
    App app;
    std::string command = clean_exec(e.exec);
    // The terminal's -e takes one command line: the command goes to it as one word.
    app.exec = e.terminal ? in_terminal(command) : command;
    // The fallback name for a terminal program puts the prefix before the plain command, whereas
    // app.exec holds the command quoted as one word.
    app.name = e.name.empty() ? (e.terminal ? std::string(terminal_prefix) + command : command) : std::string(e.name);
    app.id =
        std::string(file_name.size() >= 8 && file_name.ends_with(".desktop") ? file_name.substr(0, file_name.size() - 8)
                                                                             : file_name);
    // Taken from the final name, so an entry without a Name sorts by its command.
    app.name_lower = ostel::ucd::lower_case(app.name);
    // The field codes are gone from app.exec, and expanding them for files needs this untouched
    // copy.
    app.exec_raw = std::string(e.exec);
    app.terminal = e.terminal;
    app.icon = std::string(e.icon);
    if (icon_px > 0 && !app.icon.empty()) app.icon_path = resolve_icon(icon_places(), app.icon, icon_px);
    app.wm_class = std::string(e.wm_class);
    app.category = category_of(e.categories);
    app.actions = actions_of(e);
    // Empty pieces are skipped, so "text/plain;;image/png;" gives two types and the closing
    // semicolon adds none.
    for (std::string_view list = e.mime; !list.empty();) {
        const std::size_t semi = list.find(';');
        const std::string_view type = ostel::ucd::trim_white_space(list.substr(0, semi));
        list = semi == std::string_view::npos ? std::string_view{} : list.substr(semi + 1);
        if (!type.empty()) app.mime_types.emplace_back(type);
    }
    return app;
}

std::optional<App> parse_desktop(const std::string& path, int icon_px) {
    bool ok = false;
    // The flag tells a file that could not be read from one that is merely empty.
    std::string text = files::read_small_file(path, entry_max, &ok);
    if (!ok) return std::nullopt;
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, which keeps the whole path as
    // the file name.
    std::string_view file = std::string_view(path).substr(path.rfind('/') + 1);
    return parse_desktop_text(text, file, icon_px);
}

}  // namespace appdb
