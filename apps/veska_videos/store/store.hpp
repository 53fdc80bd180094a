// The player's own files in its state folder (tanvo/videos): settings.conf, and one place
// per video under "places", named by a fingerprint of the file's content so that a moved
// or renamed video keeps it. Also the titles made from file names and the paths of URIs.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace veska_videos {

struct State;

// $XDG_STATE_HOME/tanvo/videos, else ~/.local/state/tanvo/videos; empty when there is none.
std::string state_dir();
// key → value of a file of "key=value" lines; empty when it can't be read.
std::map<std::string, std::string, std::less<>> key_values(const std::string& path);
// The number under `key`, else `fallback` (missing, not a number, not finite).
double number_or(const std::map<std::string, std::string, std::less<>>& kv, std::string_view key, double fallback);
// Written whole under a temporary name, the folder made first; failures are silent (the
// old file stays).
void write_whole(const std::string& path, std::string_view bytes);

// The six settings read into the state (defaults for missing or unreadable values, numbers
// clamped), and written back whole in a fixed order.
void prefs_read(State& s, const std::map<std::string, std::string, std::less<>>& kv);
void prefs_save(const State& s);
std::string prefs_text(const State& s);

// 64-bit FNV-1a of the first and last 64 KiB and the size (8 bytes, little-endian), as 16
// hex digits; empty when the file can't be opened or measured.
std::string fingerprint(const std::string& path);
inline constexpr std::size_t fingerprint_block = 65'536;

// What a place says: where to carry on, the delays and the remembered tracks.
struct Place {
    double at = 0, duration = 0;
    double sub_delay = 0, audio_delay = 0;
    std::string sid, aid;  // empty: nothing remembered
    std::string path, title;
    std::int64_t when = 0;
};
Place place_read(const std::string& fp);
std::string place_file(const std::string& fp, std::string_view ext);
// Writes the open video's place (and its picture), if it has one and is loaded.
void place_save(const State& s);
// The place as it would be written now (at rounded to 0 near either end).
Place place_now(const State& s);

// A file name cleaned of its release words: "The.Long.Road.1999.1080p.BluRay.mkv" →
// "The Long Road 1999"; a real media title is kept.
std::string display_name(std::string_view path);
std::string pretty_title(std::string_view media_title, std::string_view path);
// How much of a video is left: "at 1:05" without a length, "Nearly done", "12 min left",
// "1h 05m left".
std::string left_name(double at, double duration);
// The file name part of a path (after its last "/").
std::string_view file_name(std::string_view path);

// ---- kinds of files and the neighbours of a file (neighbours.cpp) ----

inline constexpr std::array<std::string_view, 14> video_exts{".mp4", ".mkv", ".webm", ".mov", ".avi",  ".m4v", ".wmv",
                                                             ".flv", ".mpg", ".mpeg", ".ts",  ".m2ts", ".ogv", ".3gp"};
inline constexpr std::array<std::string_view, 8> audio_exts{".mp3",  ".m4a", ".flac", ".ogg",
                                                            ".opus", ".wav", ".aac",  ".wma"};
inline constexpr std::array<std::string_view, 8> subtitle_exts{".srt", ".ass", ".ssa", ".vtt",
                                                               ".sub", ".sup", ".smi", ".txt"};
// Whether the extension of the path's file name (from its last "."), lower-cased, is one of exts.
bool ext_in(std::string_view path, std::span<const std::string_view> exts);
bool is_subtitle(std::string_view path);
// The previous and next file of the folder of the same kind (sound files for a sound file,
// else videos) in natural order of their names; hidden files and folders never count.
struct Neighbours {
    std::string prev, next;
};
Neighbours siblings(std::string_view path);

}  // namespace veska_videos
