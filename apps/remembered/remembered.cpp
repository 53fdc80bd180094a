/*
 * Measures, prunes and empties the desktop's thumbnail cache, counts and resets the list of
 * recently used files, and reads the two choices about them from privacy.conf. Measuring, pruning
 * by days and clearing share one walk, for_each_thumb over walk_dir, which hands a callback the
 * open folder's descriptor and a name, so files are removed relative to the folder being read.
 * thumbs_prune_own works apart from that walk, on a single folder with limits on age and total
 * size. Nothing is remembered between calls.
 */
#include "apps/remembered/remembered.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "apps/conf/conf.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace remembered {

namespace {

// The variable's folder when it is absolute, else HOME's `fallback`.
struct File {
    // Both fields can stay 0 when the walk runs without need_stat, so a callback may rely on them
    // only if its caller asked for the stat.
    std::int64_t bytes = 0;
    std::int64_t mtime_ns = 0;
};

// fn(folder fd, name, file) for every regular file of one folder; with `deeper`, the
// folders in it are walked the same way, one level.
template <class Fn>
void walk_dir(int at, const char* path, bool deeper, bool need_stat, Fn& fn) {
    // O_NOFOLLOW refuses a cache folder that is itself a symbolic link, so a removing callback
    // isn't led through it to files elsewhere. A folder that is missing is passed over.
    int fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    // On success the stream owns fd and closedir closes both; only a failure leaves fd to be
    // closed here.
    if (!d) {
        ::close(fd);
        return;
    }
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = e->d_type;
        struct stat st{};
        bool stated = false;
        // Some filesystems don't report an entry's type, so it is taken from the stat. What is
        // neither file nor folder becomes DT_LNK, which no branch below takes.
        if (type == DT_UNKNOWN || (type == DT_REG && need_stat)) {
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            stated = true;
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
        }
        if (type == DT_REG) {
            File f;
            if (stated) {
                f.bytes = std::int64_t(st.st_size);
                f.mtime_ns = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
            }
            fn(fd, e->d_name, f);
        } else if (type == DT_DIR && deeper) {
            walk_dir(fd, e->d_name, false, need_stat, fn);
        }
    }
    ::closedir(d);
}

// fn for every regular file of the cache: the files of each folder of THUMB_DIRS, and of
// the subfolders of "fail".
template <class Fn>
void for_each_thumb(const std::string& root, bool need_stat, Fn fn) {
    for (std::string_view name : THUMB_DIRS) {
        std::string dir = root + "/" + std::string(name);
        walk_dir(AT_FDCWD, dir.c_str(), name == "fail", need_stat, fn);
    }
}

}  // namespace

std::string privacy_path() {
    std::string base = xdg::config_home();
    return base.empty() ? std::string() : base + "/tanvo/privacy.conf";
}

std::string thumbnails_root() {
    std::string base = xdg::cache_home();
    return base.empty() ? std::string() : base + "/thumbnails";
}

std::string recent_path() {
    std::string base = xdg::data_home();
    return base.empty() ? std::string() : base + "/recently-used.xbel";
}

Choices read_choices(const std::string& path) {
    Choices c;
    conf::Settings file = conf::read_all(path);
    if (auto it = file.find("thumbnails_keep_days"); it != file.end()) {
        // A negative number becomes 0, and thumbs_prune removes nothing for 0 days. Text that is
        // no whole number leaves the default.
        if (auto n = conf::whole_number(it->second)) c.keep_days = int(std::clamp(*n, 0LL, 1'000'000LL));
    }
    if (auto it = file.find("recent_files"); it != file.end()) {
        c.remember = conf::boolean(it->second).value_or(true);
    }
    return c;
}

bool remember_recent() {
    return read_choices(privacy_path()).remember;
}

Thumbs thumbs_size(const std::string& root) {
    Thumbs t;
    for_each_thumb(root, true, [&](int, const char*, const File& f) {
        t.bytes += f.bytes;
        ++t.count;
    });
    return t;
}
Thumbs thumbs_size() {
    return thumbs_size(thumbnails_root());
}

int thumbs_prune(const std::string& root, int days) {
    if (days <= 0) return 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // For 7 days the cut lies 604,800 seconds back, to the nanosecond; a file dated exactly at the
    // cut stays.
    std::int64_t cut = (std::int64_t(now.tv_sec) - std::int64_t(days) * 86'400) * 1'000'000'000 + now.tv_nsec;
    int removed = 0;
    for_each_thumb(root, true, [&](int dir, const char* name, const File& f) {
        if (f.mtime_ns < cut && ::unlinkat(dir, name, 0) == 0) ++removed;
    });
    return removed;
}
int thumbs_prune(int days) {
    return thumbs_prune(thumbnails_root(), days);
}

int thumbs_prune_own(const std::string& folder, std::int64_t max_age_s, std::int64_t max_bytes) {
    struct Kept {
        std::string name;
        std::int64_t mtime_ns = 0, bytes = 0;
    };
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t cut = (std::int64_t(now.tv_sec) - max_age_s) * 1'000'000'000 + now.tv_nsec;
    const int fd = ::dirfd(d);
    std::vector<Kept> kept;
    std::int64_t total = 0;
    int removed = 0;
    while (dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name.size() < 4 || !name.ends_with(".png")) continue;
        struct stat st{};
        // A symbolic link ending in .png counts with its own size and age, not those of its
        // target.
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        const std::int64_t mtime = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        if (mtime < cut) {
            if (::unlinkat(fd, e->d_name, 0) == 0) ++removed;
            continue;
        }
        kept.push_back({std::string(name), mtime, st.st_size});
        total += st.st_size;
    }
    // Files past the age limit are already gone and not in the total. With files of 60, 50 and 30
    // bytes, oldest first, and a limit of 100, removing the first brings 140 down to 80 and the
    // loop stops.
    if (total > max_bytes) {
        std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.mtime_ns < b.mtime_ns; });
        for (const Kept& k : kept) {
            if (total <= max_bytes) break;
            if (::unlinkat(fd, k.name.c_str(), 0) == 0) ++removed;
            total -= k.bytes;
        }
    }
    ::closedir(d);
    return removed;
}

int thumbs_clear(const std::string& root) {
    int removed = 0;
    // Neither size nor age matters here, so the walk is spared a stat for each file whose type is
    // known. The folders themselves stay.
    for_each_thumb(root, false, [&](int dir, const char* name, const File&) {
        if (::unlinkat(dir, name, 0) == 0) ++removed;
    });
    return removed;
}
int thumbs_clear() {
    return thumbs_clear(thumbnails_root());
}

int recent_count(const std::string& path) {
    bool ok = false;
    std::string text = files::read_small_file(path, std::size_t(1) << 30, &ok);
    if (!ok) return 0;
    // The space at the end keeps out tags whose names go on after "bookmark", such as those with
    // the "bookmark:" prefix, which would be counted as extra files.
    constexpr std::string_view mark = "<bookmark ";
    int n = 0;
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + mark.size())) ++n;
    return n;
}

const std::string_view empty_xbel =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\"\n"
    "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
    ">\n"
    "</xbel>\n";

bool recent_clear(const std::string& path) {
    struct stat st{};
    // No file means there is nothing to forget, which counts as success; any other lstat failure
    // gives false and writes nothing.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    return bool(files::write_atomic(path, empty_xbel, {.mode = 0600}));
}

}  // namespace remembered
