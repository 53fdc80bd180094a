// What the desktop remembers of the files its user opened, as the settings program and the
// file manager both find it: privacy.conf (how long thumbnails are kept, whether recent
// files are remembered), the recent-files list (recently-used.xbel) and the freedesktop
// thumbnail cache.
//
// A base folder comes from its XDG variable only when that holds an absolute path; else it
// is the home folder's default (an unset HOME gives one rooted at "/").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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
// Removes every file of the cache; the number removed.
int thumbs_clear(const std::string& root);
int thumbs_clear();

// The bookmarks of the recent-files list: how often "<bookmark " stands in it; 0 when it
// cannot be read.
int recent_count(const std::string& path);
// The empty list, as it replaces a full one.
extern const std::string_view empty_xbel;
// Replaces the list at `path` with the empty one in one atomic write (mode 0600); a list
// that does not exist stays absent. Whether the list is empty now.
bool recent_clear(const std::string& path);

}  // namespace remembered
