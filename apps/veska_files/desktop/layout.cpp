// desktop-layout.conf: where each desktop icon was put, as "name = col row [screen]" lines,
// and which screen's window shows an icon.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/veska_files/desktop/desktop.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace veska_files {

namespace {

// Starts with '#', so desk_layout_parse skips it when the file is read back. Each save writes this
// line and the places alone, so comments added to the file by hand do not survive.
constexpr std::string_view header = "# desktop icon positions (name = col row [screen]); managed by tanvo-files --desktop\n";

// Accepts a field only when all of it is a number: "3" and "-3" pass, while "3x", an empty field
// and a value too large for 64 bits give nullopt. A leading '+' is removed first because
// from_chars does not accept one.
std::optional<std::int64_t> number(std::string_view t) {
    std::int64_t v = 0;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc{} || end != t.data() + t.size() || t.empty()) return std::nullopt;
    return v;
}

// Splits on runs of spaces and tabs, so "3  2 HEADLESS-1" gives three fields. The results are
// views into t and last only as long as the text behind it.
std::vector<std::string_view> fields(std::string_view t) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < t.size()) {
        i = t.find_first_not_of(" \t", i);
        // Only blanks were left. Going on with npos would make substr throw.
        if (i == std::string_view::npos) break;
        std::size_t j = t.find_first_of(" \t", i);
        if (j == std::string_view::npos) j = t.size();
        out.push_back(t.substr(i, j - i));
        i = j;
    }
    return out;
}

bool known(const State& s, std::string_view screen) {
    return std::find(s.desk_screens.begin(), s.desk_screens.end(), screen) != s.desk_screens.end();
}

// Tries each folder down to the file's own: for "/a/b/x.conf" that is "/a", then "/a/b". Starting
// at 1 skips the root slash. mkdir's result is ignored because it also fails for folders that
// already exist.
void make_parents(const std::string& path) {
    std::string dir = path.substr(0, path.rfind('/'));
    for (std::size_t at = 1; at <= dir.size(); ++at)
        if (at == dir.size() || dir[at] == '/') ::mkdir(dir.substr(0, at).c_str(), 0777);
}

}  // namespace

std::string desk_name_escape(std::string_view name) {
    if (name == "_size") return "\\_size";  // the reserved key
    std::string out = prefs_escape(name);
    // Spaces at either end would be trimmed away on reading.
    if (out.ends_with(' ')) out.replace(out.size() - 1, 1, "\\s");
    // The end is replaced before the start, so a name of one space has already become "\s" here
    // and is not escaped twice.
    if (out.starts_with(' ')) out.replace(0, 1, "\\s");
    return out;
}

// Undoes "\s" and "\_" first, then leaves the remaining escapes to prefs_unescape. A backslash at
// the very end has no partner and is kept as it is.
std::string desk_name_unescape(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key[i] != '\\' || i + 1 == key.size()) {
            out += key[i];
        } else if (key[i + 1] == 's' || key[i + 1] == '_') {
            out += key[i + 1] == 's' ? ' ' : '_';
            ++i;
        } else {
            // Both characters are copied together so that the second is not taken for the start of
            // an escape: in "\\s" the two backslashes form a pair and the s stays a letter.
            out += key.substr(i, 2);  // the escapes the preferences file shares
            ++i;
        }
    }
    return prefs_unescape(out);
}

// Drops a line it cannot use and carries on with the rest. When a name occurs twice, the later
// line wins.
std::map<std::string, Desk_Place> desk_layout_parse(std::string_view text) {
    std::map<std::string, Desk_Place> out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = conf::trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line.front() == '#') continue;
        // The last '=' divides the line, so a name may contain one: "a=b = 3 2" has the key "a=b".
        const std::size_t eq = line.rfind('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = conf::trim(line.substr(0, eq));
        // Compared before unescaping, so a file really called "_size", written as "\_size", still
        // gets through.
        if (key.empty() || key == "_size") continue;
        const std::vector<std::string_view> f = fields(conf::trim(line.substr(eq + 1)));
        if (f.size() < 2) continue;
        const auto col = number(f[0]), row = number(f[1]);
        if (!col || !row) continue;
        // A line without a third field gets an empty screen, which desk_shows treats as no screen
        // chosen. Fields after the third are ignored.
        out[desk_name_unescape(key)] = {*col, *row, f.size() >= 3 ? std::string(f[2]) : std::string()};
    }
    return out;
}

// Writes the places whose names are in `names`; an empty `names` means no filter, and then all
// places are written. The map keeps the lines in name order.
std::string desk_layout_text(const std::map<std::string, Desk_Place>& places, std::span<const std::string> names) {
    std::string out(header);
    for (const auto& [name, p] : places) {
        if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
        out += desk_name_escape(name);
        out += std::format(" = {} {}", p.col, p.row);
        if (!p.screen.empty()) out += " " + p.screen;
        out += '\n';
    }
    return out;
}

// The old places are cleared first, so a failed read leaves none rather than stale ones.
void desk_read_places(State& s) {
    s.desk_places.clear();
    bool ok = false;
    const std::string text = files::read_small_file(s.desk_layout, conf::settings_file_max, &ok);
    if (ok) s.desk_places = desk_layout_parse(text);
}

// Filters by the folder's current entries, so places of files that are gone drop out of the file,
// though they stay in desk_places. Entries are used rather than rows, so a file that has no row
// keeps its place.
bool desk_save_places(State& s) {
    if (s.desk_layout.empty()) return false;
    std::vector<std::string> names;
    names.reserve(s.win->entries.size());
    for (const File_Entry& e : s.win->entries) names.push_back(e.name);
    make_parents(s.desk_layout);
    return files::write_atomic(s.desk_layout, desk_layout_text(s.desk_places, names)).has_value();
}

// `index` counts rows of the current view, which lead through w.rows to the entry and its name.
// {-1, -1} stands for no kept place.
veska::Cell desk_place_of(const void* user, std::int64_t index) {
    const State& s = *static_cast<const State*>(user);
    const Window& w = *s.win;
    if (index < 0 || std::size_t(index) >= w.rows.size()) return {-1, -1};
    auto it = s.desk_places.find(w.entries[std::size_t(w.rows[std::size_t(index)])].name);
    if (it == s.desk_places.end()) return {-1, -1};
    return {it->second.col, it->second.row};
}

// A place counts only while its screen is connected. With "alpha.txt = 3 2 HEADLESS-3" and no
// HEADLESS-3, the icon shows on the home screen; the place is left unchanged, so the icon goes
// back when that screen returns.
bool desk_shows(const State& s, const Window& w, std::string_view name) {
    auto it = s.desk_places.find(std::string(name));
    if (it != s.desk_places.end() && !it->second.screen.empty() && known(s, it->second.screen))
        return it->second.screen == w.screen;
    if (s.desk_screens.empty()) return true;
    // The primary's name may be unset or belong to a screen that is gone; the first connected
    // screen then takes its part. The check above guarantees that there is one.
    const std::string& home = known(s, s.desk_primary) ? s.desk_primary : s.desk_screens.front();
    return w.screen == home;
}

// Pairs items with cells up to the shorter list and skips rows that no longer exist. Places are
// stored by name, so later sorting does not disturb them, and the file is written once after the
// loop.
void desk_placed(State& s, const msg::Desk_Placed& m) {
    Window& w = *s.win;
    for (std::size_t i = 0; i < m.items.size() && i < m.cells.size(); ++i) {
        const std::int64_t row = m.items[i];
        if (row < 0 || std::size_t(row) >= w.rows.size()) continue;
        const File_Entry& e = w.entries[std::size_t(w.rows[std::size_t(row)])];
        s.desk_places[e.name] = {m.cells[i].column, m.cells[i].row, w.screen};
    }
    desk_save_places(s);
}

// Forgets the places on every screen, so icons kept on another screen return to the home screen
// too.
void desk_tidy(State& s) {
    s.desk_places.clear();
    desk_save_places(s);
}

}  // namespace veska_files
