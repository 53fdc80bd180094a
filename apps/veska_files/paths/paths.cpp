/*
 * Turns location strings into local paths, URIs and display text. The functions hold no state
 * between calls, and only user_dir touches the disk. Window titles pass through folder_label,
 * which picks the words for a place, and then through ostel::ucd::display_file_name, which makes
 * them fit to show. A disk usage place wraps another location, so folder_label calls itself on the
 * inner one.
 */
#include "apps/veska_files/paths/paths.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"
#include "sys/uri/uri.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_files {

std::string uri_escape(std::string_view text, bool keep_slash) {
    return uri::percent_encode(text, {.keep = keep_slash ? "/" : ""});
}

std::string uri_to_path(std::string_view text) {
    // Text without the scheme is returned before any decoding, so a "%20" in a plain path stays as
    // it is.
    if (!text.starts_with("file://")) return std::string(text);
    if (text == "file://") return {};
    // A host with no path after it means the root of this machine.
    if (text == "file://localhost") return "/";
    return uri::file_path(text).value_or(std::string());
}

std::string user_dir(std::string_view home, std::string_view key) {
    const std::string conf = xdg::config_home();
    if (conf.empty()) return {};
    bool ok = false;
    const std::string text = files::read_small_file(conf + "/user-dirs.dirs", std::size_t(1) << 16, &ok);
    if (!ok) return {};
    std::string dir = xdg::user_dir_in(text, key, home);
    // Trailing slashes come off home so that "/home/u/" still equals "/home/u"; a home of "/"
    // keeps its one character.
    std::string_view h = home;
    while (h.size() > 1 && h.ends_with('/')) h.remove_suffix(1);
    if (dir.empty() || dir == h) return {};
    struct stat st{};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return dir;
}

bool is_virtual(std::string_view l) {
    return l == "recent://" || l == "search://" || l == "network://" || l.starts_with("uri:") ||
           l.starts_with("usage://") || l.starts_with("archive:/") || l.starts_with("backup://");
}

std::string parent_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string_view base_name(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Works on the text alone: links aren't resolved, and an absolute b replaces a. Normalising
// "/a/b/.." leaves "/a/", hence the slash taken off the end, except for "/" itself.
std::string join(std::string_view a, std::string_view b) {
    std::string p = (std::filesystem::path(a) / std::filesystem::path(b)).lexically_normal().string();
    if (p.size() > 1 && p.ends_with('/')) p.pop_back();
    return p;
}

std::string folder_label(std::string_view l, std::string_view home, std::string_view bin_files) {
    if (l.starts_with("usage://")) {
        std::string_view rest = l.substr(8);
        if (rest.empty()) return "Disk Usage";
        return "Disk Usage: " + folder_label(rest, home, bin_files);
    }
    if (l == "network://") return "Network";
    if (l == "recent://") return "Recent";
    if (l == "search://") return "Search";
    if (l.starts_with("uri:")) return std::string(l.substr(4));
    if (l.starts_with("archive:/")) {
        // Cutting 8 characters, not 9, keeps the "/" that starts the archive's path:
        // "archive:/d/a.zip!/in/deep" splits into "/d/a.zip" and "/in/deep", labelled "deep". At
        // the archive's top the inner part is empty and the archive's name is used.
        std::string_view inner = l.substr(8);
        std::size_t bang = inner.find('!');
        std::string_view arc = bang == std::string_view::npos ? inner : inner.substr(0, bang);
        std::string_view in = bang == std::string_view::npos ? std::string_view() : inner.substr(bang + 1);
        while (in.ends_with('/')) in.remove_suffix(1);
        return std::string(in.empty() || in == "/" ? base_name(arc) : base_name(in));
    }
    if (l.starts_with("backup://")) return "Backups";
    // With an empty home this is skipped; otherwise an empty location would be labelled "Home" and
    // not ".".
    if (!home.empty() && l == home) return "Home";
    if (l == "/") return "Filesystem";
    if (!bin_files.empty() && l == bin_files) return "Rubbish Bin";
    if (l.empty()) return ".";
    return std::string(base_name(l));
}

std::string window_title(std::string_view location, std::string_view home, std::string_view bin_files) {
    return ostel::ucd::display_file_name(folder_label(location, home, bin_files)) + " \u2014 Files";
}

// Printable ASCII returns the view it was given, with no copy. Otherwise the result points into
// `scratch`, so it lasts only until that string is changed or destroyed.
std::string_view shown_name(std::string_view name, std::string& scratch) {
    if (std::ranges::all_of(name, [](char c) { return c >= 0x20 && c < 0x7F; })) return name;
    scratch = ostel::ucd::display_file_name(name);
    return scratch;
}

}  // namespace veska_files
