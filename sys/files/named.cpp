/*
 * Finds out what a path reaches, and opens it for reading only if it is a regular file. look_named
 * classifies through a descriptor that cannot read; open_regular does not depend on that earlier
 * answer but checks the very descriptor it hands out.
 */
#include "sys/files/named.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace files {

std::string_view kind_name(Named_Kind k) {
    switch (k) {
        case Named_Kind::File:
            return "file";
        case Named_Kind::Folder:
            return "folder";
        case Named_Kind::Pipe:
            return "pipe";
        case Named_Kind::Socket:
            return "socket";
        case Named_Kind::Device:
            return "device";
        case Named_Kind::Missing:
            return "missing";
        case Named_Kind::Unreachable:
            return "unreachable";
    }
    // Reached only by a value outside the enumeration.
    return "unknown";
}

std::string_view kind_words(Named_Kind k) {
    switch (k) {
        case Named_Kind::Folder:
            return "a folder";
        case Named_Kind::Pipe:
            return "a named pipe";
        case Named_Kind::Socket:
            return "a socket";
        case Named_Kind::Device:
            return "a device";
        default:
            return {};
    }
}

bool special_file(Named_Kind k) {
    return k == Named_Kind::Pipe || k == Named_Kind::Socket || k == Named_Kind::Device;
}

std::expected<int, int> open_regular(const std::string& path, struct stat* seen) {
    // Without O_NONBLOCK the open of a FIFO would wait for a writer, before fstat had a chance to
    // refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(errno);
    struct stat st{};
    // Checked on the descriptor, not the path, so the name cannot come to mean another file
    // between check and use.
    int code = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : ENOTSUP;
    // Reads wait again as they would have: O_NONBLOCK was only for the open.
    if (code == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) code = errno;
    if (code != 0) {
        ::close(fd);
        return std::unexpected(code);
    }
    // Written only on success; after a failure the caller's struct is unchanged.
    if (seen) *seen = st;
    return fd;
}

Named look_named(const std::string& path) {
    Named out{.path = path};
    // An empty path is reported as Missing with code 0, without a system call.
    if (path.empty()) return out;
    // O_PATH opens nothing for reading: a FIFO's open does not wait for a writer, a device's
    // driver is not called, and no read permission is needed.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        out.code = errno;
        // ENOTDIR counts as missing too: "a.txt/b" cannot exist while a.txt is a file. Other
        // errors, such as EACCES, leave open whether something is there.
        out.kind = errno == ENOENT || errno == ENOTDIR ? Named_Kind::Missing : Named_Kind::Unreachable;
        return out;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        out.code = errno;
        out.kind = Named_Kind::Unreachable;
        ::close(fd);
        return out;
    }
    // Block and character devices both end in the last case.
    out.kind = S_ISREG(st.st_mode)    ? Named_Kind::File
               : S_ISDIR(st.st_mode)  ? Named_Kind::Folder
               : S_ISFIFO(st.st_mode) ? Named_Kind::Pipe
               : S_ISSOCK(st.st_mode) ? Named_Kind::Socket
                                      : Named_Kind::Device;
    char buf[4096];
    // The kernel shows each open descriptor here as a link to the full path of what it reached, so
    // the links in `path` are already resolved.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    ::close(fd);
    // A result that may be truncated or does not start with "/" is dropped, and the path stays as
    // given.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buf && buf[0] == '/') out.path.assign(buf, std::size_t(n));
    return out;
}

}  // namespace files
