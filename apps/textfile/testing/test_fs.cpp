// textfile-test-fs MOUNTPOINT SIZE TIME_STEP: a small file system for tests of saving, served
// through FUSE straight on the kernel's protocol. Its files live in a tmpfs of SIZE bytes that
// only this process sees, so a write past that room fails with ENOSPC as on a full disk; it
// has no fallocate, as bindfs, sshfs and many other FUSE file systems have none; with a
// TIME_STEP of n seconds it shows every time cut down to a multiple of n (2: a FAT stick's).
// Mounted over MOUNTPOINT in the caller's mount namespace, it serves until it is unmounted.
// Needs root (CAP_SYS_ADMIN and CAP_MKNOD); start it with testing/test_fs.hpp.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <format>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Serves a tmpfs through the kernel's FUSE protocol, one request at a time on one thread. main
// sets up the backing folder and the mount, then reads requests in a loop; serve_one handles those
// about the connection and hands those about a known node to serve_node, which makes the matching
// system call on the backing file and sends the result with reply. The node table in Server is the
// shared state: lookups fill it, forgets empty it, and file handles are plain descriptor numbers
// of this process. Setup steps end in fail, whose 1 becomes the exit code.
int fail(std::string_view what) {
    std::fprintf(stderr, "textfile-test-fs: %.*s: %s\n", int(what.size()), what.data(), std::strerror(errno));
    return 1;
}

// One file or folder the kernel knows: a descriptor of the backing file (O_PATH) and how
// many lookups of it the kernel holds. Hard links are one node, as they are one inode.
struct Node {
    // An O_PATH descriptor can't read, write or chmod, so such calls go through proc_path or a
    // descriptor opened anew. The table owns it, and forget closes it.
    int fd = -1;
    // dev and ino are kept so that forget can find the node's key in by_inode.
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t lookups = 0;
};

// nodes and by_inode mirror each other and must change together. The maps also matter for
// references: std::map leaves its elements in place on insertion, so the Node& a request works on
// stays valid while entry adds another node.
struct Server {
    int dev = -1;  // /dev/fuse
    // 0 shows times in full, nanoseconds too.
    std::int64_t time_step = 0;
    std::map<std::uint64_t, Node> nodes;
    std::map<std::pair<dev_t, ino_t>, std::uint64_t> by_inode;
    // Counts up and never hands out an id twice, so the generation in an entry can stay 0.
    std::uint64_t next_id = FUSE_ROOT_ID + 1;
};

// Opening this path reaches the very inode behind the descriptor, even after a rename or an
// unlink, and gives a descriptor that can do I/O.
std::string proc_path(int fd) {
    return std::format("/proc/self/fd/{}", fd);
}

// `error` is a positive errno or 0, negated here as the protocol wants. With an error the payload
// is left out, so callers may pass their half-filled struct regardless: 5 bytes read make a
// message of 16 + 5 = 21 bytes, a failed read one of 16. Header and payload go in a single writev
// because the kernel takes each write as one whole answer.
void reply(Server& s, std::uint64_t unique, int error, const void* data = nullptr, std::size_t size = 0) {
    fuse_out_header head{};
    head.len = std::uint32_t(sizeof head + (error ? 0 : size));
    head.error = -error;
    head.unique = unique;
    iovec parts[2] = {{&head, sizeof head}, {const_cast<void*>(data), size}};
    // ENOENT: the request was interrupted meanwhile, and the answer is not wanted.
    (void)::writev(s.dev, parts, error || !size ? 1 : 2);
}

// With step 2, second 1'500'000'001 becomes 1'500'000'000. The test for 0 also keeps the remainder
// from dividing by zero.
std::uint64_t whole(std::int64_t sec, std::int64_t step) {
    return std::uint64_t(step > 0 ? sec - sec % step : sec);
}

void fill_attr(const Server& s, const struct stat& st, fuse_attr& a) {
    a = {};
    a.ino = st.st_ino;
    a.size = std::uint64_t(st.st_size);
    a.blocks = std::uint64_t(st.st_blocks);
    a.atime = whole(st.st_atim.tv_sec, s.time_step);
    a.mtime = whole(st.st_mtim.tv_sec, s.time_step);
    a.ctime = whole(st.st_ctim.tv_sec, s.time_step);
    // Any step, even 1, drops the nanoseconds; otherwise a time cut to whole seconds would still
    // show its fraction.
    a.atimensec = s.time_step ? 0 : std::uint32_t(st.st_atim.tv_nsec);
    a.mtimensec = s.time_step ? 0 : std::uint32_t(st.st_mtim.tv_nsec);
    a.ctimensec = s.time_step ? 0 : std::uint32_t(st.st_ctim.tv_nsec);
    a.mode = st.st_mode;
    a.nlink = std::uint32_t(st.st_nlink);
    a.uid = st.st_uid;
    a.gid = st.st_gid;
    a.rdev = std::uint32_t(st.st_rdev);
    a.blksize = std::uint32_t(st.st_blksize);
}

// Gives 0 or the errno itself. The empty path makes it look at the descriptor, so it takes O_PATH
// ones, open handles and symlinks alike.
int stat_of(int fd, struct stat& st) {
    return ::fstatat(fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// Null for an id never given out or already forgotten; callers answer ENOENT then.
Node* node_of(Server& s, std::uint64_t id) {
    auto it = s.nodes.find(id);
    return it == s.nodes.end() ? nullptr : &it->second;
}

// The entry of `name` in the folder `parent`, counted as one more lookup.
int entry(Server& s, const Node& parent, const char* name, fuse_entry_out& out) {
    // With O_PATH and O_NOFOLLOW together a symlink is opened as itself, which FUSE_READLINK
    // relies on.
    const int fd = ::openat(parent.fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st{};
    if (int e = stat_of(fd, st)) {
        ::close(fd);
        return e;
    }
    // Names a and b of one inode get one id: the second lookup finds the first's node, closes its
    // own new descriptor and brings the count to 2. The descriptor kept in the node holds the
    // inode alive, so its number can't pass to another file while the pair is in by_inode.
    std::uint64_t id;
    if (auto it = s.by_inode.find({st.st_dev, st.st_ino}); it != s.by_inode.end()) {
        id = it->second;
        ::close(fd);
    } else {
        id = s.next_id++;
        s.nodes[id] = Node{fd, st.st_dev, st.st_ino, 0};
        s.by_inode[{st.st_dev, st.st_ino}] = id;
    }
    // Counted only once nothing can fail any more, since the kernel counts successful entries and
    // gives back that number in its forgets.
    ++s.nodes[id].lookups;
    out = {};
    out.nodeid = id;
    fill_attr(s, st, out.attr);  // no time in the kernel's cache: every look asks again
    return 0;
}

// Takes back `n` lookups and drops the node at 0: with 3 held, a forget of 2 leaves the node, and
// one more closes it. The root stays for the whole run.
void forget(Server& s, std::uint64_t id, std::uint64_t n) {
    Node* node = node_of(s, id);
    if (!node || id == FUSE_ROOT_ID) return;
    // Stops at 0, as the unsigned difference would otherwise wrap round to a huge count.
    node->lookups = node->lookups > n ? node->lookups - n : 0;
    if (node->lookups) return;
    ::close(node->fd);
    // Erased before the node, because the key is read from it and `node` dangles after the next
    // line.
    s.by_inode.erase({node->dev, node->ino});
    s.nodes.erase(id);
}

// Also the answer to requests that make a name (symlink, mkdir, link): the kernel expects the new
// entry back, counted as a lookup.
void reply_entry(Server& s, std::uint64_t unique, const Node& parent, const char* name) {
    fuse_entry_out out{};
    const int e = entry(s, parent, name, out);
    reply(s, unique, e, &out, sizeof out);
}

void reply_attr(Server& s, std::uint64_t unique, int fd) {
    struct stat st{};
    fuse_attr_out out{};
    const int e = stat_of(fd, st);
    if (!e) fill_attr(s, st, out.attr);
    reply(s, unique, e, &out, sizeof out);
}

// Gives 0 or the errno of the first step that fails; steps done before it stay done. The size
// comes before the times because truncating sets the modification time, which would overwrite the
// one asked for.
int set_attr(const Node& node, const fuse_setattr_in& in) {
    const std::string path = proc_path(node.fd);
    if ((in.valid & FATTR_MODE) && ::chmod(path.c_str(), in.mode & 07777) != 0) return errno;
    if (in.valid & (FATTR_UID | FATTR_GID)) {
        // An id of -1 tells the call to leave that one as it is.
        const uid_t uid = in.valid & FATTR_UID ? in.uid : uid_t(-1);
        const gid_t gid = in.valid & FATTR_GID ? in.gid : gid_t(-1);
        if (::fchownat(node.fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return errno;
    }
    if (in.valid & FATTR_SIZE) {
        // ftruncate needs a descriptor open for writing, which the kernel's handle can be but the
        // node's O_PATH one can't; without a handle the path serves.
        const int rc =
            in.valid & FATTR_FH ? ::ftruncate(int(in.fh), off_t(in.size)) : ::truncate(path.c_str(), off_t(in.size));
        if (rc != 0) return errno;
    }
    if (in.valid & (FATTR_ATIME | FATTR_MTIME)) {
        // UTIME_OMIT keeps a time that wasn't asked for. Times are stored in full here; only
        // fill_attr cuts them down.
        timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
        if (in.valid & FATTR_ATIME)
            times[0] =
                in.valid & FATTR_ATIME_NOW ? timespec{0, UTIME_NOW} : timespec{time_t(in.atime), long(in.atimensec)};
        if (in.valid & FATTR_MTIME)
            times[1] =
                in.valid & FATTR_MTIME_NOW ? timespec{0, UTIME_NOW} : timespec{time_t(in.mtime), long(in.mtimensec)};
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return errno;
    }
    return 0;
}

// A backing file descriptor opened for the kernel's file handle. The kernel works out every
// offset itself, appends too, so the file is not opened to append.
int open_flags(std::uint32_t flags) {
    // O_NOFOLLOW has to go because the path opened is itself a link under /proc. O_APPEND has to
    // go because Linux's pwrite then ignores its offset and writes at the end. FUSE_CREATE adds
    // back the creation flags it needs.
    return int(flags) & ~(O_CREAT | O_EXCL | O_NOCTTY | O_NOFOLLOW | O_APPEND);
}

// Turns the kernel's directory records into FUSE's, as many as fit in the size asked for. An empty
// answer means the end of the folder.
void read_folder(Server& s, std::uint64_t unique, const fuse_read_in& in) {
    std::vector<char> out(in.size);
    std::size_t used = 0;
    // Sought each time, since the last call may have read further than the entries it sent; the
    // offset is an `off` from an earlier answer, or 0 for the start.
    if (::lseek(int(in.fh), off_t(in.offset), SEEK_SET) < 0) return reply(s, unique, errno);
    // Aligned for the dirent64 records read in place below.
    alignas(8) char raw[16384];
    const long n = ::getdents64(int(in.fh), raw, std::min<std::size_t>(sizeof raw, in.size));
    if (n < 0) return reply(s, unique, errno);
    for (long at = 0; at < n;) {
        const auto* d = reinterpret_cast<const struct dirent64*>(raw + at);
        at += d->d_reclen;
        const std::size_t len = std::strlen(d->d_name);
        const std::size_t need = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + len);
        // FUSE's records are larger, so `out` can fill before `raw` is used up: a one-letter name
        // takes 24 bytes there and 32 here. What is left over comes with the next request.
        if (used + need > out.size()) break;
        auto* f = reinterpret_cast<fuse_dirent*>(out.data() + used);
        std::memset(f, 0, need);
        f->ino = d->d_ino;
        // The place after this entry, from which the kernel goes on.
        f->off = std::uint64_t(d->d_off);
        // The name is sent without a terminator; this length bounds it.
        f->namelen = std::uint32_t(len);
        f->type = d->d_type;
        std::memcpy(f->name, d->d_name, len);
        used += need;
    }
    reply(s, unique, 0, out.data(), used);
}

// A request about the file or folder `node`, answered.
void serve_node(Server& s, const fuse_in_header& head, Node& node, const char* arg, std::size_t arg_len) {
    const std::uint64_t u = head.unique;
    // Requests that can't do without their arguments answer EINVAL when these are cut short.
    auto args_are = [&](std::size_t need) { return arg_len >= need; };
    switch (head.opcode) {
        case FUSE_LOOKUP:
            reply_entry(s, u, node, arg);
            break;
        case FUSE_GETATTR: {
            fuse_getattr_in in{};
            // Copies what came and leaves the rest zero, so a shorter request reads as one without
            // flags.
            std::memcpy(&in, arg, std::min(arg_len, sizeof in));
            reply_attr(s, u, in.getattr_flags & FUSE_GETATTR_FH ? int(in.fh) : node.fd);
            break;
        }
        case FUSE_SETATTR: {
            fuse_setattr_in in{};
            if (!args_are(sizeof in)) return reply(s, u, EINVAL);
            std::memcpy(&in, arg, sizeof in);
            if (int e = set_attr(node, in)) return reply(s, u, e);
            reply_attr(s, u, node.fd);
            break;
        }
        case FUSE_READLINK: {
            char target[4096];
            const ssize_t n = ::readlinkat(node.fd, "", target, sizeof target);
            // readlinkat doesn't terminate the target, so its length goes along.
            reply(s, u, n < 0 ? errno : 0, target, n < 0 ? 0 : std::size_t(n));
            break;
        }
        case FUSE_SYMLINK: {
            const char* name = arg;
            // Two strings lie back to back, the new name first: in "ln\0to\0" the target starts at
            // arg + 3.
            const char* target = name + std::strlen(name) + 1;
            if (::symlinkat(target, node.fd, name) != 0) return reply(s, u, errno);
            (void)::fchownat(node.fd, name, head.uid, head.gid, AT_SYMLINK_NOFOLLOW);
            // Asked for after the change of owner, so that the attributes show the caller and not
            // root, as whom this process makes files.
            reply_entry(s, u, node, name);
            break;
        }
        case FUSE_MKDIR: {
            fuse_mkdir_in in{};
            if (!args_are(sizeof in)) return reply(s, u, EINVAL);
            std::memcpy(&in, arg, sizeof in);
            const char* name = arg + sizeof in;
            if (::mkdirat(node.fd, name, in.mode & 07777) != 0) return reply(s, u, errno);
            (void)::fchownat(node.fd, name, head.uid, head.gid, AT_SYMLINK_NOFOLLOW);
            reply_entry(s, u, node, name);
            break;
        }
        case FUSE_UNLINK:
        case FUSE_RMDIR:
            // The node outlives its name: its descriptor keeps the file usable until the kernel
            // forgets it.
            reply(s, u, ::unlinkat(node.fd, arg, head.opcode == FUSE_RMDIR ? AT_REMOVEDIR : 0) == 0 ? 0 : errno);
            break;
        case FUSE_RENAME:
        case FUSE_RENAME2: {
            std::uint64_t to_dir = 0;
            unsigned flags = 0;
            std::size_t skip = 0;
            // The two requests differ only in the struct ahead of the names; `skip` steps over
            // whichever came.
            if (head.opcode == FUSE_RENAME) {
                fuse_rename_in in{};
                if (!args_are(sizeof in)) return reply(s, u, EINVAL);
                std::memcpy(&in, arg, sizeof in);
                to_dir = in.newdir;
                skip = sizeof in;
            } else {
                fuse_rename2_in in{};
                if (!args_are(sizeof in)) return reply(s, u, EINVAL);
                std::memcpy(&in, arg, sizeof in);
                to_dir = in.newdir;
                flags = in.flags;
                skip = sizeof in;
            }
            const char* from = arg + skip;
            const char* to = from + std::strlen(from) + 1;
            Node* dest = node_of(s, to_dir);
            if (!dest) return reply(s, u, ENOENT);
            // Nothing changes in the table, as nodes are known by inode and not by name.
            reply(s, u, ::renameat2(node.fd, from, dest->fd, to, flags) == 0 ? 0 : errno);
            break;
        }
        case FUSE_LINK: {
            fuse_link_in in{};
            if (!args_are(sizeof in)) return reply(s, u, EINVAL);
            std::memcpy(&in, arg, sizeof in);
            const char* name = arg + sizeof in;
            // `node` is the folder that gets the new name; the file to link comes by its id.
            Node* old = node_of(s, in.oldnodeid);
            if (!old) return reply(s, u, ENOENT);
            // AT_SYMLINK_FOLLOW goes through the /proc link to the file; without it the link
            // itself would be meant.
            if (::linkat(AT_FDCWD, proc_path(old->fd).c_str(), node.fd, name, AT_SYMLINK_FOLLOW) != 0)
                return reply(s, u, errno);
            reply_entry(s, u, node, name);
            break;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            fuse_open_in in{};
            std::memcpy(&in, arg, std::min(arg_len, sizeof in));
            const int flags = head.opcode == FUSE_OPENDIR ? O_RDONLY | O_DIRECTORY : open_flags(in.flags);
            // A fresh descriptor with its own position and access mode. Its number is the handle
            // the kernel sends back until FUSE_RELEASE closes it.
            const int fd = ::open(proc_path(node.fd).c_str(), flags | O_CLOEXEC);
            if (fd < 0) return reply(s, u, errno);
            fuse_open_out out{};
            out.fh = std::uint64_t(fd);
            reply(s, u, 0, &out, sizeof out);
            break;
        }
        case FUSE_CREATE: {
            fuse_create_in in{};
            if (!args_are(sizeof in)) return reply(s, u, EINVAL);
            std::memcpy(&in, arg, sizeof in);
            const char* name = arg + sizeof in;
            // O_EXCL is put back from the request, so that an exclusive create fails with EEXIST
            // on a name already there.
            const int fd = ::openat(node.fd, name,
                                    open_flags(in.flags) | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (int(in.flags) & O_EXCL),
                                    in.mode & 07777);
            if (fd < 0) return reply(s, u, errno);
            (void)::fchown(fd, head.uid, head.gid);
            // The protocol wants the entry and the open handle in one answer, in this order.
            struct {
                fuse_entry_out entry;
                fuse_open_out open;
            } out{};
            // On failure the descriptor is closed here, since the kernel never learns the handle
            // and would send no release for it.
            if (int e = entry(s, node, name, out.entry)) {
                ::close(fd);
                return reply(s, u, e);
            }
            out.open.fh = std::uint64_t(fd);
            reply(s, u, 0, &out, sizeof out);
            break;
        }
        case FUSE_READ: {
            fuse_read_in in{};
            if (!args_are(sizeof in)) return reply(s, u, EINVAL);
            std::memcpy(&in, arg, sizeof in);
            std::vector<char> data(in.size);
            const ssize_t n = ::pread(int(in.fh), data.data(), data.size(), off_t(in.offset));
            // Fewer bytes than asked, or none, is how the end of the file shows.
            reply(s, u, n < 0 ? errno : 0, data.data(), n < 0 ? 0 : std::size_t(n));
            break;
        }
        case FUSE_READDIR: {
            fuse_read_in in{};
            if (!args_are(sizeof in)) return reply(s, u, EINVAL);
            std::memcpy(&in, arg, sizeof in);
            read_folder(s, u, in);
            break;
        }
        case FUSE_WRITE: {
            fuse_write_in in{};
            if (!args_are(sizeof in)) return reply(s, u, EINVAL);
            std::memcpy(&in, arg, sizeof in);
            // Keeps pwrite within the bytes that really arrived, whatever size the header claims.
            if (!args_are(sizeof in + in.size)) return reply(s, u, EINVAL);
            // When the tmpfs has room for only part, the smaller count is the answer; when for
            // nothing, ENOSPC.
            const ssize_t n = ::pwrite(int(in.fh), arg + sizeof in, in.size, off_t(in.offset));
            fuse_write_out out{};
            out.size = n < 0 ? 0 : std::uint32_t(n);
            reply(s, u, n < 0 ? errno : 0, &out, sizeof out);
            break;
        }
        case FUSE_STATFS: {
            struct statvfs v{};
            fuse_statfs_out out{};
            if (::fstatvfs(node.fd, &v) != 0) return reply(s, u, errno);
            // Filled by position, so the order must be that of fuse_kstatfs.
            out.st = {v.f_blocks,
                      v.f_bfree,
                      v.f_bavail,
                      v.f_files,
                      v.f_ffree,
                      std::uint32_t(v.f_bsize),
                      std::uint32_t(v.f_namemax),
                      std::uint32_t(v.f_frsize),
                      0,
                      {}};
            reply(s, u, 0, &out, sizeof out);
            break;
        }
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR: {
            fuse_release_in in{};
            std::memcpy(&in, arg, std::min(arg_len, sizeof in));
            ::close(int(in.fh));
            reply(s, u, 0);
            break;
        }
        case FUSE_FSYNC:
        case FUSE_FSYNCDIR: {
            fuse_fsync_in in{};
            std::memcpy(&in, arg, std::min(arg_len, sizeof in));
            // The flag asks for the data alone, without metadata that reading it back doesn't
            // need.
            const int rc = in.fsync_flags & FUSE_FSYNC_FDATASYNC ? ::fdatasync(int(in.fh)) : ::fsync(int(in.fh));
            reply(s, u, rc == 0 ? 0 : errno);
            break;
        }
        // Comes at each close of a descriptor, perhaps several times for one handle, so the handle
        // must stay open until its release. Nothing waits to be written: FUSE_WRITE has already
        // passed it on.
        case FUSE_FLUSH:
            reply(s, u, 0);
            break;
        default:
            // FUSE_FALLOCATE among them: the kernel remembers and answers EOPNOTSUPP after.
            reply(s, u, ENOSYS);
            break;
    }
}

// The request in `buf` (`len` bytes); false when the file system is to end.
bool serve_one(Server& s, const char* buf, std::size_t len) {
    // Relies on main to have checked that a whole header is there; otherwise arg_len would wrap
    // round.
    fuse_in_header head;
    std::memcpy(&head, buf, sizeof head);
    const char* arg = buf + sizeof head;
    const std::size_t arg_len = len - sizeof head;
    const std::uint64_t u = head.unique;
    auto args_are = [&](std::size_t need) { return arg_len >= need; };
    // These are handled ahead of the node lookup, since they concern the connection or may name a
    // node already gone. The forgets and the interrupt get no answer, as the protocol has none for
    // them.
    switch (head.opcode) {
        case FUSE_INIT: {
            fuse_init_in in{};
            std::memcpy(&in, arg, std::min(arg_len, sizeof in));
            // Its flags stay 0, so no optional feature is taken on; truncating on open, for one,
            // arrives as a FUSE_SETATTR of the size.
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            // The lower of the two minor versions is the one both sides speak.
            out.minor = std::min<std::uint32_t>(in.minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = in.max_readahead;
            out.max_background = 16;
            out.congestion_threshold = 12;
            // 128 KiB of data in one write. main's buffer holds this plus room for the headers, so
            // the two must grow together.
            out.max_write = 128 << 10;
            out.time_gran = 1;
            // Kernels before minor 23 know a shorter answer.
            reply(s, u, 0, &out, out.minor >= 23 ? sizeof out : FUSE_COMPAT_22_INIT_OUT_SIZE);
            return true;
        }
        case FUSE_DESTROY:
            reply(s, u, 0);
            return false;
        case FUSE_FORGET:
            if (args_are(sizeof(fuse_forget_in))) {
                fuse_forget_in in;
                std::memcpy(&in, arg, sizeof in);
                forget(s, head.nodeid, in.nlookup);
            }
            return true;
        case FUSE_BATCH_FORGET: {
            fuse_batch_forget_in in{};
            if (!args_are(sizeof in)) return true;
            std::memcpy(&in, arg, sizeof in);
            // Bounded by the count and by the bytes that came: 40 bytes of arguments are 8 of
            // header and two records of 16, so a count of 3 still ends after two.
            for (std::uint32_t i = 0; i < in.count && args_are(sizeof in + (i + 1) * sizeof(fuse_forget_one)); ++i) {
                fuse_forget_one one;
                std::memcpy(&one, arg + sizeof in + i * sizeof one, sizeof one);
                forget(s, one.nodeid, one.nlookup);
            }
            return true;
        }
        // Requests are served one by one to the end, so the one this names has been answered by
        // the time it is read.
        case FUSE_INTERRUPT:
            return true;
    }
    if (Node* node = node_of(s, head.nodeid))
        serve_node(s, head, *node, arg, arg_len);
    else
        reply(s, u, ENOENT);
    return true;
}

// True only when the whole text is one number in range: "12x" stops short of the end, "" holds
// none, and "-1" fails for an unsigned type.
template <class T>
bool number(const char* text, T& out) {
    const char* end = text + std::strlen(text);
    auto r = std::from_chars(text, end, out);
    return r.ec == std::errc{} && r.ptr == end;
}

}  // namespace

// Exits with 2 on wrong arguments, 1 when a step fails and 0 when unmounted. The order of the
// setup matters: the backing tmpfs is made and opened in a private namespace, and FUSE is mounted
// over the same path only after the return to the caller's.
int main(int argc, char** argv) {
    std::uint64_t size = 0;
    std::int64_t step = 0;
    if (argc != 4 || !number(argv[2], size) || !number(argv[3], step) || step < 0) {
        std::fprintf(stderr, "usage: textfile-test-fs MOUNTPOINT SIZE TIME_STEP\n");
        return 2;
    }
    const std::string mountpoint = argv[1];
    Server s;
    s.time_step = step;

    // The backing tmpfs in a mount namespace of this process alone, mounted over the mount
    // point there; the device node on it too, since the caller's /dev may have none.
    const int home_ns = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    // Opened before unshare, as it is the only way back.
    if (home_ns < 0) return fail("/proc/self/ns/mnt");
    if (::unshare(CLONE_NEWNS) != 0) return fail("unshare");
    // Without this a shared mount would pass the tmpfs on to the caller's namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail("private mounts");
    const std::string options = std::format("size={},mode=0755", size);
    // No MS_NODEV here, or the device node made on it couldn't be opened.
    if (::mount("textfile-test-fs", mountpoint.c_str(), "tmpfs", MS_NOSUID, options.c_str()) != 0) return fail("tmpfs");
    const std::string node = mountpoint + "/.fuse";
    if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(10, 229)) != 0) return fail("mknod");
    // The open descriptor goes on working after the unlink below, which leaves the root empty for
    // the tests.
    s.dev = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (s.dev < 0) return fail("/dev/fuse");
    ::unlink(node.c_str());
    // From here on this descriptor is what leads to the tmpfs: after setns the path means the
    // caller's folder again, and the descriptor keeps the file system alive without its mount.
    const int root = ::open(mountpoint.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return fail("backing folder");
    struct stat st{};
    if (stat_of(root, st)) return fail("backing folder");
    // The protocol fixes the root's id, and the kernel uses it without a lookup, so it is entered
    // by hand.
    s.nodes[FUSE_ROOT_ID] = Node{root, st.st_dev, st.st_ino, 1};
    s.by_inode[{st.st_dev, st.st_ino}] = FUSE_ROOT_ID;
    // The FUSE mount must be made where the caller sees it. setns also moves the working directory
    // to the root, so MOUNTPOINT has to be an absolute path.
    if (::setns(home_ns, CLONE_NEWNS) != 0) return fail("setns");
    ::close(home_ns);

    // default_permissions has the kernel check modes and owners, which this process, acting as
    // root, does not; allow_other lets in users besides the one who mounted. rootmode is the file
    // type in octal, 40000 for a folder.
    const std::string fuse_options = std::format(
        "fd={},rootmode={:o},user_id=0,group_id=0,default_permissions,allow_other", s.dev, st.st_mode & S_IFMT);
    if (::mount("textfile-test-fs", mountpoint.c_str(), "fuse.textfile-test-fs", MS_NOSUID | MS_NODEV,
                fuse_options.c_str()) != 0)
        return fail("mount");

    // Each read gives one whole request, and the kernel refuses a buffer too small for the
    // largest.
    std::vector<char> buf((128 << 10) + 65536);
    for (;;) {
        const ssize_t n = ::read(s.dev, buf.data(), buf.size());
        if (n < 0) {
            // ENOENT here means a request was called off before it could be read; the next one is
            // unaffected.
            if (errno == EINTR || errno == ENOENT || errno == EAGAIN) continue;
            if (errno == ENODEV) return 0;  // unmounted
            return fail("read");
        }
        if (std::size_t(n) < sizeof(fuse_in_header)) continue;
        // False comes only after FUSE_DESTROY; an unmount may show as ENODEV above instead.
        if (!serve_one(s, buf.data(), std::size_t(n))) return 0;
    }
}
