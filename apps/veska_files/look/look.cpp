/*
 * Turns a location string, a file entry or a sidebar tag into what the views show: columns, icons,
 * labels, crumbs and titles. Locations are told apart by prefix, and what matches no special form
 * is treated as a plain path. Backup locations are taken apart by bk_split and put together by
 * bk_place, so labels, crumbs and the step up agree on extra slashes. An entry's icon goes from
 * its name to an icon name, and from there to a built-in icon or a loaded picture. The state is
 * only read, and cols_of and picture_for need its current window to be set.
 */
#include "apps/veska_files/look/look.hpp"

#include <array>
#include <format>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_files {

namespace {
// Name and size keep the first and third position in all four layouts; just the second and fourth
// change with the place.
constexpr veska::Column name_col = {.title = "Name", .flex = 3, .min_width = 220, .sortable = true};
constexpr veska::Column modified_col = {.title = "Modified", .width = 170, .sortable = true};
constexpr veska::Column size_col = {.title = "Size", .width = 96, .numeric = true, .sortable = true};
constexpr std::array<veska::Column, 4> folder_cols = {
    name_col, modified_col, size_col, {.title = "Kind", .width = 110, .sortable = true}};
constexpr std::array<veska::Column, 4> bin_cols = {
    name_col,
    {.title = "Deleted", .width = 170, .sortable = true},
    size_col,
    {.title = "Came from", .flex = 2, .min_width = 140, .sortable = true}};
// Differs from folder_cols only in the wider Kind column.
constexpr std::array<veska::Column, 4> backup_cols = {
    name_col, modified_col, size_col, {.title = "Kind", .width = 140, .sortable = true}};
constexpr std::array<veska::Column, 4> other_cols = {
    name_col, modified_col, size_col, {.title = "Location", .flex = 2, .min_width = 140, .sortable = true}};

// The last dot decides: "backup.tar.gz" gives ".gz", ".BASHRC" gives ".bashrc" and "README" gives
// nothing. A slash ends the search, so a dot in a folder's name doesn't count.
std::string lower_ext(std::string_view name) {
    // The test comes before the decrement, so the unsigned index stops at 0 and an empty name
    // skips the loop.
    for (std::size_t i = name.size(); i-- > 0;) {
        if (name[i] == '/') return {};
        if (name[i] == '.') {
            std::string e(name.substr(i));
            for (char& c : e)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            return e;
        }
    }
    return {};
}
}  // namespace

// The returned span points at constants and stays valid after the window moves on.
std::span<const veska::Column> cols_of(const State& s) {
    const std::string& l = s.win->path;
    // Only the bin's top folder matches; a folder inside it gets the ordinary columns. Without the
    // check for empty, an unknown bin would match an empty path.
    if (!s.bin_files.empty() && l == s.bin_files) return bin_cols;
    if (l.starts_with("backup://")) return backup_cols;
    // Network, URI and archive locations are virtual too, but they list like folders and so fall
    // through to folder_cols.
    if (is_virtual(l) && l != "network://" && !l.starts_with("uri:") && !l.starts_with("archive:/")) return other_cols;
    return folder_cols;
}

// The name returned is a literal, so it may outlive the entry.
std::string_view icon_name_for(const File_Entry& e) {
    if (e.is_dir || e.link_dir) return "folder";  // a link to a folder shows as one
    struct Row {
        std::string_view name;
        std::initializer_list<std::string_view> exts;
    };
    // Extensions must be written in lower case with their dot, as lower_ext returns them. The
    // first row that holds one wins. Being static, the table keeps the lists behind its
    // initializer_lists alive.
    static const Row rows[] = {
        {"image-x-generic",
         {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".svg", ".heic", ".tiff", ".ico", ".tga", ".jfif"}},
        {"video-x-generic", {".mp4", ".mkv", ".mov", ".avi", ".webm", ".m4v", ".flv"}},
        {"audio-x-generic", {".mp3", ".wav", ".flac", ".ogg", ".m4a", ".opus", ".aac"}},
        {"package-x-generic", {".zip", ".tar", ".gz", ".xz", ".7z", ".rar", ".bz2", ".zst"}},
        {"application-pdf", {".pdf"}},
        {"text-x-script",
         {".c", ".cpp", ".h", ".hpp", ".go", ".rs", ".py", ".js", ".ts", ".lua", ".rb", ".java", ".sh", ".html", ".css",
          ".zig"}},
        {"application-x-executable", {".exe", ".appimage", ".bin", ".so"}},
    };
    const std::string ext = lower_ext(e.name);
    if (!ext.empty())
        for (const Row& r : rows)
            for (std::string_view x : r.exts)
                if (x == ext) return r.name;
    // Names without an extension and unknown extensions both end up here.
    return "text-x-generic";
}

veska::Icon icon_enum_for(const File_Entry& e) {
    const std::string_view n = icon_name_for(e);
    if (n == "folder") return veska::Icon::Folder;
    if (n == "image-x-generic") return veska::Icon::File_Image;
    if (n == "video-x-generic") return veska::Icon::File_Video_Camera;
    if (n == "audio-x-generic") return veska::Icon::File_Music;
    if (n == "package-x-generic") return veska::Icon::File_Archive;
    if (n == "text-x-script") return veska::Icon::File_Code;
    // PDFs and executables have icon names of their own but no case above, so they share the text
    // icon.
    return veska::Icon::File_Text;
}

// Tries the thumbnail first, then the themed icon. The pointer belongs to the state's maps and is
// good only while its map entry lives, so it must not be kept or freed.
veska::Image* picture_for(const State& s, const File_Entry& e, bool thumbs) {
    if (thumbs && !e.is_dir && thumbnailable(e.name)) {
        // The key is made from the path and the modification time, so both must be those the
        // thumbnail was stored under.
        auto it = s.win->thumbs.find(thumb_key(entry_path(s, e), e.mtime));
        // A key may be present with no picture behind it; then the themed icon is used.
        if (it != s.win->thumbs.end() && it->second) return it->second.get();
    }
    auto it = s.icon_images.find(std::string(icon_name_for(e)));
    return it != s.icon_images.end() ? it->second.get() : nullptr;
}

std::string where_label(const State& s, std::string_view path) {
    if (path.starts_with("archive:/")) {
        // When arc_split can't take the path apart, it falls through and is shown as it is.
        if (auto a = arc_split(path)) {
            std::string base(base_name(a->archive));
            if (base.empty()) base = ".";
            return a->inner.empty() ? base : std::format("{}/{}", base, a->inner);
        }
    }
    if (path.starts_with("backup://")) {
        // "backup://NAME/INNER": the backup NAME's label, then the folder inside it
        auto b = bk_split(path);
        if (!b || b->name.empty()) return "Backups";
        const std::string& inner = b->rest;
        const std::string label = bk_label_of(s, b->name);
        return inner.empty() ? label : std::format("{} › {}", label, inner);
    }
    if (!s.home.empty() && path == s.home) return "~";
    // The character after the home path must be a slash: with the home "/home/me",
    // "/home/me/Music" becomes "~/Music" while "/home/meadow" stays whole. The length is compared
    // first so that the index is in range.
    if (!s.home.empty() && path.size() > s.home.size() && path.starts_with(s.home) && path[s.home.size()] == '/')
        return "~" + std::string(path.substr(s.home.size()));
    return std::string(path);
}

std::string bk_host_of(const State& s, std::string_view name) {
    for (const Bk_Label& l : s.bk_labels)
        if (l.name == name) return l.host;
    return {};
}

// ---- sidebar tags ----

namespace {
// Each indexed kind has a range of a million tags, except that the backups tag cuts places short:
// their index must stay below 900'000. A new kind needs a range of its own and a line in side_tag
// and side_decode.
constexpr std::int64_t place_base = 1'000'000, backups_tag = 1'900'000, bookmark_base = 2'000'000,
                       device_base = 3'000'000, drive_base = 4'000'000, share_base = 5'000'000, network_tag = 6'000'000;
}

// The index is added unchecked, so the caller keeps it within its range. Backups and Network are
// single rows and ignore it; None gives 0, which decodes to None again.
std::int64_t side_tag(Side_Kind kind, std::int64_t index) {
    switch (kind) {
        case Side_Kind::Place:
            return place_base + index;
        case Side_Kind::Backups:
            return backups_tag;
        case Side_Kind::Bookmark:
            return bookmark_base + index;
        case Side_Kind::Device:
            return device_base + index;
        case Side_Kind::Drive:
            return drive_base + index;
        case Side_Kind::Share:
            return share_base + index;
        case Side_Kind::Network:
            return network_tag;
        case Side_Kind::None:
            break;
    }
    return 0;
}

// Tests run from the highest base down, so the first that fits is the right one: 4'000'007 passes
// the share test by and becomes drive 7.
Side_Tag side_decode(std::int64_t tag) {
    if (tag >= network_tag) return {Side_Kind::Network, 0};
    if (tag >= share_base) return {Side_Kind::Share, tag - share_base};
    if (tag >= drive_base) return {Side_Kind::Drive, tag - drive_base};
    if (tag >= device_base) return {Side_Kind::Device, tag - device_base};
    if (tag >= bookmark_base) return {Side_Kind::Bookmark, tag - bookmark_base};
    // Must come before the place test, which would otherwise take this tag as place 900'000.
    if (tag == backups_tag) return {Side_Kind::Backups, 0};
    if (tag >= place_base) return {Side_Kind::Place, tag - place_base};
    return {};
}

std::string side_path(const State& s, std::int64_t tag) {
    auto at = [](const auto& list, std::int64_t i) -> std::string {
        // A tag may be older than the list it points into. If the list has shrunk since, the
        // answer is an empty path and not a read past the end.
        return i >= 0 && std::size_t(i) < list.size() ? list[std::size_t(i)].path : std::string();
    };
    const Side_Tag t = side_decode(tag);
    switch (t.kind) {
        case Side_Kind::Network:
            return "network://";
        case Side_Kind::Share:
            return at(s.network_places, t.index);
        case Side_Kind::Device:
            return at(s.devices, t.index);
        case Side_Kind::Bookmark:
            return at(s.bookmarks, t.index);
        case Side_Kind::Backups:
            return "backup://";
        case Side_Kind::Place:
            return at(s.places, t.index);
        case Side_Kind::Drive:
        case Side_Kind::None:
            break;
    }
    return {};
}

// Arithmetic wraps at 64 bits, as the hash intends. An empty string gives the starting value.
std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // The bytes must be unsigned: a signed one above 127, as in UTF-8 text, would spread its sign
    // over the upper bits and change the hash.
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

bool side_selected(std::string_view path, std::string_view location) {
    // The disk usage row stays selected in the folders below it; other rows need the exact
    // location.
    if (path == "usage://") return location.starts_with("usage://");
    return path == location;
}

// ---- crumbs ----

namespace {
// Labels and targets grow together here, which keeps the two lists equally long.
void add(Crumbs& c, std::string label, std::string target) {
    c.labels.push_back(std::move(label));
    c.targets.push_back(std::move(target));
}

// Each non-empty part of `rest` split at '/', with the parts so far ("a", "a/b", …).
void add_parts(Crumbs& c, std::string_view rest, auto&& target_of) {
    // For "/docs//x" target_of gets "docs" and then "docs/x": the joined path has no leading or
    // double slash, so callers add their own prefix and slash.
    std::string acc;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Skips what a leading, trailing or doubled slash leaves behind, so no crumb has an empty
        // label.
        if (part.empty()) continue;
        acc = acc.empty() ? std::string(part) : acc + "/" + std::string(part);
        add(c, std::string(part), target_of(acc));
    }
}
}  // namespace

// The order of the tests matters: the special forms come first, and the bin comes before the home
// folder, which may contain it.
Crumbs crumbs(const State& s, std::string_view l) {
    Crumbs c;
    if (l.empty()) return c;
    if (l.starts_with("usage://")) {
        add(c, "Disk Usage", "usage://");
        if (l.size() > 8) {
            Crumbs in = crumbs(s, l.substr(8));
            for (std::size_t i = 0; i < in.labels.size(); ++i) add(c, in.labels[i], "usage://" + in.targets[i]);
        }
        return c;
    }
    if (l == "recent://") return add(c, "Recent", "recent://"), c;
    if (l == "search://") return add(c, "Search", "search://"), c;
    if (auto a = arc_split(l)) {
        // Starts with the crumbs of the folder holding the archive: "archive:/home/me/a.zip!/docs"
        // gives Home, a.zip, docs.
        c = crumbs(s, parent_of(a->archive));
        std::string base(base_name(a->archive));
        const std::string top = "archive:" + a->archive + "!";
        add(c, base.empty() ? "." : base, top);
        add_parts(c, a->inner, [&](const std::string& p) { return top + "/" + p; });
        return c;
    }
    if (l.starts_with("backup://")) return bk_crumbs(s, l, c), c;
    if (l == "network://" || l.starts_with("uri:")) {
        add(c, "Network", "network://");
        // The URI is one crumb however deep it goes. The label is made readable, while the target
        // keeps the location unchanged.
        if (l != "network://") add(c, pretty_uri(l.substr(4)), std::string(l));
        return c;
    }
    // The bin's folder is a place of its own: its crumbs don't show where it is kept.
    if (!s.bin_files.empty() && (l == s.bin_files || (l.starts_with(s.bin_files) && l.size() > s.bin_files.size() &&
                                                     l[s.bin_files.size()] == '/'))) {
        add(c, "Rubbish Bin", s.bin_files);
        add_parts(c, l.substr(s.bin_files.size()), [&](const std::string& p) { return s.bin_files + "/" + p; });
        return c;
    }
    std::string_view rest = l;
    std::string start = "/";
    if (!s.home.empty() &&
        (l == s.home || (l.starts_with(s.home) && l.size() > s.home.size() && l[s.home.size()] == '/'))) {
        add(c, "Home", s.home);
        rest = l.substr(s.home.size());
        start = s.home;
    } else {
        add(c, "Filesystem", "/");
    }
    // A start of "/" already ends in the slash, so adding another would give "//home".
    add_parts(c, rest, [&](const std::string& p) { return start == "/" ? "/" + p : start + "/" + p; });
    return c;
}

// Appends to `c`, which crumbs passes in empty. A location with no backup name ends after the
// first crumb.
void bk_crumbs(const State& s, std::string_view l, Crumbs& c) {
    add(c, "Backups", "backup://");
    auto b = bk_split(l);
    if (!b || b->name.empty()) return;
    add(c, bk_label_of(s, b->name), "backup://" + b->name);
    add_parts(c, b->rest, [&](const std::string& p) { return bk_place(b->name, p); });
}

// ---- backup and network places ----

std::optional<Bk_Split> bk_split(std::string_view l) {
    if (!l.starts_with("backup://")) return std::nullopt;
    std::string_view rest = l.substr(9);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return Bk_Split{std::string(rest), {}};
    // the path inside the backup without the extra "/" around it
    std::string_view inner = rest.substr(slash + 1);
    while (inner.starts_with('/')) inner.remove_prefix(1);
    while (inner.ends_with('/')) inner.remove_suffix(1);
    return Bk_Split{std::string(rest.substr(0, slash)), std::string(inner)};
}

// The reverse of bk_split. An empty name gives the list of backups, whatever the path.
std::string bk_place(std::string_view name, std::string_view path) {
    if (name.empty()) return "backup://";
    if (path.empty()) return "backup://" + std::string(name);
    return "backup://" + std::string(name) + "/" + std::string(path);
}

std::string bk_up(std::string_view location) {
    const auto b = bk_split(location);
    if (!b || b->name.empty() || b->rest.empty()) return "backup://";
    return bk_place(b->name, parent_inner(b->rest));
}

std::string bk_folder_label(const State& s, std::string_view location) {
    const auto b = bk_split(location);
    if (!b || b->name.empty()) return "Backups";
    const std::string_view inner = b->rest;
    if (inner.empty()) return bk_label_of(s, b->name);
    // bk_split has removed trailing slashes, so the part after the last one is never empty.
    const std::size_t slash = inner.rfind('/');
    return std::string(slash == std::string_view::npos ? inner : inner.substr(slash + 1));
}

std::string place_title(const State& s, std::string_view location) {
    if (location.starts_with("backup://"))
        return ostel::ucd::display_file_name(bk_folder_label(s, location)) + " \u2014 Files";
    return window_title(location, s.home, s.bin_files);
}

std::string bk_label_of(const State& s, std::string_view name) {
    // The first label with this name wins, as in bk_host_of.
    for (const Bk_Label& l : s.bk_labels)
        if (l.name == name) return l.label;
    return "Backup";
}

namespace {
// Whether `path` is `root` or lies below it, by whole folder names. An empty root holds nothing,
// so a device without a mount point matches no path.
bool holds(std::string_view root, std::string_view path) {
    if (root.empty()) return false;
    // "/" needs its own case, because the test below expects a slash right after the root and
    // "/home" has an "h" there.
    if (root == "/") return path.starts_with('/');
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}
}  // namespace

std::int64_t removable_at(const State& s, std::string_view path) {
    std::int64_t best = -1;
    for (std::size_t i = 0; i < s.removables.size(); ++i) {
        const Removable& r = s.removables[i];
        if (!r.removable || !holds(r.mountpoint, path)) continue;
        // The deepest mount point wins: with "/media/a" and "/media/a/b" mounted, "/media/a/b/c"
        // belongs to the second. At equal length the earlier one stays.
        if (best < 0 || r.mountpoint.size() > s.removables[std::size_t(best)].mountpoint.size()) best = std::int64_t(i);
    }
    return best;
}

// Takes the first share in list order that holds the path, without comparing depths.
std::int64_t net_mount_at(const State& s, std::string_view path) {
    for (std::size_t i = 0; i < s.network_places.size(); ++i)
        if (holds(s.network_places[i].path, path)) return std::int64_t(i);
    return -1;
}

}  // namespace veska_files
