/*
 * Reads folders into entries and runs the listing job for a window. load_work takes the request,
 * settles the path and then lists a real folder, the bin, a backup location or another virtual
 * place, posting the result as a message. For big or remote folders it first posts a quick
 * names-only listing from read_names, then the full one from read_entries. The stop flag is
 * checked along the way, and a cancelled job doesn't post its final result.
 */
#include "apps/veska_files/listing/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/listing/backup.hpp"
#include "apps/veska_files/listing/backup_access.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"

namespace veska_files {

std::string lower_name(std::string_view name) {
    // Most names are ASCII: lower-cased here without decoding them.
    std::string out(name);
    for (char& c : out) {
        // The first non-ASCII byte hands the whole original name to the Unicode routine, and the
        // part already lowered is dropped.
        if (static_cast<unsigned char>(c) >= 0x80) return ostel::ucd::lower_case(name);
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

std::string error_words(int code) {
    std::string words = std::strerror(code);
    // An error without words is shown by its number, such as "E5".
    return words.empty() ? "E" + std::to_string(code) : words;
}

std::unordered_set<std::string> hidden_names(const std::string& folder) {
    std::unordered_set<std::string> out;
    bool ok = false;
    // read_small_file opens without blocking and reads regular files only: a FIFO named
    // .hidden cannot hold the listing up.
    std::string text = files::read_small_file(folder + "/.hidden", std::size_t(1) << 20, &ok);
    if (!ok) return out;
    std::string_view t = text;
    while (!t.empty()) {
        std::size_t nl = t.find('\n');
        std::string_view line = t.substr(0, nl);
        // The last line counts even without a newline, and "a\r\n\nb" gives "a" and "b": the
        // carriage return is cut and the blank line skipped.
        t = nl == std::string_view::npos ? std::string_view() : t.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) out.emplace(line);
    }
    return out;
}

namespace {

bool is_hidden(const std::unordered_set<std::string>& hidden, std::string_view name) {
    // The emptiness test spares building a string for each name in folders without a .hidden list.
    return name.ends_with('~') || (!hidden.empty() && hidden.contains(std::string(name)));
}
File_Entry entry_named(std::string_view name, const std::unordered_set<std::string>& hidden) {
    File_Entry e;
    e.name = std::string(name);
    e.name_lower = lower_name(name);
    e.hidden = is_hidden(hidden, name);
    return e;
}

}  // namespace

Read_Result read_entries(const std::string& folder, const std::atomic<bool>* stop) {
    Read_Result r;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream owns `fd`, and closedir closes it; `fd` stays usable for the fstatat
    // calls until then. If fdopendir fails, `fd` must be closed here.
    DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!d) {
        // Saved first, because close may change errno.
        int code = errno;
        if (fd >= 0) ::close(fd);
        r.err = "Can't read " + folder + ": " + error_words(code);
        return r;
    }
    const auto hidden = hidden_names(folder);
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // must be zero before each call. Reading the hidden names may have left it set.
    errno = 0;
    while (dirent* de = ::readdir(d)) {
        if (stopped(stop)) break;
        std::string_view name = de->d_name;
        if (name == "." || name == "..") continue;
        File_Entry e = entry_named(name, hidden);
        struct stat st{};
        // Describes a link itself, not its target, so a link to a folder isn't `is_dir`.
        if (::fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            e.is_dir = S_ISDIR(st.st_mode);
            e.size = st.st_size;
            e.mtime = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            struct stat to{};
            // The second call follows the link; a dangling one fails here and stays an ordinary
            // item.
            e.link_dir = S_ISLNK(st.st_mode) && ::fstatat(fd, de->d_name, &to, 0) == 0 && S_ISDIR(to.st_mode);
        } else {
            // The item may have vanished or be unreadable. It is still listed, with the type the
            // folder gave and with size and time left at 0.
            e.is_dir = de->d_type == DT_DIR;
        }
        r.entries.push_back(std::move(e));
        // A failed fstatat above would otherwise make the normal end of the folder look like a
        // read error.
        errno = 0;
    }
    int code = errno;
    ::closedir(d);
    if (code != 0) {
        // A folder that fails part way shows the error instead of an incomplete list. A stopped
        // read can return some entries without an error, so the caller has to check the stop flag.
        r.entries.clear();
        r.err = "Can't read " + folder + ": " + error_words(code);
    }
    return r;
}

bool read_names(const std::string& folder, std::vector<File_Entry>& out, const std::atomic<bool>* stop) {
    out.clear();
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    const auto hidden = hidden_names(folder);
    out.reserve(8);
    while (dirent* de = ::readdir(d)) {
        if (stopped(stop)) break;
        std::string_view name = de->d_name;
        if (name == "." || name == "..") continue;
        File_Entry e = entry_named(name, hidden);
        // No stat per item, which is what makes this quick: sizes, times and links to folders stay
        // unset, and an item whose type the filesystem doesn't report counts as no folder.
        e.is_dir = de->d_type == DT_DIR;
        out.push_back(std::move(e));
    }
    ::closedir(d);
    return true;
}

bool disk_usage(const std::string& path, float& used_frac, std::int64_t& total, std::int64_t& avail) {
    used_frac = 0;
    total = avail = 0;
    struct statvfs v{};
    if (::statvfs(path.c_str(), &v) != 0) return false;
    const double bs = double(v.f_frsize ? v.f_frsize : v.f_bsize);
    const double a = double(v.f_bavail) * bs, used = double(v.f_blocks - v.f_bfree) * bs;
    avail = std::int64_t(a);
    total = std::int64_t(double(v.f_blocks) * bs);
    // Measured against what ordinary users can fill, leaving out blocks reserved for root. With
    // 100 blocks, 10 free and 5 of them available, 90 are used and the fraction is 90 / 95, about
    // 0.95, not 0.90.
    used_frac = used + a > 0 ? float(used / (used + a)) : 0.0f;
    return total > 0;
}

namespace {

bool is_folder(const std::string& p) {
    struct stat st{};
    // stat follows links, so a link to a folder passes.
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void load_work(veska::Job& job) {
    auto req = veska::job_take<Load_Request>(job);
    if (!req) return;
    const std::atomic<bool>* stop = &job.stop;
    msg::Loaded done;
    done.seq = req->seq;
    done.win = req->win;
    done.path = req->path;
    // A path opened from outside (a new window, the session bus) is checked here, off the
    // UI thread; a missing one shows the fallback folder instead.
    if (!req->fallback.empty() && !is_virtual(done.path) && !is_folder(done.path)) done.path = req->fallback;
    if (!is_virtual(done.path)) {
        const bool remote = path_is_remote(done.path);
        done.remote = remote;
        std::vector<File_Entry> names;
        // The early listing goes out only when the folder is large or remote; elsewhere the full
        // one follows soon enough. It carries the same `seq` and `win` as the full listing and is
        // marked partial.
        if (read_names(done.path, names, stop) && (names.size() >= partial_at || remote) && !job.stop) {
            msg::Loaded first;
            first.seq = done.seq;
            first.win = done.win;
            first.path = done.path;
            first.remote = remote;
            first.entries = std::move(names);
            first.partial = true;
            veska::job_post(job, Msg(std::move(first)));
        }
        if (done.path == trash::home_bin() + "/files") {
            done.err = bin_entries(done.path, done.entries);
        } else {
            Read_Result r = read_entries(done.path, stop);
            done.entries = std::move(r.entries);
            done.err = std::move(r.err);
        }
        float frac = 0;
        std::int64_t total = 0;
        struct stat st{};
        // disk_usage writes the available bytes straight into `done.free`, and may do so even when
        // it returns false for a total of 0, hence the reset below.
        if (disk_usage(done.path, frac, total, done.free)) {
            done.has_free = true;
            if (::stat(done.path.c_str(), &st) == 0) done.dev = std::uint64_t(st.st_dev);
        } else {
            done.free = 0;
        }
    } else if (done.path.starts_with("backup://")) {
        Backup_Listing b;
        {
            // The inner block ends the lease before messages are posted, so other readers aren't
            // kept waiting. `b` holds its own strings and stays usable after the repository is
            // released.
            Bk_Lease lease;
            if (lease.got.repo) {
                const char* home = std::getenv("HOME");
                b = backup_entries(*lease.got.repo, *lease.got.snaps, done.path, home ? home : "",
                                   backupcore::host_name(), std::int64_t(std::time(nullptr)));
            } else {
                b.err = std::move(lease.got.err);
            }
        }
        done.entries = std::move(b.entries);
        done.err = std::move(b.err);
        // Posted ahead of the listing itself, and also when the listing failed but the labels
        // could be made.
        if (!b.labels.empty() && !job.stop) veska::job_post(job, Msg(msg::Bk_Snaps{std::move(b.labels)}));
        if (!b.here.place.empty() && !job.stop)
            veska::job_post(job, Msg(msg::Bk_Here_In{done.win, std::move(b.here)}));
    } else {
        list_virtual(done, req->gio, stop);
    }
    if (job.stop) return;  // cancelled: a newer listing of the window is on its way
    veska::job_post(job, Msg(std::move(done)));
}

}  // namespace veska_files
