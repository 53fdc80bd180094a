/*
 * Moves, swaps and deletes files through Linux system calls, and turns their failures into error
 * values with fixed English words. Deletion and the walks below a given folder work from open
 * descriptors and refuse symbolic links at each step, so what is acted on is the folder that was
 * opened and not whatever its path names later. Replacing a target goes in order: `swap_part`
 * names a neighbour of the target, the caller fills it, and `finish_swap` puts it in place and
 * clears what was there before. Failures come back as an Fs_Error that tests false on success,
 * except in the descriptor-returning walks, which give -1 and leave the cause in errno.
 */
#include "apps/fsx/fsx.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <format>

#include "sys/files/atomic.hpp"

namespace fsx {

namespace {

// strerror of glibc for Linux's numbers 1-133, fixed so the words don't follow the
// system's language; 41 and 58 are unassigned.
constexpr const char* system_words[134] = {
    "",
    "Operation not permitted",
    "No such file or directory",
    "No such process",
    "Interrupted system call",
    "Input/output error",
    "No such device or address",
    "Argument list too long",
    "Exec format error",
    "Bad file descriptor",
    "No child processes",
    "Resource temporarily unavailable",
    "Cannot allocate memory",
    "Permission denied",
    "Bad address",
    "Block device required",
    "Device or resource busy",
    "File exists",
    "Invalid cross-device link",
    "No such device",
    "Not a directory",
    "Is a directory",
    "Invalid argument",
    "Too many open files in system",
    "Too many open files",
    "Inappropriate ioctl for device",
    "Text file busy",
    "File too large",
    "No space left on device",
    "Illegal seek",
    "Read-only file system",
    "Too many links",
    "Broken pipe",
    "Numerical argument out of domain",
    "Numerical result out of range",
    "Resource deadlock avoided",
    "File name too long",
    "No locks available",
    "Function not implemented",
    "Directory not empty",
    "Too many levels of symbolic links",
    "Unknown Error (41)",
    "No message of desired type",
    "Identifier removed",
    "Channel number out of range",
    "Level 2 not synchronized",
    "Level 3 halted",
    "Level 3 reset",
    "Link number out of range",
    "Protocol driver not attached",
    "No CSI structure available",
    "Level 2 halted",
    "Invalid exchange",
    "Invalid request descriptor",
    "Exchange full",
    "No anode",
    "Invalid request code",
    "Invalid slot",
    "Unknown Error (58)",
    "Bad font file format",
    "Device not a stream",
    "No data available",
    "Timer expired",
    "Out of streams resources",
    "Machine is not on the network",
    "Package not installed",
    "Object is remote",
    "Link has been severed",
    "Advertise error",
    "Srmount error",
    "Communication error on send",
    "Protocol error",
    "Multihop attempted",
    "RFS specific error",
    "Bad message",
    "Value too large for defined data type",
    "Name not unique on network",
    "File descriptor in bad state",
    "Remote address changed",
    "Can not access a needed shared library",
    "Accessing a corrupted shared library",
    ".lib section in a.out corrupted",
    "Attempting to link in too many shared libraries",
    "Cannot exec a shared library directly",
    "Invalid or incomplete multibyte or wide character",
    "Interrupted system call should be restarted",
    "Streams pipe error",
    "Too many users",
    "Socket operation on non-socket",
    "Destination address required",
    "Message too long",
    "Protocol wrong type for socket",
    "Protocol not available",
    "Protocol not supported",
    "Socket type not supported",
    "Operation not supported",
    "Protocol family not supported",
    "Address family not supported by protocol",
    "Address already in use",
    "Cannot assign requested address",
    "Network is down",
    "Network is unreachable",
    "Network dropped connection on reset",
    "Software caused connection abort",
    "Connection reset by peer",
    "No buffer space available",
    "Transport endpoint is already connected",
    "Transport endpoint is not connected",
    "Cannot send after transport endpoint shutdown",
    "Too many references: cannot splice",
    "Connection timed out",
    "Connection refused",
    "Host is down",
    "No route to host",
    "Operation already in progress",
    "Operation now in progress",
    "Stale file handle",
    "Structure needs cleaning",
    "Not a XENIX named type file",
    "No XENIX semaphores available",
    "Is a named type file",
    "Remote I/O error",
    "Disk quota exceeded",
    "No medium found",
    "Wrong medium type",
    "Operation canceled",
    "Required key not available",
    "Key has expired",
    "Key has been revoked",
    "Key was rejected by service",
    "Owner died",
    "State not recoverable",
    "Operation not possible due to RF-kill",
    "Memory page has hardware error",
};

// Indexed by error code, so the order is fixed: `file_error` relies on 2, 3, 4 and 5 being the
// missing file, the timeout, the broken pipe and the invalid file. Slot 0 doubles as the answer
// for codes outside the table.
constexpr const char* general_words[] = {
    "unknown error",       "file already exists", "file does not exist", "i/o timeout",
    "Broken pipe",         "invalid file",        "invalid directory",   "invalid path",
    "invalid callback",    "invalid command",     "pattern has separator", "glob pattern syntax error",
    "no $HOME variable",   "environment variable not found",
};
// Also indexed by code: `file_error` sends 16 for a refused permission. The second "unknown
// error", at 14, holds a place so that the later entries keep their numbers.
constexpr const char* stream_words[] = {
    "unknown error",  "eof",           "unexpected eof", "short write",   "invalid write result",
    "short buffer",   "multiple read calls return no data or error", "invalid whence", "invalid offset",
    "invalid unread", "negative read", "negative write", "negative count", "buffer full",
    "unknown error",  "file has no definite size", "permission denied", "file already closed",
};
constexpr const char* allocator_words[] = {
    "unknown error", "out of memory", "invalid allocator pointer", "invalid allocator argument",
    "allocator mode not implemented",
};

// The table's length is deduced, so adding words needs no other change. Zero, negative and too
// large codes give entry 0.
template <std::size_t N>
const char* pick(const char* const (&table)[N], std::int64_t code) {
    return code > 0 && std::size_t(code) < N ? table[code] : table[0];
}

}  // namespace

// Folds errno values into the general kinds. EPERM and EACCES become one error here, so code that
// must tell them apart, such as `move_out`, works with `sys_error` instead, which it compares by
// number.
Fs_Error file_error(int err) {
    switch (err) {
        case 0: return no_error;
        case EPERM:
        case EACCES: return {Fs_Error_Kind::Stream, 16};
        case ENOENT: return {Fs_Error_Kind::General, 2};
        case EBADF: return {Fs_Error_Kind::General, 5};
        case ENOMEM: return {Fs_Error_Kind::Allocator, 1};
        case EEXIST: return exists_error;
        case EPIPE: return {Fs_Error_Kind::General, 4};
        // -1 lies outside the stream table; `err_text` tests for it first and says "unsupported".
        case ENOSYS: return {Fs_Error_Kind::Stream, -1};
        case ETIMEDOUT: return {Fs_Error_Kind::General, 3};
        default: return sys_error(err);
    }
}

// The same refusal can arrive in two forms, folded or as the plain system number, and callers
// should not have to care which.
bool is_exists(Fs_Error e) {
    return e == exists_error || e == Fs_Error{Fs_Error_Kind::System, EEXIST};
}

std::string err_text(Fs_Error e) {
    std::string words;
    switch (e.kind) {
        case Fs_Error_Kind::None: words = "no error"; break;
        case Fs_Error_Kind::General: words = pick(general_words, e.code); break;
        case Fs_Error_Kind::Stream: words = e.code == -1 ? "unsupported" : pick(stream_words, e.code); break;
        // Only the low byte picks the words, so a code of 0x101 reads as 1, "out of memory".
        case Fs_Error_Kind::Allocator: words = pick(allocator_words, e.code & 0xff); break;
        case Fs_Error_Kind::System:
            if (e.code == 0) words = "no error";
            else if (e.code > 0 && e.code < 134) words = system_words[e.code];
            else words = "Unknown Error";
            break;
        default: words = "unknown error";
    }
    // Raises only an ASCII first letter, independent of the locale: "eof" becomes "Eof", while
    // ".lib section in a.out corrupted" stays as it is.
    if (!words.empty() && words[0] >= 'a' && words[0] <= 'z') words[0] = char(words[0] - 'a' + 'A');
    return words;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives
// ".". A trailing slash counts as a separator, so "/a/" gives "/a".
std::string parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

// The part after the last slash, or "." when that is empty, as for "/" and "/a/".
std::string base_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    return name.empty() ? "." : name;
}

// `lstat` doesn't follow links, so a dangling link still counts as taking its name. A failure of
// another kind, such as an unreadable parent, also gives false.
bool lexists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// Follows links, so it gives the device of what a link points to; 0 stands for a failed look.
dev_t dev_of(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// The flag makes the kernel check the target and move in one step. File systems or kernels without
// it answer with one of the three errors below, and only then is a plain rename used, after a look
// at the target, because a plain rename would replace an existing file.
Fs_Error rename_noreplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return no_error;
    const int err = errno;
    if (err == EEXIST) return exists_error;
    if (err == ENOSYS || err == EINVAL || err == EOPNOTSUPP) {
        // EINVAL is also a folder moved into itself: a plain rename refuses it the same way.
        if (lexists(to)) return exists_error;
        return ::rename(from.c_str(), to.c_str()) == 0 ? no_error : sys_error(errno);
    }
    return sys_error(err);
}

// Moving a folder to another parent rewrites its ".." entry, which needs write permission on the
// folder itself. With `fix`, a move refused with EACCES is tried once more with the owner's write
// bit added: 0555 becomes 0755 for the attempt and goes back to 0555 afterwards.
Fs_Error move_out(const std::string& from, const std::string& to, bool fix) {
    const Fs_Error first = rename_noreplace(from, to);
    if (first != sys_error(EACCES) || !fix) return first;
    struct stat st{};
    if (::stat(from.c_str(), &st) != 0) return sys_error(EACCES);
    ::chmod(from.c_str(), (st.st_mode & 07777) | 0200);
    // The old mode is restored wherever the entry now is: at `from` if the second attempt failed,
    // at `to` if it worked.
    const Fs_Error again = rename_noreplace(from, to);
    ::chmod(again ? from.c_str() : to.c_str(), st.st_mode & 07777);
    return again;
}

// Deletes what is inside an open folder, not the folder itself. It takes over `fd` and closes it
// on each way out, so the caller must not use or close it again. The first error ends the work,
// and what was deleted by then stays deleted.
Fs_Error empty_dir(int fd, dev_t dev, int depth) {
    // Each level keeps a folder open and a stack frame alive, so the depth is bounded: levels 0 to
    // 4096 are worked through, and the next one fails.
    if (depth >= 4097) {
        ::close(fd);
        return sys_error(ELOOP);
    }
    // On success the stream owns `fd`, and `closedir` at the end closes both; on failure `fd` is
    // still ours to close.
    DIR* d = ::fdopendir(fd);
    if (!d) {
        const int err = errno;
        ::close(fd);
        return sys_error(err);
    }
    Fs_Error out;
    // The entry's kind comes from the listing where the file system gives it, so a file
    // costs one unlinkat; a folder is opened and its device read from the open folder.
    for (bool removed = true; removed && !out;) {
        // Deleting while reading a folder may make the listing skip entries, so it is read again
        // from the start until a pass removes nothing. A folder with three files takes two passes:
        // one that deletes them and one that finds only "." and "..".
        removed = false;
        ::rewinddir(d);
        while (dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            bool folder = e->d_type == DT_DIR;
            // Some file systems don't report the kind, so it is looked up without following links;
            // a link to a folder is then unlinked like a file, and its target isn't touched.
            if (e->d_type == DT_UNKNOWN) {
                struct stat st{};
                if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    out = sys_error(errno);
                    break;
                }
                folder = S_ISDIR(st.st_mode);
            }
            if (folder) {
                const int child = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) {
                    out = sys_error(errno);
                    break;
                }
                // Another mounted file system is never entered.
                struct stat st{};
                const bool seen = ::fstat(child, &st) == 0;
                if (!seen || st.st_dev != dev) {
                    // The error is taken before `close`, which may overwrite errno. EXDEV means
                    // the entry is on another device than the tree being deleted.
                    out = sys_error(seen ? EXDEV : errno);
                    ::close(child);
                    break;
                }
                // The call closes `child` whatever the result. The folder is empty after success,
                // which AT_REMOVEDIR needs.
                out = empty_dir(child, dev, depth + 1);
                if (out) break;
                if (::unlinkat(fd, e->d_name, AT_REMOVEDIR) != 0) {
                    out = sys_error(errno);
                    break;
                }
            } else if (::unlinkat(fd, e->d_name, 0) != 0) {
                out = sys_error(errno);
                break;
            }
            removed = true;
        }
    }
    ::closedir(d);
    return out;
}

// A link is removed itself, never its target, and a path that doesn't exist is an error. A folder
// is emptied first and removed last, so a failure part of the way leaves the folder with whatever
// remained.
Fs_Error remove_tree(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return sys_error(errno);
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? no_error : sys_error(errno);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return sys_error(errno);
    struct stat opened{};
    // Between the look and the open the name could have come to mean another folder; device and
    // inode number together show whether it is still the same one. If not, nothing is deleted and
    // EAGAIN is returned.
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(fd);
        return sys_error(EAGAIN);
    }
    if (Fs_Error e = empty_dir(fd, st.st_dev, 0)) return e;
    return ::rmdir(path.c_str()) == 0 ? no_error : sys_error(errno);
}

namespace {

// Opens `rel` one part at a time from `top`, each with O_NOFOLLOW, so a link anywhere on the way
// fails instead of leading out. Empty parts and "." are passed over, so "/a//./b" walks to a, then
// b, still below `top`; ".." is refused with EACCES. The result is a new descriptor the caller
// must close, or -1 with errno set.
int beneath(int top, std::string_view rel, bool make, mode_t mode, uid_t uid, gid_t gid) {
    // The loop closes the descriptor it leaves at each step; starting from a duplicate keeps the
    // caller's `top` open. With an empty `rel` the duplicate itself is returned.
    int fd = ::fcntl(top, F_DUPFD_CLOEXEC, 0);
    for (std::size_t at = 0; fd >= 0 && at < rel.size();) {
        // Without a further slash `find` gives npos, which `min` turns into the end of the text.
        // For "a/b" the parts are [0, 1) and [2, 3), and `at` becomes 4, which ends the loop.
        const std::size_t slash = std::min(rel.find('/', at), rel.size());
        const std::string part(rel.substr(at, slash - at));
        at = slash + 1;
        if (part.empty() || part == ".") continue;
        int next = -1;
        if (part != "..") {
            next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            bool made = false;
            if (next < 0 && errno == ENOENT && make) {
                made = ::mkdirat(fd, part.c_str(), mode) == 0;
                // EEXIST means someone else made the folder in the meantime; it is opened all the
                // same, but `made` stays false, so its owner is left alone.
                if (made || errno == EEXIST)
                    next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            // Ownership changes only on folders made by this walk, and through the open
            // descriptor. An id of -1 tells `fchown` to leave that one as it is.
            if (made && next >= 0 && (uid != uid_t(-1) || gid != gid_t(-1)) && ::fchown(next, uid, gid) != 0) {
                const int err = errno;
                ::close(next);
                next = -1;
                errno = err;
            }
        } else {
            errno = EACCES;
        }
        // Closing the parent may change errno, so the cause of a failed step is put back after it;
        // the loop then ends because `fd` is -1.
        const int err = errno;
        ::close(fd);
        fd = next;
        errno = err;
    }
    return fd;
}

}  // namespace

int open_beneath(int top, std::string_view rel, bool make) {
    return beneath(top, rel, make, 0777, uid_t(-1), gid_t(-1));
}

// Folders that already exist keep their mode and owner; `mode` is also cut by the process's umask,
// as with any mkdir.
int make_beneath(int top, std::string_view rel, mode_t mode, uid_t uid, gid_t gid) {
    return beneath(top, rel, true, mode, uid, gid);
}

// The name lies in the target's own folder, so the later rename normally stays within one file
// system. The process id and job number keep parallel jobs from sharing a name.
std::string swap_part(const std::string& target, std::int64_t job) {
    return parent_of(target) + "/" +
           files::sibling_name(base_of(target), std::format(".tf-part-{}-{}", ::getpid(), job));
}

// A plain rename can't put a folder over a file or a filled folder, so when either side is a
// folder the two names are exchanged in one step. The old content then sits at `part`; with two
// files, `part` is gone afterwards. The exchange needs both names to exist.
Fs_Error swap_in(const std::string& part, const std::string& target) {
    struct stat a{}, b{};
    const bool part_dir = ::stat(part.c_str(), &a) == 0 && S_ISDIR(a.st_mode);
    const bool target_dir = ::stat(target.c_str(), &b) == 0 && S_ISDIR(b.st_mode);
    if (part_dir || target_dir)
        return ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0 ? no_error
                                                                                                  : sys_error(errno);
    return ::rename(part.c_str(), target.c_str()) == 0 ? no_error : sys_error(errno);
}

// Something is left at `part` only after an exchange, and that is the old target. An error from
// removing it comes back although the new content is already in place.
Fs_Error finish_swap(const std::string& part, const std::string& target) {
    if (Fs_Error e = swap_in(part, target)) return e;
    return lexists(part) ? remove_tree(part) : no_error;
}

// Finds a free name but creates nothing, so the name is only known to be free at the moment of the
// look. For the root the folder text is emptied, which gives "/name" instead of "//name".
std::string unique_dst(std::string_view folder, std::string_view name) {
    const std::string dir = folder == "/" ? "" : std::string(folder);
    std::string first = dir + "/" + std::string(name);
    if (!lexists(first)) return first;
    const std::size_t dot = name.rfind('.');
    // Only the last dot splits, so "a.tar.gz" becomes "a.tar (copy).gz". A dot in first place
    // marks a hidden file and not an extension: ".profile" becomes ".profile (copy)".
    const bool split = dot != std::string_view::npos && dot != 0;
    const std::string_view stem = split ? name.substr(0, dot) : name;
    const std::string_view ext = split ? name.substr(dot) : std::string_view{};
    // The first try carries no number, so the names run "(copy)", "(copy 2)", "(copy 3)" until one
    // is free.
    for (std::int64_t n = 1;; ++n) {
        std::string c = n == 1 ? std::format("{}/{} (copy){}", dir, stem, ext)
                               : std::format("{}/{} (copy {}){}", dir, stem, n, ext);
        if (!lexists(c)) return c;
    }
}

}  // namespace fsx
