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

// Called after the list has changed. A failed write only shows a toast: the change stays in memory
// for this run, and side_gen goes up either way because the list itself is different.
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
        // Accepts files with CR LF line ends.
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = ostel::ucd::trim_white_space(line);
        if (line.empty()) continue;
        const std::size_t space = line.find(' ');
        const std::string_view link = line.substr(0, space);
        Bookmark b;
        if (space != std::string_view::npos) b.label = std::string(ostel::ucd::trim_white_space(line.substr(space + 1)));
        if (link.size() > 6 && link.starts_with("file://")) {
            b.path = uri_to_path(link);
            // A file URI with no local path, such as one naming another machine, is kept whole
            // behind "uri:", so that bookmarks_text can write it back unchanged.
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

// The reverse of read_bookmarks. Escaping turns spaces in a path into "%20", so the first space in
// the line is the one before the label.
std::string bookmarks_text(const std::vector<Bookmark>& list) {
    std::string out;
    for (const Bookmark& b : list) {
        out += b.path.starts_with("uri:") ? b.path.substr(4) : "file://" + uri_escape(b.path, true);
        if (!b.label.empty()) out += " " + b.label;
        out += '\n';
    }
    return out;
}

// A file that can't be read gives an empty list, the same as having no bookmarks.
std::vector<Bookmark> load_bookmarks() {
    bool ok = false;
    const std::string text = files::read_small_file(bookmarks_file(), std::size_t(4) << 20, &ok);
    return ok ? read_bookmarks(text) : std::vector<Bookmark>{};
}

bool save_bookmarks(const std::vector<Bookmark>& list) {
    const std::string path = bookmarks_file();
    std::error_code ec;
    // The error is not looked at here: if the folder can't be made, the write below fails and the
    // caller gets false.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return files::write_atomic(path, bookmarks_text(list)).has_value();
}

void place_add(State& s) {
    Window& w = *s.win;
    std::string place = w.path;
    // With a context row set, the single selected entry is the one to add; without one, or when
    // the selection isn't a single entry, the folder the window shows is added.
    if (w.ctx_row >= 0)
        if (const File_Entry* e = single_selected(s)) {
            if (!e->is_dir && !e->link_dir) {
                push_toast(s, "Places hold folders.", veska::Tone::Neutral);
                return;
            }
            // An entry that carries a target is bookmarked by that target, since its path isn't
            // then the window's path plus its name.
            place = e->target.empty() ? join(w.path, e->name) : e->target;
        }
    if (is_virtual(place)) return;
    bookmark_add(s, place);
}

void bookmark_add(State& s, const std::string& place) {
    if (place.empty()) return;
    // A place already listed is left where it is, with no save and no message.
    if (std::ranges::any_of(s.bookmarks, [&](const Bookmark& b) { return b.path == place; })) return;
    s.bookmarks.push_back({.path = place, .label = {}});
    saved_or_say(s);
}

void place_remove(State& s, std::int64_t index) {
    if (index < 0 || std::size_t(index) >= s.bookmarks.size()) return;
    s.bookmarks.erase(s.bookmarks.begin() + index);
    saved_or_say(s);
}

// `to` is the index after the moved bookmark has been taken out. Moving 0 before 2 gives 1,
// because the removal shifts the later ones down by one; moving 3 after 1 gives 2. A drop straight
// on a bookmark takes that bookmark's index.
void bookmark_move(State& s, std::int64_t from, std::int64_t onto, veska::Drop_Position at) {
    const std::int64_t n = std::int64_t(s.bookmarks.size());
    if (from < 0 || from >= n || onto < 0 || onto >= n) return;
    std::int64_t to = onto;
    if (at == veska::Drop_Position::Before && from < onto) to = onto - 1;
    if (at == veska::Drop_Position::After && from > onto) to = onto + 1;
    // Dropping a bookmark beside its neighbour can leave the order as it was, for example 1 before
    // 2; nothing is written then.
    if (to == from) return;
    to = std::clamp<std::int64_t>(to, 0, n - 1);
    Bookmark b = std::move(s.bookmarks[std::size_t(from)]);
    s.bookmarks.erase(s.bookmarks.begin() + from);
    s.bookmarks.insert(s.bookmarks.begin() + to, std::move(b));
    saved_or_say(s);
}

namespace {

bool is_folder_at(const std::string& path) {
    // The error_code overload keeps a missing or unreadable path from throwing; it counts as no
    // folder.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Folders dropped before or after a bookmark become bookmarks there, in the order dropped.
void bookmarks_dropped(State& s, const msg::Side_Dropped& d, std::int64_t onto) {
    // Drags out of an archive or a backup are ignored without a message; the first item decides
    // for the whole drop.
    if (!d.files.empty() && d.files[0].size() >= 9 &&
        (d.files[0].starts_with("archive:/") || d.files[0].starts_with("backup://")))
        return;
    std::vector<std::string> paths;
    for (const std::string& f : d.files) {
        std::string p = uri_to_path(f);
        // An item without a local path keeps its original text, which then fails the folder check
        // below.
        paths.push_back(p.empty() ? f : std::move(p));
    }
    const std::int64_t base = onto + (d.position == veska::Drop_Position::After ? 1 : 0);
    std::int64_t added = 0;
    for (const std::string& p : paths) {
        if (is_virtual(p) || p.starts_with("uri:") || !is_folder_at(p)) continue;
        if (std::ranges::any_of(s.bookmarks, [&](const Bookmark& b) { return b.path == p; })) continue;
        // Only inserted folders move the position on, so skipped items leave no gap: two new
        // folders dropped after bookmark 2 land at 3 and 4.
        const std::int64_t at = std::clamp<std::int64_t>(base + added, 0, std::int64_t(s.bookmarks.size()));
        s.bookmarks.insert(s.bookmarks.begin() + at, Bookmark{p, {}});
        ++added;
    }
    if (added > 0) {
        saved_or_say(s);
        return;
    }
    // Reached when nothing was added. The toast appears if some item isn't a folder; if all were
    // folders already listed, the drop ends silently.
    for (const std::string& p : paths)
        if (!is_folder_at(p)) {
            push_toast(s, "Places hold folders.", veska::Tone::Neutral);
            return;
        }
}

}  // namespace

// A bookmark dragged onto another reorders the list at any drop position. Other drops before or
// after a bookmark add folders there, while a drop on one, or on another kind of row, goes to
// side_drop_into.
Cmd side_dropped(State& s, msg::Side_Dropped& d) {
    const Side_Tag at = side_decode(d.tag);
    if (at.kind == Side_Kind::Bookmark) {
        if (const Side_Tag from = side_decode(d.from);
            d.internal && d.files.empty() && from.kind == Side_Kind::Bookmark) {
            bookmark_move(s, from.index, at.index, d.position);
            return {};
        }
        if (d.position != veska::Drop_Position::On) {
            bookmarks_dropped(s, d, at.index);
            return {};
        }
    }
    return side_drop_into(s, d);
}

}  // namespace veska_files
