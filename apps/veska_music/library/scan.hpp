// The walk of the music folders: tags read for new and changed audio files, the rest
// carried over from what the library already knew; folders that can't be read keep their
// songs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "apps/veska_music/library/library.hpp"

namespace veska_music {

// A file whose tags the scan reads: found by the walk, read once it is done.
struct Song_File {
    std::string path;
    std::string cover;  // its folder's cover picture, if any
    std::int64_t mtime = 0, size = 0;
};

struct Scan_Context {
    std::vector<std::string> folders;
    std::unordered_map<std::string, Track> known;  // the current library by path
    std::vector<Track> tracks;                     // the new library, filled by the walk
    std::vector<Song_File> to_read;                // new and changed files the walk met
    std::int64_t seen = 0;                         // audio files met
    std::vector<std::string> unreachable;
    std::vector<Unplayable> bad;
    std::vector<Unplayable> old_unplayable;
    std::string art_dir;                     // where album art files go
    std::unordered_set<std::string> walked;  // folders walked, so a folder inside another is read once
    // When set (a first reading, with nothing to show meanwhile): given the tracks read so
    // far while a file's tags take long to read, and about once a second as they come.
    std::function<void(const std::vector<Track>&)> show;
    std::chrono::milliseconds show_after{250};  // "long" for a file's tags
    std::size_t shown = 0;                      // how many tracks `show` was last given
    std::chrono::steady_clock::time_point shown_at{};
};

using Scan_Progress_Fn = std::function<void(std::int64_t seen)>;

// Every folder walked in turn; `bad` sorted by path, the tracks in scan order, each path once.
void scan_folders(Scan_Context& ctx, const Scan_Progress_Fn& progress);
void scan_dir(Scan_Context& ctx, const std::string& folder, const Scan_Progress_Fn& progress, int depth);
void keep_known(Scan_Context& ctx, const std::string& folder);
// The library's track order (album artist, album, disc, track, path), each path once.
void in_scan_order(std::vector<Track>& tracks);

// Audio by its extension (15 kinds, any letter case); a folder's cover picture by its name.
bool is_audio_name(std::string_view name);
bool is_cover_name(std::string_view name);
// The 64-bit FNV-1a hash, which names the cover files of album keys.
std::uint64_t key_hash(std::string_view key);
// "<art_dir>/<16 hex digits of the FNV-1a hash of the album key>.img".
std::string art_path(std::string_view art_dir, std::string_view key);

}  // namespace veska_music
