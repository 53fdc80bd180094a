// Playlist files handed to the player (on the command line, by another start, over the
// media-player bus): M3U (.m3u, .m3u8) and PLS (.pls), whose entries are the songs to play.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veska_music {

inline constexpr std::size_t playlist_bytes_max = 8u << 20;  // read of a playlist file at most
inline constexpr std::size_t playlist_entries_max = 100'000;

// By the extension, in any letter case.
bool is_playlist_name(std::string_view path);
// The local files a playlist's text names, in its order: paths as written (relative ones
// from `folder`, the playlist's own) and file addresses. Addresses of other kinds, comments,
// and in a PLS file every line but its "FileN=" ones are left out.
std::vector<std::string> playlist_entries(std::string_view text, std::string_view folder, bool pls);
// The same of the playlist file at `path` (absolute); empty when it can't be read.
std::vector<std::string> playlist_songs(const std::string& path);

}  // namespace veska_music
