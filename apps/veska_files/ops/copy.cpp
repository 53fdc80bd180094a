// Counting and the copy engine: files through one 1 MiB buffer created exclusively and
// given their mode and times at the end, links as links, folders entry by entry.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
constexpr int copy_depth_most = 256;

std::string joined(const std::string& dir, std::string_view name) {
    return (dir == "/" ? "" : dir) + "/" + std::string(name);
}

bool list_folder(const std::string& path, std::vector<std::string>& names, int& err) {
    DIR* d = ::opendir(path.c_str());
    if (!d) {
        err = errno;
        return false;
    }
    names.clear();
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    err = errno;
    ::closedir(d);
    return err == 0;
}

void copy_meta(const std::string& src, const std::string& target) {
    struct stat st{};
    if (::stat(src.c_str(), &st) != 0) return;
    ::chmod(target.c_str(), st.st_mode & 07777);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, target.c_str(), times, 0);
}

void flush_folder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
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

// One attempt at a file; the error of the failing step, or stopped.
struct Attempt {
    fsx::Fs_Error err;
    bool stopped = false;
};
Attempt copy_file_once(const std::string& src, const std::string& target, std::int64_t job, bool sync) {
    if (_job_gate(job)) return {{}, true};
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return {fsx::file_error(errno)};
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return {fsx::file_error(e)};
    }
    auto fail = [&](int e, bool stopped = false) {
        ::close(out);
        ::unlink(target.c_str());
        ::close(in);
        return Attempt{stopped ? fsx::no_error : fsx::file_error(e), stopped};
    };
    std::unique_ptr<char[]> buf(new (std::nothrow) char[copy_buffer]);
    if (!buf) return fail(ENOMEM);
    for (;;) {
        const ssize_t n = ::read(in, buf.get(), copy_buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        if (!write_all(out, buf.get(), std::size_t(n))) return fail(errno);
        _job_add(job, 0, n, "");
        if (_job_gate(job)) return fail(0, true);
    }
    if (sync && ::fsync(out) != 0) return fail(errno);
    if (::close(out) != 0) {
        const int e = errno;
        ::unlink(target.c_str());
        ::close(in);
        return {fsx::file_error(e)};
    }
    copy_meta(src, target);
    ::close(in);
    _job_add(job, 1, 0, "");
    return {};
}

}  // namespace

void _scan_one(const std::string& path, std::int64_t& items, std::int64_t& bytes, int depth) {
    if (depth > 64) return;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        ++items;
        return;
    }
    if (::stat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ++items;
        bytes += st.st_size;
        return;
    }
    std::vector<std::string> names;
    int err = 0;
    if (!list_folder(path, names, err)) return;
    for (const std::string& n : names) _scan_one(joined(path, n), items, bytes, depth + 1);
}

std::int64_t scan_totals(const std::vector<std::string>& paths, std::int64_t& items) {
    items = 0;
    std::int64_t bytes = 0;
    for (const std::string& p : paths) _scan_one(p, items, bytes, 0);
    return bytes;
}

bool copy_any_prog(const std::string& src, const std::string& target, std::int64_t job, int depth, bool sync,
                   fsx::Fs_Error& err) {
    err = {};
    const std::string name = fsx::base_of(src);
    if (depth > copy_depth_most) {
        err = fsx::sys_error(ELOOP);
        return ask(job, src, "Folders nested too deep to copy").stop;
    }
    struct stat st{};
    const bool seen = ::lstat(src.c_str(), &st) == 0;
    if (seen && S_ISLNK(st.st_mode)) {
        _job_add(job, 0, 0, name);
        for (;;) {
            char text[PATH_MAX];
            const ssize_t n = ::readlink(src.c_str(), text, sizeof text);
            if (n < 0) err = fsx::file_error(errno);
            else if (fsx::lexists(target)) err = fsx::exists_error;
            else if (::symlink(std::string(text, std::size_t(n)).c_str(), target.c_str()) == 0) {
                _job_add(job, 1, 0, "");
                err = {};
                return false;
            } else err = fsx::file_error(errno);
            const Asked a = ask(job, src, fsx::err_text(err));
            if (!a.retry) return a.stop;
        }
    }
    if (seen && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        _job_add(job, 0, 0, name);
        err = fsx::sys_error(EOPNOTSUPP);
        return ask(job, src, "Pipes, sockets and devices can't be copied").stop;
    }
    if (::stat(src.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        for (;;) {
            if (::mkdir(target.c_str(), 0700) == 0 || errno == EEXIST) {
                struct stat made{};
                if (::stat(target.c_str(), &made) == 0 && S_ISDIR(made.st_mode)) break;
                errno = EEXIST;
            } else if (errno == ENOENT) {
                // Missing parents are made too.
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
            const Asked a = ask(job, target, fsx::err_text(err));
            if (!a.retry) return a.stop;
        }
        std::vector<std::string> names;
        for (;;) {
            int e = 0;
            if (list_folder(src, names, e)) break;
            err = fsx::file_error(e);
            const Asked a = ask(job, src, fsx::err_text(err));
            if (!a.retry) return a.stop;
        }
        fsx::Fs_Error folder_err;
        for (const std::string& n : names) {
            fsx::Fs_Error child;
            if (copy_any_prog(joined(src, n), joined(target, n), job, depth + 1, sync, child)) {
                err = child;
                return true;
            }
            if (child) folder_err = child;
        }
        copy_meta(src, target);
        if (sync) flush_folder(target);
        err = folder_err;
        return false;
    }
    _job_add(job, 0, 0, name);
    for (;;) {
        const Attempt a = copy_file_once(src, target, job, sync);
        if (a.stopped) return true;
        if (!a.err) {
            if (sync) flush_folder(fsx::parent_of(target));
            err = {};
            return false;
        }
        err = a.err;
        const Asked asked = ask(job, src, fsx::err_text(err));
        if (!asked.retry) return asked.stop;
    }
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
