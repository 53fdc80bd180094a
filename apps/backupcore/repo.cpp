// Opening a repository, its locks, its key files and its index.
#include "apps/backupcore/internal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "sys/procfs/procfs.hpp"

namespace backupcore {

// The name is picked by the enumerator's numeric value, so the table has to stay in the order of
// Error. A value past the twelve names gives "Unknown".
std::string_view error_name(Error e) {
    static constexpr std::string_view names[] = {"None",      "Not_A_Backup", "Newer_Format",  "Wrong_Secret",
                                                 "Locked",    "Damaged",      "Write_Failed",  "Read_Failed",
                                                 "Cancelled", "Not_Found",    "Already_There", "Ambiguous"};
    auto i = std::size_t(e);
    return i < std::size(names) ? names[i] : "Unknown";
}

Repo::~Repo() {
    // With the depth at zero, unlock_writes lets the writer lock go at once; otherwise a nested
    // hold would only be counted down and the lock file would stay behind.
    lock_depth = 0;
    unlock_writes(*this);
    for (auto& [name, fd] : reading_fds) ::close(fd);
    if (root_fd >= 0) ::close(root_fd);
    secret::wipe(enc.b.data(), enc.b.size());
    secret::wipe(idk.b.data(), idk.b.size());
}

void set_why(Repo& repo, const char* format, ...) {
    // The engine's own worker threads explain their failures through the same record.
    static std::mutex guard;
    // The text is built in a local buffer and only then assigned, so an argument may point into
    // the present repo.why. Anything past 1023 bytes is cut off.
    std::lock_guard hold(guard);
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    repo.why = buf;
}

static std::optional<Config> read_config(const std::string& folder) {
    auto bytes = read_file(join(folder, "config"), 1 << 20);
    if (!bytes) return std::nullopt;
    return parse_config(as_text(*bytes));
}

// None is the answer both for a folder that doesn't look like a backup (one of the three folders
// is lacking) and for one whose config is fine. Only a folder with all three and a bad config gets
// a text.
std::optional<std::string> config_fault(const std::string& folder) {
    struct stat st{};
    for (const char* part : {"keys", "snapshots", "packs"})
        if (::stat(join(folder, part).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    const std::string path = join(folder, "config");
    // lstat rather than stat: a link that leads nowhere still counts as a config file that is
    // there, and is then reported as one that can't be read.
    if (::lstat(path.c_str(), &st) != 0) return "there's no config file in it";
    auto bytes = read_file(path, 1 << 20);
    if (!bytes) return "its config file can't be read";
    std::string problem = config_problem(as_text(*bytes));
    if (problem.empty()) return std::nullopt;
    return "its config file is damaged: " + problem;
}

bool is_backup(const std::string& folder) {
    auto c = read_config(folder);
    // The version isn't looked at, so a backup of a newer format counts as one here, while open
    // refuses it with Newer_Format.
    return c && c->format == "tanvo-backup";
}

// Reads the config and nothing else: no keys, no index and no lock. The caller has to unlock the
// repository before anything sealed in it can be read.
std::expected<Repo_Ptr, Error> open(const std::string& folder) {
    auto c = read_config(folder);
    if (!c || c->format != "tanvo-backup") return std::unexpected(Error::Not_A_Backup);
    if (c->version > 1) return std::unexpected(Error::Newer_Format);
    auto repo = std::make_unique<Repo>();
    repo->path = folder;
    repo->config = std::move(*c);
    struct stat st{};
    // The folder's device and inode are kept so that repo_gone and hold_root can later tell this
    // folder from another one at the same path. Without them hold_root takes the folder as it
    // finds it.
    if (::stat(folder.c_str(), &st) == 0) {
        repo->root_dev = st.st_dev;
        repo->root_ino = st.st_ino;
        repo->root_known = true;
    }
    return repo;
}

// Compares what the path leads to now with the folder held open, or, when none is held, with the
// one found by open. An unmounted drive may leave an empty mount point at the path: stat succeeds
// there, but the device differs.
bool repo_gone(const Repo& repo) {
    struct stat now{}, then{};
    if (repo.root_fd >= 0) {
        // A failed fstat proves nothing about the path, so the folder isn't called gone for it.
        if (::fstat(repo.root_fd, &then) != 0) return false;
    } else if (repo.went_away || !repo.root_known) {
        // With no folder held, the answer kept by hold_root or let_go_root stands.
        return repo.went_away;
    } else {
        then.st_dev = dev_t(repo.root_dev);
        then.st_ino = ino_t(repo.root_ino);
    }
    return ::stat(repo.path.c_str(), &now) != 0 || now.st_dev != then.st_dev || now.st_ino != then.st_ino;
}

void note_write_errno(Repo& repo, int err) {
    // The exchange succeeds only while the stored value is 0, so the first error is the one kept:
    // ENOSPC followed by EIO stays ENOSPC. hold_root sets it back to 0 for the next run.
    int none = 0;
    if (err != 0) repo.write_errno.compare_exchange_strong(none, err);
}

// The error number decides first, then the mount's own flag, since a write to a read-only mount
// may have been noted under another number. EACCES gives Read_Only on such a mount and Refused
// elsewhere; 0 with a writable mount gives Unknown.
Write_Fault write_fault_of(int err, const std::string& where) {
    if (err == EROFS) return Write_Fault::Read_Only;
    if (err == ENOSPC || err == EDQUOT) return Write_Fault::Full;
    struct statvfs fs{};
    if (!where.empty() && ::statvfs(where.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) return Write_Fault::Read_Only;
    return err != 0 ? Write_Fault::Refused : Write_Fault::Unknown;
}

Write_Fault judge_write_fault(Repo& repo) {
    // Whether the folder is gone is asked first: if the path leads elsewhere by now, statvfs would
    // describe some other file system.
    repo.write_fault = repo_gone(repo) ? Write_Fault::Gone : write_fault_of(repo.write_errno.load(), repo.path);
    return repo.write_fault;
}

std::string repo_relative(const Repo& repo, const std::string& path) {
    // With the repository at /mnt/b, "/mnt/b/packs/ab" gives "packs/ab". "/mnt/bc/x" gives
    // nothing, because the character after the prefix is no slash. An empty result tells the
    // caller to use the full path: no folder is held, or the path isn't below it.
    if (repo.root_fd < 0 || path.size() <= repo.path.size() + 1 || !path.starts_with(repo.path) ||
        path[repo.path.size()] != '/')
        return {};
    return path.substr(repo.path.size() + 1);
}

bool make_repo_dirs(Repo& repo, const std::string& folder) {
    const std::string rel = repo_relative(repo, folder);
    if (rel.empty()) return make_dirs(folder);
    // Made below the folder as opened, never again where it was.
    if (repo_gone(repo)) {
        set_why(repo, "the backup folder went away while the backup ran");
        return false;
    }
    // Each round makes one level more: "packs/ab/cd" is made as "packs", "packs/ab" and then
    // whole, when no slash is left and `at` is npos. A level that exists already is no failure.
    for (std::size_t at = rel.find('/');; at = rel.find('/', at + 1)) {
        const std::string part = rel.substr(0, at);
        if (!fault_step()) return false;
        if (::mkdirat(repo.root_fd, part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) return true;
    }
}

// Goes through the held folder where it can, so that a file of the same name in another folder now
// at that path isn't the one removed.
void unlink_in_repo(const Repo& repo, const std::string& path) {
    const std::string rel = repo_relative(repo, path);
    if (rel.empty())
        ::unlink(path.c_str());
    else
        ::unlinkat(repo.root_fd, rel.c_str(), 0);
}

void repo_close(Repo_Ptr& repo) {
    repo.reset();
}

// Makes the folders and draws both keys, but in memory only. Until add_key_file has wrapped the
// keys into a file they exist nowhere else, and until write_config has run open doesn't take the
// folder for a backup.
std::expected<Repo_Ptr, Error> new_repo(const std::string& folder) {
    for (const char* sub : {"keys", "snapshots", "index", "packs", "locks", "tools"})
        if (!make_dirs(join(folder, sub))) return std::unexpected(Error::Write_Failed);
    auto repo = std::make_unique<Repo>();
    repo->path = folder;
    repo->config = {"tanvo-backup", 1, random_hex(16), rfc3339(now_ns() / 1000000000), 524288, 1048576, 8388608};
    random_bytes(repo->enc.b);
    random_bytes(repo->idk.b);
    repo->unlocked = true;
    repo_ready(*repo);
    return repo;
}

bool write_config(const Repo& repo) {
    // The config is written unsealed, because open has to read it before any key is known.
    return write_atomic(join(repo.path, "config"), as_bytes(config_json(repo.config)));
}

// ---- locks ----------------------------------------------------------------------

std::string host_name() {
    utsname u{};
    if (uname(&u) != 0) return "computer";
    // strnlen stops at the end of the field in case the name fills it without a terminating zero.
    return std::string(u.nodename, strnlen(u.nodename, sizeof u.nodename));
}

namespace {

std::string boot_id() {
    // Read once per process, as the value holds until the next boot. When it can't be read it is
    // empty, and stale_at then leaves out the comparison of boots.
    static const std::string id = [] {
        auto bytes = read_file("/proc/sys/kernel/random/boot_id", 256);
        std::string t = bytes ? std::string(as_text(*bytes)) : std::string();
        while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
        return t;
    }();
    return id;
}

// The PID namespace this process lives in (the inode number /proc names it by), or 0.
std::uint64_t pid_namespace() {
    char buf[64];
    // readlink doesn't terminate what it writes, so one byte is kept free for the zero. The link
    // reads like "pid:[4026531836]", and the digits after the bracket are the number.
    ssize_t n = ::readlink("/proc/self/ns/pid", buf, sizeof buf - 1);
    if (n <= 0) return 0;
    buf[n] = 0;
    const char* open_bracket = std::strchr(buf, '[');
    return open_bracket ? std::strtoull(open_bracket + 1, nullptr, 10) : 0;
}

std::optional<std::int64_t> start_time_of(std::string_view entry) {
    auto stat = procfs::read_process_stat(entry);
    // The kernel gives the start as a count since boot; together with the pid it tells a process
    // from a later one that got the same number. A value that wouldn't fit the signed type counts
    // as not known.
    if (!stat || stat->start_time > std::uint64_t(INT64_MAX)) return std::nullopt;
    return std::int64_t(stat->start_time);
}

// Whether /proc numbers processes as this PID namespace does (a /proc mounted by an
// outer namespace names them otherwise).
bool proc_is_ours() {
    auto stat = procfs::read_process_stat(procfs::self);
    return stat && stat->pid == getpid();
}

std::optional<Lock_Info> lock_at(int fd) {
    Bytes text(65536);
    std::size_t got = 0;
    for (;;) {
        // pread leaves the descriptor's position alone, so the same open lock can be read again. A
        // read error ends the loop like the end of the file, and what came before it is parsed.
        ssize_t n = ::pread(fd, text.data() + got, text.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
        if (got == text.size()) break;
    }
    return parse_lock(as_text(Byte_View(text).first(got)));
}

// The staleness rule for an open lock file.
bool stale_at(int fd) {
    // The proofs are tried from the strongest to the weakest: another boot, a free flock, a pid
    // that is gone, a pid with another start time. The file's age decides only for a lock of
    // another computer or of a PID namespace this process isn't in.
    auto info = lock_at(fd);
    // A holder that has its flock lives, whatever its file says (it may be being written).
    auto flock_says = [&]() -> std::optional<bool> {
        // Taking the flock is the test. Success means that no one holds it, so it is given back at
        // once. A flock belongs to the open file, not the process, so a lock this very process
        // holds through another descriptor counts as held too.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            flock(fd, LOCK_UN);
            return true;
        }
        if (errno == EWOULDBLOCK) return false;
        return std::nullopt;  // this file system keeps no flocks
    };
    // A lock whose text doesn't parse is judged by its flock alone, and taken as stale where the
    // file system keeps none.
    if (!info) return flock_says().value_or(true);
    if (info->host == host_name()) {
        // The same computer: a lock of an earlier boot is stale, and an flock held by the
        // writer goes with its process, in whatever PID namespace it ran.
        if (!info->boot.empty() && !boot_id().empty() && info->boot != boot_id()) return true;
        // `held` says that the writer did get its flock. Without that a free flock proves nothing,
        // and the pid has to decide.
        if (info->held)
            if (auto s = flock_says()) return *s;
        // A namespace number of 0 means it wasn't known to the writer; the pid is then checked as
        // if it were of this namespace.
        if (!info->pidns || info->pidns == pid_namespace()) {
            // To kill, 0 and negative numbers mean process groups, so they are ruled out before
            // the call.
            if (info->pid <= 0 || info->pid > INT32_MAX) return true;
            // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH counts
            // as gone: EPERM comes from a live process of another user.
            if (::kill(pid_t(info->pid), 0) != 0 && errno == ESRCH) return true;
            // The pid is alive, but it may be another process that got the number.
            if (info->start && proc_is_ours()) {
                auto start = start_time_of(procfs::pid_entry(info->pid));
                if (start && *start != info->start) return true;
            }
            return false;
        }
        // Another PID namespace whose processes this one can't see: as another computer's.
    }
    struct stat st{};
    // When the age can't be had, the lock is left standing.
    if (fstat(fd, &st) != 0) return false;
    // The limit is three hours and one second: an age of 10800 seconds still counts as live, 10801
    // as stale. refresh_lock renews the file's time once more than ten minutes have passed, so a
    // holder that keeps calling it stays far below the limit.
    return now_ns() / 1000000000 - st.st_mtim.tv_sec >= 10801;
}

// Writes a lock file whole beside its name, takes its flock, and links it to the name,
// which fails when the name is taken: no rival ever reads it half written or unheld.
// Where links aren't supported, an exclusive create at the name. The open file is
// handed back in `fd` (its flock lives as long as it is open).
Error place_lock(const std::string& path, Lock_Info info, int& fd, std::string& text, int* failed_errno = nullptr) {
    // Creates `name` exclusively, holding its flock before anything is written to it.
    auto create = [&](const std::string& name) -> Error {
        Fd file(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!file && errno == EEXIST) return Error::Locked;
        if (!file) {
            if (failed_errno) *failed_errno = errno;
            return Error::Write_Failed;
        }
        // Whether the flock was had is written into the file itself, because stale_at reads a free
        // flock as a dead holder only when this says true.
        info.held = flock(file.fd, LOCK_EX | LOCK_NB) == 0;
        text = lock_json(info);
        if (!write_all(file.fd, as_bytes(text))) {
            if (failed_errno) *failed_errno = errno;
            ::unlink(name.c_str());
            return Error::Write_Failed;
        }
        fsync(file.fd);
        if (fd >= 0) ::close(fd);
        // The descriptor passes to the caller. Setting file.fd to -1 keeps the Fd from closing it
        // at the end of the scope, which would drop the flock.
        fd = file.fd;
        file.fd = -1;
        return Error::None;
    };
    fd = -1;
    if (!fault_step()) return Error::Write_Failed;
    std::string beside = path + "." + random_hex(8) + ".tmp";
    // Any failure here is a write failure, a taken name included: the name is a random one beside
    // the lock, so finding it taken says nothing about a rival holding the lock itself.
    if (create(beside) != Error::None) return Error::Write_Failed;
    int rc = fault_step() ? ::link(beside.c_str(), path.c_str()) : (errno = EIO, -1);
    // Kept before the unlink below, which may change errno.
    int err = errno;
    ::unlink(beside.c_str());
    // The lock's name is now a second link to the same file, so the open descriptor and its flock
    // belong to it even though the first name is gone.
    if (rc == 0) return Error::None;
    ::close(fd);
    fd = -1;
    if (err == EEXIST) return Error::Locked;
    // These four errors are taken to mean that a link can't be made here, and lead to the plain
    // create below. Any other is reported as it is, with its number for write_fault_of.
    if (err != EPERM && err != ENOTSUP && err != ENOSYS && err != EMLINK) {
        if (failed_errno) *failed_errno = err;
        return Error::Write_Failed;
    }
    // On this way a rival may open the file before its text is in it. The flock, taken before the
    // write, is what stale_at goes by then.
    return create(path);
}

void explain_locked(Repo& repo, const std::string& path, int fd) {
    // `fd` may be -1, as when the rival's lock was let go before it could be opened; the text then
    // names only the file.
    auto info = fd >= 0 ? lock_at(fd) : std::nullopt;
    if (!info) {
        set_why(repo, "the backup is in use: its lock %s can't be read; if nothing uses the backup, delete that file",
                path.c_str());
        return;
    }
    set_why(repo, "the backup is in use by %s; if no backup or tidy-up runs there any more, delete %s",
            lock_holder(*info).c_str(), path.c_str());
}

}  // namespace

std::string lock_holder(const Lock_Info& info) {
    return "process " + std::to_string(info.pid) + " on \u201c" + info.host + "\u201d since " +
           (info.started.empty() ? rfc3339(info.unix_time) : info.started);
}

Lock_Info lock_info_now() {
    // An empty boot, a start of 0 or a namespace of 0 means that the value couldn't be had, and
    // stale_at allows for each. `held` isn't known yet; place_lock fills it in once it has tried
    // the flock.
    std::int64_t secs = now_ns() / 1000000000;
    Lock_Info info{host_name(), std::int64_t(getpid()), rfc3339(secs), secs};
    info.boot = boot_id();
    info.start = start_time_of(procfs::self).value_or(0);
    info.pidns = pid_namespace();
    return info;
}

bool lock_is_stale(const std::string& path) {
    // A lock that can't be opened, one that is missing included, isn't called stale.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return fd && stale_at(fd.fd);
}

// Removes a lock judged stale, unless the name has meanwhile gone to another lock.
static void remove_stale(const std::string& path, int judged) {
    struct stat a{}, b{};
    // While `judged` is open its inode number can't be given to a new file, so an equal device and
    // inode mean that the name still leads to the very file that was judged.
    if (fstat(judged, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev)
        ::unlink(path.c_str());
}

namespace {

// The folder is held from just before the lock is placed until the lock is let go, and
// whether it had gone is kept once it is let go. False when the path no longer leads to
// the folder `open` found there.
bool hold_root(Repo& repo) {
    // What an earlier hold left behind is cleared, so that a fault judged later belongs to this
    // run.
    repo.went_away = false;
    repo.write_errno = 0;
    repo.write_fault = Write_Fault::Unknown;
    if (repo.root_fd < 0) repo.root_fd = ::open(repo.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!repo.root_known) return true;
    struct stat st{};
    if (repo.root_fd >= 0 && ::fstat(repo.root_fd, &st) == 0 && st.st_dev == dev_t(repo.root_dev) &&
        st.st_ino == ino_t(repo.root_ino))
        return true;
    if (repo.root_fd >= 0) ::close(repo.root_fd);
    repo.root_fd = -1;
    // With no folder held, this flag is what makes repo_gone answer true from here on.
    repo.went_away = true;
    return false;
}

void let_go_root(Repo& repo) {
    if (repo.root_fd < 0) return;
    // Asked while the folder is still open, since repo_gone compares the path with it.
    repo.went_away = repo_gone(repo);
    ::close(repo.root_fd);
    repo.root_fd = -1;
}

Error place_writer_lock(Repo& repo) {
    std::string path = join(join(repo.path, "locks"), "writer.json");
    // The lock is tried once, and if it is taken the old one is judged, removed when stale, and
    // the lock tried once more. The repository's lock fields are set only at the end, so a
    // lock_path that isn't empty means the lock is held.
    Lock_Info me = lock_info_now();
    int fd = -1, failed_errno = 0;
    std::string text;
    Error e = place_lock(path, me, fd, text, &failed_errno);
    if (e == Error::Locked) {
        // Judging a lock stale and removing it is one step for the processes of this
        // computer, so two of them can't both remove a lock and both win.
        Fd dir(::open(join(repo.path, "locks").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // This waits for another process that is judging the same lock. It is let go when `dir`
        // closes at the end of the block, after the second try, so that removing and placing are
        // covered together.
        if (dir) flock(dir.fd, LOCK_EX);
        Fd old(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        // If the old lock can't be opened, its holder may just have let it go, and the second try
        // finds out.
        if (old && !stale_at(old.fd)) {
            explain_locked(repo, path, old.fd);
            return Error::Locked;
        }
        if (old) remove_stale(path, old.fd);
        e = place_lock(path, me, fd, text, &failed_errno);
        // Another computer, say, may place its lock between the removal and the second try. The
        // explanation is then about that lock, not the one removed.
        if (e == Error::Locked) {
            Fd rival(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            explain_locked(repo, path, rival.fd);
        }
    }
    if (e == Error::Write_Failed) {
        // The number stays 0 when no system call failed, and note_write_errno leaves out a 0.
        note_write_errno(repo, failed_errno);
        set_why(repo, "can't write the lock %s (is the backup drive read-only?)", path.c_str());
    }
    if (e != Error::None) return e;
    repo.lock_path = path;
    repo.lock_text = text;
    repo.lock_touched = now_ns();
    repo.lock_fd = fd;
    return Error::None;
}

}  // namespace

// May be called again while the lock is held, each call matched by one unlock_writes. The first
// take leaves the depth at 0 and later ones raise it: three takes give 2, two unlocks bring it
// back to 0, and the third lets go.
Error lock_writes(Repo& repo) {
    if (!repo.lock_path.empty()) {  // held already: taken again
        if (repo_gone(repo)) {
            repo.write_fault = Write_Fault::Gone;
            set_why(repo, "the backup folder went away");
            return Error::Write_Failed;
        }
        ++repo.lock_depth;
        return Error::None;
    }
    // Held while this process writes, and only then: a folder held open keeps its drive from
    // being ejected.
    if (!hold_root(repo)) {
        repo.write_fault = Write_Fault::Gone;
        set_why(repo, "the backup folder went away");
        return Error::Write_Failed;
    }
    const Error e = place_writer_lock(repo);
    // Judged before the folder is let go, while repo_gone can still compare the path with the open
    // folder.
    if (e == Error::Write_Failed) judge_write_fault(repo);
    if (e != Error::None) let_go_root(repo);
    return e;
}

std::optional<Lock_Info> writer_lock_holder(const Repo& repo) {
    // Tells who wrote the lock, not whether they still run: staleness isn't judged here. None when
    // the file is missing, can't be read or doesn't parse.
    auto bytes = read_file(join(join(repo.path, "locks"), "writer.json"), 1 << 16, false);
    if (!bytes) return std::nullopt;
    return parse_lock(as_text(*bytes));
}

void unlock_writes(Repo& repo) {
    if (repo.lock_path.empty()) return;
    if (repo.lock_depth > 0) {
        --repo.lock_depth;
        return;
    }
    // Only our own lock is removed: another computer may have taken a lock it
    // thought stale, and its file must stay.
    if (lock_still_mine(repo)) ::unlink(repo.lock_path.c_str());
    // A folder that went away keeps no lock of this run in it.
    if (repo_gone(repo)) {
        // The path no longer leads to the folder the lock was placed in, so the file is reached
        // through the held descriptor. Its text is compared first there too, so that only a lock
        // this run wrote is removed.
        const std::string rel = repo_relative(repo, repo.lock_path);
        Fd fd(rel.empty() ? -1 : ::openat(repo.root_fd, rel.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        std::string text(1 << 16, '\0');
        const ssize_t n = fd ? ::read(fd.fd, text.data(), text.size()) : -1;
        if (n >= 0 && std::string_view(text.data(), std::size_t(n)) == repo.lock_text)
            ::unlinkat(repo.root_fd, rel.c_str(), 0);
    }
    // The flock goes after the file is removed; the other way round, a rival could find the lock
    // still there but unheld.
    if (repo.lock_fd >= 0) ::close(repo.lock_fd);
    repo.lock_fd = -1;
    repo.lock_path.clear();
    repo.lock_text.clear();
    // Comes last, because repo_relative and the openat above need the folder open.
    let_go_root(repo);
}

void refresh_lock(Repo& repo) {
    if (repo.lock_path.empty()) return;
    std::int64_t now = now_ns();
    // In nanoseconds, 600000000000 is ten minutes. Loops may thus call this for every object, and
    // the drive is touched only once in that time.
    if (now - repo.lock_touched <= 600000000000) return;
    // Only the file's time changes, to now. Its text stays as written, which lock_still_mine
    // depends on.
    utimensat(AT_FDCWD, repo.lock_path.c_str(), nullptr, 0);
    repo.lock_touched = now;
}

bool lock_still_mine(Repo& repo) {
    if (repo.lock_path.empty()) return false;
    auto bytes = read_file(repo.lock_path, 1 << 16);
    // The whole text is compared, with its host, pid and start time. A file that is gone or can't
    // be read counts as not ours, so that write_record stops rather than write without the lock.
    return bytes && as_text(*bytes) == repo.lock_text;
}

bool someone_reading(Repo& repo) {
    std::string locks = join(repo.path, "locks");
    bool live = false;
    // The loop doesn't stop at the first live lock, so that stale ones left by readers that ended
    // get removed on the way.
    for (auto& name : list_names(locks)) {
        if (!name.starts_with("reading-") || !name.ends_with(".json")) continue;
        std::string path = join(locks, name);
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) continue;
        if (stale_at(fd.fd)) {
            if (fault_step()) remove_stale(path, fd.fd);
        } else {
            live = true;
        }
    }
    return live;
}

std::string take_reading(Repo& repo) {
    // A random name for each reader lets several read at once, where the writer's fixed name
    // allows one.
    std::string name = "reading-" + random_hex(8) + ".json";
    int fd = -1;
    std::string text;
    if (place_lock(join(join(repo.path, "locks"), name), lock_info_now(), fd, text) != Error::None) return {};
    // The descriptor stays open until let_go_reading or the end of the Repo, since its flock shows
    // others that this reader lives. The empty name returned on failure is one let_go_reading
    // ignores.
    repo.reading_fds.emplace_back(name, fd);
    return name;
}

void let_go_reading(Repo& repo, const std::string& name) {
    if (name.empty()) return;
    remove_file(join(join(repo.path, "locks"), name));
    for (auto it = repo.reading_fds.begin(); it != repo.reading_fds.end(); ++it) {
        if (it->first != name) continue;
        ::close(it->second);
        repo.reading_fds.erase(it);
        break;
    }
}

// ---- key files ------------------------------------------------------------------

std::optional<Key_File> read_key_file(const std::string& root, std::string_view name) {
    // A name with a slash is refused, which keeps the path inside the keys folder.
    if (name.size() <= 4 || !name.ends_with(".json") || name.find('/') != std::string_view::npos) return std::nullopt;
    auto bytes = read_file(join(join(root, "keys"), name), 1 << 16, false);
    if (!bytes) return std::nullopt;
    return parse_key_file(as_text(*bytes));
}

std::optional<Key_File> read_key_file(const Repo& repo, std::string_view name) {
    return read_key_file(repo.path, name);
}

static Secret master_of(const Repo& repo) {
    // The encryption key comes first and the id key after it, 32 bytes each; take_master splits
    // them in the same order. Existing key files hold this layout, so it can't change without
    // making them give the wrong keys.
    Secret m(64);
    std::memcpy(m.data(), repo.enc.b.data(), 32);
    std::memcpy(m.data() + 32, repo.idk.b.data(), 32);
    return m;
}

// Wraps the repository's two keys under a key made from `secret`, so they have to be in place
// already, from new_repo or an unlock. The file's name is drawn first because it goes into the
// associated data: a key file that is renamed no longer opens.
std::optional<std::string> add_key_file(Repo& repo, Key_Kind kind, Byte_View secret, const Kdf_Params& params) {
    std::string name = random_hex(8) + ".json";
    Key_File k;
    k.created = rfc3339(now_ns() / 1000000000);
    k.host = host_name();
    Key32 kek;
    if (kind == Key_Kind::Machine) {
        // A machine's secret is the wrapping key itself, with no derivation, so it has to have
        // exactly that key's length.
        if (secret.size() != 32) return std::nullopt;
        k.kind = "machine";
        k.kdf = "none";
        std::memcpy(kek.b.data(), secret.data(), 32);
    } else {
        k.kind = kind == Key_Kind::Password ? "password" : "recovery";
        k.kdf = "argon2id";
        k.memory_kib = params.memory_kib;
        k.passes = params.passes;
        k.lanes = params.lanes;
        Bytes salt(16);
        random_bytes(salt);
        k.salt = b64(salt);
        // Derived from the values stored in the key file, since an unlock has only those to repeat
        // it with.
        auto derived = derive_kek(secret, salt, k.memory_kib, k.passes, k.lanes);
        if (!derived) return std::nullopt;
        kek = *derived;
    }
    std::string aad = key_aad(repo, name);
    Secret master = master_of(repo);
    // The sealed size is 64 bytes of keys plus seal_overhead; unlock turns down a wrapped key of
    // any other length.
    Bytes wrapped(64 + seal_overhead);
    seal_into(kek, as_bytes(aad), master, wrapped);
    k.wrapped = b64(wrapped);
    // Computed once the other fields are filled in, as unlock compares it with what the file
    // holds.
    k.check = key_check(k);
    if (!write_atomic(join(join(repo.path, "keys"), name), as_bytes(key_file_json(k)))) return std::nullopt;
    return name;
}

static void take_master(Repo& repo, const Secret& master) {
    std::memcpy(repo.enc.b.data(), master.data(), 32);
    std::memcpy(repo.idk.b.data(), master.data() + 32, 32);
    repo.unlocked = true;
    repo_ready(repo);
}

namespace {

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Every key file's associated data holds the config's id: a damaged id makes every
// key file fail as a wrong secret would, so it is told apart. An id with one character
// that isn't a hexadecimal digit is tried all the same: the unlock finds the digit it
// should be.
bool config_id_sound(Repo& repo, std::size_t tolerated = 0) {
    const std::string& id = repo.config.id;
    // The tolerance is for characters that aren't digits, not for the length: an id of 31 or 33
    // characters is refused either way. Capital letters don't count as digits.
    bool ok = id.size() == 32 &&
              std::size_t(std::count_if(id.begin(), id.end(), [](char c) { return !hex_digit(c); })) <= tolerated;
    if (!ok) set_why(repo, "the backup's config is damaged: its id isn't 32 hexadecimal digits");
    return ok;
}

// Key file names in a stable order; leftovers of interrupted writes are not key files.
std::vector<std::string> key_names(const Repo& repo) {
    std::vector<std::string> names;
    for (auto& n : list_names(join(repo.path, "keys")))
        if (n.size() > 5 && n.ends_with(".json")) names.push_back(std::move(n));
    // With the names sorted, the stable sort by cost in unlock keeps files of equal cost in the
    // same order each time.
    std::sort(names.begin(), names.end());
    return names;
}

// A key file that unlock found fit to try, with its salt and wrapped key already decoded and its
// settings checked.
struct Key_Candidate {
    std::string name;
    Key_File file;
    Bytes salt, wrapped;
    std::uint64_t cost = 0;
    bool sum_differs = false;  // its "check" doesn't match what it holds
};

// What the unlock skipped, for the explanation of a failure.
struct Unlock_Notes {
    std::string damaged;  // a key file that doesn't read as one
    std::string damaged_why;
    std::string too_costly;  // a key file left out by the work budget
    std::size_t tried = 0;
};

std::string notes_text(const Unlock_Notes& n) {
    // Each part begins with a semicolon, so the result can be put straight after a sentence, and
    // is empty when nothing was skipped.
    std::string out;
    if (!n.damaged.empty()) out += "; key file " + n.damaged + " is damaged (" + n.damaged_why + ") and was skipped";
    if (!n.too_costly.empty())
        out += "; key file " + n.too_costly + " asks for more work than one unlock may take and was skipped";
    return out;
}

// Damage that looks like a wrong secret, found with the keys the secret made of the key
// files it didn't open: one character changed in the config's id (every key file's
// associated data holds it) or in a key file's wrapped key. A wrong secret finds nothing.
std::optional<std::string> one_character_changed(const Repo& repo,
                                                 const std::vector<std::pair<const Key_Candidate*, Key32>>& tried) {
    static constexpr std::string_view hex_digits = "0123456789abcdef";
    static constexpr std::string_view b64_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The keys in `tried` are derived already, so each guess costs one unwrapping and no Argon2
    // run. An id of 32 digits takes 32 times 15, or 480 guesses; a wrapped key of about 140
    // characters takes fewer than nine thousand.
    for (auto& [c, kek] : tried) {
        std::string id = repo.config.id;
        for (std::size_t i = 0; i < id.size(); ++i) {
            const char was = id[i];
            for (char d : hex_digits) {
                if (d == was) continue;
                id[i] = d;
                if (unwrap_keys(kek, key_aad_of(id, c->name), c->wrapped))
                    return "the backup's config is damaged: the key files were made for the id " + id +
                           ", and its \"id\" differs in character " + std::to_string(i + 1);
            }
            // The character is put back before the next place is tried, so that each guess differs
            // from the stored id in one place only.
            id[i] = was;
        }
        std::string text = c->file.wrapped;
        const std::string aad = key_aad(repo, c->name);
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char was = text[i];
            for (char d : b64_digits) {
                if (d == was) continue;
                text[i] = d;
                auto w = unb64(text);
                // A guess can change the length: where the text ends in padding, a digit in its
                // place decodes to one byte more, and the size test drops it before the
                // unwrapping.
                if (w && w->size() == 64 + seal_overhead && unwrap_keys(kek, aad, *w))
                    return "key file " + c->name + " is damaged: character " + std::to_string(i + 1) +
                           " of its wrapped key changed";
            }
            text[i] = was;
        }
    }
    return std::nullopt;
}

}  // namespace

// Sorts the key files into candidates and noted damage, tries the candidates by cost, and when
// none opens works out whether damage or the secret is to blame. Success puts the keys in place
// but doesn't load the index, which unlock_machine does.
Error unlock(Repo& repo, Byte_View secret, std::uint8_t kinds) {
    // One bad character is let through here because one_character_changed needs the derived keys
    // to find the right digit; the strict test comes after it.
    if (!config_id_sound(repo, 1)) return Error::Damaged;
    Unlock_Notes notes;
    auto damaged = [&](const std::string& name, const char* why) {
        // Only the last damaged file is kept, so the explanation names one even when there are
        // several.
        notes.damaged = name;
        notes.damaged_why = why;
    };
    std::vector<Key_Candidate> candidates;
    for (auto& name : key_names(repo)) {
        auto k = read_key_file(repo, name);
        if (!k) {
            damaged(name, "it isn't a key file");
            continue;
        }
        const bool argon = k->kind == "password" || k->kind == "recovery";
        if (!argon && k->kind != "machine") {
            damaged(name, "its kind isn't one of password, recovery or machine");
            continue;
        }
        if (!argon) continue;  // a machine key
        if (k->kdf != "argon2id") {
            damaged(name, "its key derivation isn't argon2id");
            continue;
        }
        std::uint8_t cls = k->kind == "password" ? Unlock_Password : Unlock_Other;
        // `kinds` is a mask: password files answer to Unlock_Password, recovery files to
        // Unlock_Other. Files of the other class are passed over without a note.
        if (!(kinds & cls)) continue;
        // A check that doesn't match only marks the file. It is tried all the same, since the seal
        // decides whether the keys open; a file with no check isn't marked.
        Key_Candidate c{name, *k, {}, {}, 0, !k->check.empty() && k->check != key_check(*k)};
        auto salt = unb64(k->salt);
        auto wrapped = unb64(k->wrapped);
        if (!salt || !wrapped || wrapped->size() != 64 + seal_overhead) {
            damaged(name, "its salt or wrapped key doesn't decode");
            continue;
        }
        // The file's own numbers set the memory and time of the derivation, so they are held to
        // the limits before any work is done. Argon2 takes no salt shorter than 8 bytes.
        if (!kdf_params_ok(k->memory_kib, k->passes, k->lanes) || salt->size() < 8) {
            damaged(name, "its key derivation settings are out of range");
            continue;
        }
        c.salt = std::move(*salt);
        c.wrapped = std::move(*wrapped);
        // Memory times passes, widened first so that the product can't overflow: 65536 KiB and 3
        // passes cost 196608. The lanes aren't counted.
        c.cost = std::uint64_t(k->memory_kib) * k->passes;
        candidates.push_back(std::move(c));
    }
    // Key files aren't authenticated: the cheapest are tried first, and the work one
    // unlock may take is capped, so planted files can't make it take minutes.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Key_Candidate& a, const Key_Candidate& b) { return a.cost < b.cost; });
    std::uint64_t spent = 0;
    std::vector<std::pair<const Key_Candidate*, Key32>> tried;
    for (auto& c : candidates) {
        // Ending the loop is enough: the candidates are in order of cost, so those after this one
        // would go over the budget too, and the limit on tries holds for them as well. Only the
        // first one left out is named.
        if (spent + c.cost > kdf_unlock_budget || notes.tried >= unlock_max_tries) {
            notes.too_costly = c.name;
            break;
        }
        // Counted before the derivation, so one that fails uses up budget and a try as well.
        spent += c.cost;
        ++notes.tried;
        auto kek = derive_kek(secret, c.salt, c.file.memory_kib, c.file.passes, c.file.lanes);
        if (!kek) continue;
        auto master = unwrap_keys(*kek, key_aad(repo, c.name), c.wrapped);
        if (!master) {
            // Points into `candidates`, which mustn't grow or be reordered from here on.
            tried.emplace_back(&c, *kek);
            if (c.sum_differs) damaged(c.name, "what it holds doesn't match its check");
            continue;
        }
        take_master(repo, *master);
        return Error::None;
    }
    // The secret was right if this finds something, but the repository stays locked: the result
    // only explains which character is damaged.
    if (auto found = one_character_changed(repo, tried)) {
        set_why(repo, "%s", found->c_str());
        return Error::Damaged;
    }
    if (!config_id_sound(repo)) return Error::Damaged;
    // When the only key files that could have opened it are damaged, the damage is the fault.
    const bool sound_tried =
        std::any_of(tried.begin(), tried.end(), [](const auto& t) { return !t.first->sum_differs; });
    // A single undamaged file that was tried and didn't open is enough to blame the secret
    // instead. The damaged one is then only mentioned in the notes.
    if (!notes.damaged.empty() && !sound_tried) {
        set_why(repo, "key file %s is damaged (%s)", notes.damaged.c_str(), notes.damaged_why.c_str());
        return Error::Damaged;
    }
    if (candidates.empty()) {
        set_why(repo, "there is no key file for it in %s", join(repo.path, "keys").c_str());
        return Error::Wrong_Secret;
    }
    set_why(repo, "no key file opens with it (%zu tried)%s", notes.tried, notes_text(notes).c_str());
    return Error::Wrong_Secret;
}

bool unlock_with(Repo& repo, Byte_View secret, std::uint8_t kinds) {
    return unlock(repo, secret, kinds) == Error::None;
}

Error unlock_typed(Repo& repo, Byte_View typed) {
    Error result = Error::Wrong_Secret;
    // Typed text that reads as a recovery key is tried as one first. It may still be a password
    // that only looks like one, so a failure goes on to the password files.
    if (auto key = recovery_normalize(as_text(typed))) {
        result = unlock(repo, *key, Unlock_Other);
        if (result == Error::None) return result;
    }
    Error e = unlock(repo, typed, Unlock_Password);
    // When the password files say only that the secret is wrong, the result of the recovery try
    // stands: Damaged there and Wrong_Secret here gives Damaged.
    return e == Error::Wrong_Secret ? result : e;
}

Error unlock_machine(Repo& repo, const Key32& machine_key) {
    // No character is tolerated here, since this way has no search for a changed one.
    if (!config_id_sound(repo)) return Error::Damaged;
    Unlock_Notes notes;
    std::size_t machines = 0;
    for (auto& name : key_names(repo)) {
        auto k = read_key_file(repo, name);
        if (!k) {
            notes.damaged = name;
            notes.damaged_why = "it isn't a key file";
            continue;
        }
        if (k->kind != "machine") continue;
        ++machines;
        auto wrapped = unb64(k->wrapped);
        if (!wrapped) {
            notes.damaged = name;
            notes.damaged_why = "its wrapped key doesn't decode";
            continue;
        }
        // The machine key unwraps directly, with no derivation, so no work budget is needed.
        auto master = unwrap_keys(machine_key, key_aad(repo, name), *wrapped);
        // Other computers have machine key files here too, so one that doesn't open is no sign of
        // damage and isn't noted.
        if (!master) continue;
        take_master(repo, *master);
        load_index(repo);
        return Error::None;
    }
    if (machines == 0) {
        set_why(repo, "this computer's key isn't among the key files in %s%s", join(repo.path, "keys").c_str(),
                notes_text(notes).c_str());
        return Error::Wrong_Secret;
    }
    set_why(repo, "this computer's key opens none of the %zu machine key files%s", machines, notes_text(notes).c_str());
    return Error::Wrong_Secret;
}

// ---- index ----------------------------------------------------------------------

void put_entry(Bytes& out, const Pack_Entry& e) {
    // An entry takes 45 bytes: the kind, 32 bytes of id and three numbers of 4 bytes. read_entry
    // has to follow the same order.
    out.push_back(e.kind);
    out.insert(out.end(), e.id.begin(), e.id.end());
    put_u32(out, e.offset);
    put_u32(out, e.length);
    put_u32(out, e.raw_len);
}

std::optional<Pack_Entry> read_entry(Byte_View bytes, std::size_t& pos) {
    // The position is checked first so that the subtraction can't wrap below zero. Kinds other
    // than 0 and 1 are refused, and `pos` moves only when a whole entry was read.
    if (pos > bytes.size() || bytes.size() - pos < 45 || bytes[pos] >= 2) return std::nullopt;
    const std::uint8_t* p = bytes.data() + pos;
    Pack_Entry e;
    e.kind = p[0];
    std::memcpy(e.id.data(), p + 1, 32);
    e.offset = le32(p + 33);
    e.length = le32(p + 37);
    e.raw_len = le32(p + 41);
    pos += 45;
    return e;
}

std::uint32_t pack_number(Repo& repo, const Id& pack) {
    auto it = repo.pack_numbers.find(pack);
    if (it != repo.pack_numbers.end()) return it->second;
    // A pack's number is its place in repo.packs, and each Loc refers to its pack by it. Entries
    // of that list therefore mustn't be moved or removed while the index is in use.
    auto n = std::uint32_t(repo.packs.size());
    repo.packs.push_back(pack);
    repo.pack_numbers.emplace(pack, n);
    return n;
}

// Builds the index in memory anew from the index files. Pack numbers and Locs taken earlier no
// longer hold afterwards. Nothing is returned: a file that fails is noted in index_faults and the
// others are still read.
void load_index(Repo& repo) {
    repo.index.clear();
    repo.packs.clear();
    repo.pack_numbers.clear();
    repo.index_files.clear();
    repo.index_faults.clear();
    std::string folder = join(repo.path, "index");
    auto names = list_names(folder);
    // A sorted order makes the outcome the same at each load, as the first file to list an object
    // wins.
    std::sort(names.begin(), names.end());
    for (auto& name : names) {
        if (is_tmp_name(name)) continue;
        auto file = read_file(join(folder, name));
        std::optional<Bytes> plain;
        // The same string as write_index seals with, so it has to be formed from the file's name
        // in both places.
        if (file) plain = unseal_file(repo, "index:" + name, *file);
        if (!plain) {
            set_why(repo, "an index file doesn't open: %s", name.c_str());
            // The two kinds are kept apart because a repair removes a file that was read but
            // didn't open, and keeps one the drive couldn't read.
            repo.index_faults.push_back({name, file ? Index_Fault_Kind::Unopened : Index_Fault_Kind::Unreadable});
            continue;
        }
        Byte_View b = *plain;
        std::size_t pos = 1;
        // The least a file can hold is five bytes: a leading 1 and the count of packs. Each pack
        // then takes 36 bytes, its id and a count, followed by its entries.
        bool ok = b.size() >= 5 && b[0] == 1;
        std::uint32_t packs = 0;
        if (ok) ok = (packs = *get_u32(b, pos), true);
        for (std::uint32_t p = 0; ok && p < packs; ++p) {
            // Covers the 32 bytes of the id and the 4 of the count, so the get_u32 below has its
            // bytes.
            if (b.size() - pos < 36) {
                ok = false;
                break;
            }
            Id pack{};
            std::memcpy(pack.data(), b.data() + pos, 32);
            pos += 32;
            std::uint32_t n = *get_u32(b, pos);
            // The pack gets a number even if no entry follows, so relist_unlisted counts it as
            // listed.
            std::uint32_t number = pack_number(repo, pack);
            for (std::uint32_t i = 0; i < n; ++i) {
                auto e = read_entry(b, pos);
                if (!e) {
                    // Ends the outer loop too, through its condition. The entries read so far stay
                    // in the index.
                    ok = false;
                    break;
                }
                // An object already listed keeps its first place; a second copy in another pack is
                // left out.
                repo.index.try_emplace(e->id, Loc{number, e->offset, e->length, e->raw_len, e->kind});
            }
        }
        if (!ok) {
            set_why(repo, "an index file is damaged: %s", name.c_str());
            repo.index_faults.push_back({name, Index_Fault_Kind::Partial});
        }
        // A file read only in part is listed as well, since its entries are in use. Files that
        // couldn't be read or opened appear only in index_faults.
        repo.index_files.push_back(name);
    }
}

// `entries[i]` belongs to `packs[i]`, so both lists need the same length. Only index_files is
// updated here; putting the entries into repo.index is up to the caller.
std::optional<std::string> write_index(Repo& repo, const std::vector<Id>& packs,
                                       const std::vector<std::vector<Pack_Entry>>& entries) {
    Bytes index{1};
    put_u32(index, std::uint32_t(packs.size()));
    for (std::size_t i = 0; i < packs.size(); ++i) {
        index.insert(index.end(), packs[i].begin(), packs[i].end());
        put_u32(index, std::uint32_t(entries[i].size()));
        // One pack with two entries comes to 5 + 36 + 2 * 45 = 131 bytes before sealing.
        for (auto& e : entries[i]) put_entry(index, e);
    }
    std::string name = random_hex(16);
    Bytes sealed = seal_file(repo, "index:" + name, index);
    if (!write_atomic(join(join(repo.path, "index"), name), sealed)) return std::nullopt;
    repo.index_files.push_back(name);
    return name;
}

std::vector<std::string> record_names(const Repo& repo) {
    std::vector<std::string> out;
    for (auto& n : list_names(join(repo.path, "snapshots")))
        if (!is_tmp_name(n)) out.push_back(std::move(n));
    return out;
}

}  // namespace backupcore
