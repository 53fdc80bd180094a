/*
 * Reads M3U and PLS playlists into a list of file paths. playlist_songs loads the text and works
 * out the playlist's folder and kind; playlist_entries then takes it line by line, resolving
 * relative entries against that folder. Lines that name no usable local file are skipped, so one
 * bad entry does not lose the others. The paths are not checked for existence here.
 */
#include "apps/veska_music/library/playlist.hpp"

#include <filesystem>

#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"
#include "sys/uri/uri.hpp"

namespace veska_music {

namespace {

// Looks for the dot only after the last slash, so "/a.b/song" has no extension.
std::string extension_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : ostel::ucd::lower_case(name.substr(dot + 1));
}

// "file" and the other schemes, as RFC 3986 writes them: a letter, then letters, digits,
// "+", "-" and ".", then ":".
bool has_scheme(std::string_view entry) {
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;  // "C:" is no scheme here
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = entry[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return true;
}

// The prefix must be given in lower case, as only the text is lowered.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ostel::ucd::lower_case(text.substr(0, prefix.size())) == prefix;
}

}  // namespace

bool is_playlist_name(std::string_view path) {
    const std::string ext = extension_of(path);
    return ext == "m3u" || ext == "m3u8" || ext == "pls";
}

std::vector<std::string> playlist_entries(std::string_view text, std::string_view folder, bool pls) {
    std::vector<std::string> out;
    // Some editors put this UTF-8 byte order mark first; left in, it would hide a "#" on the first
    // line or become part of the first path.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty() && out.size() < playlist_entries_max) {
        const std::size_t end = text.find('\n');
        std::string_view line = ostel::ucd::trim_white_space(text.substr(0, end));
        // The line is taken off before any of the skips below, so each turn of the loop moves on.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (pls) {
            // Of a PLS file only lines such as "File1=song.mp3" matter; titles, lengths and the
            // section heading are passed over. Entries keep the order of the lines, whatever their
            // numbers say.
            if (!starts_with_nocase(line, "file")) continue;
            const std::size_t eq = line.find('=');
            if (eq == std::string_view::npos) continue;
            line = ostel::ucd::trim_white_space(line.substr(eq + 1));
        } else if (line.starts_with('#')) {
            continue;
        }
        // A NUL cannot be part of a file name and would cut the path short in system calls.
        if (line.empty() || line.find('\0') != std::string_view::npos) continue;
        std::string path;
        if (has_scheme(line)) {
            auto local = uri::file_path(line);
            if (!local) continue;
            path = std::move(*local);
        } else {
            path = line.starts_with('/') ? std::string(line) : std::string(folder) + "/" + std::string(line);
        }
        // A playlist inside is not followed: its entries would be the player's to find.
        if (path.empty() || is_playlist_name(path)) continue;
        // Tidied as text alone, without looking at the disk: "/m/a/../b.mp3" becomes "/m/b.mp3".
        out.push_back(std::filesystem::path(path).lexically_normal().string());
    }
    return out;
}

std::vector<std::string> playlist_songs(const std::string& path) {
    auto text = files::read_file_head(path, playlist_bytes_max);
    if (!text) return {};
    const std::size_t slash = path.rfind('/');
    // For "/list.m3u" the folder is empty, because playlist_entries adds the slash itself: "a.mp3"
    // becomes "/a.mp3". A bare file name means the current folder.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "" : path.substr(0, slash);
    return playlist_entries(*text, folder, extension_of(path) == "pls");
}

}  // namespace veska_music
