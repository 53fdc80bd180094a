// Counting and the copy engine. A tree is copied beneath open folders: each entry is
// reached by name from its folder's descriptor, its kind taken from the listing, its status
// read once from the opened file and its mode and times set through the descriptor. File
// data goes the cheapest way the two file systems allow, each refused way not tried again
// in the same copy: a clone of the extents (FICLONE), a copy inside the kernel
// (copy_file_range, then sendfile), and reads and writes through one 1 MiB buffer last.
// Files are created exclusively and get their mode and times after their last byte.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

#include "apps/veska_files/ops/transfer.hpp"

namespace veska_files {

namespace {

constexpr std::size_t copy_buffer = 1 << 20;
// What one kernel copy call moves: progress and a stop are looked at between two.
constexpr std::size_t kernel_chunk = 8 << 20;
constexpr int copy_depth_most = 256;
constexpr long fuse_magic = 0x65735546;

std::string joined(const std::string& dir, std::string_view name) {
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

// One copy of a tree: its job, how it reaches the disk, and the ways of moving data that
// are still worth trying.
struct Copier {
    std::int64_t job = 0;
    Copy_Sync sync = Copy_Sync::None;
    bool clone = true, range = true, send = true;
    std::unique_ptr<char[]> buffer;
};

// An entry reached by name from an open folder; `parent` is that folder's path, empty when
// `name` is a whole path (the item a job names, reached from the current folder).
struct Place {
    int dir = AT_FDCWD;
    const char* name = "";
    const std::string* parent = nullptr;
};
std::string path_of(const Place& p) {
    return p.parent && !p.parent->empty() ? joined(*p.parent, p.name) : std::string(p.name);
}

// A way the kernel refuses for this pair of files (rather than a failure of the copy).
bool refused(int err) {
    return err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS || err == ENOTTY || err == EBADF ||
           err == EPERM || err == ETXTBSY;
}

constexpr int stopped_copy = -1, way_refused = -2;

// One kernel way of copying (copy_file_range or sendfile) until the end of the source:
// 0 done, an errno, `stopped_copy`, or `way_refused` before a byte moved.
template <class Call>
int kernel_copy(Copier& c, bool& way, Call call, bool& moved) {
    for (;;) {
        const ssize_t n = call();
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (!moved && refused(errno)) {
                way = false;
                return way_refused;
            }
            return errno;
        }
        if (n == 0) return 0;
        moved = true;
        _job_add(c.job, 0, n, {});
        if (_job_gate(c.job)) return stopped_copy;
    }
}

// Moves a file's data from `in` to `out` (`size` by its status): 0, an errno or `stopped_copy`.
int copy_data(Copier& c, int in, int out, off_t size) {
    bool moved = false;
    if (size > 0 && c.clone) {
        if (::ioctl(out, FICLONE, in) == 0) {
            _job_add(c.job, 0, size, {});
            return _job_gate(c.job) ? stopped_copy : 0;
        }
        c.clone = false;
    }
    // A file whose status says it is empty may still have data (the kernel's own files),
    // and one the kernel copies nothing of at once may too: only reads tell.
    if (size > 0 && c.range) {
        const int r = kernel_copy(
            c, c.range, [&] { return ::copy_file_range(in, nullptr, out, nullptr, kernel_chunk, 0); }, moved);
        if (r != way_refused && (r != 0 || moved)) return r;
    }
    if (size > 0 && c.send && !c.range) {
        const int r = kernel_copy(c, c.send, [&] { return ::sendfile(out, in, nullptr, kernel_chunk); }, moved);
        if (r != way_refused && (r != 0 || moved)) return r;
    }
    if (!c.buffer) c.buffer.reset(new (std::nothrow) char[copy_buffer]);
    if (!c.buffer) return ENOMEM;
    for (;;) {
        const ssize_t n = ::read(in, c.buffer.get(), copy_buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (!write_all(out, c.buffer.get(), std::size_t(n))) return errno;
        _job_add(c.job, 0, n, {});
        if (_job_gate(c.job)) return stopped_copy;
    }
}

// One attempt at a file; the error of the failing step, or stopped.
struct Attempt {
    fsx::Fs_Error err;
    bool stopped = false;
};
Attempt copy_file_once(Copier& c, const Place& from, const Place& to) {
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
    if (c.sync == Copy_Sync::Each && ::fsync(out) != 0) return fail(errno);
    ::fchmod(out, st.st_mode & 07777);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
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
    for (const Listed& n : names) {
        fsx::Fs_Error child;
        if (copy_entry(c, {src, n.name.c_str(), &src_path}, {dst, n.name.c_str(), &dst_path}, n.type, depth + 1,
                       child)) {
            err = child;
            ::close(src);
            ::close(dst);
            return true;
        }
        if (child) folder_err = child;
    }
    struct stat st{};
    if (::fstat(src, &st) == 0) {
        ::fchmod(dst, st.st_mode & 07777);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(dst, times);
    }
    if (c.sync == Copy_Sync::Each) ::fsync(dst);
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
        const Attempt a = copy_file_once(c, from, to);
        if (a.stopped) return true;
        if (!a.err) {
            if (c.sync == Copy_Sync::Each && depth == 0) flush_folder(fsx::parent_of(path_of(to)));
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
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) scan_folder(fd, items, bytes, depth, sizes);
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

Copy_Sync sync_for(const std::string& dst) {
    struct statfs f{};
    if (::statfs(dst.c_str(), &f) == 0 && f.f_type == fuse_magic) return Copy_Sync::Each;
    return Copy_Sync::Later;
}

bool copy_any_prog(const std::string& src, const std::string& target, std::int64_t job, int depth, Copy_Sync sync,
                   fsx::Fs_Error& err) {
    Copier c{.job = job, .sync = sync};
    return copy_entry(c, {AT_FDCWD, src.c_str(), nullptr}, {AT_FDCWD, target.c_str(), nullptr}, DT_UNKNOWN, depth, err);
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
