/*
 * Moves files into rubbish bins that pair a stored file in files/ with a record in info/, and
 * finds, restores or removes them later. trash_root_of() recognises a bin from the text of a path
 * alone, while scan_bins(), remove_binned() and open_bin() also open the folders and check who
 * owns them. put() claims a name by creating its record and then runs the caller's move; restore()
 * moves the file back first and drops the record last. trash_orig_path() turns a record into the
 * path it stands for, and records_from(), restore() and gio_move() build on its answer.
 */
#include "apps/trash/trash.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "apps/fsx/fsx.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace trash {

namespace {

// The limit in bytes given when a record is read: 65536. A read that reports failure makes the
// record name no path.
constexpr std::size_t record_most = 64 * 1024;
constexpr std::string_view ending = ".trashinfo";

// Works on the text only: "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". A trailing slash
// counts as a separator, so "/a/" gives "/a".
std::string parent_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path that ends in a slash gives an empty name, which remove_binned() and trash_info_for()
// handle themselves.
std::string name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The error from creating is ignored and stat() decides, so a folder that is already there counts
// as success. stat() follows links, so a link to a folder passes here; callers that care check
// separately.
bool make_folder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Local time without a zone offset. tm counts years from 1900 and months from 0, so 124 and 0 are
// written as 2024-01. tzset() is called because localtime_r() need not read the time zone setting
// itself.
std::string local_stamp(std::int64_t unix_seconds) {
    time_t t = time_t(unix_seconds);
    tm l{};
    tzset();
    if (!localtime_r(&t, &l)) return "1970-01-01T00:00:00";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", l.tm_year + 1900, l.tm_mon + 1, l.tm_mday,
                  l.tm_hour, l.tm_min, l.tm_sec);
    return buf;
}

// Compares whole parts between slashes: "a/../b" is caught and "a..b" isn't. When no slash is
// left, the end of the text closes the last part, so a final ".." is checked too.
bool has_dot_dot(std::string_view p) {
    std::size_t i = 0;
    while (i <= p.size()) {
        const std::size_t slash = std::min(p.find('/', i), p.size());
        if (p.substr(i, slash - i) == "..") return true;
        i = slash + 1;
    }
    return false;
}

// The drive's top folder: up from the folder holding the path while the parent is on its device.
std::string top_of(const std::string& path, dev_t dev) {
    // For /media/usb/pics/a this starts at /media/usb/pics, climbs to /media/usb and stops when
    // /media is on another device. A parent that can't be examined also ends the climb.
    std::string at = parent_of(path);
    while (at != "/") {
        const std::string up = parent_of(at);
        struct stat st{};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
        at = up;
    }
    return at;
}

// A bin this user may use: a real folder of their own whose files/ and info/, where they
// exist, are real folders of their own too, opened without following links.
// The home bin's root itself may be a link the user made (`follow_root`).
bool usable_bin(const std::string& root, uid_t uid, bool follow_root = false) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_root ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && st.st_uid == uid;
    for (const char* sub : {"files", "info"}) {
        if (!ok) break;
        // Opened relative to the root's descriptor, so the part belongs to the very folder just
        // checked, even if the path is changed meanwhile.
        const int s = ::openat(fd, sub, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (s < 0) {
            // A part that doesn't exist yet is fine. Any other failure, such as a link or a plain
            // file in its place, rules the whole bin out.
            ok = errno == ENOENT;
            continue;
        }
        ok = ::fstat(s, &st) == 0 && st.st_uid == uid;
        ::close(s);
    }
    ::close(fd);
    return ok;
}

// The folder `fd` when it is `uid`'s; else it is closed and -1 returned with errno EPERM.
int owned_by(int fd, uid_t uid) {
    // A negative descriptor passes straight through with its errno, so an open call can be wrapped
    // directly. errno is set after close(), which could change it.
    struct stat st{};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_uid != uid)) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// A bin's root opened as a folder of this user's (the home bin's may be a link the user
// made), or -1 with errno set.
int open_root(const std::string& root, uid_t uid) {
    // The exception for a link applies only when `root` is spelled exactly as home_bin() returns
    // it.
    return owned_by(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root == home_bin() ? 0 : O_NOFOLLOW)),
                    uid);
}

// "files" or "info" inside an open bin, never through a link and never someone else's.
int open_part(int bin, const char* part, uid_t uid) {
    return owned_by(::openat(bin, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), uid);
}

}  // namespace

// Lists the entries of both folders of each bin. A bin is gathered in `here` and merged only at
// the end, so one found to be unusable halfway adds nothing.
Bin_Scan scan_bins(const std::vector<std::string>& roots) {
    Bin_Scan out;
    const uid_t uid = ::getuid();
    for (const std::string& root : roots) {
        const int bin = open_root(root, uid);
        if (bin < 0) continue;
        Bin_Scan here;
        bool whole = true;
        for (const char* part : {"files", "info"}) {
            const int fd = open_part(bin, part, uid);
            if (fd < 0) {
                // A missing folder is simply empty. Other errors, such as a link or a foreign
                // owner, mark the bin as not whole, and it is then left out together with what was
                // already listed.
                whole = whole && errno == ENOENT;
                continue;
            }
            // On success the stream takes over the descriptor and closedir() closes it; only on
            // failure is it closed by hand.
            DIR* d = ::fdopendir(fd);
            if (!d) {
                ::close(fd);
                continue;
            }
            while (dirent* e = ::readdir(d)) {
                const std::string_view name = e->d_name;
                if (name == "." || name == "..") continue;
                here.paths.push_back(root + "/" + part + "/" + std::string(name));
                // Only entries of files/ count as items, so one stored file with its record adds
                // one item and two paths.
                if (part[0] == 'f') ++here.items;
            }
            ::closedir(d);
        }
        ::close(bin);
        if (!whole) continue;
        out.items += here.items;
        for (std::string& p : here.paths) out.paths.push_back(std::move(p));
    }
    return out;
}

// Removes one direct entry of a bin's files/ or info/, going through opened and checked folders.
// Returns an errno value on failure, EINVAL when the path isn't such an entry.
std::expected<void, int> remove_binned(const std::string& path) {
    const std::string root = trash_root_of(path), folder = parent_of(path), name = name_of(path);
    // With an empty root this would be true for "/files/x", so the test of root.empty() below has
    // to stay.
    const bool files = folder == root + "/files";
    if (root.empty() || (!files && folder != root + "/info") || name.empty() || name == "." || name == "..")
        return std::unexpected(EINVAL);
    const uid_t uid = ::getuid();
    const int bin = open_root(root, uid);
    if (bin < 0) return std::unexpected(errno);
    const int part = open_part(bin, files ? "files" : "info", uid);
    // Kept before close(), which may overwrite errno.
    const int err = errno;
    ::close(bin);
    if (part < 0) return std::unexpected(err);
    struct stat st{};
    int out = 0;
    // The entry itself is examined, not what a link points to, so a link goes to the plain unlink
    // below and its target is untouched.
    if (::fstatat(part, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        out = errno;
    } else if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(part, name.c_str(), 0) != 0) out = errno;
    } else {
        const int fd = ::openat(part, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened{};
        if (fd < 0) {
            // Device and inode must match the entry examined above. If another folder was put
            // under the name in between, nothing is emptied and the caller gets EAGAIN.
            out = errno;
        } else if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
            ::close(fd);
            out = EAGAIN;
        } else if (const fsx::Fs_Error e = fsx::empty_dir(fd, st.st_dev, 0)) {
            // Only an error of the System kind has its code passed on as an errno value; the other
            // kinds become EIO.
            out = e.kind == fsx::Fs_Error_Kind::System ? e.code : EIO;
        } else if (::unlinkat(part, name.c_str(), AT_REMOVEDIR) != 0) {
            out = errno;
        }
    }
    ::close(part);
    if (out != 0) return std::unexpected(out);
    return {};
}

// Slashes are kept while the path is encoded, so "/my pics/a#1.png" is stored as
// "/my%20pics/a%231.png". trash_orig_path() reverses this.
std::string record_text(std::string_view recorded_path, std::int64_t unix_seconds) {
    return "[Trash Info]\nPath=" + uri::percent_encode(recorded_path, {.keep = "/"}) +
           "\nDeletionDate=" + local_stamp(unix_seconds) + "\n";
}

Open_Bin::Open_Bin(Open_Bin&& o) noexcept
    : root(std::move(o.root)),
      files(std::move(o.files)),
      info_fd(o.info_fd),
      files_fd(o.files_fd),
      uid(o.uid),
      gid(o.gid) {
    // Ownership of both descriptors has moved, so the source's destructor must find nothing to
    // close.
    o.info_fd = o.files_fd = -1;
}

Open_Bin& Open_Bin::operator=(Open_Bin&& o) noexcept {
    // Without this test a move onto itself would close the descriptors and then give them up.
    if (this != &o) {
        if (info_fd >= 0) ::close(info_fd);
        if (files_fd >= 0) ::close(files_fd);
        root = std::move(o.root);
        files = std::move(o.files);
        info_fd = o.info_fd;
        files_fd = o.files_fd;
        uid = o.uid;
        gid = o.gid;
        o.info_fd = o.files_fd = -1;
    }
    return *this;
}

// A negative descriptor means none is held, so objects that were moved from or only partly opened
// can be destroyed.
Open_Bin::~Open_Bin() {
    if (info_fd >= 0) ::close(info_fd);
    if (files_fd >= 0) ::close(files_fd);
}

// Creates files/ and info/ where needed, then checks the bin before opening it for put(). The
// order matters: creating follows links, so the check afterwards is what refuses a linked files/
// or info/.
std::expected<Open_Bin, int> open_bin(const std::string& bin) {
    const std::string files = bin + "/files", info = bin + "/info";
    // EIO stands in when errno holds no reason, so that the error is never 0.
    if (!make_folder(files) || !make_folder(info)) return std::unexpected(errno ? errno : EIO);
    const uid_t uid = ::getuid();
    if (!usable_bin(bin, uid, true)) return std::unexpected(EPERM);
    const int root = ::open(bin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return std::unexpected(errno);
    Open_Bin out;
    out.info_fd = open_part(root, "info", uid);
    // Tried only when info/ opened, so the single test of files_fd below covers both, and errno
    // belongs to whichever failed. `out` closes info_fd itself if files/ fails.
    if (out.info_fd >= 0) out.files_fd = open_part(root, "files", uid);
    const int err = errno;
    ::close(root);
    if (out.files_fd < 0) return std::unexpected(err);
    out.root = bin;
    out.files = files;
    return out;
}

// A folder of the bin found beneath the home, as root for its owner: one of root's (left so
// by an older root restore, which the user can't write into) is given to them like the
// rest of the home; one of anybody else's isn't taken.
int made_theirs(int fd, uid_t uid, gid_t gid) {
    // Ownership changes only when the process runs as root for another user and the folder is
    // root's. owned_by() then reads the owner again, so a folder just handed over passes and one
    // of a third user is closed and refused.
    struct stat st{};
    if (fd >= 0 && ::geteuid() == 0 && uid != 0 && ::fstat(fd, &st) == 0 && st.st_uid == 0 &&
        ::fchown(fd, uid, gid) != 0) {
        ::close(fd);
        return -1;
    }
    return owned_by(fd, uid);
}

std::expected<Open_Bin, int> open_bin_beneath(int top, std::string_view rel, uid_t uid, gid_t gid) {
    const int root = made_theirs(fsx::make_beneath(top, rel, 0700, uid, gid), uid, gid);
    if (root < 0) return std::unexpected(errno);
    Open_Bin out;
    out.info_fd = made_theirs(fsx::make_beneath(root, "info", 0700, uid, gid), uid, gid);
    if (out.info_fd >= 0) out.files_fd = made_theirs(fsx::make_beneath(root, "files", 0700, uid, gid), uid, gid);
    const int err = errno;
    ::close(root);
    if (out.files_fd < 0) return std::unexpected(err);
    // `root` and `files` stay relative to `top`. The path that put() gives the move callback, and
    // the record path it returns, must be resolved against that folder.
    out.root = std::string(rel);
    out.files = out.root + "/files";
    // Kept so that put() can give each new record to this owner.
    out.uid = uid;
    out.gid = gid;
    return out;
}

// Tries `base`, then base.2, base.3 and so on up to base.9999. `move` must return 0 or an errno
// value and must report an existing target as EEXIST without replacing it, since that is how the
// next number gets its turn.
std::expected<Put, int> put(const Open_Bin& bin, std::string_view base, std::string_view recorded_path,
                            const std::function<int(const std::string& to)>& move) {
    // Built once, so the deletion date is the same whichever name is used in the end.
    const std::string text = record_text(recorded_path, std::time(nullptr));
    for (int attempt = 1; attempt <= 9999; ++attempt) {
        const std::string name = attempt == 1 ? std::string(base) : std::string(base) + "." + std::to_string(attempt);
        const std::string record_name = name + std::string(ending);
        // Creating the record claims the name: O_EXCL lets just one caller succeed, so two at once
        // can't end up with the same record.
        const int fd =
            ::openat(bin.info_fd, record_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(errno);
        }
        // -1 as an id means that it is left unchanged, so with both at -1 the call is skipped. If
        // the change fails, the record is taken away again.
        if ((bin.uid != uid_t(-1) || bin.gid != gid_t(-1)) && ::fchown(fd, bin.uid, bin.gid) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlinkat(bin.info_fd, record_name.c_str(), 0);
            return std::unexpected(err);
        }
        std::size_t done = 0;
        // write() may take only part of the text, so it goes on from where it stopped, and an
        // interrupted call is repeated.
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += std::size_t(n);
        }
        const bool written = done == text.size() && ::close(fd) == 0;
        if (!written) {
            ::unlinkat(bin.info_fd, record_name.c_str(), 0);
            return std::unexpected(EIO);
        }
        // Never over something already in the bin without its record.
        const int err = move(bin.files + "/" + name);
        if (err == 0) return Put{name, bin.root + "/info/" + record_name};
        ::unlinkat(bin.info_fd, record_name.c_str(), 0);
        // Only a taken name in files/ leads to another attempt. By now the record of this attempt
        // is gone, so no failed move leaves one behind.
        if (err != EEXIST) return std::unexpected(err);
    }
    return std::unexpected(EEXIST);
}

// Opens the bin for this one call; its descriptors are closed again when `opened` goes out of
// scope.
std::expected<Put, int> put(const std::string& bin, std::string_view base, std::string_view recorded_path,
                            const std::function<int(const std::string& to)>& move) {
    auto opened = open_bin(bin);
    if (!opened) return std::unexpected(opened.error());
    return put(*opened, base, recorded_path, move);
}

// Returns the absolute path that a record stands for, or an empty string if it can't be read or
// names nothing acceptable. Which paths are acceptable depends on the bin that the record lies in.
std::string trash_orig_path(const std::string& record) {
    bool ok = false;
    const std::string text = files::read_small_file(record, record_most, &ok);
    if (!ok) return {};
    std::string_view rest = text, value;
    bool found = false;
    // Stops at the first line that begins with Path=, in exactly that case. The [Trash Info]
    // heading isn't required, and a last line without a newline is read too.
    while (!rest.empty() && !found) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() >= 5 && line.starts_with("Path=")) {
            value = line.substr(5);
            found = true;
        }
    }
    while (value.ends_with('\r')) value.remove_suffix(1);
    // Decoding comes before the checks, so an encoded ".." or leading slash is judged by what it
    // really means.
    const std::string path = uri::percent_decode(value);
    if (path.empty() || has_dot_dot(path)) return {};
    // The drive's top folder relative paths are taken from: none for the home bin.
    const std::string top = drive_top(record);
    if (top.empty()) return path.starts_with('/') ? path : std::string();
    // A top of "/" adds nothing, so docs/x becomes /docs/x and not //docs/x. The test further down
    // includes the slash, so with a top of /media/usb the path /media/usb2/x is refused.
    if (!path.starts_with('/')) return (top == "/" ? "" : top) + "/" + path;
    // A drive's bin never names a place off its drive.
    if (top != "/" && !path.starts_with(top + "/")) return {};
    return path;
}

// Empty for the home bin and for a path in no bin at all, which trash_orig_path() treats alike.
std::string drive_top(std::string_view path) {
    const std::string root = trash_root_of(path);
    if (root.empty() || root == home_bin()) return {};
    const std::string uid = std::to_string(::getuid());
    // "/media/usb/.Trash/1000" lies two levels below the top and "/media/usb/.Trash-1000" one; for
    // user 1000 both give /media/usb.
    std::string top = root.ends_with("/.Trash/" + uid) ? parent_of(parent_of(root)) : parent_of(root);
    while (top.size() > 1 && top.ends_with('/')) top.pop_back();
    return top;
}

// Finds the bin from the text alone, without looking at the disk, so a result doesn't mean that
// the bin exists or may be used. For user 1000, "/media/usb/.Trash-1000/files/a" gives
// "/media/usb/.Trash-1000".
std::string trash_root_of(std::string_view path) {
    const std::string home = home_bin();
    // The character after the prefix must be a slash, so a folder next to the bin whose name
    // merely starts the same isn't taken for it.
    if (path == home || (path.starts_with(home) && path.size() > home.size() && path[home.size()] == '/')) return home;
    const std::string uid = std::to_string(::getuid());
    for (const std::string& suffix : {"/.Trash-" + uid, "/.Trash/" + uid}) {
        // The slash is part of the search so that user 100 doesn't match a bin of user 1000. A
        // path that ends at the root has no such slash and is caught by the ends_with() below.
        const std::size_t at = path.find(suffix + "/");
        if (at != std::string_view::npos) return std::string(path.substr(0, at + suffix.size()));
        if (path.ends_with(suffix)) return std::string(path);
    }
    return {};
}

// True for files/ itself and everything below it; the bin's root and its info/ folder don't count.
bool in_trash(std::string_view path) {
    const std::string root = trash_root_of(path);
    if (root.empty()) return false;
    const std::string files = root + "/files";
    return path == files || (path.starts_with(files) && path.size() > files.size() && path[files.size()] == '/');
}

// True only for direct children of files/, since those are the entries that have a record of their
// own.
bool is_trash_top(std::string_view path) {
    const std::string root = trash_root_of(path);
    return !root.empty() && parent_of(std::string(path)) == root + "/files";
}

// Uses only the last part of the path, so files/dir/b.txt would give the record name of a top
// entry b.txt. Callers that need the right record check is_trash_top() first, as with_trash_info()
// does.
std::string trash_info_for(std::string_view path) {
    std::string root = trash_root_of(path);
    if (root.empty()) root = home_bin();
    std::string name = name_of(std::string(path));
    if (name.empty()) name = ".";
    return root + "/info/" + name + std::string(ending);
}

// Puts each record right after its item and keeps the order otherwise. Items without a record, or
// not directly in a bin's files/, pass through alone.
std::vector<std::string> with_trash_info(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        out.push_back(p);
        if (!is_trash_top(p)) continue;
        std::string info = trash_info_for(p);
        struct stat st{};
        if (::lstat(info.c_str(), &st) == 0) out.push_back(std::move(info));
    }
    return out;
}

// Returns the path even when a folder couldn't be made; open_bin() is the one that reports such
// errors.
std::string trash_dir() {
    const std::string root = home_bin();
    make_folder(root + "/files");
    make_folder(root + "/info");
    return root;
}

std::vector<std::string> drive_trash_roots(const std::vector<std::string>& mount_points) {
    std::vector<std::string> out;
    const uid_t uid = ::getuid();
    const std::string id = std::to_string(uid);
    // Taken as a copy so that it can be trimmed. "/" becomes empty, which gives "/.Trash-1000" for
    // user 1000 without a double slash.
    for (std::string top : mount_points) {
        while (top.ends_with('/')) top.pop_back();
        const std::string own = top + "/.Trash-" + id;
        if (usable_bin(own, uid)) out.push_back(own);
        struct stat st{};
        const std::string shared = top + "/.Trash";
        // The shared .Trash must be a real folder with the sticky bit, which keeps users from
        // renaming or removing each other's entries in it.
        if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
            usable_bin(shared + "/" + id, uid))
            out.push_back(shared + "/" + id);
    }
    return out;
}

std::string home_bin() {
    return xdg::data_home() + "/Trash";
}

// Lists where an item's record may be, the drive's own bins before the home bin. They are only
// names: none is created or checked here. If the path no longer exists its drive can't be found,
// and only the home bin is returned.
std::vector<std::string> bins_for(const std::string& path) {
    std::vector<std::string> out;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        const std::string top = top_of(path, st.st_dev);
        if (top != "/") {
            const std::string uid = std::to_string(::getuid());
            out.push_back(top + "/.Trash-" + uid);
            out.push_back(top + "/.Trash/" + uid);
        }
    }
    out.push_back(home_bin());
    return out;
}

// Reads every record in the given bins and keeps those whose path equals `path` exactly. Bins that
// can't be opened are skipped, and within a bin the order is whatever the folder gives.
std::vector<std::string> records_from(const std::string& path, const std::vector<std::string>& bins) {
    std::vector<std::string> out;
    for (const std::string& bin : bins) {
        const std::string info = bin + "/info";
        DIR* d = ::opendir(info.c_str());
        if (!d) continue;
        while (dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name.size() < ending.size() || !name.ends_with(ending)) continue;
            const std::string full = info + "/" + std::string(name);
            if (trash_orig_path(full) == path) out.push_back(full);
        }
        ::closedir(d);
    }
    return out;
}

// Takes the text after the last ": " of a line, so "gio: a.txt: Permission denied" gives
// "Permission denied". Later lines win over earlier ones, and the default stays if no line fits.
std::string gio_reason(std::string_view output) {
    std::string reason = "gio couldn't move it";
    while (!output.empty()) {
        const std::size_t nl = output.find('\n');
        std::string_view line = output.substr(0, nl);
        output = nl == std::string_view::npos ? std::string_view{} : output.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        // Trailing blanks are already gone, so a line that ends in a bare colon doesn't match
        // there and can't yield an empty reason.
        const std::size_t at = line.rfind(": ");
        if (at == std::string_view::npos) continue;
        std::string_view rest = line.substr(at + 2);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        reason = rest;
    }
    return reason;
}

Gio_Move gio_move(const std::string& path, std::chrono::milliseconds deadline) {
    // Must be worked out before the move, because bins_for() examines the path, which is gone
    // afterwards.
    const std::vector<std::string> bins = bins_for(path);
    const std::vector<std::string> before = records_from(path, bins);
    // "--" ends the options, so a path that starts with a dash is still taken as a path.
    auto r = spawn::run(
        {.argv = {"gio", "trash", "--", path}, .out = spawn::Output::Capture, .err = spawn::Output::Capture}, deadline);
    if (!r || !r->exit.exited || r->exit.code != 0)
        return {.reason = r ? gio_reason(r->out + r->err) : "gio couldn't move it"};
    // The same path may have been binned before, so only a record that wasn't in the earlier list
    // belongs to this move.
    for (const std::string& e : records_from(path, bins))
        if (std::ranges::find(before, e) == before.end()) return {.record = e, .ok = true};
    // The move itself succeeded, but no new record was found, so `record` stays empty and callers
    // must allow for that.
    return {.ok = true};
}

std::string_view reason(Restore_Error e) {
    switch (e) {
        case Restore_Error::None:
            return "";
        case Restore_Error::Gone:
            return "the Rubbish Bin no longer has it";
        case Restore_Error::Name_Taken:
            return "something else has its name there now";
        case Restore_Error::Not_Moved:
            return "it couldn't be moved back";
    }
    return "";
}

// Moves a stored file back to `former` and then deletes its record. On any failure the record
// stays, so the restore can be tried again.
Restore_Error restore(const std::string& record, const std::string& former) {
    // The record is read again at this point, so one that has vanished or now names another path
    // can't bring back the wrong file.
    if (former.empty() || trash_orig_path(record) != former) return Restore_Error::Gone;
    std::string name = name_of(record);
    if (name.size() < ending.size() || !name.ends_with(ending)) return Restore_Error::Gone;
    // The stored name is the record's name without the ending: info/x.png.2.trashinfo belongs to
    // files/x.png.2.
    name.resize(name.size() - ending.size());
    const std::string stored = parent_of(parent_of(record)) + "/files/" + name;
    struct stat st{};
    if (::lstat(stored.c_str(), &st) != 0) return Restore_Error::Gone;
    // An early answer that avoids making folders for nothing. lstat() also sees a dangling link as
    // a taken name. The rename below still has the last word.
    if (::lstat(former.c_str(), &st) == 0) return Restore_Error::Name_Taken;
    // The result isn't checked: without the folder the rename fails and Not_Moved is returned.
    make_folder(parent_of(former));
    // A file that appears at the former path meanwhile is never replaced.
    if (::renameat2(AT_FDCWD, stored.c_str(), AT_FDCWD, former.c_str(), RENAME_NOREPLACE) != 0)
        return errno == EEXIST ? Restore_Error::Name_Taken : Restore_Error::Not_Moved;
    ::unlink(record.c_str());
    return Restore_Error::None;
}

}  // namespace trash
