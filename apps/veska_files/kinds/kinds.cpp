/*
 * Sorts files by their extension against fixed lists, asks the gio program for a content type, and
 * reads aliases and parents from the shared MIME database. The extension checks share one
 * lower-casing lookup and work on the path's text alone, without touching the file. A MIME type
 * should pass through mime_canonical before mime_parents, because the parent table is keyed by
 * lower-cased names and is searched with the type exactly as given. The process's tables are built
 * once, so later changes in the database folders are not picked up.
 */
#include "apps/veska_files/kinds/kinds.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <span>

#include "apps/backupdest/backupdest.hpp"
#include "apps/veska_files/run/run.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/picture/endings.hpp"

namespace veska_files {

namespace {

// Entries in these lists must be lower-case and start with the dot, since they are compared whole
// with what extension_of returns.
constexpr std::string_view video_exts[] = {".mp4", ".mkv", ".mov", ".avi", ".webm",
                                           ".m4v", ".flv", ".wmv", ".mpg", ".mpeg"};
constexpr std::string_view other_thumb_exts[] = {".svg", ".svgz", ".pdf",  ".epub", ".cbz", ".cbr",
                                                 ".cb7", ".cbt",  ".djvu", ".djv",  ".ps",  ".eps",
                                                 ".tif", ".tiff", ".xps",  ".oxps", ".ai",  ".dvi"};
constexpr std::string_view text_exts[] = {".txt", ".md",   ".json", ".rst", ".org", ".log", ".toml", ".yaml", ".yml",
                                          ".ini", ".conf", ".cfg",  ".xml", ".csv", ".sh",  ".odin", ".c",    ".cpp",
                                          ".h",   ".py",   ".js",   ".ts",  ".go",  ".rs",  ".lua",  ".html", ".css"};

bool in(std::string_view path, std::span<const std::string_view> list) {
    const std::string ext = extension_of(path);
    if (ext.empty()) return false;
    for (std::string_view e : list)
        if (ext == e) return true;
    return false;
}

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 letters pass through untouched.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view blank = " \t\r\n\v\f";
    const std::size_t first = s.find_first_not_of(blank);
    // An all-blank string ends here, so the search for the last non-blank below always finds one.
    // For " a/b\r" first is 1 and last is 3, giving length 3.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

// The lines of a database file with exactly two fields, lower-cased.
template <typename F>
void each_pair(const std::string& file, F&& f) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::string_view line : out_lines(text)) {
        const std::vector<std::string_view> fields = backupdest::blank_fields(line);
        // lower_ascii makes fresh strings, so the callback may move them into a table that
        // outlives the text read here.
        if (fields.size() == 2) f(lower_ascii(fields[0]), lower_ascii(fields[1]));
    }
}

}  // namespace

std::string extension_of(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: in "/srv/dir.d/README" the dot is at 8 and
    // the slash at 10, so there is no extension.
    if (slash != std::string_view::npos && slash > dot) return {};
    return lower_ascii(path.substr(dot));
}

bool is_image(std::string_view path) {
    return in(path, veska::picture_endings);
}
bool is_video(std::string_view path) {
    return in(path, video_exts);
}
bool is_textlike(std::string_view path) {
    return in(path, text_exts);
}
bool thumbnailable(std::string_view path) {
    return is_image(path) || is_video(path) || in(path, other_thumb_exts);
}

bool tool_exists(std::string_view name) {
    return !spawn::find_in_path(name).empty();
}

std::string mime_of(std::string_view path) {
    // The local file system alone: no session daemons to wait for. "--" so that a name
    // beginning with "-" is a file, not an option.
    static const std::string local_vfs[] = {"GIO_USE_VFS=local", "GIO_USE_VOLUME_MONITOR=unix"};
    spawn::Options o{.argv = {"gio", "info", "-a", "standard::content-type", "--", std::string(path)},
                     .env = spawn::env_with(local_vfs),
                     .out = spawn::Output::Capture,
                     .err = spawn::Output::Null,
                     .capture_max = 64 << 10,
                     .new_group = true};
    auto r = spawn::run(o, std::chrono::seconds(5));
    // A failed run, an end other than a normal exit and a non-zero code all give the same empty
    // answer.
    if (!r || !r->exit.exited || r->exit.code != 0) return {};
    constexpr std::string_view key = "standard::content-type:";
    std::string_view out = r->out;
    while (!out.empty()) {
        const std::size_t nl = out.find('\n');
        const std::string_view line = trim(out.substr(0, nl));
        // Without a final newline the whole rest is dropped, which ends the loop.
        out.remove_prefix(nl == std::string_view::npos ? out.size() : nl + 1);
        // The result is copied because the line is a view into output that dies with this call.
        if (line.starts_with(key)) return std::string(trim(line.substr(key.size())));
    }
    return {};
}

std::vector<std::string> mime_data_folders() {
    std::vector<std::string> folders;
    if (std::string home = xdg::data_home(); !home.empty()) folders.push_back(std::move(home));
    for (std::string& d : xdg::data_dirs()) folders.push_back(std::move(d));
    // Folders lose trailing slashes so that "/mime/..." can be appended; the size check keeps a
    // bare "/" from becoming empty.
    for (std::string& f : folders)
        while (f.size() > 1 && f.back() == '/') f.pop_back();
    return folders;
}

Mime_Tables mime_tables_read(const std::vector<std::string>& folders) {
    Mime_Tables t;
    for (const std::string& f : folders) {
        each_pair(f + "/mime/aliases", [&](std::string alias, std::string canonical) {
            // try_emplace leaves an existing alias alone, so folder order decides, and within one
            // file the earlier line wins.
            t.alias.try_emplace(std::move(alias), std::move(canonical));
        });
        each_pair(f + "/mime/subclasses", [&](std::string type, std::string parent) {
            // Parents are appended without a check for duplicates: one named in two folders
            // appears twice.
            t.parents[std::move(type)].push_back(std::move(parent));
        });
    }
    return t;
}

const Mime_Tables& mime_tables() {
    // Read once, by the first thread that asks; only read afterwards.
    static const Mime_Tables tables = mime_tables_read(mime_data_folders());
    return tables;
}

std::string mime_canonical(const Mime_Tables& tables, std::string_view type) {
    std::string t = lower_ascii(trim(type));
    auto it = tables.alias.find(t);
    // Only one alias step is taken; a type without an alias comes back trimmed and lower-cased.
    return it == tables.alias.end() ? t : it->second;
}

std::string mime_canonical(std::string_view type) {
    return mime_canonical(mime_tables(), type);
}

std::vector<std::string> mime_parents(std::string_view type) {
    const Mime_Tables& t = mime_tables();
    auto it = t.parents.find(type);
    // Only direct parents are returned; a caller wanting further ancestors has to ask again for
    // each.
    return it == t.parents.end() ? std::vector<std::string>() : it->second;
}

std::string thumb_key(std::string_view path, std::int64_t mtime_ns) {
    // The stamp holds no colon, so the last ":" always separates it from the path, even when the
    // path has colons.
    return std::string(path) + ":" + std::to_string(mtime_ns);
}

}  // namespace veska_files
