// Installed fonts: the font directories, the faces found in them described from their
// header tables, and the reader of `name` strings (collection faces: builtin_faces.hpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veska/text/fonts/builtin_faces.hpp"

namespace veska {

// One face of one installed font file.
struct Font_Face_File {
    std::pmr::string path;
    std::int64_t weight = 400;
    bool italic = false, fixed = false, variable = false;
    std::array<std::int64_t, 2> weights{};  // the "wght" axis range, or [weight, weight]
    int face = 0;                           // index inside a collection
    int width = 0;                          // OS/2 width class; 0 when not given
    std::array<std::uint32_t, 4> ranges{};  // OS/2 Unicode range bits
    int glyphs = 0;
    friend bool operator==(const Font_Face_File&, const Font_Face_File&) = default;
};

struct Font_Dir {
    std::pmr::string path;
    std::int64_t mtime = -1;  // nanoseconds since the epoch; -1 when it cannot be stat'ed
    friend bool operator==(const Font_Dir&, const Font_Dir&) = default;
};

struct Font_Index {
    std::pmr::memory_resource* allocator = nullptr;
    // Family name as the font gives it → its faces in walk order; keys sorted byte-wise.
    std::pmr::map<std::pmr::string, std::pmr::vector<Font_Face_File>, std::less<>> families;
    std::pmr::vector<std::string_view> names;  // the keys of families, sorted
    std::pmr::vector<Font_Dir> roots;           // one per root directory, existing or not
    std::pmr::vector<Font_Dir> dirs;            // every directory the walk opened
    bool built = false;
};

inline constexpr int font_dir_visit_limit = 512;

// The root font directories from XDG_DATA_HOME (or HOME), HOME/.fonts and XDG_DATA_DIRS.
std::pmr::vector<std::pmr::string> font_dirs(std::pmr::memory_resource* mem);
// Fills an empty index from the font directories; stops early, leaving `built` false,
// when `quit` becomes true.
void font_index_build(Font_Index& index, std::pmr::memory_resource* mem, const std::atomic<bool>* quit);
// Walks one directory tree into the index.
void font_scan_dir(Font_Index& index, std::string_view dir, int* visits, const std::atomic<bool>* quit);
// Reads the faces of one font file into the index.
void font_scan_file(Font_Index& index, const std::string& path);
// Puts the family names into `names`, sorted.
void font_index_names(Font_Index& index);
// Frees the index and makes it empty with the given allocator.
void font_index_reset(Font_Index& index, std::pmr::memory_resource* mem);
void font_index_destroy(Font_Index& index);
// The text with A–Z lower-cased.
std::string ascii_lower(std::string_view s);
// Modification time in nanoseconds since the epoch; -1 when the path cannot be stat'ed.
std::int64_t mtime_of(const char* path);

// The best string of a `name` table for a name id, trimmed; empty when there is none.
std::pmr::string sfnt_name(std::span<const std::uint8_t> table, std::uint16_t name_id, std::pmr::memory_resource* mem);

// The font cache file: "fonts-v3.idx" in the folder "veska" of the cache directory.
inline constexpr int font_cache_version = 3;
// Empty when neither XDG_CACHE_HOME nor HOME is set.
std::string font_cache_path();
// The cache file's text for an index, ended by a line that counts its face lines.
std::string font_cache_text(const Font_Index& index);
// Reads a cache file's text into an empty index; false when the header or the closing
// count is wrong (a foreign or cut-off file). Damaged lines are skipped. The index is
// built when the file held a root line.
bool font_cache_parse(std::string_view text, Font_Index& index, std::pmr::memory_resource* mem);
// Writes the file atomically through a temporary of this process; false on failure,
// leaving the old file as it was.
bool font_cache_write(const std::string& path, std::string_view text);
std::string font_cache_escape(std::string_view s);
std::pmr::string font_cache_unescape(std::string_view s, std::pmr::memory_resource* mem);

// The background scan of one text engine: it checks the recorded directory times, walks
// the directories when they changed, writes the cache file and hands the index over.
struct Font_Scanner {
    void (*wake)(void* user) = nullptr;  // called on the scan thread after publishing
    void* wake_user = nullptr;
    std::string cache_path;
    bool asked = false;  // the cache file was read (at most once)
    std::thread thread;
    bool again = false;  // a full scan was asked for while one ran
    std::atomic<bool> quit{false}, done{false};
    Font_Index check;  // recorded roots and dirs a check scan compares against
    std::mutex mu;  // guards result; has_result is set under it and looked at without it first
    Font_Index result;
    std::atomic<bool> has_result{false};
};

// Runs one scan: a check of the recorded times (when `check` has an allocator), else or
// then a full walk; publishes the new index. The body of the scan thread.
void font_scan_main(Font_Scanner& s);
// Stops and joins the scan thread and frees the scanner's indexes.
void font_scanner_stop(Font_Scanner& s);

}  // namespace veska
