// Making a snapshot: the walk of a home folder, reading and chunking its files.
#include "apps/backupcore/internal.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

namespace backupcore {

namespace {

struct Walk {
    Repo* repo = nullptr;
    Writer writer;
    Reader reader;
    Excludes excludes;
    std::set<std::string> mounts;
    std::string host;
    Bytes buf;
    Stats stats;
    std::vector<Skip> skipped;
    std::vector<std::string> changed;
    std::vector<std::string> open;
    Progress* progress = nullptr;
    Error err = Error::None;
};

bool stop_asked(const Walk& w) { return w.progress && w.progress->stop.load(std::memory_order_relaxed); }

void count(std::atomic<std::int64_t>* counter, std::int64_t n) {
    if (counter) counter->fetch_add(n, std::memory_order_relaxed);
}

void skip(Walk& w, const std::string& path, const char* why) {
    if (w.skipped.size() < list_cap) w.skipped.push_back({path, why});
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = std::uint8_t(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        std::uint32_t cp;
        if (c >= 0xc2 && c <= 0xdf) n = 1, cp = c & 0x1f;
        else if (c >= 0xe0 && c <= 0xef) n = 2, cp = c & 0x0f;
        else if (c >= 0xf0 && c <= 0xf4) n = 3, cp = c & 0x07;
        else return false;
        if (s.size() - i <= n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            auto d = std::uint8_t(s[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3f);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += n + 1;
    }
    return true;
}

std::int64_t ns_of(const timespec& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

std::string rel_join(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

std::vector<std::string> read_names(int fd) {
    std::vector<std::string> out;
    int copy = ::dup(fd);
    if (copy < 0) return out;
    DIR* d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return out;
    }
    ::rewinddir(d);
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") out.emplace_back(n);
    }
    ::closedir(d);
    return out;
}

bool is_cache_dir(int fd) {
    Fd tag(::openat(fd, "CACHEDIR.TAG", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!tag) return false;
    char buf[43];
    std::size_t got = 0;
    while (got < sizeof buf) {
        ssize_t n = ::read(tag.fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    return got == 43 && std::memcmp(buf, "Signature: 8a477f597d28d172789f06886806bc55", 43) == 0;
}

// The process id a browser's profile lock link names, or 0.
long profile_pid(int fd, const char* link, const std::string& host) {
    char buf[256];
    ssize_t n = ::readlinkat(fd, link, buf, sizeof buf);
    if (n <= 0) return 0;
    std::string_view t(buf, std::size_t(n));
    std::string_view digits;
    if (auto p = t.rfind(":+"); p != std::string_view::npos) {
        digits = t.substr(p + 2);
    } else if (auto d = t.rfind('-'); d != std::string_view::npos && t.substr(0, d) == host) {
        digits = t.substr(d + 1);
    } else {
        return 0;
    }
    if (digits.empty() || digits.size() > 9) return 0;
    long pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

constexpr std::string_view packed_extensions[] = {
    ".jpg", ".jpeg", ".png", ".gif",  ".webp", ".heic", ".avif", ".jxl",  ".mp4",      ".mkv",     ".webm", ".mov",
    ".avi", ".m4v",  ".mp3", ".m4a",  ".aac",  ".ogg",  ".opus", ".flac", ".zip",      ".gz",      ".tgz",  ".xz",
    ".txz", ".bz2",  ".zst", ".7z",   ".rar",  ".lz4",  ".deb",  ".rpm",  ".appimage", ".flatpak", ".snap", ".jar",
    ".apk", ".pdf",  ".epub", ".cbz", ".docx", ".xlsx", ".pptx", ".odt",  ".ods",      ".odp"};

enum class Read_Result : std::uint8_t { Done, Skipped, Failed };

// One reading of an open file from its start, cutting and storing its chunks.
Read_Result read_once(Walk& w, int fd, const std::string& path, bool compress, std::vector<std::string>& chunks,
                      std::int64_t& bytes_read, struct stat& before) {
    chunks.clear();
    bytes_read = 0;
    if (fstat(fd, &before) != 0) {
        skip(w, path, "the file couldn't be read");
        return Read_Result::Skipped;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        skip(w, path, "the file couldn't be read to the end");
        return Read_Result::Skipped;
    }
    Repo& repo = *w.repo;
    std::size_t held = 0;
    const auto max = std::size_t(repo.chunk_max);
    for (;;) {
        bool eof = false;
        while (held < w.buf.size()) {
            ssize_t n = ::read(fd, w.buf.data() + held, w.buf.size() - held);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                skip(w, path, "the file couldn't be read to the end");
                return Read_Result::Skipped;
            }
            if (n == 0) {
                eof = true;
                break;
            }
            held += std::size_t(n);
            bytes_read += n;
        }
        std::size_t at = 0;
        while (held - at >= max || (eof && held > at)) {
            std::size_t len = chunk_cut(repo, Byte_View(w.buf).subspan(at, held - at));
            auto id = add(w.writer, 0, Byte_View(w.buf).subspan(at, len), compress);
            if (!id) {
                w.err = Error::Write_Failed;
                return Read_Result::Failed;
            }
            chunks.push_back(hex_bytes(*id));
            at += len;
        }
        if (eof && held == at) return Read_Result::Done;
        std::memmove(w.buf.data(), w.buf.data() + at, held - at);
        held -= at;
        refresh_lock(repo);
        if (stop_asked(w)) {
            w.err = Error::Cancelled;
            return Read_Result::Failed;
        }
    }
}

// The entry of a regular file; false only when the walk must end.
bool walk_file(Walk& w, int dirfd, const std::string& name, const std::string& path, const struct stat& st,
               const Entry* old, Entry& e, bool& recorded) {
    recorded = false;
    std::int64_t mtime = ns_of(st.st_mtim), ctime = ns_of(st.st_ctim);
    if (old && old->kind == "f" && old->size == st.st_size && old->mtime == mtime && old->ctime == ctime &&
        old->ino == std::uint64_t(st.st_ino)) {
        bool known = true;
        for (auto& c : old->chunks) {
            auto id = parse_id(c);
            if (!id || !has(w.writer, *id)) {
                known = false;
                break;
            }
        }
        if (known) {
            e.kind = "f";
            e.chunks = old->chunks;
            e.size = st.st_size;
            e.mtime = mtime;
            e.ctime = ctime;
            e.ino = std::uint64_t(st.st_ino);
            w.stats.files += 1;
            w.stats.bytes += e.size;
            if (w.progress) {
                count(&w.progress->files, 1);
                count(&w.progress->bytes, e.size);
            }
            recorded = true;
            return true;
        }
    }
    int raw = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
    if (raw < 0 && errno == EPERM) raw = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0) {
        skip(w, path, errno == EACCES ? "the file can't be read" : "the file couldn't be opened");
        return true;
    }
    Fd fd(raw);
    bool compress = compress_flag(name);
    std::vector<std::string> chunks;
    std::int64_t bytes_read = 0;
    struct stat before{}, after{};
    for (int reading = 0; reading < 2; ++reading) {
        Read_Result r = read_once(w, fd.fd, path, compress, chunks, bytes_read, before);
        if (r == Read_Result::Failed) return false;
        if (r == Read_Result::Skipped) return true;
        if (fstat(fd.fd, &after) != 0) {
            skip(w, path, "the file couldn't be read");
            return true;
        }
        w.stats.new_files += 1;
        w.stats.new_bytes += bytes_read;
        if (w.progress) count(&w.progress->new_bytes, bytes_read);
        bool stable = ns_of(before.st_mtim) == ns_of(after.st_mtim) && ns_of(before.st_ctim) == ns_of(after.st_ctim) &&
                      after.st_size == bytes_read;
        if (stable) {
            e.mtime = ns_of(after.st_mtim);
            e.ctime = ns_of(after.st_ctim);
            break;
        }
        if (reading == 1) {
            if (w.changed.size() < list_cap) w.changed.push_back(path);
            e.mtime = 0;
            e.ctime = 0;
        }
    }
    e.kind = "f";
    e.mode = after.st_mode & 07777;
    e.ino = std::uint64_t(st.st_ino);
    e.size = bytes_read;
    e.chunks = std::move(chunks);
    w.stats.files += 1;
    w.stats.bytes += e.size;
    if (w.progress) {
        count(&w.progress->files, 1);
        count(&w.progress->bytes, e.size);
    }
    recorded = true;
    return true;
}

std::optional<Id> walk_dir(Walk& w, int fd, const std::string& rel, const Tree* prev);

bool walk_folder(Walk& w, int dirfd, const std::string& name, const std::string& path, const Entry* old, Entry& e,
                 bool& recorded) {
    recorded = false;
    if (w.mounts.contains(path)) {
        skip(w, path, "another drive is mounted here");
        return true;
    }
    Fd sub(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub) {
        skip(w, path, "the folder can't be read");
        return true;
    }
    if (is_cache_dir(sub.fd)) return true;
    long pid = profile_pid(sub.fd, "SingletonLock", w.host);
    if (pid <= 0) pid = profile_pid(sub.fd, "lock", w.host);
    if (pid > 0 && ::kill(pid_t(pid), 0) == 0 && w.open.size() < list_cap) w.open.push_back(path);
    std::optional<Tree> old_tree;
    if (old && old->kind == "d")
        if (auto t = load_tree_hex(w.reader, old->tree)) old_tree = std::move(*t);
    auto id = walk_dir(w, sub.fd, path, old_tree ? &*old_tree : nullptr);
    if (!id) return false;
    e.kind = "d";
    e.tree = hex_bytes(*id);
    recorded = true;
    return true;
}

std::optional<Id> walk_dir(Walk& w, int fd, const std::string& rel, const Tree* prev) {
    auto names = read_names(fd);
    std::sort(names.begin(), names.end());
    w.stats.dirs += 1;
    if (w.progress) count(&w.progress->dirs, 1);
    refresh_lock(*w.repo);
    Tree tree;
    for (const std::string& name : names) {
        if (stop_asked(w)) {
            w.err = Error::Cancelled;
            return std::nullopt;
        }
        std::string path = rel_join(rel, name);
        if (excluded(w.excludes, path)) continue;
        struct stat st{};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const Entry* old = prev ? find_in(*prev, name) : nullptr;
        Entry e;
        if (valid_utf8(name))
            e.name = name;
        else
            e.name64 = b64(as_bytes(name));
        e.mode = st.st_mode & 07777;
        e.mtime = ns_of(st.st_mtim);
        bool recorded = false;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = ::readlinkat(fd, name.c_str(), target, sizeof target);
            if (n <= 0) continue;
            std::string t(target, std::size_t(n));
            if (valid_utf8(t))
                e.target = t;
            else
                e.target64 = b64(as_bytes(t));
            e.kind = "l";
            recorded = true;
        } else if (S_ISDIR(st.st_mode)) {
            if (!walk_folder(w, fd, name, path, old, e, recorded)) return std::nullopt;
        } else if (S_ISREG(st.st_mode)) {
            if (!walk_file(w, fd, name, path, st, old, e, recorded)) return std::nullopt;
        }
        if (recorded) tree.entries.push_back(std::move(e));
    }
    std::string json = tree_json(tree);
    auto id = json.empty() ? std::nullopt : add(w.writer, 1, as_bytes(json), true);
    if (!id) w.err = Error::Write_Failed;
    return id;
}

std::vector<std::string> patterns_of(const Backup_Options& o) {
    std::vector<std::string> out = o.excludes ? *o.excludes : builtin_excludes();
    out.insert(out.end(), o.more_excludes.begin(), o.more_excludes.end());
    return out;
}

std::string trimmed_home(std::string home) {
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
}

// Folders below home where another file system is mounted, relative to home.
std::set<std::string> mounts_below(const std::string& home) {
    auto list = read_mounts(home);
    return {list.begin(), list.end()};
}

}  // namespace

bool compress_flag(std::string_view name) {
    std::string ext;
    if (auto dot = name.rfind('.'); dot != std::string_view::npos) ext = name.substr(dot);
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return std::find(std::begin(packed_extensions), std::end(packed_extensions), ext) == std::end(packed_extensions);
}

std::vector<std::string> read_mounts(const std::string& home) {
    std::vector<std::string> out;
    auto info = read_file("/proc/self/mountinfo", 1 << 26);
    if (!info) return out;
    std::string prefix = home + "/";
    std::string_view text = as_text(*info);
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string_view> fields;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            if (i > start) fields.push_back(line.substr(start, i - start));
        }
        if (fields.size() <= 4) continue;
        std::string point;
        std::string_view f = fields[4];
        for (std::size_t k = 0; k < f.size(); ++k) {
            if (f[k] == '\\' && k + 3 < f.size() && f[k + 1] >= '0' && f[k + 1] <= '3' && f[k + 2] >= '0' &&
                f[k + 2] <= '7' && f[k + 3] >= '0' && f[k + 3] <= '7') {
                point += char((f[k + 1] - '0') * 64 + (f[k + 2] - '0') * 8 + (f[k + 3] - '0'));
                k += 3;
            } else {
                point += f[k];
            }
        }
        if (point.starts_with(prefix) && point.size() > prefix.size()) out.push_back(point.substr(prefix.size()));
    }
    return out;
}

static void measure_dir(const Excludes& ex, const std::set<std::string>& mounts, int fd, const std::string& rel,
                        Measure& m) {
    for (const std::string& name : read_names(fd)) {
        std::string path = rel_join(rel, name);
        if (excluded(ex, path)) continue;
        struct stat st{};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            m.files += 1;
            m.bytes += st.st_size;
        } else if (S_ISDIR(st.st_mode) && !mounts.contains(path)) {
            Fd sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub && !is_cache_dir(sub.fd)) measure_dir(ex, mounts, sub.fd, path, m);
        }
    }
}

Measure measure_home(const std::string& home_in, const std::vector<std::string>& patterns) {
    Measure m;
    std::string home = trimmed_home(home_in);
    Excludes ex = excludes_make(patterns);
    Fd fd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) measure_dir(ex, mounts_below(home), fd.fd, "", m);
    return m;
}

std::expected<Snapshot, Error> backup(Repo& repo, const Backup_Options& options) {
    const std::int64_t start = now_ns();
    if (Error e = lock_writes(repo); e != Error::None) return std::unexpected(e);
    struct Unlock {
        Repo& r;
        ~Unlock() { unlock_writes(r); }
    } unlock{repo};
    adopt_orphans(repo);

    Walk w;
    w.repo = &repo;
    w.writer = make_writer(repo);
    w.reader.repo = &repo;
    const std::vector<std::string> patterns = patterns_of(options);
    w.excludes = excludes_make(patterns);
    w.host = options.host.empty() ? host_name() : options.host;
    w.buf.resize(2 * std::size_t(repo.chunk_max));
    w.progress = options.progress;
    const std::string home = trimmed_home(options.home);
    w.mounts = mounts_below(home);
    if (w.progress) w.progress->phase.exchange(Phase::Scanning);

    auto history = snapshots(repo);
    const Snapshot* parent = latest(history, w.host, home);
    std::optional<Tree> prev;
    if (parent)
        if (auto t = load_tree_hex(w.reader, parent->root)) prev = std::move(*t);

    Fd home_fd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!home_fd) {
        set_why(repo, "can't read %s", home.c_str());
        return std::unexpected(Error::Read_Failed);
    }
    auto root = walk_dir(w, home_fd.fd, "", prev ? &*prev : nullptr);
    home_fd.reset();
    if (!root) return std::unexpected(w.err == Error::None ? Error::Write_Failed : w.err);

    if (w.progress) w.progress->phase.exchange(Phase::Finishing);
    Snapshot s;
    s.name = random_hex(16);
    std::int64_t t = options.time ? options.time : now_ns();
    s.unix_time = t / 1000000000;
    s.nanos = t;
    s.time = rfc3339(s.unix_time);
    s.host = w.host;
    if (!options.user.empty())
        s.user = options.user;
    else if (const char* u = std::getenv("USER"))
        s.user = u;
    s.home = home;
    s.root = hex_bytes(*root);
    if (parent) s.parent = parent->name;
    struct Doc {
        const std::optional<std::string>& bytes;
        bool compress;
        std::string& field;
    };
    for (const Doc& d : {Doc{options.manifest, true, s.manifest}, Doc{options.secrets, false, s.secrets},
                         Doc{options.networks, false, s.networks}}) {
        if (!d.bytes) continue;
        auto id = add(w.writer, 0, as_bytes(*d.bytes), d.compress);
        if (!id) return std::unexpected(Error::Write_Failed);
        d.field = hex_bytes(*id);
    }
    if (!flush(w.writer)) return std::unexpected(Error::Write_Failed);
    // Another computer may have judged the lock stale meanwhile: it writes now.
    auto lock_lost = [&] {
        set_why(repo, "another computer took over the backup drive while this backup ran");
        return std::unexpected(Error::Locked);
    };
    if (!w.writer.new_packs.empty()) {
        if (!lock_still_mine(repo)) return lock_lost();
        if (!write_index(repo, w.writer.new_packs, w.writer.new_entries)) return std::unexpected(Error::Write_Failed);
    }
    w.stats.stored = w.writer.stored;
    w.stats.seconds = double(now_ns() - start) / 1e9;
    s.stats = w.stats;
    s.skipped = w.skipped;
    s.changed = w.changed;
    s.open = w.open;
    s.excludes = patterns;
    std::string json = snapshot_json(s);
    if (!lock_still_mine(repo)) return lock_lost();
    if (json.empty() ||
        !write_atomic(join(join(repo.path, "snapshots"), s.name), seal_file(repo, "snapshot:" + s.name, as_bytes(json)))) {
        set_why(repo, "couldn't write the backup's record to the drive");
        return std::unexpected(Error::Write_Failed);
    }
    if (w.progress) w.progress->phase.exchange(Phase::Done);
    return s;
}

}  // namespace backupcore
