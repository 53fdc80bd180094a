// The media cache: one folder of derived files per media file (filmstrip, sound, peaks,
// proxy pieces, a still), named by a hash of the file's path, size and modification time.
// Every file that takes time to make is written under a temporary name and then given its
// final name, so a file under its final name is always whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/videocore/model/project.hpp"

namespace videocore {

// The 64-bit FNV-1a hash (standard offset basis and prime).
std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t h = 0xcbf29ce484222325ull);

// "<base>/tanvo/clips", the base XDG_CACHE_HOME when absolute, else "$HOME/.cache".
std::string cache_root();
// The media's folder: the root, "/", 16 hex digits of the hash of path, size and mtime.
std::string cache_dir(std::string_view root, const Media& m);
// Creates the media's folder (and its parents), mode 0700.
bool cache_dir_make(const std::string& dir);

// Whether folder/name exists (any kind of file).
bool has(std::string_view folder, std::string_view name);
// Renames folder/temp to folder/final (replacing it); false when that failed.
bool finish(std::string_view folder, std::string_view temp, std::string_view final_name);
// Seconds since the epoch from the folder's "used"; 0 when it can't be read.
std::int64_t used_at(std::string_view folder);
// Writes "used" with `now` (seconds since the epoch).
bool mark_used(const std::string& folder, std::int64_t now);
// Writes "source" (the media's path, size and time, one a line) unless it is there.
bool mark_source(const std::string& folder, const Media& m);

struct Cache_Entry {
    std::string path;
    std::int64_t used = 0;
    std::int64_t size = 0;  // bytes of the folder's direct entries
};
struct Cache_Listing {
    std::vector<Cache_Entry> entries;  // oldest use first
    std::int64_t total = 0;
};
Cache_Listing cache_entries(const std::string& root);

struct Thumb_Size {
    int w = 160, h = 90;
    Time every = 1'000'000;
};
Thumb_Size thumb_size(const Media& m);

struct Size {
    int w = 0, h = 0;
};
Size proxy_size(const Media& m);
// "proxy.done", or a whole-file "proxy.mp4".
bool proxy_whole(std::string_view folder);

// The loaded filmstrip of "thumbs.rgb": `count` frames of w × h RGB, frame k at k × every.
struct Thumbs {
    int w = 0, h = 0;
    Time every = 0;
    int count = 0;
    std::vector<std::uint8_t> rgb;
};
// The number of frames in a filmstrip file of `bytes`; 0 when the length is not a whole,
// non-zero multiple of the frame size.
int thumbs_count(std::int64_t bytes, Thumb_Size size);

// Little-endian 32-bit fields of the peaks and picture headers; offset + 4 <= size.
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t offset);
void put_u32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);

// A decoded still ("picture.rgba"): an 8-byte header of width and height, then RGBA rows.
struct Picture_File {
    int w = 0, h = 0;
    std::span<const std::uint8_t> rgba;
};
// The header and pixels when the bytes are a picture file (both sides 1…2048, exact length).
bool picture_read(std::span<const std::uint8_t> bytes, Picture_File& out);

}  // namespace videocore
