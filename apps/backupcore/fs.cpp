// File primitives every repository write and read goes through.
#include "apps/backupcore/internal.hpp"

#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <set>

namespace backupcore {

namespace {
std::atomic<std::int64_t> fault_countdown{0};
std::atomic<Fault_Mode> fault_mode{Fault_Mode::Fail};
std::atomic<void (*)()> fault_call{nullptr};
}  // namespace

// The countdown is stored last, so a thread that finds it running also finds the mode and the call
// that go with it. Zero switches faults off.
void fault_after(std::int64_t steps, Fault_Mode mode, void (*call)()) {
    fault_mode.store(mode);
    fault_call.store(call);
    fault_countdown.store(steps);
}

std::int64_t fault_remaining() {
    return fault_countdown.load();
}

// Returns false when the step must fail. With 3 steps set, the first two calls pass and the third
// acts; after that the countdown is spent and calls pass again.
bool fault_step() {
    if (fault_countdown.load(std::memory_order_relaxed) <= 0) return true;
    // Several threads may get past the test above together; just the one that takes the count from
    // 1 to 0 acts.
    if (fault_countdown.fetch_sub(1) != 1) return true;
    if (fault_mode.load() == Fault_Mode::Crash) _exit(137);
    if (fault_mode.load() == Fault_Mode::Call) {
        if (auto* call = fault_call.load()) call();
        return true;
    }
    return false;
}

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Writes UTC; a time whose year doesn't fit falls back to the epoch.
std::string rfc3339(std::int64_t unix_seconds) {
    time_t t = time_t(unix_seconds);
    tm g{};
    if (!gmtime_r(&t, &g)) return "1970-01-01T00:00:00Z";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", g.tm_year + 1900, g.tm_mon + 1, g.tm_mday,
                  g.tm_hour, g.tm_min, g.tm_sec);
    return buf;
}

// Adds a slash only where one is lacking; an empty `a` gives a path from the root, so "" and "b"
// make "/b".
std::string join(std::string_view a, std::string_view b) {
    std::string out(a);
    if (out.empty() || out.back() != '/') out += '/';
    out += b;
    return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.ends_with(tail);
}
bool is_tmp_name(std::string_view name) {
    return name.size() >= 4 && name.ends_with(".tmp");
}

// Goes on after a short write. Each write call is a fault step, so a failure can leave the file
// partly written.
bool write_all(int fd, Byte_View bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!fault_step()) return false;
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// Reaching the end of the file before `buf` is full also counts as failure. pread leaves the file
// position alone, so threads can share one descriptor.
bool read_full_at(int fd, std::span<std::uint8_t> buf, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < buf.size()) {
        ssize_t n = ::pread(fd, buf.data() + done, buf.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::optional<Bytes> read_at(int fd, std::uint64_t offset, std::uint64_t n) {
    Bytes out(n);
    if (!read_full_at(fd, out, offset)) return std::nullopt;
    return out;
}

std::optional<Bytes> read_file(const std::string& path, std::uint64_t limit, bool follow) {
    auto bytes = files::read_file_bytes(path, limit, follow ? files::Links::Follow : files::Links::Refuse);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Best effort: errors go unreported. `sync_files` is the one that checks.
void sync_dir(const std::string& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) fsync(fd.fd);
}

static std::string parent_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool write_atomic(const std::string& path, Byte_View bytes) {
    // A failure leaves its errno, after the temporary has gone.
    int err = EIO;
    if (fault_step()) {
        auto file = files::atomic_open(path);
        if (!file) {
            err = file.error().code;
        } else if (errno = 0; !write_all(file->fd, bytes) || !fault_step()) {
            // An injected fault sets no errno, so it is still the 0 stored above and the caller
            // gets EIO.
            if (errno != 0) err = errno;
        } else if (auto done = files::atomic_commit(*file); !done) {
            err = done.error().code;
        } else {
            return true;
        }
    }
    errno = err;
    return false;
}

// Syncs the files, then each parent folder once: a new file's name may be lost in a power cut
// until its folder is synced as well.
bool sync_files(const std::vector<std::string>& paths) {
    std::set<std::string> folders;
    for (const std::string& path : paths) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd || ::fsync(fd.fd) != 0) return false;
        folders.insert(parent_of(path));
    }
    for (const std::string& folder : folders) {
        Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Some filesystems can't sync a folder and answer EINVAL; that isn't taken as a failure.
        if (!fd || (::fsync(fd.fd) != 0 && errno != EINVAL)) return false;
    }
    return true;
}

bool make_dirs(const std::string& path) {
    if (path.empty()) return false;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return true;
    std::string parent = parent_of(path);
    // "/" and "." are their own parents, which ends the recursion.
    if (parent != path && !make_dirs(parent)) return false;
    if (!fault_step()) return false;
    // EEXIST means that someone else made the folder since the stat above, which serves as well.
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
    return false;
}

// A folder that can't be opened gives an empty list, just like an empty one. Names come in the
// order the filesystem returns them.
std::vector<std::string> list_names(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        out.emplace_back(n);
    }
    ::closedir(d);
    return out;
}

// Takes over `dirfd`: closedir closes it, or the explicit close when fdopendir fails. Adds up file
// lengths, not blocks on disk, and counts a file with two hard links twice. Entries that can't be
// read are passed over, so the sum may fall short.
static std::int64_t space_used_at(int dirfd) {
    DIR* d = ::fdopendir(dirfd);
    if (!d) {
        ::close(dirfd);
        return 0;
    }
    std::int64_t sum = 0;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st{};
        if (fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            sum += st.st_size;
        } else if (S_ISDIR(st.st_mode)) {
            // Opened relative to the folder being read and without following links, so the walk
            // stays inside the tree even if an entry is swapped for a link meanwhile.
            int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) sum += space_used_at(sub);
        }
    }
    ::closedir(d);
    return sum;
}

std::int64_t space_used(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    return space_used_at(fd);
}

// For cleanup where a leftover does no harm: the result is dropped.
void remove_file(const std::string& path) {
    unlink_file(path);
}

// The fault step comes first, so an injected failure leaves the file in place.
bool unlink_file(const std::string& path) {
    return fault_step() && ::unlink(path.c_str()) == 0;
}

}  // namespace backupcore
