// Restoring a path of a snapshot: nothing half written in place, nothing lost.
#include "apps/backupcore/internal.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace backupcore {

namespace {

struct Restore {
    Repo& repo;
    Reader reader;
    const Restore_Options& options;
    Restore_Result& result;
    std::string trash;
    Error err = Error::None;
};

void fail(Restore& r, const std::string& path, const char* why) {
    if (r.result.failed.size() < list_cap) r.result.failed.push_back({path, why});
}

void count(std::atomic<std::int64_t> Progress::* field, Restore& r, std::int64_t n) {
    if (r.options.progress) (r.options.progress->*field).fetch_add(n, std::memory_order_relaxed);
}

std::string trash_folder(const Restore_Options& o) {
    if (!o.trash.empty()) return o.trash;
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d) return join(d, "Trash");
    const char* home = std::getenv("HOME");
    return join(join(home ? home : "", ".local/share"), "Trash");
}

std::string temp_name(const std::string& name) {
    return "." + name.substr(0, 100) + ".tqb-" + random_hex(4);
}

timespec ns_time(std::int64_t ns) { return {time_t(ns / 1000000000), long(ns % 1000000000)}; }

std::string basename_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool move_beside(Restore& r, int dirfd, const std::string& full, const std::string& name) {
    for (int i = 1; i <= 100; ++i) {
        std::string alt = i == 1 ? name + " (before restore)" : name + " (before restore " + std::to_string(i) + ")";
        struct stat st{};
        if (::fstatat(dirfd, alt.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (!fault_step()) break;
        if (::renameat2(dirfd, name.c_str(), dirfd, alt.c_str(), RENAME_NOREPLACE) == 0) {
            ++r.result.moved;
            return true;
        }
        if (errno != EEXIST) break;
    }
    set_why(r.repo, "couldn't move %s out of the way", full.c_str());
    r.err = Error::Write_Failed;
    return false;
}

bool move_away(Restore& r, int dirfd, const std::string& dirpath, const std::string& name) {
    std::string full = join(dirpath, name);
    std::string files = join(r.trash, "files"), info = join(r.trash, "info");
    struct stat tst{}, st{};
    if (!make_dirs(files) || !make_dirs(info) || ::stat(files.c_str(), &tst) != 0 ||
        ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || tst.st_dev != st.st_dev)
        return move_beside(r, dirfd, full, name);
    std::string base = basename_of(full);
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        std::string in_trash = attempt == 1 ? base : base + "." + std::to_string(attempt);
        std::string info_path = join(info, in_trash + ".trashinfo");
        Fd fd(::open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            break;
        }
        std::string text = "[Trash Info]\nPath=" + url_path(full) +
                           "\nDeletionDate=" + local_stamp(now_ns() / 1000000000) + "\n";
        write_all(fd.fd, as_bytes(text));
        fd.reset();
        // Never over something already in the Trash without its info file.
        if (fault_step() &&
            ::renameat2(dirfd, name.c_str(), AT_FDCWD, join(files, in_trash).c_str(), RENAME_NOREPLACE) == 0) {
            ++r.result.moved;
            return true;
        }
        int err = errno;
        ::unlink(info_path.c_str());
        if (err != EEXIST) break;
    }
    return move_beside(r, dirfd, full, name);
}

bool same_file(Restore& r, int dirfd, const std::string& name, const struct stat& st, const Entry& e) {
    if (st.st_size != e.size) return false;
    std::int64_t mtime = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (mtime == e.mtime && e.mtime != 0) return true;
    Fd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    std::uint64_t offset = 0;
    for (auto& c : e.chunks) {
        auto id = parse_id(c);
        if (!id) return false;
        auto it = r.repo.index.find(*id);
        if (it == r.repo.index.end() || it->second.raw_len > chunk_max_limit) return false;
        auto bytes = read_at(fd.fd, offset, it->second.raw_len);
        if (!bytes || object_id(r.repo, *bytes) != *id) return false;
        offset += it->second.raw_len;
    }
    if (offset != std::uint64_t(e.size)) return false;
    if (e.mtime > 0) {
        timespec t[2] = {ns_time(e.mtime), ns_time(e.mtime)};
        futimens(fd.fd, t);
    }
    return true;
}

bool put_entry_at(Restore& r, int dirfd, const std::string& dirpath, const std::string& name, const Entry& e,
                  const std::string& snap_path);

bool put_folder(Restore& r, int dirfd, const std::string& dirpath, const std::string& name, const Entry& e,
                const std::string& snap_path, bool there, const struct stat& st) {
    std::string full = join(dirpath, name);
    if (there && !S_ISDIR(st.st_mode)) {
        if (!move_away(r, dirfd, dirpath, name)) return false;
        there = false;
    }
    if (!there && (!fault_step() || (::mkdirat(dirfd, name.c_str(), 0700) != 0 && errno != EEXIST))) {
        fail(r, full, "the folder couldn't be made");
        return true;
    }
    Fd sub(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub) {
        fail(r, full, "the folder couldn't be opened");
        return true;
    }
    auto tree = load_tree_hex(r.reader, e.tree);
    if (!tree) {
        r.err = tree.error();
        return false;
    }
    for (const Entry& child : tree->entries) {
        std::string child_name = entry_key(child);
        std::string child_path = snap_path.empty() ? child_name : snap_path + "/" + child_name;
        if (!put_entry_at(r, sub.fd, full, child_name, child, child_path)) return false;
    }
    if (!snap_path.empty()) {
        fchmod(sub.fd, mode_t(e.mode & 07777));
        if (e.mtime > 0) {
            timespec t[2] = {ns_time(e.mtime), ns_time(e.mtime)};
            futimens(sub.fd, t);
        }
    }
    fsync(sub.fd);
    return true;
}

bool put_file(Restore& r, int dirfd, const std::string& dirpath, const std::string& name, const Entry& e, bool there,
              const struct stat& st) {
    std::string full = join(dirpath, name);
    if (there && S_ISREG(st.st_mode) && same_file(r, dirfd, name, st, e)) {
        ++r.result.unchanged;
        fchmodat(dirfd, name.c_str(), mode_t(e.mode & 07777), 0);
        return true;
    }
    std::string tmp = temp_name(name);
    Fd fd(fault_step() ? ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                       : -1);
    if (!fd) {
        fail(r, full, "the file couldn't be written");
        return true;
    }
    auto drop = [&] {
        fd.reset();
        ::unlinkat(dirfd, tmp.c_str(), 0);
    };
    for (auto& c : e.chunks) {
        auto id = parse_id(c);
        auto bytes = id ? read_object(r.reader, *id, 0) : std::unexpected(Error::Damaged);
        if (!bytes) {
            drop();
            fail(r, full, "part of it is damaged on the backup drive");
            return true;
        }
        if (!write_all(fd.fd, *bytes)) {
            drop();
            set_why(r.repo, "couldn't write %s (is the disk full?)", full.c_str());
            r.err = Error::Write_Failed;
            return false;
        }
        r.result.bytes += std::int64_t(bytes->size());
        count(&Progress::bytes, r, std::int64_t(bytes->size()));
    }
    fchmod(fd.fd, mode_t(e.mode & 07777));
    if (e.mtime > 0) {
        timespec t[2] = {ns_time(e.mtime), ns_time(e.mtime)};
        futimens(fd.fd, t);
    }
    // The bytes reach the disk before the file takes its name.
    if (fsync(fd.fd) != 0) {
        drop();
        set_why(r.repo, "couldn't write %s (is the disk full?)", full.c_str());
        r.err = Error::Write_Failed;
        return false;
    }
    fd.reset();
    if (there && !move_away(r, dirfd, dirpath, name)) {
        ::unlinkat(dirfd, tmp.c_str(), 0);
        return false;
    }
    if (!fault_step() || ::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) {
        ::unlinkat(dirfd, tmp.c_str(), 0);
        fail(r, full, "the file couldn't be put in place");
        return true;
    }
    ++r.result.files;
    count(&Progress::files, r, 1);
    return true;
}

bool put_link(Restore& r, int dirfd, const std::string& dirpath, const std::string& name, const Entry& e, bool there,
              const struct stat& st) {
    std::string full = join(dirpath, name);
    std::string target = entry_target(e);
    if (there && S_ISLNK(st.st_mode)) {
        char buf[4096];
        ssize_t n = ::readlinkat(dirfd, name.c_str(), buf, sizeof buf);
        if (n >= 0 && std::string_view(buf, std::size_t(n)) == target) return true;
    }
    std::string tmp = temp_name(name);
    if (!fault_step() || ::symlinkat(target.c_str(), dirfd, tmp.c_str()) != 0) {
        fail(r, full, "the link couldn't be made");
        return true;
    }
    if (e.mtime > 0) {
        timespec t[2] = {ns_time(e.mtime), ns_time(e.mtime)};
        utimensat(dirfd, tmp.c_str(), t, AT_SYMLINK_NOFOLLOW);
    }
    if (there && !move_away(r, dirfd, dirpath, name)) {
        ::unlinkat(dirfd, tmp.c_str(), 0);
        return false;
    }
    if (!fault_step() || ::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) {
        ::unlinkat(dirfd, tmp.c_str(), 0);
        fail(r, full, "the file couldn't be put in place");
    }
    return true;
}

bool put_entry_at(Restore& r, int dirfd, const std::string& dirpath, const std::string& name, const Entry& e,
                  const std::string& snap_path) {
    if (r.options.progress && r.options.progress->stop.load(std::memory_order_relaxed)) {
        r.err = Error::Cancelled;
        return false;
    }
    for (auto& s : r.options.skip)
        if (s == snap_path) return true;
    struct stat st{};
    bool there = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (e.kind == "d") return put_folder(r, dirfd, dirpath, name, e, snap_path, there, st);
    if (e.kind == "f") return put_file(r, dirfd, dirpath, name, e, there, st);
    if (e.kind == "l") return put_link(r, dirfd, dirpath, name, e, there, st);
    return true;
}

}  // namespace

std::string url_path(std::string_view path) {
    std::string out;
    for (char ch : path) {
        auto c = std::uint8_t(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '/' || c == '_' || c == '~') {
            out += ch;
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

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

Error restore_as(Repo& repo, const Snapshot& snap, std::string_view path, const std::string& target_in,
                 const Restore_Options& options, Restore_Result& result) {
    struct Reading {
        Repo& repo;
        std::string name;
        ~Reading() { let_go_reading(repo, name); }
    } reading{repo, take_reading(repo)};
    Restore r{repo, Reader(repo), options, result, trash_folder(options)};
    auto entry = lookup(r.reader, snap, path);
    if (!entry) return entry.error();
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
    if (!make_dirs(parent)) {
        set_why(repo, "can't make the folder %s", parent.c_str());
        return Error::Write_Failed;
    }
    Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return Error::Write_Failed;
    std::string snap_path(path);
    bool ok = put_entry_at(r, dir.fd, parent, name, *entry, snap_path);
    fsync(dir.fd);
    if (ok) return Error::None;
    return r.err == Error::None ? Error::Write_Failed : r.err;
}

Error restore_paths(Repo& repo, const Snapshot& snap, const std::vector<std::string>& paths, const std::string& target,
                    const Restore_Options& options, Restore_Result& result) {
    for (const std::string& p : paths) {
        std::string_view t = p;
        while (!t.empty() && t.front() == '/') t.remove_prefix(1);
        while (!t.empty() && t.back() == '/') t.remove_suffix(1);
        Error e = t.empty() ? restore_as(repo, snap, "", target, options, result)
                            : restore_as(repo, snap, t, join(target, t), options, result);
        if (e != Error::None) return e;
    }
    return Error::None;
}

}  // namespace backupcore
