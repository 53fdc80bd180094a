// The viewer's state folder: reading places (one file named by the document's contents,
// one by its path; the newer is read back), the list of recent documents, and the two
// procedures every state file is written and read with. Failures are never shown: an
// unreadable file reads as empty, a failed write leaves the old file whole.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veska_documents {

enum class Zoom_Set : std::uint8_t { Fit_Width, Fit_Page, Custom };
inline constexpr std::string_view zoom_names[] = {"fit-width", "fit-page", "custom"};

inline constexpr std::size_t places_kept = 400;
inline constexpr std::size_t recent_kept = 20;

// The desktop's state folder's "documents" (conf::state_dir); empty when there is none.
std::string state_dir();
// The whole file replaced at once, the state folder made first; false when it failed.
bool write_whole(const std::string& path, std::string_view data, unsigned mode = 0);
// "key=value" lines (a CR before the LF dropped; further "=" belong to the value; lines
// with an empty key skipped; a later key wins); empty when the file can't be read.
std::map<std::string, std::string> key_values(const std::string& path);

// 64-bit FNV-1a over bytes, from `hash` on.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325ull);
// A PDF's fingerprint: 16 hexadecimal digits of FNV-1a over its first 64 KiB, its last
// 64 KiB (the rest of it when shorter) and its size.
std::string fingerprint(const std::string& path);

// The place file of a document: by path when `path` is not empty, else by fingerprint.
std::string place_file(std::string_view fp, std::string_view path);
// Whether a folder entry's name is that of a place file.
bool is_place_name(std::string_view name);

struct Place {
    int page = 0;
    float y = 0;  // points down from the page's top
    Zoom_Set zoom = Zoom_Set::Fit_Width;
    float scale = 1;
};
std::string place_text(std::string_view path, const Place& p);
// Writes the place under both names; trims the folder when the contents are new to it.
void place_write(std::string_view fp, std::string_view path, const Place& p);
// The place kept for a document: the by-fingerprint file unless the by-path one is
// strictly newer; page and y held to the document, the scale to 0.1 .. 8.
Place place_read(std::string_view fp, std::string_view path, std::span<const std::array<float, 2>> pages);
// The place files of the folder cut to the `places_kept` newest.
void places_trim();

std::vector<std::string> recent_listed();
// The path put first in the recent list (once, at most `recent_kept` kept); a path that
// holds a line break is not listed.
void recent_save(const std::string& path);

}  // namespace veska_documents
