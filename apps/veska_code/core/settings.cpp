// settings.conf, recent.conf, session.conf and the project state files of the editor's
// state folder, and where the language server is.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/veska_code/state.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace veska_code {

namespace {

// Without a state folder the text is empty, which each_lf_line takes as no lines.
std::string state_file(std::string_view name) {
    const std::string dir = state_dir();
    if (dir.empty()) return {};
    return files::read_small_file(join(dir, name), conf::settings_file_max);
}

// Does nothing without a state folder. The file is replaced as a whole and only its owner can read
// or write it, as it names the user's folders.
void state_write(std::string_view name, std::string_view text) {
    const std::string dir = state_dir();
    if (dir.empty()) return;
    (void)files::write_atomic(join(dir, name), text, {.mode = 0600, .follow_link = false});
}

// Calls fn for each line without its line feed. "a\nb" and "a\nb\n" both give "a" and "b": a line
// feed at the end starts no further line, but an empty line in the middle is passed on. A carriage
// return stays part of the line.
template <class Fn>
void each_lf_line(std::string_view text, Fn fn) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        fn(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}


}  // namespace

// 64-bit FNV-1a over the bytes of the path. The result names the project's state file, so any
// change to the constants or the order of the two steps would leave saved projects unfound. The
// bytes are taken as unsigned, which keeps those above 127 from being sign-extended.
std::uint64_t path_hash(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3u;
    }
    return h;
}

// Reads lines of seconds, a tab and an absolute path. A line that does not fit is passed over and
// the rest still count. The list is written newest first, so the limit cuts off the oldest entries
// and the first of two equal paths is the one kept.
std::vector<Recent> parse_recent(std::string_view text) {
    std::vector<Recent> out;
    each_lf_line(text, [&](std::string_view line) {
        if (out.size() >= recent_max) return;
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return;
        std::string_view num = line.substr(0, tab), path = line.substr(tab + 1);
        std::int64_t opened = 0;
        auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), opened);
        // The number must fill everything before the tab, so "12x" is refused rather than read as
        // 12.
        if (num.empty() || ec != std::errc{} || end != num.data() + num.size()) return;
        if (path.empty() || path[0] != '/') return;
        for (const Recent& r : out)
            if (r.path == path) return;
        out.push_back({std::string(path), opened, false});
    });
    // Done after the loop, so the disk is asked only about the entries that were kept.
    for (Recent& r : out) r.exists = is_dir(r.path);
    return out;
}

// Writes the form parse_recent reads, in the order given and never more than recent_max entries.
std::string recent_text(const std::vector<Recent>& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size() && i < recent_max; ++i)
        out += std::format("{}\t{}\n", list[i].opened, list[i].path);
    return out;
}

void recent_save(const State& s) {
    state_write("recent.conf", recent_text(s.recent));
}

// An index outside the list is ignored. Erasing moves the later entries down by one, so a
// menu_node in the range that starts at welcome_menu_first is reset to -1 in each window rather
// than left to point at another entry.
void recent_remove(State& s, std::int64_t index) {
    if (index < 0 || index >= std::int64_t(s.recent.size())) return;
    s.recent.erase(s.recent.begin() + index);
    for (auto& w : s.windows)
        if (w->menu_node <= welcome_menu_first) w->menu_node = -1;
    recent_save(s);
}

// Both results are set to their defaults first, so a missing or unusable value gives the default
// and never the caller's earlier value.
void parse_settings(std::string_view text, float& text_size, Code_Theme& code_theme) {
    text_size = text_size_default;
    code_theme = Code_Theme::Tanvo;
    if (auto v = conf::find(text, "text_size")) {
        float f = 0;
        auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), f);
        // The whole value must be a number from 8 to 40: "14pt" fails on the end check and 41 on
        // the range. The finite check is there because from_chars also reads "inf" and "nan".
        if (!v->empty() && ec == std::errc{} && end == v->data() + v->size() && std::isfinite(f) && f >= 8 && f <= 40)
            text_size = f;
    }
    // An id that is not in the table leaves the default theme in place.
    if (auto v = conf::find(text, "code_theme"))
        for (std::size_t i = 0; i < CODE_THEME_IDS.size(); ++i)
            if (*v == CODE_THEME_IDS[i]) code_theme = Code_Theme(i);
}

// The size is kept to one decimal, so 13.26 is saved as 13.3. The at() throws if a theme has no id
// in the table.
std::string settings_text(float text_size, Code_Theme code_theme) {
    return std::format("text_size={:.1f}\ncode_theme={}\n", text_size, CODE_THEME_IDS.at(std::size_t(code_theme)));
}

void settings_save(const State& s) {
    state_write("settings.conf", settings_text(s.code_text_size, s.code_theme));
}

// Folders that are gone, and lines that are not absolute paths, are left out, so start is given
// only folders it can open.
std::vector<std::string> session_load() {
    std::vector<std::string> out;
    each_lf_line(state_file("session.conf"), [&](std::string_view line) {
        if (!line.empty() && line[0] == '/' && is_dir(std::string(line))) out.emplace_back(line);
    });
    return out;
}

// One line for each window that has a project, in window order; windows without a folder are not
// part of the session.
void session_save(const State& s) {
    std::string text;
    for (const auto& w : s.windows)
        // A folder whose name holds a line feed cannot be one line of the file.
        if (!w->folder.empty() && w->folder.find('\n') == std::string::npos) text += w->folder + "\n";
    state_write("session.conf", text);
}

// Looks in three places in turn: the variable, the folders around the program with the fixed
// system place, then PATH. An empty result means no server was found.
std::string ols_find(const char* env_ols, std::string_view exe, const char* env_path) {
    // A variable that is set decides alone: if it names no file, the result is empty and the other
    // places are not tried, so the search can be turned off with it.
    if (env_ols) return is_file(env_ols) ? std::string(env_ols) : std::string();
    if (!exe.empty()) {
        std::size_t slash = exe.rfind('/');
        // A program name without a slash has no folder part, so the current folder is used.
        std::string dir = slash == std::string_view::npos ? "." : std::string(exe.substr(0, slash));
        for (const std::string& c : {join(dir, "tools/ols"), join(dir, "ols"), std::string("/usr/lib/tanvo-code/ols")})
            if (is_file(c)) return c;
    }
    std::string_view path = env_path ? env_path : "";
    while (!path.empty()) {
        // Takes the part before the next colon and keeps the rest, so "/a:/b" tries /a and then
        // /b. The last part has no colon and leaves the path empty, which ends the loop.
        std::size_t colon = path.find(':');
        std::string_view part = path.substr(0, colon);
        path = colon == std::string_view::npos ? std::string_view{} : path.substr(colon + 1);
        // A shell would read an empty part as the current folder; here it is skipped, so a program
        // lying in the folder the editor was started from is not picked up that way.
        if (part.empty()) continue;
        std::string c = join(part, "ols");
        if (is_file(c)) return c;
    }
    return {};
}

std::string ols_find() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    // readlink adds no terminating zero, so the string is built from the returned length. On
    // failure it stays empty and the folders next to the program are not tried.
    std::string exe = n > 0 ? std::string(buf, std::size_t(n)) : std::string();
    if (n == 0) exe = ".";
    return ols_find(std::getenv("TANVO_CODE_OLS"), exe, std::getenv("PATH"));
}

// Gives the file for a project's state, named by 16 hex digits of the path's hash with leading
// zeros, so that no character of the path gets into the name. The folder for these files is made
// on the way; that it already exists is the usual case and is not an error.
std::string project_state_path(std::string_view folder) {
    const std::string dir = state_dir();
    if (dir.empty() || folder.empty()) return {};
    const std::string projects = join(dir, "projects");
    ::mkdir(projects.c_str(), 0700);
    return join(projects, std::format("{:016x}.conf", path_hash(folder)));
}

veska::Pos parse_pos(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return {};
    std::int64_t line = 0, col = 0;
    const std::string_view a = text.substr(0, colon), b = text.substr(colon + 1);
    auto whole = [](std::string_view t, std::int64_t& v) {
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        return !t.empty() && ec == std::errc{} && end == t.data() + t.size() && v >= 0;
    };
    if (!whole(a, line) || !whole(b, col)) return {};
    return {line, col};
}

// Reads one key=value pair from each line and starts from the defaults of Project_State, so a
// short or empty file is fine. Unknown keys are ignored. A key that stands for one value takes the
// last valid line, while tab, open and collection add an entry each time.
Project_State project_state_parse(std::string_view text) {
    Project_State out;
    std::string_view active_path;
    auto number = [](std::string_view t, std::int64_t& v) {
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        return !t.empty() && ec == std::errc{} && end == t.data() + t.size();
    };
    each_lf_line(text, [&](std::string_view line) {
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return;
        // Split at the first equals sign, so a search text or a path may hold more of them.
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "side") out.side = value == "search" ? Side::Search : Side::Files;
        // "true" and side_width are an older build's spellings, still read.
        if (key == "side_hidden") out.side_hidden = value == "1" || value == "true";
        if (key == "format_on_save") out.format_on_save = value == "1" || value == "true";
        if (key == "side_width") {
            float f = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), f);
            if (ec == std::errc{} && end == value.data() + value.size() && f >= 140 && f <= 800)
                out.side_width = f;
        }
        if (key == "collection") {
            const std::size_t tab = value.find('\t');
            // Needs a name before the tab and an absolute path after it; anything else is dropped.
            if (tab != std::string_view::npos && tab > 0 && tab + 1 < value.size() && value[tab + 1] == '/')
                out.collections.push_back({std::string(value.substr(0, tab)), std::string(value.substr(tab + 1))});
        }
        // The present form of the width, a whole number within the same limits as the older
        // side_width.
        if (key == "side_w") {
            std::int64_t v = 0;
            if (number(value, v) && v >= 140 && v <= 800) out.side_width = float(v);
        }
        if (key == "tab") {
            // A tab line holds the caret, the top of the view and the path, as in
            // "3:0\t1:0\tsrc/a.cpp". The path comes last and is unescaped, which undoes the
            // line_escape of state_save_now.
            const std::size_t t1 = value.find('\t');
            const std::size_t t2 = t1 == std::string_view::npos ? t1 : value.find('\t', t1 + 1);
            if (t2 != std::string_view::npos && t2 + 1 < value.size())
                out.tabs.push_back({parse_pos(value.substr(0, t1)), parse_pos(value.substr(t1 + 1, t2 - t1 - 1)),
                                    line_unescape(value.substr(t2 + 1))});
            else if (t1 == std::string_view::npos && value.starts_with('/'))
                out.tabs.push_back({{}, {}, std::string(value)});  // an older file: the path alone
        }
        if (key == "active") {
            std::int64_t v = 0;
            // Not checked against the number of tabs, as files may be gone by the time they are
            // opened; project_open clamps it.
            if (number(value, v)) out.active = v;
            else if (value.starts_with('/')) active_path = value;  // an older file names the tab
        }
        if (key == "open" && !value.empty()) out.open.emplace_back(value);
        if (key == "search") out.query = value;
        if (key == "match_case") out.match_case = value == "1";
        if (key == "whole_word") out.whole_word = value == "1";
        if (key == "regex") out.regex = value == "1";
    });
    // Looked up after all lines are read, because the active line may come before the tab it
    // names.
    for (std::size_t i = 0; !active_path.empty() && i < out.tabs.size(); ++i)
        if (out.tabs[i].path == active_path) out.active = std::int64_t(i);
    return out;
}

Project_State project_state_load(std::string_view folder) {
    const std::string path = project_state_path(folder);
    if (path.empty()) return {};
    bool ok = false;
    // The flag tells a file that could not be read from one that is empty, so an empty new file
    // does not bring the old one back.
    std::string text = files::read_small_file(path, conf::settings_file_max, &ok);
    // An older build named the file without ".conf": its state is taken over once.
    if (!ok && path.ends_with(".conf")) text = files::read_small_file(path.substr(0, path.size() - 5), conf::settings_file_max);
    return project_state_parse(text);
}

// Lines are taken to their end: a value holding a line feed is left out rather than let
// it make lines of its own.
void state_save_now(const State&, const Win& w) {
    // Without a state folder or a project there is no path and nothing is saved. What is written
    // here must stay readable by project_state_parse.
    const std::string path = project_state_path(w.folder);
    if (path.empty() || w.folder.contains('\n')) return;
    std::string text = std::format("path={}\n", w.folder);
    for (const auto& d : w.docs) {
        // Untitled text has no path to open it by.
        if (d->path.empty()) continue;
        text += std::format("tab={}:{}\t{}:{}\t{}\n", d->caret.block, d->caret.off, d->top.block, d->top.off,
                            line_escape(rel_path(w.folder, d->path)));
    }
    text += std::format("active={}\n", w.active);
    // Starts at 1, so node 0 is not written. Of the others only live, open folders are saved, by
    // their path within the project.
    for (std::size_t i = 1; i < w.tree.nodes.size(); ++i) {
        const Tree_Node& n = w.tree.nodes[i];
        if (n.dead || !n.is_dir || !n.open) continue;
        const std::string rel = tree_rel(w, std::int64_t(i));
        if (!rel.contains('\n')) text += std::format("open={}\n", rel);
    }
    // The width is cut to a whole number, 251.7 to 251, which is the only form the side_w key is
    // read in.
    text += std::format("side={}\nside_hidden={:d}\nside_w={}\n", w.side == Side::Search ? "search" : "files",
                        w.side_hidden, std::int64_t(w.side_width));
    const std::string_view query = veska::text_view(w.query);
    if (!query.empty() && !query.contains('\n')) text += std::format("search={}\n", query);
    text += std::format("match_case={:d}\nwhole_word={:d}\nregex={:d}\n", w.match_case, w.whole_word, w.regex);
    // The name ends at the first tab when read back, so a name holding one would shift part of
    // itself into the path.
    for (const codecore::Lsp_Collection& c : w.ols.collections)
        if (c.name.find_first_of("\t\n") == std::string::npos && !c.path.contains('\n'))
            text += std::format("collection={}\t{}\n", c.name, c.path);
    text += std::format("format_on_save={:d}\n", w.format_on_save);
    (void)files::write_atomic(path, text, {.mode = 0600, .follow_link = false});
}

}  // namespace veska_code
