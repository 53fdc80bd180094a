// Restoring a path of a snapshot: nothing half written in place, nothing lost.
#include "apps/backupcore/internal.hpp"
#include "apps/fsx/fsx.hpp"
#include "apps/trash/trash.hpp"
#include "sys/uri/uri.hpp"
#include "sys/xdg/folders/folders.hpp"

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <unordered_set>

namespace backupcore {

namespace {

// A restored folder whose bits and times wait for everything inside it: they are set
// by whichever thread finishes last, after the last change to its contents.
// Its descriptor may be let go while the walk is deeper, so that a deep tree doesn't hold
// one per level; it is opened again by name beneath an open ancestor, and must be the
// same folder (device and inode) it was.
struct Dir_Node {
    std::shared_ptr<Dir_Node> parent;
    std::mutex fd_guard;
    std::shared_ptr<Fd> fd;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;  // in the parent; the top node's is its full path
    std::int64_t mode = 0, mtime = 0;
    std::uint64_t uid = 0, gid = 0;
    bool set_meta = false;
    std::atomic<std::int64_t> waiting{1};  // jobs inside it, and the walk while it lists it
    Dir_Node() = default;
    Dir_Node(const Dir_Node&) = delete;
    Dir_Node& operator=(const Dir_Node&) = delete;
    ~Dir_Node() { let_go_chain(std::move(parent)); }
};

// The full path of a name in a folder, for messages and the Trash.
std::string path_in(const Dir_Node* node, const std::string& name) {
    std::vector<const std::string*> parts{&name};
    for (; node; node = node->parent.get()) parts.push_back(&node->name);
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) out = it == parts.rbegin() ? **it : join(out, **it);
    return out;
}

// A file with several names: the first restored gives the others their link. Its
// folder is found again beneath the walk's top when a later name needs it.
struct Link_Group {
    std::string folder;  // relative to the walk's top folder; "" is the top itself
    std::string name;
    std::vector<std::string> chunks;  // the same file has the same content
    std::int64_t size = 0;
    std::atomic<int> state{0};  // 0 being restored, 1 in place, 2 failed
};

struct Restore {
    Repo& repo;
    const Restore_Options& options;
    std::string trash;
    const bool as_root = geteuid() == 0;
    // Who gets what is restored (as root, unless the backup's owners are kept): the owner
    // of the folder it is restored into.
    uid_t uid = 0;
    gid_t gid = 0;
    // As root for another user, without a bin asked for: their home, when what is restored
    // lies in it, whose bin is found beneath it; else what is replaced is moved beside itself.
    std::shared_ptr<Fd> home;
    bool beside_only = false;
    // As root in a folder of root's, without a bin asked for: root's own bin takes what is
    // root's only where that bin would be a folder of root's; what is another's is renamed
    // beside itself, where its owner can reach it.
    bool roots_bin = false;

    std::atomic<std::int64_t> files{0}, bytes{0}, unchanged{0}, unchanged_bytes{0}, moved{0}, beside{0}, for_owner{0},
        room{0};
    std::int64_t block = 4096;  // of the disk restored to: a file's data fills whole blocks
    // Room running short: once a write finds the disk full while other large files are
    // being written with it, large files are written one at a time (`in_turn`), and a file
    // that found it full is written again in its turn. A file that finds the disk full
    // while no other large file is being written is left out (`no_room`): the files still to
    // come that fit are written, and the restore ends as full.
    std::mutex in_turn;
    std::mutex room_guard;
    std::condition_variable room_changed;
    bool short_of_room = false;  // under room_guard, as is:
    int loose = 0;               // large files being written outside their turn
    std::mutex guard;
    std::map<std::uint64_t, Skip> failed;                // the first in walk order
    std::int64_t failures = 0;                           // every entry listed in `failed`, and those past its cap
    std::map<std::uint64_t, std::string> no_room_paths;  // the first in walk order, of
    std::int64_t no_room_count = 0;                      // the files left out for want of room
    Error err = Error::None;
    std::string why;        // the explanation of err, kept from other threads' texts
    int write_errno = 0;    // the errno of the write that ended it
    int no_room_errno = 0;  // of the first file left out for want of room
    std::atomic<bool> stopped{false};
    std::map<dev_t, std::shared_ptr<Fd>> devices;  // one folder of each file system written to
    Id_Set lost;                                   // objects a repair found gone for good
    std::vector<std::unique_ptr<Reader>> readers;  // the pool's workers, then the walk's thread

    Pool pool;  // last: its threads are joined before anything they use goes
};

// Why what the restore made isn't put in place: something else stood at its name before it
// was done with it.
constexpr const char* swapped_why = "something else took its place while it was being restored";

// Why a file or folder a repair found gone for good isn't restored.
constexpr const char* lost_why = "its data was lost on the backup drive (a repair found it gone)";

void fail(Restore& r, std::uint64_t seq, const std::string& path, const char* why) {
    std::lock_guard hold(r.guard);
    ++r.failures;
    if (r.failed.size() >= list_cap && seq > r.failed.rbegin()->first) return;
    r.failed.emplace(seq, Skip{path, why});
    if (r.failed.size() > list_cap) r.failed.erase(std::prev(r.failed.end()));
}

// Ends the restore with an error; the explanation is the repository's `why` as it
// stands, or the text given.
void stop_with(Restore& r, Error e, const std::string& why = {}, int write_errno = 0) {
    {
        std::lock_guard hold(r.guard);
        if (r.err == Error::None) {
            r.err = e;
            r.why = why.empty() ? r.repo.why : why;
            r.write_errno = write_errno;
        }
    }
    r.stopped = true;
    pool_notify(r.pool);
    { std::lock_guard hold(r.room_guard); }
    r.room_changed.notify_all();
}

void count(std::atomic<std::int64_t> Progress::* field, Restore& r, std::int64_t n) {
    if (r.options.progress) (r.options.progress->*field).fetch_add(n, std::memory_order_relaxed);
}

// A home's own bin, below it.
constexpr std::string_view home_bin = ".local/share/Trash";

std::string trash_folder(const Restore_Options& o) {
    if (!o.trash.empty()) return o.trash;
    return join(xdg::data_home(), "Trash");
}

// A file, link or FIFO is written under a temporary name beside its own and renamed into
// place: "." + the first 100 bytes of its name + ".tqb-" + 8 lower-case hex digits.
constexpr std::size_t temp_name_part = 100;
constexpr std::string_view temp_mark = ".tqb-";
constexpr std::size_t temp_hex = 8;

std::string temp_name(const std::string& name) {
    return "." + name.substr(0, temp_name_part) + std::string(temp_mark) + random_hex(temp_hex / 2);
}

// The part of an entry's name its temporaries carry, when `name` is the exact shape of
// one; none otherwise.
std::optional<std::string_view> temp_name_of(std::string_view name) {
    if (name.size() < 1 + temp_mark.size() + temp_hex + 1 || name.front() != '.') return std::nullopt;
    std::string_view hex = name.substr(name.size() - temp_hex);
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    std::string_view rest = name.substr(1, name.size() - 1 - temp_hex);
    if (!rest.ends_with(temp_mark)) return std::nullopt;
    rest.remove_suffix(temp_mark.size());
    if (rest.empty() || rest.size() > temp_name_part) return std::nullopt;
    return rest;
}

std::atomic<void (*)(Restore_Step, const std::string&)> step_hook{nullptr};

// The test seam's call at a step, with the entry's full path.
template <class Path>
void at_step(Restore_Step step, const Path& path) {
    if (auto* hook = step_hook.load(std::memory_order_relaxed)) hook(step, path());
}

timespec ns_time(std::int64_t ns) {
    return {time_t(ns / 1000000000), long(ns % 1000000000)};
}

std::string basename_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes the folder's descriptor as its node's, noting which folder it is.
void give_fd(Dir_Node& node, std::shared_ptr<Fd> fd) {
    struct stat st{};
    if (fstat(fd->fd, &st) == 0) {
        node.dev = st.st_dev;
        node.ino = st.st_ino;
    }
    std::lock_guard hold(node.fd_guard);
    node.fd = std::move(fd);
}

std::shared_ptr<Fd> held_fd(Dir_Node& node) {
    std::lock_guard hold(node.fd_guard);
    return node.fd;
}

void let_go_fd(Dir_Node& node) {
    std::lock_guard hold(node.fd_guard);
    node.fd.reset();
}

// Opens `name` in the folder `at` as the folder `node` was; none when something else
// stands there now.
std::shared_ptr<Fd> reopen_as(int at, const char* name, const Dir_Node& node) {
    auto fd = std::make_shared<Fd>(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!*fd || fstat(fd->fd, &st) != 0 || st.st_dev != node.dev || st.st_ino != node.ino) return nullptr;
    return fd;
}

// The folder's descriptor, opened again beneath the nearest ancestor that holds one when
// it was let go; kept by the node when `keep`. None when it can't be had (listed by the
// caller).
std::shared_ptr<Fd> dir_fd(Dir_Node& node, bool keep = false) {
    if (auto fd = held_fd(node)) return fd;
    std::vector<Dir_Node*> below{&node};
    std::shared_ptr<Fd> at;
    for (Dir_Node* p = node.parent.get(); p && !(at = held_fd(*p)); p = p->parent.get()) below.push_back(p);
    for (auto it = below.rbegin(); at && it != below.rend(); ++it) at = reopen_as(at->fd, (*it)->name.c_str(), **it);
    if (at && keep) {
        std::lock_guard hold(node.fd_guard);
        if (!node.fd) node.fd = at;
        return node.fd;
    }
    return at;
}

void note_device(Restore& r, int fd) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return;
    std::lock_guard hold(r.guard);
    if (!r.devices.contains(st.st_dev)) r.devices.emplace(st.st_dev, std::make_shared<Fd>(::dup(fd)));
}

// The name what stands at `name` takes beside itself, the `n`th tried: "NAME (before
// restore)", "NAME (before restore 2)" and so on; the start of NAME alone, cut between
// characters, when the whole wouldn't fit a name.
std::string beside_name(std::string_view name, std::uint64_t n) {
    const std::string tail = n == 1 ? " (before restore)" : " (before restore " + std::to_string(n) + ")";
    std::size_t keep = std::min(name.size(), std::size_t(NAME_MAX) - tail.size());
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return std::string(name.substr(0, keep)) + tail;
}

// The names tried one after another before those picked at random, which one planted in
// advance can't foresee.
constexpr std::uint64_t beside_in_turn = 1000;
constexpr std::uint64_t beside_at_random = 16;

// Renames what stands at `name` beside itself. False when it couldn't: every name tried is
// taken (the entry is listed, the restore goes on), or the disk refused (the restore ends).
bool move_beside(Restore& r, std::uint64_t seq, Dir_Node& dir, int dirfd, const std::string& name,
                 bool for_owner = false) {
    for (std::uint64_t k = 1; k <= beside_in_turn + beside_at_random; ++k) {
        const std::uint64_t n = k <= beside_in_turn ? k : beside_in_turn + 1 + std::stoull(random_hex(4), nullptr, 16);
        const std::string alt = beside_name(name, n);
        struct stat st{};
        if (::fstatat(dirfd, alt.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (!fault_step()) break;
        if (::renameat2(dirfd, name.c_str(), dirfd, alt.c_str(), RENAME_NOREPLACE) == 0) {
            ++r.moved;
            ++r.beside;
            r.for_owner += for_owner;
            return true;
        }
        if (errno != EEXIST) {
            stop_with(r, Error::Write_Failed, "couldn't move " + path_in(&dir, name) + " out of the way", errno);
            return false;
        }
    }
    fail(r, seq, path_in(&dir, name),
         "what stood at its name couldn't be moved aside: every name it tried beside it, from “… (before restore)” "
         "to “… (before restore 1000)” and more, was taken");
    return false;
}

// Moves what stands at a name to the Trash, or beside itself; false when it couldn't (as
// move_beside says).
bool move_away(Restore& r, std::uint64_t seq, Dir_Node& dir, int dirfd, const std::string& name) {
    if (r.beside_only) return move_beside(r, seq, dir, dirfd, name);
    struct stat tst{}, st{};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return move_beside(r, seq, dir, dirfd, name);
    if (r.as_root && !r.home && r.options.trash.empty() && (st.st_uid != 0 || !r.roots_bin))
        return move_beside(r, seq, dir, dirfd, name, st.st_uid != 0);
    const std::string full = path_in(&dir, name);
    // Into the bin's files/ folder beneath its descriptor: the bin may lie in a folder of
    // the user's, who may swap a name on the way to it.
    auto bin = r.home ? trash::open_bin_beneath(r.home->fd, home_bin, r.uid, r.gid) : trash::open_bin(r.trash);
    if (!bin || ::fstat(bin->files_fd, &tst) != 0 || tst.st_dev != st.st_dev)
        return move_beside(r, seq, dir, dirfd, name);
    auto moved = trash::put(*bin, basename_of(full), full, [&](const std::string& to) {
        if (!fault_step()) return EIO;
        return ::renameat2(dirfd, name.c_str(), bin->files_fd, basename_of(to).c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                                               : errno;
    });
    if (moved) {
        ++r.moved;
        return true;
    }
    return move_beside(r, seq, dir, dirfd, name);
}

// The entry at `name`, opened with `flags` without following a link, when it is still the
// one `was` describes (its kind, device and inode): none when something else stands there
// now. Every change the restore makes to an entry it finds or makes goes through such a
// descriptor, never through the name, which the folder's owner may swap in between.
Fd open_entry(int dirfd, const std::string& name, const struct stat& was, int flags) {
    Fd fd(::openat(dirfd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!fd || ::fstat(fd.fd, &st) != 0 || (st.st_mode & S_IFMT) != (was.st_mode & S_IFMT) || st.st_dev != was.st_dev ||
        st.st_ino != was.st_ino)
        return Fd{};
    return fd;
}

// A link or FIFO the restore has just made at `name`, opened as a path (a FIFO is never
// opened for reading or writing): none unless what stands there is of that kind and, as
// root, can only be the one made (the restore's own, with no other name).
Fd open_made(const Restore& r, int dirfd, const std::string& name, mode_t kind) {
    Fd fd(::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (!fd || ::fstat(fd.fd, &st) != 0 || (st.st_mode & S_IFMT) != kind ||
        (r.as_root && (st.st_uid != 0 || st.st_nlink != 1)))
        return Fd{};
    return fd;
}

// The file the descriptor reads holds the entry's data; its times are then set to the
// backup's. Its size and time alone tell it unless `read` asks for its bytes.
bool same_file(Restore& r, int fd, const struct stat& st, const Entry& e, bool read) {
    if (st.st_size != e.size) return false;
    std::int64_t mtime = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (!read && mtime == e.mtime && e.mtime != 0) return true;
    std::uint64_t offset = 0;
    for (auto& c : e.chunks) {
        auto id = parse_id(c);
        if (!id) return false;
        auto it = r.repo.index.find(*id);
        if (it == r.repo.index.end() || it->second.kind != 0 || it->second.raw_len > chunk_max_limit) return false;
        auto bytes = read_at(fd, offset, it->second.raw_len);
        if (!bytes || object_id(r.repo, *bytes) != *id) return false;
        offset += it->second.raw_len;
    }
    if (offset != std::uint64_t(e.size)) return false;
    // Read as it stood throughout: a file written to while it was read (grown, say) may
    // hold other bytes now than those compared.
    struct stat after{};
    if ((::fstat(fd, &after) != 0 || after.st_size != st.st_size || after.st_mtim.tv_sec != st.st_mtim.tv_sec ||
         after.st_mtim.tv_nsec != st.st_mtim.tv_nsec || after.st_ctim.tv_sec != st.st_ctim.tv_sec ||
         after.st_ctim.tv_nsec != st.st_ctim.tv_nsec))
        return false;
    if (e.mtime > 0) {
        timespec t[2] = {ns_time(e.mtime), ns_time(e.mtime)};
        futimens(fd, t);
    }
    return true;
}

// How many chunks of a file are read ahead of the one being written.
constexpr std::size_t chunks_ahead = 4;

// How much of a large file is written before its writing back starts.
constexpr std::int64_t write_back_step = std::int64_t{16} << 20;

// Writes one chunk at `offset`, leaving the file's holes unwritten.
bool write_chunk(int fd, Byte_View bytes, std::int64_t offset, const std::vector<std::int64_t>& holes,
                 std::size_t& hole) {
    if (holes.empty()) return write_all(fd, bytes);
    const std::int64_t end = offset + std::int64_t(bytes.size());
    std::int64_t at = offset;
    while (at < end) {
        while (hole + 1 < holes.size() && holes[hole + 1] <= at) hole += 2;
        std::int64_t hole_start = hole + 1 < holes.size() ? holes[hole] : end;
        std::int64_t hole_end = hole + 1 < holes.size() ? holes[hole + 1] : end;
        if (hole_start <= at) {  // inside a hole
            at = std::min(hole_end, end);
            continue;
        }
        std::int64_t stop = std::min(hole_start, end);
        for (std::int64_t done = at; done < stop;) {
            if (!fault_step()) return false;
            ssize_t n = ::pwrite(fd, bytes.data() + (done - offset), std::size_t(stop - done), off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += n;
        }
        at = stop;
    }
    return true;
}

// The permission bits given to what is restored: set-user-ID and set-group-ID only when
// the backup's owners are kept too.
mode_t restored_mode(const Restore& r, std::int64_t mode) {
    return mode_t(mode & (r.options.same_owners ? 07777 : 01777));
}

// Gives a restored thing its owner, as root, through its descriptor (opened as a path or
// not): the backup's, or the one of the folder restored into.
void set_owner(const Restore& r, int fd, std::uint64_t uid, std::uint64_t gid) {
    if (!r.as_root) return;
    if (r.options.same_owners)
        ::fchownat(fd, "", uid_t(uid), gid_t(gid), AT_EMPTY_PATH);
    else
        ::fchownat(fd, "", r.uid, r.gid, AT_EMPTY_PATH);
}

// The bits of what a descriptor names; one opened as a path takes them through the
// descriptor too (fchmod refuses it).
void set_bits(int fd, mode_t mode) {
    if (::fchmod(fd, mode) == 0 || errno != EBADF) return;
#ifdef SYS_fchmodat2
    if (::syscall(SYS_fchmodat2, fd, "", mode, AT_EMPTY_PATH) == 0 || errno != ENOSYS) return;
#endif
    ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode);
}

// As root, what the restore puts in place that isn't simply given to the owner of the folder
// it goes into (it stays root's, or keeps the backup's owners) gets exactly the access the
// backup recorded: no entry an ACL handed down from the folder above (or one found on it).
bool exact_access(const Restore& r) {
    return r.as_root && (r.options.same_owners || r.uid == 0);
}

// The entry's ACL made the one its bits say, and a folder's default ACL, which would hand
// entries down to what is made in it, taken away; through its descriptor (one opened as a
// path through its /proc name, which leads to it alone).
void drop_acls(int fd, mode_t mode, bool folder) {
    const std::string by_proc = "/proc/self/fd/" + std::to_string(fd);
    if (acl_t minimal = acl_from_mode(mode)) {
        if (acl_set_fd(fd, minimal) != 0 && errno == EBADF) acl_set_file(by_proc.c_str(), ACL_TYPE_ACCESS, minimal);
        acl_free(minimal);
    }
    if (folder) ::fremovexattr(fd, "system.posix_acl_default");
}

// The bits of what the restore puts in place, and its ACL as exact_access asks.
void set_access(const Restore& r, int fd, mode_t mode, bool folder) {
    if (exact_access(r)) drop_acls(fd, mode, folder);
    set_bits(fd, mode);
}

void set_times(int fd, std::int64_t mtime) {
    if (mtime <= 0) return;
    timespec t[2] = {ns_time(mtime), ns_time(mtime)};
    if (::futimens(fd, t) == 0 || errno != EBADF) return;
    ::utimensat(fd, "", t, AT_EMPTY_PATH);
}

// Owner (as root), bits and times of a restored file, link, FIFO or folder, through its
// descriptor; a link has no bits of its own.
void set_meta(const Restore& r, int fd, const Entry& e, bool link) {
    set_owner(r, fd, e.uid, e.gid);  // before the bits: it clears set-id bits
    if (!link) set_access(r, fd, restored_mode(r, e.mode), false);
    set_times(fd, e.mtime);
}

// Puts a finished temporary in place of the name, moving away what stood there.
bool put_in_place(Restore& r, std::uint64_t seq, Dir_Node& dir, int dirfd, const std::string& tmp,
                  const std::string& name, bool there) {
    if (there && !move_away(r, seq, dir, dirfd, name)) {
        ::unlinkat(dirfd, tmp.c_str(), 0);
        return false;
    }
    if (!fault_step() || ::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) {
        ::unlinkat(dirfd, tmp.c_str(), 0);
        fail(r, seq, path_in(&dir, name), "the file couldn't be put in place");
        return false;
    }
    return true;
}

// Whether a file or FIFO found at a name may be kept, as root, and on what terms. It is
// kept as it stands when its owner, group and bits are already those the restore gives
// (and, with other names, which may stand anywhere, its time too). Else it is never given
// away nor granted bits its owner couldn't write in between: kept only when it is already
// the owner's it is to get, with no other name, whose bytes are read and found the
// backup's — a file of root's that no one else can write, or a user's given no set-group-ID
// bit. Any other is replaced.
enum class Keep : std::uint8_t { No, As_It_Stands, If_Read_Same };

Keep may_keep(const Restore& r, const struct stat& st, const Entry& e) {
    if (!r.as_root) return Keep::As_It_Stands;
    const uid_t uid = r.options.same_owners ? uid_t(e.uid) : r.uid;
    const gid_t gid = r.options.same_owners ? gid_t(e.gid) : r.gid;
    const std::int64_t mtime = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (st.st_uid == uid && st.st_gid == gid && (st.st_mode & 07777) == restored_mode(r, e.mode) &&
        (st.st_nlink <= 1 || e.mtime <= 0 || mtime == e.mtime))
        return Keep::As_It_Stands;
    if (st.st_uid == uid && st.st_nlink == 1 &&
        (uid == 0 ? (st.st_mode & 022) == 0 : (restored_mode(r, e.mode) & S_ISGID) == 0))
        return Keep::If_Read_Same;
    return Keep::No;
}

// A regular file, on a thread of the pool. True when it stands in place.
bool stop_asked(Restore& r);

// Files of this size or more are written one at a time once room runs short.
constexpr std::int64_t in_turn_size = std::int64_t{1} << 20;

enum class Written : std::uint8_t { Done, Full, Failed };

Written write_temp(Restore& r, unsigned worker, Dir_Node& dir, int dirfd, const std::string& name,
                   const std::string& tmp, const Entry& e, std::uint64_t seq, bool in_turn, std::int64_t& size);

bool put_file(Restore& r, unsigned worker, Dir_Node& dir, const std::string& name, const Entry& e, std::uint64_t seq) {
    const std::shared_ptr<Fd> held = dir_fd(dir);
    if (!held) {
        fail(r, seq, path_in(&dir, name), "the folder couldn't be opened");
        return false;
    }
    const int dirfd = held->fd;
    struct stat st{};
    bool there = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (const Keep keep = there && S_ISREG(st.st_mode) ? may_keep(r, st, e) : Keep::No; keep != Keep::No) {
        // Read, compared and changed through one descriptor of the file found: a name
        // swapped meanwhile (for a link to a file elsewhere) is replaced, never followed.
        at_step(Restore_Step::Found, [&] { return path_in(&dir, name); });
        Fd found = open_entry(dirfd, name, st, O_RDONLY | O_NONBLOCK);
        if (found && same_file(r, found.fd, st, e, keep == Keep::If_Read_Same)) {
            at_step(Restore_Step::Compared, [&] { return path_in(&dir, name); });
            // Kept only while the name still leads to the file compared: what took its place
            // meanwhile is replaced like anything else found there, and said so.
            struct stat now{};
            there = ::fstatat(dirfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
            if (there && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
                ++r.unchanged;
                r.unchanged_bytes += e.size;
                r.room += room_for(e.size, r.block);
                set_owner(r, found.fd, e.uid, e.gid);
                set_access(r, found.fd, restored_mode(r, e.mode), false);
                return true;
            }
        }
    }
    const std::string tmp = temp_name(name);
    const bool large = e.size >= in_turn_size;
    std::int64_t size = 0;
    for (bool in_turn = false;;) {
        bool loose = false;
        if (large && !in_turn) {
            std::lock_guard hold(r.room_guard);
            in_turn = r.short_of_room;
            loose = !in_turn;
            r.loose += loose;
        }
        std::unique_lock<std::mutex> turn;
        if (in_turn) {
            // Alone among the large files: those written outside their turn end first.
            turn = std::unique_lock(r.in_turn);
            std::unique_lock hold(r.room_guard);
            r.room_changed.wait(hold, [&] { return r.loose == 0 || r.stopped.load(); });
            if (r.stopped.load()) return false;
        }
        const Written w = write_temp(r, worker, dir, dirfd, name, tmp, e, seq, in_turn, size);
        if (w == Written::Full) {
            std::lock_guard hold(r.room_guard);
            r.short_of_room = true;  // full with others at work: again, in its turn
        }
        if (loose) {
            {
                std::lock_guard hold(r.room_guard);
                --r.loose;
            }
            r.room_changed.notify_all();
        }
        if (w == Written::Failed) return false;
        if (w == Written::Done) break;
        in_turn = true;
    }
    if (!put_in_place(r, seq, dir, dirfd, tmp, name, there)) return false;
    ++r.files;
    r.bytes += size;  // what came back: a file dropped part way brought nothing
    r.room += room_for(size, r.block);
    count(&Progress::files, r, 1);
    return true;
}

// The entry's data written into a new temporary `tmp` beside its name, with its owner, bits
// and times; its size into `size`. Full when the disk had no room for it (nothing of it left);
// Failed when it can't be written or the restore stops (listed or stopped for).
Written write_temp(Restore& r, unsigned worker, Dir_Node& dir, int dirfd, const std::string& name,
                   const std::string& tmp, const Entry& e, std::uint64_t seq, bool in_turn, std::int64_t& size) {
    Fd fd(fault_step() ? ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1);
    if (!fd) {
        fail(r, seq, path_in(&dir, name), "the file couldn't be written");
        return Written::Failed;
    }
    std::int64_t offset = 0, written_back = 0;
    auto drop = [&] {
        fd.reset();
        ::unlinkat(dirfd, tmp.c_str(), 0);
    };
    // A write the disk refused: for want of room, written again in its turn unless this is it.
    auto refused = [&] {
        const int err = errno;
        drop();
        if ((err == ENOSPC || err == EDQUOT) && !in_turn) {
            count(&Progress::bytes, r, -offset);  // counted again when written again
            return Written::Full;
        }
        const std::string why = "couldn't write " + path_in(&dir, name) + " (is the disk full?)";
        if (err == ENOSPC || err == EDQUOT) {
            // Alone it finds no room: it is left out, and the files still to come that fit are
            // written; the restore ends as full.
            std::lock_guard hold(r.guard);
            ++r.no_room_count;
            if (r.no_room_paths.size() < list_cap || seq < r.no_room_paths.rbegin()->first) {
                r.no_room_paths.emplace(seq, path_in(&dir, name));
                if (r.no_room_paths.size() > list_cap) r.no_room_paths.erase(std::prev(r.no_room_paths.end()));
            }
            if (r.no_room_errno == 0) r.no_room_errno = err;
            return Written::Failed;
        }
        stop_with(r, Error::Write_Failed, why, err);
        return Written::Failed;
    };
    Reader& reader = *r.readers[worker];
    std::size_t hole = 0, next_ahead = 1;
    for (std::size_t i = 0; i < e.chunks.size(); ++i) {
        // The drive reads the next chunks while this one is unsealed and written.
        for (; next_ahead < std::min(e.chunks.size(), i + 1 + chunks_ahead); ++next_ahead)
            if (auto next = parse_id(e.chunks[next_ahead])) read_ahead(reader, *next);
        auto id = parse_id(e.chunks[i]);
        auto bytes = id ? read_object_view(reader, *id, 0) : std::unexpected(Error::Damaged);
        if (!bytes) {
            drop();
            fail(r, seq, path_in(&dir, name),
                 id && r.lost.contains(*id) ? lost_why : "part of it is damaged on the backup drive");
            return Written::Failed;
        }
        if (!write_chunk(fd.fd, *bytes, offset, e.holes, hole)) return refused();
        offset += std::int64_t(bytes->size());
        count(&Progress::bytes, r, std::int64_t(bytes->size()));
        // A large file goes to the disk while its later chunks are read, so that the sync
        // at the end finds little left to write. Small files are left to that sync alone.
        if (offset - written_back >= write_back_step) {
            ::sync_file_range(fd.fd, written_back, offset - written_back, SYNC_FILE_RANGE_WRITE);
            written_back = offset;
        }
        if (stop_asked(r)) {  // a long file stops part way, leaving nothing half written
            drop();
            return Written::Failed;
        }
    }
    // Holes at the end leave nothing to write: the size makes them.
    if (!e.holes.empty() && ftruncate(fd.fd, off_t(offset)) != 0) return refused();
    set_meta(r, fd.fd, e, false);
    // Nothing is synced here: the restore makes everything durable at once at its end.
    if (written_back > 0) ::sync_file_range(fd.fd, written_back, 0, SYNC_FILE_RANGE_WRITE);
    size = offset;
    return Written::Done;
}

// A link, a FIFO or another name of a file, on the walk's thread.
void put_special(Restore& r, Dir_Node& dir, const std::string& name, const Entry& e, std::uint64_t seq,
                 const Link_Group* group, Dir_Node& top_node) {
    const std::shared_ptr<Fd> held = dir_fd(dir);
    if (!held) return fail(r, seq, path_in(&dir, name), "the folder couldn't be opened");
    const int dirfd = held->fd;
    struct stat st{};
    bool there = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    std::string tmp = temp_name(name);
    if (group) {
        const std::shared_ptr<Fd> top = dir_fd(top_node);
        Fd first_dir(top ? fsx::open_beneath(top->fd, group->folder, false) : -1);
        struct stat first{};
        if (there && first_dir && ::fstatat(first_dir.fd, group->name.c_str(), &first, AT_SYMLINK_NOFOLLOW) == 0 &&
            first.st_ino == st.st_ino && first.st_dev == st.st_dev) {
            ++r.unchanged;
            return;
        }
        if (!first_dir || !fault_step() || ::linkat(first_dir.fd, group->name.c_str(), dirfd, tmp.c_str(), 0) != 0) {
            fail(r, seq, path_in(&dir, name), "the file couldn't be written");
            return;
        }
        if (put_in_place(r, seq, dir, dirfd, tmp, name, there)) {
            ++r.files;
            count(&Progress::files, r, 1);
        }
        return;
    }
    if (e.kind == "l") {
        std::string target = entry_target(e);
        if (there && S_ISLNK(st.st_mode)) {
            char buf[4096];
            ssize_t n = ::readlinkat(dirfd, name.c_str(), buf, sizeof buf);
            if (n >= 0 && std::string_view(buf, std::size_t(n)) == target) return;
        }
        if (!fault_step() || ::symlinkat(target.c_str(), dirfd, tmp.c_str()) != 0) {
            fail(r, seq, path_in(&dir, name), "the link couldn't be made");
            return;
        }
    } else {  // "p"
        if (there && S_ISFIFO(st.st_mode) && may_keep(r, st, e) != Keep::No) {
            // Kept when it is still the FIFO found; else made anew in the place of what
            // stands there now.
            at_step(Restore_Step::Found, [&] { return path_in(&dir, name); });
            if (Fd found = open_entry(dirfd, name, st, O_PATH)) {
                set_meta(r, found.fd, e, false);
                return;
            }
        }
        if (!fault_step() || ::mkfifoat(dirfd, tmp.c_str(), 0600) != 0) {
            fail(r, seq, path_in(&dir, name), "the FIFO couldn't be made");
            return;
        }
    }
    at_step(Restore_Step::Made, [&] { return path_in(&dir, tmp); });
    Fd made = open_made(r, dirfd, tmp, e.kind == "l" ? S_IFLNK : S_IFIFO);
    if (!made) {
        ::unlinkat(dirfd, tmp.c_str(), 0);
        fail(r, seq, path_in(&dir, name), swapped_why);
        return;
    }
    set_meta(r, made.fd, e, e.kind == "l");
    made.reset();
    put_in_place(r, seq, dir, dirfd, tmp, name, there);
}

// One job inside the folder is done; the last sets its owner, bits and times, then
// tells its parent the same. A chain of folders done at once (a file deep down written
// last) climbs by each one's "..", not down again from the nearest ancestor still open.
void dir_done(Restore& r, std::shared_ptr<Dir_Node> node) {
    std::shared_ptr<Fd> below;  // the folder done just before, the one inside this
    while (node && node->waiting.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::shared_ptr<Fd> fd;
        if (node->set_meta) {
            fd = held_fd(*node);
            if (!fd && below) fd = reopen_as(below->fd, "..", *node);
            if (!fd) fd = dir_fd(*node);
        }
        if (fd) {
            set_owner(r, fd->fd, node->uid, node->gid);
            set_access(r, fd->fd, restored_mode(r, node->mode), true);
            set_times(fd->fd, node->mtime);
        }
        below = std::move(fd);
        let_go_fd(*node);
        node = std::move(node->parent);
    }
}

// Makes or takes the folder at a name and opens it; none when it can't (listed).
// `found` tells whether it stood there already. The folder is opened beneath its parent
// without following a link, and only its descriptor is changed: a name swapped for a
// link meanwhile is moved away like anything else in the way, and the folder made anew.
std::shared_ptr<Fd> open_folder(Restore& r, Dir_Node& dir, const std::string& name, std::uint64_t seq,
                                bool* found = nullptr) {
    const std::shared_ptr<Fd> held = dir_fd(dir);
    if (!held) {
        fail(r, seq, path_in(&dir, name), "the folder couldn't be opened");
        return nullptr;
    }
    const int dirfd = held->fd;
    for (int attempt = 0;; ++attempt) {
        struct stat st{};
        bool there = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (there && !S_ISDIR(st.st_mode)) {
            if (!move_away(r, seq, dir, dirfd, name)) return nullptr;
            there = false;
        }
        if (there) at_step(Restore_Step::Found, [&] { return path_in(&dir, name); });
        if (!there && (!fault_step() || (::mkdirat(dirfd, name.c_str(), 0700) != 0 && errno != EEXIST))) {
            fail(r, seq, path_in(&dir, name), "the folder couldn't be made");
            return nullptr;
        }
        if (!there) at_step(Restore_Step::Made, [&] { return path_in(&dir, name); });
        auto fd = std::make_shared<Fd>(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!*fd) {
            if ((errno == ELOOP || errno == ENOTDIR) && attempt == 0) continue;  // something else stands there now
            fail(r, seq, path_in(&dir, name), "the folder couldn't be opened");
            return nullptr;
        }
        // A folder made on the way belongs to the owner of the folder restored into; what is
        // made in it inherits nothing an ACL above would hand down, where exact_access asks.
        if (!there && r.as_root) {
            ::fchown(fd->fd, r.uid, r.gid);
            if (exact_access(r)) drop_acls(fd->fd, 0700, true);
        }
        if (found) *found = there;
        return fd;
    }
}

// Removes what an earlier restore, stopped part way, left in a folder under its temporary
// names: only names of the exact shape a restore gives, for an entry the folder is to hold
// (`ours` of the name's part), never a folder; each the name alone, beneath the folder's
// descriptor (a link is not followed).
void remove_old_temporaries(int dirfd, const std::function<bool(std::string_view)>& ours) {
    Fd listed(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* d = listed ? ::fdopendir(listed.fd) : nullptr;
    if (!d) return;
    listed.fd = -1;  // the listing has it
    std::vector<std::string> old;
    while (dirent* de = ::readdir(d)) {
        std::string_view n = de->d_name;
        if (de->d_type == DT_DIR) continue;
        if (auto part = temp_name_of(n); part && ours(*part)) old.emplace_back(n);
    }
    ::closedir(d);
    for (const std::string& n : old) {
        struct stat st{};
        if (::fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        ::unlinkat(dirfd, n.c_str(), 0);
    }
}

// The same for the entries of a folder's listing.
void remove_old_temporaries(int dirfd, const Tree& tree) {
    std::unordered_set<std::string> parts;
    remove_old_temporaries(dirfd, [&](std::string_view part) {
        if (parts.empty())
            for (const Entry& e : tree.entries)
                if (e.kind != "d") parts.insert(entry_key(e).substr(0, temp_name_part));
        return parts.contains(std::string(part));
    });
}

bool skipped(const Restore& r, std::string_view snap_path) {
    for (auto& s : r.options.skip)
        if (s == snap_path) return true;
    return false;
}

bool stop_asked(Restore& r) {
    if (r.options.progress && r.options.progress->stop.load(std::memory_order_relaxed)) {
        stop_with(r, Error::Cancelled, "the restore was asked to stop");
        return true;
    }
    return r.stopped.load();
}

// The walk of one restored entry: folders on this thread, depth first in the tree's
// order, files handed to the pool, links, FIFOs and further names of a file in order.
void walk(Restore& r, std::shared_ptr<Dir_Node> top, const std::string& name, const Entry& entry,
          const std::string& snap_path_in) {
    const unsigned me = r.pool.size;
    struct Frame {
        std::shared_ptr<Dir_Node> node;
        Tree tree;
        std::size_t next = 0;
        std::size_t path_len = 0;  // its path inside the snapshot, in `snap_path`
    };
    std::string snap_path = snap_path_in;  // one buffer: memory follows the depth
    std::vector<Frame> stack;
    std::unordered_map<std::uint64_t, std::unique_ptr<Link_Group>> groups;
    std::uint64_t seq = 0;
    const std::size_t queue_limit = 4 * std::size_t(r.pool.size) + 16;
    constexpr std::size_t open_levels = 32;
    Reader& reader = *r.readers[me];

    // One entry at (dir, name); folders are pushed onto the stack.
    auto put = [&](const std::shared_ptr<Dir_Node>& dir, const std::string& child, Entry e, bool top_entry) {
        if (stop_asked(r)) return;
        if (skipped(r, snap_path)) return;
        const std::uint64_t at = seq++;
        if (top_entry && e.kind != "d")
            if (const std::shared_ptr<Fd> held = dir_fd(*dir))
                remove_old_temporaries(held->fd, [&](std::string_view part) {
                    return part == std::string_view(child).substr(0, temp_name_part);
                });
        if (e.kind == "d") {
            bool found = false;
            auto fd = open_folder(r, *dir, child, at, &found);
            if (!fd) return;
            note_device(r, fd->fd);
            auto tree = load_tree_hex(reader, e.tree);
            if (!tree) {
                // A folder below the top whose listing doesn't load is one failure among
                // the others; the rest of the restore goes on.
                if (top_entry || tree.error() == Error::Cancelled) return stop_with(r, tree.error());
                auto id = parse_id(e.tree);
                return fail(r, at, path_in(dir.get(), child),
                            id && r.lost.contains(*id) ? lost_why : "its list of files is damaged on the backup drive");
            }
            if (found) remove_old_temporaries(fd->fd, *tree);
            auto node = std::make_shared<Dir_Node>();
            node->parent = dir;
            give_fd(*node, std::move(fd));
            node->name = child;
            node->mode = e.mode;
            node->mtime = e.mtime;
            node->uid = e.uid;
            node->gid = e.gid;
            node->set_meta = !(top_entry && snap_path.empty());
            dir->waiting += 1;
            stack.push_back({std::move(node), std::move(*tree), 0, snap_path.size()});
        } else if (e.kind == "f") {
            Link_Group* group = nullptr;
            if (e.nlink > 1 && e.ino) {
                auto& g = groups[e.ino];
                if (g && g->chunks == e.chunks && g->size == e.size) {
                    // Another name of a file restored before: once it stands, link to it.
                    pool_wait(r.pool, [&] { return g->state.load() != 0 || r.stopped.load(); });
                    if (g->state.load() == 1) return put_special(r, *dir, child, e, at, g.get(), *top);
                } else if (!g) {
                    g = std::make_unique<Link_Group>();
                    // The file's path below the top: the top entry's name, then its
                    // path inside the entry.
                    std::string rel = name;
                    std::string_view inner = std::string_view(snap_path).substr(snap_path_in.size());
                    if (!inner.empty() && inner.front() != '/') rel += '/';
                    rel += inner;
                    auto slash = rel.rfind('/');
                    g->folder = slash == std::string::npos ? "" : rel.substr(0, slash);
                    g->name = child;
                    g->chunks = e.chunks;
                    g->size = e.size;
                    group = g.get();
                }
            }
            pool_wait(r.pool, [&] { return r.stopped.load() || r.pool.normal.size() < queue_limit; });
            dir->waiting += 1;
            pool_submit(r.pool, [&r, dir, child, e = std::move(e), at, group](unsigned w) {
                bool ok = !r.stopped.load() && put_file(r, w, *dir, child, e, at);
                if (group) group->state = ok ? 1 : 2;
                dir_done(r, dir);
            });
        } else if (e.kind == "l" || e.kind == "p") {
            put_special(r, *dir, child, e, at, nullptr, *top);
        }
    };

    put(top, name, entry, true);
    while (!stack.empty() && !r.stopped.load()) {
        Frame& f = stack.back();
        if (f.next == f.tree.entries.size()) {
            std::shared_ptr<Dir_Node> done = std::move(f.node);
            stack.pop_back();
            // The folder the walk goes back to takes its descriptor again, from this one's "..".
            if (!stack.empty()) {
                Dir_Node& up = *stack.back().node;
                if (!held_fd(up)) {
                    const std::shared_ptr<Fd> here = held_fd(*done);
                    if (std::shared_ptr<Fd> fd = here ? reopen_as(here->fd, "..", up) : nullptr) {
                        std::lock_guard hold(up.fd_guard);
                        if (!up.fd) up.fd = std::move(fd);
                    } else {
                        dir_fd(up, true);
                    }
                }
            }
            // A folder the walk has left lets go of its descriptor even while files in it are
            // still being written (they hold it, or open it again): else a slow file deep down
            // would keep one open for every folder the walk climbs back through.
            let_go_fd(*done);
            dir_done(r, std::move(done));
            continue;
        }
        Entry e = std::move(f.tree.entries[f.next++]);
        std::string child = entry_key(e);
        snap_path.resize(f.path_len);
        if (!snap_path.empty()) snap_path += '/';
        snap_path += child;
        std::shared_ptr<Dir_Node> dir = f.node;
        const std::size_t depth = stack.size();
        put(dir, child, std::move(e), false);  // may push: `f` is not used after this
        // Only the deepest folders keep their descriptors, however deep the tree.
        if (stack.size() > depth && stack.size() > open_levels) let_go_fd(*stack[stack.size() - 1 - open_levels].node);
    }
    // A stop leaves folders behind: what their jobs used must outlive the jobs.
    pool_wait(r.pool, [&] { return r.pool.normal.empty() && r.pool.urgent.empty() && r.pool.running == 0; });
}

}  // namespace

void on_restore_step(void (*hook)(Restore_Step, const std::string& path)) {
    step_hook.store(hook);
}

Error read_file_into(Reader& r, const Entry& e, int fd, std::int64_t limit, bool keep_head,
                     const std::function<bool()>& stopped) {
    if (e.kind != "f") return Error::Not_Found;
    if (e.size > limit && !keep_head) return Error::Cancelled;
    std::int64_t offset = 0;
    for (const std::string& c : e.chunks) {
        if (offset >= limit) break;
        if (stopped && stopped()) return Error::Cancelled;
        auto id = parse_id(c);
        auto bytes = id ? read_object_view(r, *id, 0) : std::unexpected(Error::Damaged);
        if (!bytes) return bytes.error() == Error::Read_Failed ? Error::Read_Failed : Error::Damaged;
        const std::size_t n = std::size_t(std::min<std::int64_t>(std::int64_t(bytes->size()), limit - offset));
        if (!write_all(fd, Byte_View(bytes->data(), n))) return Error::Write_Failed;
        offset += std::int64_t(n);
    }
    // holes at the end of a sparse file are in no chunk: the size makes them
    const std::int64_t length = std::min(e.size, limit);
    if (offset < length && ::ftruncate(fd, off_t(length)) != 0) return Error::Write_Failed;
    return Error::None;
}

std::string url_path(std::string_view path) {
    return uri::percent_encode(path, {.keep = "/"});
}

namespace {

// Opens the folder `path` names, from its start ("/" or the working folder) one part at a
// time beneath the part before, without following a link, but for a link that only root
// could have made, or any link when the restore isn't root's: a link a user put in a
// folder of theirs never takes a root restore elsewhere. Stops at the first part that
// isn't there: the parts from it on are `missing`, and `reached` the path that stands.
// None, with errno, when a part can't be opened; `refused` is then the path of the link not
// followed, if that was why.
Fd open_existing(const std::string& path, std::vector<std::string>& missing, std::string& reached,
                 std::string& refused) {
    std::deque<std::string> parts;
    auto add_front = [&](std::string_view text) {
        std::vector<std::string> split;
        for (std::size_t at = 0; at <= text.size();) {
            std::size_t slash = std::min(text.find('/', at), text.size());
            if (slash > at && text.substr(at, slash - at) != ".") split.emplace_back(text.substr(at, slash - at));
            at = slash + 1;
        }
        parts.insert(parts.begin(), split.begin(), split.end());
    };
    add_front(path);
    reached = path.starts_with('/') ? "/" : ".";
    Fd at(::open(reached.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const bool follow_any = geteuid() != 0;
    for (int hops = 0; at && !parts.empty();) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        Fd next(::openat(at.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next) {
            at = std::move(next);
            reached = join(reached, part);
            continue;
        }
        const int err = errno;
        struct stat st{};
        char target[4096];
        if (err == ENOENT) {
            missing.push_back(part);
            missing.insert(missing.end(), parts.begin(), parts.end());
            break;
        }
        ssize_t n = -1;
        if ((err == ELOOP || err == ENOTDIR) && ::fstatat(at.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode) && (follow_any || st.st_uid == 0) && ++hops <= 40)
            n = ::readlinkat(at.fd, part.c_str(), target, sizeof target);
        if (n <= 0 || std::size_t(n) == sizeof target) {
            if ((err == ELOOP || err == ENOTDIR) && S_ISLNK(st.st_mode) && !follow_any && st.st_uid != 0)
                refused = join(reached, part);
            errno = err;
            return Fd{};
        }
        const std::string_view to(target, std::size_t(n));
        add_front(to);
        if (to.starts_with('/')) at = Fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return at;
}

// The deepest folder that stands at or on the way to `rel` beneath the folder `dirfd`
// (that folder itself when none does): the folder restored into. A link is not followed,
// and an entry that isn't a folder (a file with other names, say) is never taken.
Fd folder_beneath(int dirfd, std::string_view rel) {
    Fd at(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
    for (std::size_t start = 0; at && start < rel.size();) {
        const std::size_t slash = std::min(rel.find('/', start), rel.size());
        const std::string part(rel.substr(start, slash - start));
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        Fd next(::openat(at.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) break;
        at = std::move(next);
    }
    return at;
}

// The highest folder above the folder, up by "..", that is still its owner's (the folder
// itself when its parent isn't); its parent in `above`.
Fd highest_of_owner(int dirfd, uid_t uid, struct stat& above) {
    Fd at(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
    struct stat st{};
    if (!at || ::fstat(at.fd, &st) != 0) return Fd{};
    above = st;
    for (int depth = 0; depth < 4096; ++depth) {
        Fd up(::openat(at.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat ust{};
        if (!up || ::fstat(up.fd, &ust) != 0) break;
        above = ust;
        if (ust.st_uid != uid || (ust.st_dev == st.st_dev && ust.st_ino == st.st_ino)) break;
        at = std::move(up);
        st = ust;
    }
    return at;
}

// Whether the open folder is the home of `uid`: the one the password database gives, or
// HOME when it is theirs (a root restore for a user the database doesn't know).
bool is_home_of(int fd, uid_t uid) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return false;
    std::vector<std::string> homes;
    if (const struct passwd* pw = ::getpwuid(uid); pw && pw->pw_dir) homes.emplace_back(pw->pw_dir);
    if (const char* home = std::getenv("HOME"); home && *home) homes.emplace_back(home);
    for (const std::string& home : homes) {
        struct stat hst{};
        if (::stat(home.c_str(), &hst) == 0 && hst.st_dev == st.st_dev && hst.st_ino == st.st_ino && hst.st_uid == uid)
            return true;
    }
    return false;
}

// The path of an open folder, for words.
std::string path_of(int fd) {
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
    return n > 0 && std::size_t(n) < sizeof buf ? std::string(buf, std::size_t(n)) : std::string();
}

// Whether the nearest folder that stands at or above `path` is root's and open to no
// one else's writing: a bin of root's made there is out of every user's reach.
bool roots_all_the_way(std::string path) {
    for (;;) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0;
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path == "/") return false;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// Who gets what a root restore puts into the open folder, and their home, if it lies in
// it. The folder's owner, only when every folder from / down to it is root's or that
// owner's and none of them can be written by anyone else: a folder on the way that another
// user owns, or that others may write to (such as /tmp), could have let someone else make
// or move the folders below it, and root's restore keeps what it restores root's.
struct Acting_For {
    uid_t uid = 0;
    gid_t gid = 0;
    bool kept = false;                           // the folder is a user's, but the way to it decides no owner
    std::string kept_at;                         // the folder on the way that decided so ("" the folder itself)
    std::optional<std::uint32_t> kept_at_owner;  // its owner, when another user's
    Fd home;
};
Acting_For acting_for(int into) {
    Acting_For a;
    struct stat st{};
    if (::fstat(into, &st) != 0) return a;
    a.uid = st.st_uid;
    a.gid = st.st_gid;
    if (geteuid() != 0 || a.uid == 0) return a;
    Fd at(::fcntl(into, F_DUPFD_CLOEXEC, 0));
    struct stat here = st;
    for (int depth = 0; at && depth < 4096; ++depth) {
        const bool others_write = others_can_write(at.fd, here, a.uid);
        if ((here.st_uid != 0 && here.st_uid != a.uid) || others_write) {
            a.kept = true;
            if (depth > 0) a.kept_at = path_of(at.fd);
            if (here.st_uid != 0 && here.st_uid != a.uid) a.kept_at_owner = here.st_uid;
            a.uid = 0;
            a.gid = 0;
            return a;
        }
        Fd up(::openat(at.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat ust{};
        if (!up || ::fstat(up.fd, &ust) != 0 || (ust.st_dev == here.st_dev && ust.st_ino == here.st_ino)) break;
        at = std::move(up);
        here = ust;
    }
    struct stat above{};
    Fd top = highest_of_owner(into, a.uid, above);
    if (top && is_home_of(top.fd, a.uid)) a.home = std::move(top);
    return a;
}

// Restores the entry that `path` names to `rel` beneath the folder `base`: the base is
// the caller's and may be reached through links; every part of `rel` is made or taken
// as a real folder below it, never through a link, so a link that an earlier restore
// put there can't send the restore elsewhere.
Error restore_beneath(Repo& repo, const Snapshot& snap, std::string_view path, const std::string& base,
                      std::string_view rel, const Restore_Options& options, Restore_Result& result) {
    struct Reading {
        Repo& repo;
        std::string name;
        ~Reading() { let_go_reading(repo, name); }
    } reading{repo, take_reading(repo)};
    Restore r{repo, options, trash_folder(options)};
    for (auto& hex : snap.lost_objects)
        if (auto id = parse_id(hex)) r.lost.insert(*id);
    std::expected<Entry, Error> entry;
    {
        Reader reader(repo);
        entry = lookup(reader, snap, path);
    }
    if (!entry) return entry.error();
    // What is restored belongs to the owner of the nearest folder at or above its place that
    // stands already (the home, for a whole backup restored into it), and so do the folders
    // made on the way to it.
    repo.write_fault = Write_Fault::Unknown;
    std::vector<std::string> missing;
    std::string reached, refused;
    Fd base_found = open_existing(base, missing, reached, refused);
    if (!base_found) {
        if (!refused.empty()) {
            repo.write_fault = Write_Fault::Link;
            set_why(repo, "%s is a link, and a restore as root follows only the links root made", refused.c_str());
        } else {
            set_why(repo, "can't open the folder %s: %s", base.c_str(), std::strerror(errno));
        }
        return Error::Write_Failed;
    }
    {
        const Fd into =
            missing.empty() ? folder_beneath(base_found.fd, rel) : Fd(::fcntl(base_found.fd, F_DUPFD_CLOEXEC, 0));
        struct stat owner{};
        if (!into || ::fstat(into.fd, &owner) != 0) {
            set_why(repo, "can't open the folder %s: %s", base.c_str(), std::strerror(errno));
            return Error::Write_Failed;
        }
        Acting_For a = acting_for(into.fd);
        r.uid = a.uid;
        r.gid = a.gid;
        // What a root restore into another user's home replaces goes to that user's bin there;
        // in a folder of theirs elsewhere, beside itself.
        if (r.as_root && options.trash.empty() && r.uid != 0) {
            if (a.home) r.home = std::make_shared<Fd>(std::move(a.home));
            r.beside_only = !r.home;
        }
        r.roots_bin = r.as_root && options.trash.empty() && r.uid == 0 && roots_all_the_way(r.trash);
        if (r.as_root && !options.same_owners) {
            if (r.uid != 0) result.given_to = r.uid;
            if (a.kept) {
                result.kept_from = owner.st_uid;
                result.kept_at = a.kept_at;
                result.kept_at_owner = a.kept_at_owner;
            }
        }
    }
    // The base's parts that aren't there are made beneath the part before, and belong to
    // that owner too.
    for (const std::string& part : missing) {
        bool made = false;
        if (!fault_step())
            errno = EIO;
        else
            made = ::mkdirat(base_found.fd, part.c_str(), 0777) == 0;
        if (!made && errno != EEXIST) {
            repo.write_fault = write_fault_of(errno, reached);
            set_why(repo, "can't make the folder %s", base.c_str());
            return Error::Write_Failed;
        }
        Fd next(::openat(base_found.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            set_why(repo, "can't open the folder %s: %s", base.c_str(), std::strerror(errno));
            return Error::Write_Failed;
        }
        if (made && r.as_root) {
            ::fchown(next.fd, r.uid, r.gid);
            // Its bits as made (the umask's, or a default ACL's above), none letting others write.
            struct stat st{};
            if (exact_access(r) && ::fstat(next.fd, &st) == 0) drop_acls(next.fd, st.st_mode & 0755, true);
        }
        base_found = std::move(next);
    }
    if (struct statfs fs{}; ::fstatfs(base_found.fd, &fs) == 0 && fs.f_bsize > 0) r.block = std::int64_t(fs.f_bsize);
    auto top = std::make_shared<Dir_Node>();
    top->name = base;
    auto base_fd = std::make_shared<Fd>(std::move(base_found));
    note_device(r, base_fd->fd);
    give_fd(*top, std::move(base_fd));  // the base keeps it: every other folder is found beneath it
    pool_start(r.pool, options.threads);
    for (unsigned w = 0; w <= r.pool.size; ++w) r.readers.push_back(std::make_unique<Reader>(repo));
    // The parts of `rel` before its last.
    std::string name(rel);
    for (std::size_t slash; (slash = name.find('/')) != std::string::npos;) {
        std::string part = name.substr(0, slash);
        name.erase(0, slash + 1);
        auto fd = open_folder(r, *top, part, 0);
        if (!fd) {
            if (r.err == Error::None) {
                std::lock_guard hold(r.guard);
                r.why = "can't make the folder " + path_in(top.get(), part);
                r.err = Error::Write_Failed;
            }
            break;
        }
        auto node = std::make_shared<Dir_Node>();
        node->parent = top;
        node->name = part;
        give_fd(*node, std::move(fd));
        if (top->parent) let_go_fd(*top);  // a folder on the way: found again by name when needed
        top = std::move(node);
    }
    if (r.err == Error::None) walk(r, top, name, *entry, std::string(path));
    top.reset();
    // Everything restored reaches the disk before the restore reports success.
    if (r.err == Error::None)
        for (auto& [dev, fd] : r.devices)
            if (syncfs(fd->fd) != 0) {
                const int err = errno;
                stop_with(r, Error::Write_Failed,
                          "couldn't make the restored files safe on the disk: " + std::string(std::strerror(err)), err);
                break;
            }
    if (r.err == Error::None && r.no_room_count > 0) {
        const std::string& first = r.no_room_paths.begin()->second;
        stop_with(r, Error::Write_Failed,
                  r.no_room_count == 1 ? "couldn't write " + first + " (is the disk full?)"
                                       : std::to_string(r.no_room_count) + " files didn't fit, the first " + first,
                  r.no_room_errno);
    }
    pool_finish(r.pool);
    result.files += r.files;
    result.bytes += r.bytes;
    result.unchanged += r.unchanged;
    result.unchanged_bytes += r.unchanged_bytes;
    result.moved += r.moved;
    result.beside += r.beside;
    result.for_owner += r.for_owner;
    if (r.as_root && options.trash.empty() && r.moved > r.beside) result.bin_of = r.home ? r.uid : 0;
    result.room += r.room;
    for (auto& [seq, k] : r.failed)
        if (result.failed.size() < list_cap) result.failed.push_back(std::move(k));
    result.left_out += r.failures + r.no_room_count;
    result.no_room += r.no_room_count;
    for (auto& [seq, path] : r.no_room_paths)
        if (result.no_room_paths.size() < list_cap) result.no_room_paths.push_back(std::move(path));
    if (r.err != Error::None && !r.why.empty()) set_why(repo, "%s", r.why.c_str());
    // Whatever stopped the writes, it was the disk restored to.
    if (r.err == Error::Write_Failed) repo.write_fault = write_fault_of(r.write_errno, base);
    return r.err;
}

}  // namespace

Error restore_as(Repo& repo, const Snapshot& snap, std::string_view path, const std::string& target_in,
                 const Restore_Options& options, Restore_Result& result) {
    std::string target = target_in;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    std::string parent = ".", name = ".";
    if (!target.empty() && target != "/") {
        auto slash = target.find_last_of('/');
        if (slash == std::string::npos) {
            name = target;
        } else {
            parent = slash == 0 ? "/" : target.substr(0, slash);
            name = target.substr(slash + 1);
        }
    } else if (target == "/") {
        parent = "/";
    }
    return restore_beneath(repo, snap, path, parent, name, options, result);
}

Error restore_paths(Repo& repo, const Snapshot& snap, const std::vector<std::string>& paths, const std::string& target,
                    const Restore_Options& options, Restore_Result& result) {
    for (const std::string& p : paths) {
        std::string_view t = p;
        while (!t.empty() && t.front() == '/') t.remove_prefix(1);
        while (!t.empty() && t.back() == '/') t.remove_suffix(1);
        Error e = t.empty() ? restore_as(repo, snap, "", target, options, result)
                            : restore_beneath(repo, snap, t, target, t, options, result);
        if (e != Error::None) return e;
    }
    return Error::None;
}

}  // namespace backupcore
