// Counting and the copy engine. A tree is copied beneath open folders: each entry is
// reached by name from its folder's descriptor, its kind taken from the listing, its status
// read once from the opened file and its mode and times set through the descriptor. File
// data moves through one 1 MiB buffer with plain reads and writes (holes come out as
// zeros), and the job's progress, stop and pause are looked at after every buffer. Files
// are created exclusively and get their mode and times after their last byte. With the
// sync flag each is flushed to the disk (fsync) before the copy returns: the files of a
// tree up to 128 at a time, their writing started together first, so that one commit of
// the file system's journal takes many of them; a flush that fails is asked about as that
// file's failure.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

#include "apps/veska_files/ops/transfer.hpp"

namespace veska_files {

namespace {

constexpr std::size_t copy_buffer = 1 << 20;
constexpr std::size_t copy_chunk = copy_buffer / 4;
constexpr int copy_depth_most = 256;

std::string copy_joined(const std::string& dir, std::string_view name) {
    return (dir == "/" ? "" : dir) + "/" + std::string(name);
}

// A listed entry: its name and its kind as the listing gave it (DT_UNKNOWN where not).
struct Listed {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// Reads a folder's entries from its open descriptor (which stays open); the errno or 0.
int list_fd(int fd, std::vector<Listed>& out) {
    out.clear();
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return errno;
    DIR* d = ::fdopendir(copy);
    if (!d) {
        const int err = errno;
        ::close(copy);
        return err;
    }
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") out.push_back({std::string(n), e->d_type});
    }
    const int err = errno;
    ::closedir(d);
    return err;
}

unsigned char type_of(mode_t mode) {
    return S_ISDIR(mode) ? DT_DIR : S_ISLNK(mode) ? DT_LNK : S_ISREG(mode) ? DT_REG : DT_FIFO;
}

// Adds what lies in the open folder `fd` (taken over and closed), whose entries are at
// `depth`; with `sizes`, files are given their sizes.
void scan_folder(int fd, std::int64_t& items, std::int64_t& bytes, int depth, bool sizes) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    while (dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        unsigned char type = e->d_type;
        struct stat st{};
        bool statted = false;
        if (type == DT_UNKNOWN) {
            if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = type_of(st.st_mode);
            statted = true;
        }
        if (type == DT_DIR) {
            if (depth + 1 > 64) continue;
            const int child = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) scan_folder(child, items, bytes, depth + 1, sizes);
            continue;
        }
        if (type != DT_LNK && sizes && !statted) {
            if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            statted = true;
        }
        ++items;
        if (type != DT_LNK && statted) bytes += st.st_size;
    }
    ::closedir(d);
}

// Asks about a failure: true (and `stop`) for Cancel, false to go on with `e` kept;
// `retry` when the user asked for another attempt.
struct Asked {
    bool stop = false, retry = false;
};
Asked ask(std::int64_t job, const std::string& path, const std::string& words) {
    const Err_Decision d = job_ask_error(job, path, words);
    return {d == Err_Decision::Cancel, d == Err_Decision::Retry};
}

bool write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        data += w;
        n -= std::size_t(w);
    }
    return true;
}

// A file of a tree copied whole, its mode and times set, waiting for its flush: the
// target still open, and where both sides are (the folders' descriptors and paths belong
// to the folder copies under way, which flush or let go of their files before they end).
struct Unflushed {
    int out = -1;
    int from_dir = -1, to_dir = -1;
    std::string name;
    const std::string *from_parent = nullptr, *to_parent = nullptr;
};
constexpr std::size_t unflushed_most = 128;
constexpr std::int64_t unflushed_bytes_most = 64 << 20;

// One copy of a tree: its job, whether it flushes what it writes, its buffer (taken at the
// first file's data and kept for the files after it) and its files waiting for a flush.
struct Copier {
    std::int64_t job = 0;
    bool sync = false;
    std::unique_ptr<char[]> buffer;
    std::vector<Unflushed> unflushed;
    std::int64_t unflushed_bytes = 0;
};

// An entry reached by name from an open folder; `parent` is that folder's path, empty when
// `name` is a whole path (the item a job names, reached from the current folder).
struct Place {
    int dir = AT_FDCWD;
    const char* name = "";
    const std::string* parent = nullptr;
};
std::string path_of(const Place& p) {
    return p.parent && !p.parent->empty() ? copy_joined(*p.parent, p.name) : std::string(p.name);
}

constexpr int stopped_copy = -1;

// Moves a file's data from `in` to `out` (`size` by its status) through the buffer: 0, an
// errno or `stopped_copy`. Reads go on until one reads nothing: a file whose status says it
// is empty may still have data (the kernel's own files). The buffer is filled a quarter at
// a time, each quarter written out while it is still in the processor's cache (a quarter
// of the passes through memory of one read and one write of the whole buffer); progress,
// stop and pause are looked at once the buffer has gone through.
int copy_data(Copier& c, int in, int out, off_t size) {
    if (std::size_t(size) > copy_buffer) ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (!c.buffer) c.buffer.reset(new (std::nothrow) char[copy_buffer]);
    if (!c.buffer) return ENOMEM;
    char* const buf = c.buffer.get();
    std::size_t filled = 0;
    for (;;) {
        const ssize_t n = ::read(in, buf + filled, std::min(copy_chunk, copy_buffer - filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) {
            if (filled > 0) _job_add(c.job, 0, std::int64_t(filled), {});
            return 0;
        }
        if (!write_all(out, buf + filled, std::size_t(n))) return errno;
        filled += std::size_t(n);
        if (filled < copy_buffer) continue;
        _job_add(c.job, 0, std::int64_t(filled), {});
        filled = 0;
        if (_job_gate(c.job)) return stopped_copy;
    }
}

// One attempt at a file; the error of the failing step, or stopped. With `later`, a file
// to be flushed is left open among the copier's unflushed ones, counted once flushed.
struct Attempt {
    fsx::Fs_Error err;
    bool stopped = false;
};
Attempt copy_file_once(Copier& c, const Place& from, const Place& to, bool later) {
    if (_job_gate(c.job)) return {{}, true};
    // Not blocking and through no link: a pipe or a link put in a file's place meanwhile is
    // refused, not waited on or followed.
    const int in = ::openat(from.dir, from.name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (in < 0) return {fsx::file_error(errno)};
    struct stat st{};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : st.st_mode ? EOPNOTSUPP : errno;
        ::close(in);
        return {fsx::file_error(e)};
    }
    const int out = ::openat(to.dir, to.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return {fsx::file_error(e)};
    }
    auto fail = [&](int e, bool stopped = false) {
        ::close(out);
        ::unlinkat(to.dir, to.name, 0);
        ::close(in);
        return Attempt{stopped ? fsx::no_error : fsx::file_error(e), stopped};
    };
    if (const int r = copy_data(c, in, out, st.st_size); r != 0) return fail(r, r == stopped_copy);
    ::fchmod(out, st.st_mode & 07777);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    if (c.sync && later) {
        ::close(in);
        c.unflushed.push_back({out, from.dir, to.dir, to.name, from.parent, to.parent});
        c.unflushed_bytes += st.st_size;
        return {};
    }
    if (c.sync && ::fsync(out) != 0) return fail(errno);
    if (::close(out) != 0) {
        const int e = errno;
        ::unlinkat(to.dir, to.name, 0);
        ::close(in);
        return {fsx::file_error(e)};
    }
    ::close(in);
    _job_add(c.job, 1, 0, {});
    return {};
}

// Closes the files waiting for a flush without flushing them (the job stops).
void let_go_unflushed(Copier& c) {
    for (const Unflushed& u : c.unflushed) ::close(u.out);
    c.unflushed.clear();
    c.unflushed_bytes = 0;
}

// Flushes the files waiting for it: their writing started all together, then each one
// flushed and closed. A file whose flush or close fails is removed and asked about like a
// failure of its copy (Retry copies it again, flushed at once); `err` is the last such
// error the user went on after. True when the job must stop.
bool flush_unflushed(Copier& c, fsx::Fs_Error& err) {
    std::vector<Unflushed> batch = std::move(c.unflushed);
    c.unflushed.clear();
    c.unflushed_bytes = 0;
    for (const Unflushed& u : batch) ::sync_file_range(u.out, 0, 0, SYNC_FILE_RANGE_WRITE);
    bool stop = false;
    for (const Unflushed& u : batch) {
        if (stop) {
            ::close(u.out);
            continue;
        }
        int e = ::fsync(u.out) == 0 ? 0 : errno;
        if (::close(u.out) != 0 && e == 0) e = errno;
        if (e == 0) {
            _job_add(c.job, 1, 0, {});
            continue;
        }
        ::unlinkat(u.to_dir, u.name.c_str(), 0);
        const Place from{u.from_dir, u.name.c_str(), u.from_parent}, to{u.to_dir, u.name.c_str(), u.to_parent};
        fsx::Fs_Error failed = fsx::file_error(e);
        for (;;) {
            const Asked a = ask(c.job, path_of(from), fsx::err_text(failed));
            if (!a.retry) {
                err = failed;
                stop = a.stop;
                break;
            }
            const Attempt again = copy_file_once(c, from, to, false);
            if (again.stopped) {
                stop = true;
                break;
            }
            if (!again.err) break;
            failed = again.err;
        }
    }
    return stop;
}

void flush_folder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool copy_entry(Copier& c, const Place& from, const Place& to, unsigned char type, int depth, fsx::Fs_Error& err);

// The target folder made (missing parents too for the item itself) and opened; its
// descriptor, or -1 with the question answered.
int make_folder(Copier& c, const Place& to, int depth, bool& stop, fsx::Fs_Error& err) {
    for (;;) {
        if (::mkdirat(to.dir, to.name, 0700) == 0 || errno == EEXIST) {
            const int fd = ::openat(to.dir, to.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) return fd;
            if (errno == ENOTDIR) errno = EEXIST;
        } else if (errno == ENOENT && depth == 0) {
            // Missing parents are made too.
            const std::string target = path_of(to);
            std::string parent = fsx::parent_of(target);
            std::vector<std::string> chain;
            while (parent != "/" && parent != "." && !fsx::lexists(parent)) {
                chain.push_back(parent);
                parent = fsx::parent_of(parent);
            }
            bool made_all = true;
            for (auto it = chain.rbegin(); it != chain.rend() && made_all; ++it)
                made_all = ::mkdir(it->c_str(), 0700) == 0 || errno == EEXIST;
            if (made_all && (::mkdir(target.c_str(), 0700) == 0 || errno == EEXIST)) continue;
        }
        err = fsx::file_error(errno);
        const Asked a = ask(c.job, path_of(to), fsx::err_text(err));
        if (!a.retry) {
            stop = a.stop;
            return -1;
        }
    }
}

bool copy_folder(Copier& c, const Place& from, const Place& to, int depth, fsx::Fs_Error& err) {
    bool stop = false;
    const int dst = make_folder(c, to, depth, stop, err);
    if (dst < 0) return stop;
    int src = -1;
    std::vector<Listed> names;
    for (;;) {
        src = ::openat(from.dir, from.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int e = src < 0 ? errno : list_fd(src, names);
        if (e == 0) break;
        if (src >= 0) ::close(src);
        err = fsx::file_error(e);
        const Asked a = ask(c.job, path_of(from), fsx::err_text(err));
        if (!a.retry) {
            ::close(dst);
            return a.stop;
        }
    }
    const std::string src_path = path_of(from), dst_path = path_of(to);
    fsx::Fs_Error folder_err;
    // On a stop the files still waiting for their flush are let go of (a stopped move keeps
    // its sources), before the folders they lie in are closed.
    const auto stopped = [&](const fsx::Fs_Error& e) {
        let_go_unflushed(c);
        err = e;
        ::close(src);
        ::close(dst);
        return true;
    };
    for (const Listed& n : names) {
        fsx::Fs_Error child;
        if (copy_entry(c, {src, n.name.c_str(), &src_path}, {dst, n.name.c_str(), &dst_path}, n.type, depth + 1,
                       child))
            return stopped(child);
        if (child) folder_err = child;
        if (c.unflushed.size() >= unflushed_most || c.unflushed_bytes >= unflushed_bytes_most) {
            fsx::Fs_Error flush;
            if (flush_unflushed(c, flush)) return stopped(flush);
            if (flush) folder_err = flush;
        }
    }
    // Every file of the folder is flushed before the folder itself.
    if (!c.unflushed.empty()) {
        fsx::Fs_Error flush;
        if (flush_unflushed(c, flush)) return stopped(flush);
        if (flush) folder_err = flush;
    }
    struct stat st{};
    if (::fstat(src, &st) == 0) {
        ::fchmod(dst, st.st_mode & 07777);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(dst, times);
    }
    if (c.sync) ::fsync(dst);
    ::close(src);
    ::close(dst);
    err = folder_err;
    return false;
}

bool copy_entry(Copier& c, const Place& from, const Place& to, unsigned char type, int depth, fsx::Fs_Error& err) {
    err = {};
    if (depth > copy_depth_most) {
        err = fsx::sys_error(ELOOP);
        return ask(c.job, path_of(from), "Folders nested too deep to copy").stop;
    }
    // The item itself is looked at whatever its name says; an entry's kind is the listing's.
    if (type == DT_UNKNOWN || depth == 0) {
        struct stat st{};
        type = ::fstatat(from.dir, from.name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? type_of(st.st_mode)
                                                                             : static_cast<unsigned char>(DT_REG);
    }
    const std::string name = fsx::base_of(from.name);
    if (type == DT_LNK) {
        _job_add(c.job, 0, 0, name);
        for (;;) {
            char text[PATH_MAX];
            const ssize_t n = ::readlinkat(from.dir, from.name, text, sizeof text);
            if (n < 0)
                err = fsx::file_error(errno);
            else if (::symlinkat(std::string(text, std::size_t(n)).c_str(), to.dir, to.name) == 0) {
                _job_add(c.job, 1, 0, {});
                err = {};
                return false;
            } else
                err = fsx::file_error(errno);
            const Asked a = ask(c.job, path_of(from), fsx::err_text(err));
            if (!a.retry) return a.stop;
        }
    }
    if (type == DT_DIR) return copy_folder(c, from, to, depth, err);
    if (type != DT_REG) {
        _job_add(c.job, 0, 0, name);
        err = fsx::sys_error(EOPNOTSUPP);
        return ask(c.job, path_of(from), "Pipes, sockets and devices can't be copied").stop;
    }
    _job_add(c.job, 0, 0, name);
    for (;;) {
        const Attempt a = copy_file_once(c, from, to, depth > 0);
        if (a.stopped) return true;
        if (!a.err) {
            if (c.sync && depth == 0) flush_folder(fsx::parent_of(path_of(to)));
            err = {};
            return false;
        }
        err = a.err;
        const Asked asked = ask(c.job, path_of(from), fsx::err_text(err));
        if (!asked.retry) return asked.stop;
    }
}

}  // namespace

void _scan_one(const std::string& path, std::int64_t& items, std::int64_t& bytes, int depth, bool sizes) {
    if (depth > 64) return;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (depth + 1 > 64) return;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) scan_folder(fd, items, bytes, depth + 1, sizes);
        return;
    }
    ++items;
    if (!S_ISLNK(st.st_mode)) bytes += st.st_size;
}

std::int64_t scan_totals(const std::vector<std::string>& paths, std::int64_t& items) {
    items = 0;
    std::int64_t bytes = 0;
    for (const std::string& p : paths) _scan_one(p, items, bytes, 0);
    return bytes;
}

bool copy_any_prog(const std::string& src, const std::string& target, std::int64_t job, int depth, bool sync,
                   fsx::Fs_Error& err) {
    Copier c{.job = job, .sync = sync};
    const bool stop =
        copy_entry(c, {AT_FDCWD, src.c_str(), nullptr}, {AT_FDCWD, target.c_str(), nullptr}, DT_UNKNOWN, depth, err);
    let_go_unflushed(c);  // none are left but after a stop
    return stop;
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `inner`'s real place, or a folder above it, is the file `outer`.
bool at_or_under(const std::string& inner, const struct stat& outer) {
    char* real = ::realpath(inner.c_str(), nullptr);
    if (!real) return false;
    std::string at = real;
    std::free(real);
    for (;;) {
        struct stat st{};
        if (::stat(at.c_str(), &st) == 0 && same_file(st, outer)) return true;
        if (at == "/" || at.empty()) return false;
        at = fsx::parent_of(at);
    }
}

}  // namespace

bool goes_inside_itself(const std::string& src, const std::string& dst) {
    if (src == dst || (dst.size() > src.size() && dst.starts_with(src) && dst[src.size()] == '/')) return true;
    struct stat st{};
    if (::lstat(src.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return at_or_under(dst, st);
}

bool lies_inside(const std::string& src, const std::string& target) {
    struct stat st{};
    if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return at_or_under(fsx::parent_of(src), st);
}

}  // namespace veska_files
