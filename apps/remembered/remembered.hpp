// What the desktop remembers of the files its user opened, as the settings program and the
// file manager both find it: privacy.conf (how long thumbnails are kept, whether recent
// files are remembered), the recent-files list (recently-used.xbel) and the freedesktop
// thumbnail cache.
//
// A base folder comes from its XDG variable only when that holds an absolute path; else it
// is the home folder's default (an unset HOME gives one rooted at "/").
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace remembered {

// The cache's folders that are walked, in this order. Only "fail" has subfolders (one a
// thumbnailing program).
inline constexpr std::array<std::string_view, 5> THUMB_DIRS = {"normal", "large", "x-large", "xx-large", "fail"};

// The configuration folder's "tanvo/privacy.conf" (xdg::config_home); empty without one.
std::string privacy_path();
// The cache folder's "thumbnails" (xdg::cache_home); empty without one.
std::string thumbnails_root();
// The data folder's "recently-used.xbel" (xdg::data_home); empty without one.
std::string recent_path();

// privacy.conf's choices. `keep_days` 0: thumbnails are kept until cleared.
struct Choices {
    int keep_days = 30;
    bool remember = true;
};
// Reads `thumbnails_keep_days` (a whole number; 0 or less is 0; anything else keeps 30) and
// `recent_files` (false only for exactly "0", "no" or "false") from the file at `path`.
Choices read_choices(const std::string& path);
// Whether recent files are remembered, by privacy_path's file.
bool remember_recent();

struct Thumbs {
    std::int64_t bytes = 0;
    int count = 0;
};
// The regular files of the cache under `root` (symbolic links and other kinds are not
// counted), their number and sizes. Unreadable folders are skipped.
Thumbs thumbs_size(const std::string& root);
Thumbs thumbs_size();
// Removes the files of the cache modified more than `days` days before now; nothing with
// `days` 0 or less. The number removed.
int thumbs_prune(const std::string& root, int days);
int thumbs_prune(int days);
// A program's own thumbnail folder kept small: its ".png" files older than `max_age_s`
// go, then the oldest of the rest until they total at most `max_bytes`. Folders and
// other names are left alone. The number removed.
int thumbs_prune_own(const std::string& folder, std::int64_t max_age_s, std::int64_t max_bytes);
// Removes every file of the cache; the number removed.
int thumbs_clear(const std::string& root);
int thumbs_clear();

// ---- thumbnails in the cache (thumbnails.cpp) ----
// A picture's thumbnail is named by the MD5 of its file URI (uri::file_uri, as GLib writes
// it), so every program that follows the freedesktop cache finds the others' thumbnails.

// The 32 lower-case hex digits of that digest and ".png".
std::string thumb_name(std::string_view picture);
// "<thumbnails_root>/large/<thumb_name>" (the 256-pixel size); empty without a cache folder.
std::string large_thumb_path(std::string_view picture);
inline constexpr int large_px = 256;
// gdk-pixbuf-thumbnailer's command line where it is installed, else glycin's.
std::vector<std::string> thumbnailer_argv(const std::string& picture, const std::string& thumb, int px);

// The address space an outside thumbnailer runs in for a thumbnail of px²: 512 MiB for the
// libraries such programs load (pictures, documents, videos) and the file they read whole,
// and room for the thumbnail. A file made to take more is refused.
std::uint64_t thumbnailer_memory(int px);

enum class Thumb_Got : std::uint8_t { Fresh, Made, No_Picture, Failed };
struct Thumb_Limits {
    std::chrono::milliseconds deadline{30'000};  // a thumbnailer still running is killed then
    const std::atomic<bool>* cancel = nullptr;   // and once this is true (a job asked to stop)
};
// Makes sure `thumb` holds a thumbnail of `picture` no older than the picture: one there
// already is used as it is, else the thumbnailer makes it (its folder made first) within
// `thumbnailer_memory`. Fresh
// and Made mean the file is there; a missing picture never starts the thumbnailer.
Thumb_Got thumb_ensure(const std::string& picture, const std::string& thumb, int px = large_px,
                       const Thumb_Limits& limits = {});

// ---- the cache shared with other programs ----
// A thumbnail holds its picture's URI and modification time (whole seconds) in the text
// chunks "Thumb::URI" and "Thumb::MTime": a thumbnail is valid only while both match, byte
// for byte. A failure mark is a 1 × 1 transparent thumbnail in this program's folder of
// "fail": the file is not tried again until it changes.

// The URI a picture's thumbnails are named and marked by (uri::file_uri).
std::string thumb_uri(std::string_view picture);
// "<thumbnails_root>/fail/tanvo-files/<thumb_name>"; empty without a cache folder.
std::string fail_mark_path(std::string_view picture);
// The folders looked in for another program's thumbnail, in order ("normal" is too small).
inline constexpr std::array<std::string_view, 3> THUMB_READ_DIRS = {"large", "x-large", "xx-large"};

struct Thumb_Valid {
    int full_width = 0, full_height = 0;  // "Thumb::Image::Width" and "…Height"; 0 when absent
};
// Whether the PNG at `path` is a thumbnail of the file with this URI and stamp.
std::optional<Thumb_Valid> thumb_matches(const std::string& path, std::string_view uri, std::int64_t mtime_s);
// The same over a PNG's bytes.
std::optional<Thumb_Valid> thumb_matches_bytes(std::span<const std::uint8_t> png, std::string_view uri,
                                               std::int64_t mtime_s);
// The first valid thumbnail of the picture in THUMB_READ_DIRS; empty when there is none.
std::string thumb_cached(std::string_view picture, std::int64_t mtime_s);

// Writes a thumbnail (RGBA pixels, rows top to bottom) or, with no pixels, a failure mark
// to `dest` atomically (mode 0600), its folders made private first. The full size is
// written when both sides are at least 1. False when nothing was written.
bool thumb_store(const std::string& dest, std::string_view uri, std::int64_t mtime_s,
                 std::span<const std::uint8_t> pixels, int width, int height, int full_width = 0,
                 int full_height = 0);

// The bookmarks of the recent-files list: how often "<bookmark " stands in it; 0 when it
// cannot be read.
int recent_count(const std::string& path);
// The empty list, as it replaces a full one.
extern const std::string_view empty_xbel;
// Replaces the list at `path` with the empty one in one atomic write (mode 0600); a list
// that does not exist stays absent. Whether the list is empty now.
bool recent_clear(const std::string& path);

}  // namespace remembered
