/*
 * Replaces a file by filling a temporary beside it and renaming that over the target. write_atomic
 * runs the whole chain: atomic_open picks the names and the mode and creates the temporary,
 * write_all fills it, and atomic_commit syncs and closes it before atomic_rename puts it in place.
 * An Atomic_File carries the descriptor and the names between these steps; fd -1 and an empty temp
 * tell its destructor that nothing is left to clean up. write_new has no rename: it creates the
 * final name itself.
 */
#include "sys/files/atomic.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace files {

namespace {

std::atomic<std::uint64_t> temp_counter{0};

// A dangling link has no real path: its target is where the link points.
std::string link_target(const std::string& path) {
    std::string at = path;
    // The bound ends a ring of links, which would otherwise be followed forever.
    for (int hops = 0; hops < 40; ++hops) {
        char buf[4096];
        ssize_t n = ::readlink(at.c_str(), buf, sizeof buf);
        // readlink fails on a name that is missing or is no link, which is the end of the chain. A
        // result that fills the buffer may be truncated, so the link's own path is returned
        // instead.
        if (n < 0 || std::size_t(n) >= sizeof buf) return at;
        std::string next(buf, std::size_t(n));
        // A relative target counts from the link's folder: "/a/b/link" pointing to "../c" becomes
        // "/a/b/../c".
        if (next.front() != '/') {
            std::size_t slash = at.rfind('/');
            if (slash != std::string::npos) next = at.substr(0, slash + 1) + next;
        }
        at = std::move(next);
    }
    return at;
}

}  // namespace

std::string_view step_name(Write_Step step) {
    switch (step) {
        case Write_Step::Stat:
            return "stat";
        case Write_Step::Open:
            return "open";
        case Write_Step::Write:
            return "write";
        case Write_Step::Sync:
            return "sync";
        case Write_Step::Close:
            return "close";
        case Write_Step::Rename:
            return "rename";
        case Write_Step::Sync_Folder:
            return "sync folder";
        case Write_Step::Content:
            return "content";
    }
    return "write";
}

std::string error_text(Write_Error e) {
    if (e.step == Write_Step::Content) return "a setting holds a \u201c#\u201d or a line break";
    std::string s(step_name(e.step));
    s += ": ";
    s += std::strerror(e.code);
    return s;
}

std::string sibling_name(std::string_view base, std::string_view tail) {
    // The inner min keeps the unsigned subtraction from wrapping on a long tail. With NAME_MAX 255
    // and a tail of 10 bytes, room is 244, and dot, name and tail make exactly 255.
    if (const std::size_t room = NAME_MAX - 1 - std::min<std::size_t>(tail.size(), NAME_MAX - 1); base.size() > room) {
        // base[cut] is the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx),
        // the cut moves back, so no character is left half in the name.
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base = base.substr(0, cut);
    }
    std::string out = ".";
    out += base;
    out += tail;
    return out;
}

Atomic_Names atomic_names(const std::string& path, bool follow_link) {
    Atomic_Names n;
    if (!follow_link) {
        // The path stays unresolved, so the later rename replaces a link itself.
        n.target = path;
    } else if (char* r = ::realpath(path.c_str(), nullptr)) {
        n.target = r;
        std::free(r);
    } else {
        n.target = link_target(path);
    }
    std::size_t slash = n.target.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/", "/d/a.txt" gives "/d".
    n.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : n.target.substr(0, slash);
    std::string dir = slash == std::string::npos ? std::string() : n.target.substr(0, slash + 1);
    const std::string_view base =
        slash == std::string::npos ? std::string_view(n.target) : std::string_view(n.target).substr(slash + 1);
    // The temporary shares the target's folder because rename cannot cross file systems. Relaxed
    // order is enough: the counter only has to give distinct numbers and guards no other data.
    n.temp =
        dir + sibling_name(base, "." + std::to_string(::getpid()) + "-" +
                                     std::to_string(temp_counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp");
    return n;
}

std::expected<Temp_Mode, int> temp_mode(std::optional<mode_t> target_mode, const Write_Options& options) {
    // Comes first, so that a requested mode cannot let a folder or device through.
    if (target_mode && !S_ISREG(*target_mode)) return std::unexpected(ENOTSUP);
    if (options.mode) return Temp_Mode{options.mode & 07777, true};
    if (target_mode) return Temp_Mode{unsigned(*target_mode & 07777), true};
    return Temp_Mode{};
}

std::expected<void, Write_Error> atomic_rename(const Atomic_Names& names) {
    // errno is saved before unlink can overwrite it.
    if (::rename(names.temp.c_str(), names.target.c_str()) != 0) {
        int e = errno;
        ::unlink(names.temp.c_str());
        return std::unexpected(Write_Error{Write_Step::Rename, e});
    }
    // The rename changes the folder, which the file's own fsync does not cover; until the folder
    // is synced, a crash may bring the old entry back.
    int dir = ::open(names.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return std::unexpected(Write_Error{Write_Step::Sync_Folder, errno});
    // Folders of some file systems cannot be synced (EINVAL): nothing more can be done there.
    int rc = ::fsync(dir), e = errno;
    ::close(dir);
    if (rc != 0 && e != EINVAL) return std::unexpected(Write_Error{Write_Step::Sync_Folder, e});
    return {};
}

Atomic_File::Atomic_File(Atomic_File&& other) noexcept : names(std::move(other.names)), fd(other.fd) {
    // Gives up the descriptor, so that only one of the two objects closes it.
    other.fd = -1;
}

Atomic_File& Atomic_File::operator=(Atomic_File&& other) noexcept {
    // Without this test, assigning an object to itself would delete its own temporary.
    if (this != &other) {
        atomic_abandon(*this);
        names = std::move(other.names);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

Atomic_File::~Atomic_File() {
    atomic_abandon(*this);
}

std::expected<Atomic_File, Write_Error> atomic_open(const std::string& path, const Write_Options& options) {
    Atomic_File f;
    f.names = atomic_names(path, options.follow_link);
    std::optional<mode_t> old;
    struct stat st{};
    int rc = options.follow_link ? ::stat(f.names.target.c_str(), &st) : ::lstat(f.names.target.c_str(), &st);
    // A link seen by lstat leaves `old` empty, as a missing file does: it is about to be replaced
    // and its mode is not one to keep.
    if (rc == 0 && !S_ISLNK(st.st_mode))
        old = st.st_mode;
    else if (rc != 0 && errno != ENOENT)
        return std::unexpected(Write_Error{Write_Step::Stat, errno});
    auto mode = temp_mode(old, options);
    if (!mode) return std::unexpected(Write_Error{Write_Step::Stat, mode.error()});
    // A name left by an earlier process of the same id is passed over, never reused.
    for (int tries = 0;; ++tries) {
        f.fd = ::open(f.names.temp.c_str(), temp_open_flags, mode->create);
        // At most nine opens, each retry with a fresh counter value from atomic_names. Errors
        // other than EEXIST end the loop at once.
        if (f.fd >= 0 || errno != EEXIST || tries == 8) break;
        f.names = atomic_names(path, options.follow_link);
    }
    if (f.fd < 0) return std::unexpected(Write_Error{Write_Step::Open, errno});
    // open takes the umask off the mode, so an exact one has to be set again on the descriptor.
    if (mode->exact && ::fchmod(f.fd, mode->create) != 0)
        return std::unexpected(Write_Error{Write_Step::Open, errno});  // f's destructor removes it
    return f;
}

std::expected<void, Write_Error> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 is turned into EIO, since looping on it might never end.
        if (n <= 0) return std::unexpected(Write_Error{Write_Step::Write, n < 0 ? errno : EIO});
        done += std::size_t(n);
    }
    return {};
}

std::expected<void, Write_Error> atomic_commit(Atomic_File& file) {
    std::expected<void, Write_Error> r;
    // Must precede the rename: otherwise a crash could leave the new name on a file whose bytes
    // never reached the disk.
    if (::fsync(file.fd) != 0) r = std::unexpected(Write_Error{Write_Step::Sync, errno});
    int rc = ::close(file.fd), e = errno;
    // Cleared even when close failed: Linux has released the number by then, and a second close
    // could hit a descriptor opened since.
    file.fd = -1;
    if (r && rc != 0) r = std::unexpected(Write_Error{Write_Step::Close, e});
    if (r) r = atomic_rename(file.names);
    // Relies on the order of Write_Step: Stat to Close come before Rename. From Rename on,
    // atomic_rename has already removed the temporary or moved it into place.
    if (!r && r.error().step < Write_Step::Rename) ::unlink(file.names.temp.c_str());
    file.names.temp.clear();
    return r;
}

void atomic_abandon(Atomic_File& file) {
    if (file.fd >= 0) ::close(file.fd);
    // Clearing both fields makes a second call, such as the destructor's, do nothing.
    file.fd = -1;
    if (!file.names.temp.empty()) ::unlink(file.names.temp.c_str());
    file.names.temp.clear();
}

std::expected<void, Write_Error> write_atomic(const std::string& path, std::span<const std::uint8_t> bytes,
                                              const Write_Options& options) {
    auto f = atomic_open(path, options);
    if (!f) return std::unexpected(f.error());
    if (auto w = write_all(f->fd, bytes); !w) return w;  // f's destructor removes the temporary
    return atomic_commit(*f);
}

std::expected<void, Write_Error> write_atomic(const std::string& path, std::string_view text,
                                              const Write_Options& options) {
    return write_atomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), options);
}

std::expected<void, Write_Error> write_new(const std::string& path, std::span<const std::uint8_t> bytes,
                                           unsigned mode) {
    int fd = ::open(path.c_str(), temp_open_flags, mode_t(mode));
    if (fd < 0) return std::unexpected(Write_Error{Write_Step::Open, errno});
    std::expected<void, Write_Error> r = write_all(fd, bytes);
    if (r && ::fsync(fd) != 0) r = std::unexpected(Write_Error{Write_Step::Sync, errno});
    int rc = ::close(fd), e = errno;
    if (r && rc != 0) r = std::unexpected(Write_Error{Write_Step::Close, e});
    // O_EXCL made sure that this call created the file, so no earlier file is deleted here.
    if (!r) ::unlink(path.c_str());
    return r;
}

}  // namespace files
