// The sidebar's bookmarks: the GTK bookmarks file read at start-up and written again after
// every change (shared with other programs), and adding, removing and moving bookmarks.
#include <algorithm>
#include <filesystem>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_files {

namespace {

void saved_or_say(State& s) {
    if (!save_bookmarks(s.bookmarks)) push_toast(s, "Couldn't save Places.", veska::Tone::Danger);
    ++s.side_gen;
}

}  // namespace

std::string bookmarks_file() {
    return xdg::config_home() + "/gtk-3.0/bookmarks";
}

std::vector<Bookmark> read_bookmarks(std::string_view text) {
    std::vector<Bookmark> out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = ostel::ucd::trim_white_space(line);
        if (line.empty()) continue;
        const std::size_t space = line.find(' ');
        const std::string_view link = line.substr(0, space);
        Bookmark b;
        if (space != std::string_view::npos) b.label = std::string(ostel::ucd::trim_white_space(line.substr(space + 1)));
        if (link.size() > 6 && link.starts_with("file://")) {
            b.path = uri_to_path(link);
            if (b.path.empty()) b.path = "uri:" + std::string(link);
        } else if (link.find("://") != std::string_view::npos) {
            b.path = "uri:" + std::string(link);
        } else {
            b.path = std::string(link);
        }
        out.push_back(std::move(b));
    }
    return out;
}

std::string bookmarks_text(const std::vector<Bookmark>& list) {
    std::string out;
    for (const Bookmark& b : list) {
        out += b.path.starts_with("uri:") ? b.path.substr(4) : "file://" + uri_escape(b.path, true);
        if (!b.label.empty()) out += " " + b.label;
        out += '\n';
    }
    return out;
}

std::vector<Bookmark> load_bookmarks() {
    bool ok = false;
    const std::string text = files::read_small_file(bookmarks_file(), std::size_t(4) << 20, &ok);
    return ok ? read_bookmarks(text) : std::vector<Bookmark>{};
}

bool save_bookmarks(const std::vector<Bookmark>& list) {
    const std::string path = bookmarks_file();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return files::write_atomic(path, bookmarks_text(list)).has_value();
}

void place_add(State& s) {
    Window& w = *s.win;
    std::string place = w.path;
    if (w.ctx_row >= 0)
        if (const File_Entry* e = single_selected(s)) {
            if (!e->is_dir && !e->link_dir) {
                push_toast(s, "Places hold folders.", veska::Tone::Neutral);
                return;
            }
            place = e->target.empty() ? join(w.path, e->name) : e->target;
        }
    if (is_virtual(place)) return;
    bookmark_add(s, place);
}

void bookmark_add(State& s, const std::string& place) {
    if (place.empty()) return;
    if (std::ranges::any_of(s.bookmarks, [&](const Bookmark& b) { return b.path == place; })) return;
    s.bookmarks.push_back({.path = place, .label = {}});
    saved_or_say(s);
}

void place_remove(State& s, std::int64_t index) {
    if (index < 0 || std::size_t(index) >= s.bookmarks.size()) return;
    s.bookmarks.erase(s.bookmarks.begin() + index);
    saved_or_say(s);
}

void bookmark_move(State& s, std::int64_t from, std::int64_t to) {
    const std::int64_t n = std::int64_t(s.bookmarks.size());
    if (from < 0 || from >= n || to < 0 || to > n || to == from || to == from + 1) return;
    Bookmark b = std::move(s.bookmarks[std::size_t(from)]);
    s.bookmarks.erase(s.bookmarks.begin() + from);
    if (to > from) --to;
    s.bookmarks.insert(s.bookmarks.begin() + to, std::move(b));
    saved_or_say(s);
}

Cmd side_dropped(State& s, msg::Side_Dropped& d) {
    const Side_Tag at = side_decode(d.tag);
    if (at.kind != Side_Kind::Bookmark || d.position == veska::Drop_Position::On) return {};
    const std::int64_t to = at.index + (d.position == veska::Drop_Position::After ? 1 : 0);
    if (const Side_Tag from = side_decode(d.from); d.internal && from.kind == Side_Kind::Bookmark) {
        bookmark_move(s, from.index, to);
        return {};
    }
    // Folders dropped between bookmarks become bookmarks there.
    std::int64_t place = to;
    for (const std::string& f : d.files) {
        std::string p = uri_to_path(f);
        if (p.empty()) p = f;
        std::error_code ec;
        if (!std::filesystem::is_directory(p, ec)) continue;
        const std::size_t before = s.bookmarks.size();
        bookmark_add(s, p);
        if (s.bookmarks.size() > before) bookmark_move(s, std::int64_t(before), place++);
    }
    return {};
}

}  // namespace veska_files
