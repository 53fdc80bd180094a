// Making a snapshot: the walk of a home folder, reading and chunking its files.
#include "apps/backupcore/internal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace backupcore {

namespace {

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
        if (c >= 0xc2 && c <= 0xdf)
            n = 1, cp = c & 0x1f;
        else if (c >= 0xe0 && c <= 0xef)
            n = 2, cp = c & 0x0f;
        else if (c >= 0xf0 && c <= 0xf4)
            n = 3, cp = c & 0x07;
        else
            return false;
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

std::int64_t ns_of(const timespec& t) {
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::string rel_join(const std::string& rel, const std::string& name) {
    return rel.empty() ? name : rel + "/" + name;
}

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
    ".jpg", ".jpeg", ".png",  ".gif", ".webp", ".heic", ".avif", ".jxl",  ".mp4",      ".mkv",     ".webm", ".mov",
    ".avi", ".m4v",  ".mp3",  ".m4a", ".aac",  ".ogg",  ".opus", ".flac", ".zip",      ".gz",      ".tgz",  ".xz",
    ".txz", ".bz2",  ".zst",  ".7z",  ".rar",  ".lz4",  ".deb",  ".rpm",  ".appimage", ".flatpak", ".snap", ".jar",
    ".apk", ".pdf",  ".epub", ".cbz", ".docx", ".xlsx", ".pptx", ".odt",  ".ods",      ".odp"};

// ---- the run: a walk on the caller's thread, files read on the pool ---------------

// A folder being walked, whose listing waits for its entries: files read by jobs and
// subfolders walked later. The last to finish stores the listing and tells the parent.
struct Folder {
    std::shared_ptr<Folder> parent;
    std::size_t slot = 0;  // its entry in the parent's listing
    std::vector<Entry> entries;
    std::vector<std::uint8_t> kept;        // entries recorded (the others are left out)
    std::atomic<std::int64_t> waiting{1};  // jobs and subfolders not done, and the walk
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() { let_go_chain(std::move(parent)); }
};

struct Scratch {  // one per thread
    Object_Scratch object;
};

struct Run {
    Repo* repo = nullptr;
    Store store;
    Excludes excludes;
    std::set<std::string> mounts;
    std::string host;
    Progress* progress = nullptr;
    std::vector<Scratch> scratch;  // the pool's workers, then the walk's own thread

    std::atomic<std::int64_t> files{0}, dirs{0}, bytes{0}, new_files{0}, new_bytes{0};
    // Large files read at once: a few keep every thread sealing; each holds a buffer.
    std::atomic<unsigned> large_readers{0};
    unsigned large_limit = 2;
    std::size_t large_buffer = 0;    // a large file's read buffer: up to twice the largest chunk
    std::size_t whole_file_max = 0;  // files up to this size are read whole by one thread
    std::uint64_t seq = 0;           // walk order of the entries, for the lists

    std::mutex lists;
    std::map<std::uint64_t, Skip> skipped;  // the first entries in walk order
    std::map<std::uint64_t, std::string> changed;
    std::vector<std::string> open;
    Error err = Error::None;
    std::atomic<bool> failed{false};
    std::optional<Id> root;  // set once, before root_ready
    std::atomic<bool> root_ready{false};

    Memory memory;  // every buffer of the run's files and chunks
    Pool pool;      // last: its threads are joined before anything they use goes
};

bool stop_asked(const Run& r) {
    return r.progress && r.progress->stop.load(std::memory_order_relaxed);
}

void count(std::atomic<std::int64_t>* counter, std::int64_t n) {
    if (counter) counter->fetch_add(n, std::memory_order_relaxed);
}

void fail(Run& r, Error e) {
    {
        std::lock_guard hold(r.lists);
        if (r.err == Error::None) r.err = e;
    }
    r.failed = true;
    pool_notify(r.pool);
}

// Keeps the first `list_cap` entries in walk order, whatever thread finds them.
template <class V>
void note(Run& r, std::map<std::uint64_t, V>& list, std::uint64_t seq, V value) {
    std::lock_guard hold(r.lists);
    if (list.size() >= list_cap && seq > list.rbegin()->first) return;
    list.emplace(seq, std::move(value));
    if (list.size() > list_cap) list.erase(std::prev(list.end()));
}

void skip(Run& r, std::uint64_t seq, const std::string& path, const char* why) {
    note(r, r.skipped, seq, Skip{path, why});
}

// One of the folder's jobs is done; the last stores its listing, and so on upwards.
void folder_done(Run& r, std::shared_ptr<Folder> f, unsigned worker) {
    while (f && f->waiting.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (r.failed.load()) return;
        Tree tree;
        for (std::size_t i = 0; i < f->entries.size(); ++i)
            if (f->kept[i]) tree.entries.push_back(std::move(f->entries[i]));
        std::vector<Entry>().swap(f->entries);
        std::string json = tree_json(tree);
        auto id =
            json.empty() ? std::nullopt : store_object(r.store, r.scratch[worker].object, 1, as_bytes(json), true);
        if (!id) return fail(r, Error::Write_Failed);
        std::shared_ptr<Folder> parent = std::move(f->parent);
        if (!parent) {
            r.root = *id;
            r.root_ready = true;
            pool_notify(r.pool);
            return;
        }
        parent->entries[f->slot].tree = hex_bytes(*id);
        parent->kept[f->slot] = 1;
        f = std::move(parent);
    }
}

// Waits until done(), sealing queued chunks on this thread meanwhile. done() may take
// something (a reader's place) when it says yes: it isn't asked again after that.
void wait_helping(Run& r, unsigned worker, const std::function<bool()>& done) {
    bool finished = false;
    auto ask = [&] { return finished || (finished = done()); };
    while (!ask()) {
        if (pool_help(r.pool, worker)) continue;
        std::unique_lock hold(r.pool.guard);
        r.pool.quiet.wait_for(hold, std::chrono::milliseconds(50), [&] { return ask() || !r.pool.urgent.empty(); });
    }
}

// The holes of a sparse file, as [start, end) pairs (at most 4096 of them).
std::vector<std::int64_t> holes_of(int fd, std::int64_t size) {
    std::vector<std::int64_t> out;
    std::int64_t at = 0;
    while (at < size && out.size() < 2 * 4096) {
        off_t hole = ::lseek(fd, off_t(at), SEEK_HOLE);
        if (hole < 0 || hole >= size) break;
        off_t data = ::lseek(fd, hole, SEEK_DATA);
        std::int64_t end = data < 0 ? size : std::min<std::int64_t>(data, size);
        if (end > hole) {
            out.push_back(hole);
            out.push_back(end);
        }
        if (data < 0) break;
        at = data;
    }
    return out;
}

enum class Read_Result : std::uint8_t { Done, Skipped, Failed };

// The chunk ids of one reading, filled in by the jobs that seal them.
struct Reading {
    std::deque<Id> ids;
    std::atomic<std::int64_t> pending{0};
};

// `n` bytes of the run's memory, waiting for room meanwhile (sealing queued chunks on this
// thread); none when the run fails first.
std::optional<Lease> wait_memory(Run& r, unsigned worker, std::size_t n, bool urgent) {
    std::optional<Lease> got;
    wait_helping(r, worker, [&] { return r.failed.load() || (got = take(r.memory, n, urgent)).has_value(); });
    return got;
}

// One reading of an open file from its start, cutting its chunks and storing them:
// a file that fits the buffer is sealed on this thread, a larger one chunk by chunk
// on the pool, while this thread reads on. Every buffer comes from the run's memory.
Read_Result read_once(Run& r, unsigned worker, int fd, std::uint64_t seq, const std::string& path, bool compress,
                      Reading& reading, std::int64_t& bytes_read, struct stat& before) {
    bytes_read = 0;
    if (fstat(fd, &before) != 0) {
        skip(r, seq, path, "the file couldn't be read");
        return Read_Result::Skipped;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        skip(r, seq, path, "the file couldn't be read to the end");
        return Read_Result::Skipped;
    }
    Repo& repo = *r.repo;
    Scratch& mine = r.scratch[worker];
    const auto max = std::size_t(repo.chunk_max);
    const bool on_this_thread = before.st_size <= std::int64_t(r.whole_file_max) || r.pool.size <= 1;
    struct Large_Done {
        Run& r;
        bool held = false;
        ~Large_Done() {
            if (held) r.large_readers -= 1;
        }
    } large_done{r};
    if (!on_this_thread) {
        wait_helping(r, worker, [&] {
            unsigned n = r.large_readers.load();
            if (r.failed.load()) return true;
            large_done.held = n < r.large_limit && r.large_readers.compare_exchange_weak(n, n + 1);
            return large_done.held;
        });
        if (r.failed.load()) return Read_Result::Failed;
    }
    // A small file needs a buffer of its size (and a byte to see its end), a large one
    // the large buffer; a file that grows past its buffer gets that one.
    std::optional<Lease> buf = wait_memory(
        r, worker,
        on_this_thread ? std::min(r.large_buffer, (std::size_t(before.st_size) | 65535) + 1) : r.large_buffer, false);
    if (!buf) return Read_Result::Failed;
    Read_Result result = Read_Result::Done;
    std::size_t held = 0;
    for (bool eof = false; result == Read_Result::Done;) {
        if (held == buf->size && buf->size < r.large_buffer) {
            std::optional<Lease> larger = wait_memory(r, worker, r.large_buffer, false);
            if (!larger) break;
            std::memcpy(larger->data, buf->data, held);
            buf = std::move(larger);
        }
        while (held < buf->size) {
            ssize_t n = ::read(fd, buf->data + held, buf->size - held);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                skip(r, seq, path, "the file couldn't be read to the end");
                result = Read_Result::Skipped;
                break;
            }
            if (n == 0) {
                eof = true;
                break;
            }
            held += std::size_t(n);
            bytes_read += n;
        }
        if (result != Read_Result::Done) break;
        const Byte_View data = buf->bytes();
        std::size_t at = 0;
        while (held - at >= max || (eof && held > at)) {
            Byte_View chunk = data.subspan(at, chunk_cut(repo, data.subspan(at, held - at)));
            at += chunk.size();
            Id& slot = reading.ids.emplace_back();
            // A chunk goes to another thread in a copy of its own, when there is room for
            // one; else it is sealed here.
            std::optional<Lease> copy = on_this_thread ? std::nullopt : take(r.memory, chunk.size(), false);
            if (!copy) {
                auto id = store_object(r.store, mine.object, 0, chunk, compress);
                if (!id) {
                    fail(r, Error::Write_Failed);
                    return Read_Result::Failed;
                }
                slot = *id;
                continue;
            }
            std::memcpy(copy->data, chunk.data(), chunk.size());
            reading.pending += 1;
            pool_submit(
                r.pool,
                [&r, &reading, &slot, compress, bytes = std::make_shared<Lease>(std::move(*copy))](unsigned w) {
                    if (!r.failed.load()) {
                        if (auto id = store_object(r.store, r.scratch[w].object, 0, bytes->bytes(), compress))
                            slot = *id;
                        else
                            fail(r, Error::Write_Failed);
                    }
                    give_back(*bytes);
                    reading.pending -= 1;
                },
                true);
        }
        if (eof && held == at) break;
        std::memmove(buf->data, buf->data + at, held - at);
        held -= at;
        if (stop_asked(r)) fail(r, Error::Cancelled);
        if (r.failed.load()) break;
    }
    buf.reset();
    wait_helping(r, worker, [&] { return reading.pending.load() == 0; });
    if (r.failed.load()) return Read_Result::Failed;
    return result;
}

// Reads a file on a thread of the pool and fills in its entry.
void read_file(Run& r, unsigned worker, Folder& folder, std::size_t slot, int dirfd, const std::string& name,
               const std::string& path, std::uint64_t seq, const struct stat& st) {
    int raw = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
    if (raw < 0 && errno == EPERM) raw = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0) {
        skip(r, seq, path, errno == EACCES ? "the file can't be read" : "the file couldn't be opened");
        return;
    }
    Fd fd(raw);
    bool compress = compress_flag(name);
    std::int64_t bytes_read = 0;
    struct stat before{}, after{};
    Entry& e = folder.entries[slot];
    std::unique_ptr<Reading> reading;
    for (int pass = 0; pass < 2; ++pass) {
        reading = std::make_unique<Reading>();
        Read_Result res = read_once(r, worker, fd.fd, seq, path, compress, *reading, bytes_read, before);
        if (res != Read_Result::Done) return;
        if (fstat(fd.fd, &after) != 0) {
            skip(r, seq, path, "the file couldn't be read");
            return;
        }
        r.new_files += 1;
        r.new_bytes += bytes_read;
        if (r.progress) count(&r.progress->new_bytes, bytes_read);
        bool stable = ns_of(before.st_mtim) == ns_of(after.st_mtim) && ns_of(before.st_ctim) == ns_of(after.st_ctim) &&
                      after.st_size == bytes_read;
        if (stable) {
            e.mtime = ns_of(after.st_mtim);
            e.ctime = ns_of(after.st_ctim);
            break;
        }
        if (pass == 1) {
            note(r, r.changed, seq, path);
            e.mtime = 0;
            e.ctime = 0;
        }
    }
    e.kind = "f";
    e.mode = after.st_mode & 07777;
    e.ino = std::uint64_t(st.st_ino);
    e.size = bytes_read;
    e.chunks.reserve(reading->ids.size());
    for (const Id& id : reading->ids) e.chunks.push_back(hex_bytes(id));
    if (std::int64_t(after.st_blocks) * 512 < after.st_size) e.holes = holes_of(fd.fd, after.st_size);
    folder.kept[slot] = 1;
    r.files += 1;
    r.bytes += e.size;
    if (r.progress) {
        count(&r.progress->files, 1);
        count(&r.progress->bytes, e.size);
    }
}

// An unchanged file: size, times and inode as in the previous snapshot, and every chunk
// still in the repository.
bool take_over(Run& r, const Entry* old, const struct stat& st, Entry& e) {
    std::int64_t mtime = ns_of(st.st_mtim), ctime = ns_of(st.st_ctim);
    if (!old || old->kind != "f" || old->size != st.st_size || old->mtime != mtime || old->ctime != ctime ||
        old->ino != std::uint64_t(st.st_ino))
        return false;
    for (auto& c : old->chunks) {
        auto id = parse_id(c);
        if (!id || !store_has(r.store, *id)) return false;
    }
    e.kind = "f";
    e.chunks = old->chunks;
    e.holes = old->holes;
    e.size = st.st_size;
    e.mtime = mtime;
    e.ctime = ctime;
    e.ino = std::uint64_t(st.st_ino);
    r.files += 1;
    r.bytes += e.size;
    if (r.progress) {
        count(&r.progress->files, 1);
        count(&r.progress->bytes, e.size);
    }
    return true;
}

// A folder's names and what they are, looked up ahead of the walk on the pool: where
// the drive has to be asked for each, many asked at once are answered sooner than one
// after the other. A subfolder's own listing is read too, so entering it waits less.
struct Ahead {
    std::shared_ptr<Fd> fd;
    dev_t dev = 0;
    std::vector<std::string> names;
    std::vector<struct stat> found;
    std::unique_ptr<std::atomic<std::uint8_t>[]> state;  // 0 not yet, 1 found, 2 gone
    std::atomic<std::size_t> next{0};                    // the first name no one took
};
constexpr std::size_t ahead_batch = 16;

// Brings a subfolder's listing and its first entries into the kernel's caches.
void warm_folder(int dirfd, const char* name) {
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    struct stat st{};
    for (int n = 0; n < 64;) {
        dirent* e = ::readdir(d);
        if (!e) break;
        std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW);
        ++n;
    }
    ::closedir(d);
}

// Looks up the next batch of names (and warms the subfolders among them, unless the
// walk itself is at it: it reads them soon anyway); false when every batch was taken.
bool look_up_batch(Ahead& a, bool warm) {
    const std::size_t from = a.next.fetch_add(ahead_batch, std::memory_order_relaxed);
    if (from >= a.names.size()) return false;
    for (std::size_t i = from; i < std::min(from + ahead_batch, a.names.size()); ++i) {
        struct stat& st = a.found[i];
        bool ok = ::fstatat(a.fd->fd, a.names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (warm && ok && S_ISDIR(st.st_mode) && st.st_dev == a.dev) warm_folder(a.fd->fd, a.names[i].c_str());
        a.state[i].store(ok ? 1 : 2, std::memory_order_release);
    }
    return true;
}

std::shared_ptr<Ahead> look_ahead(Run& r, std::shared_ptr<Fd> fd) {
    auto a = std::make_shared<Ahead>();
    a->fd = std::move(fd);
    struct stat own{};
    if (fstat(a->fd->fd, &own) == 0) a->dev = own.st_dev;
    a->names = read_names(a->fd->fd);
    std::sort(a->names.begin(), a->names.end());
    a->found.resize(a->names.size());
    a->state = std::make_unique<std::atomic<std::uint8_t>[]>(a->names.size());
    // The walk takes batches too: a small folder is looked up by the walk alone.
    const std::size_t batches = (a->names.size() + ahead_batch - 1) / ahead_batch;
    const std::size_t helpers = std::min<std::size_t>(r.pool.size, batches > 1 ? batches - 1 : 0);
    for (std::size_t j = 0; j < helpers; ++j)
        pool_submit(
            r.pool,
            [a](unsigned) {
                while (look_up_batch(*a, true)) continue;
            },
            true);
    return a;
}

// What the name at `i` is, as looked up ahead, or by the walk itself when no one has
// yet (a name another thread is still at is looked up again rather than waited for);
// false when it is gone.
bool looked_up(Ahead& a, std::size_t i, struct stat& st) {
    while (a.state[i].load(std::memory_order_acquire) == 0)
        if (!look_up_batch(a, false)) return ::fstatat(a.fd->fd, a.names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (a.state[i].load(std::memory_order_relaxed) != 1) return false;
    st = a.found[i];
    return true;
}

// A folder of the walk: its names (with the descriptor, shared with the jobs reading its
// files), the next to look at, and the previous snapshot's listing of it.
struct Frame {
    std::shared_ptr<Folder> folder;
    std::shared_ptr<Fd> fd;
    std::shared_ptr<Ahead> ahead;
    std::size_t next = 0;
    std::optional<Tree> prev;
    std::size_t path_len = 0;  // its path in the walk's path buffer
};

std::shared_ptr<Folder> new_folder(Run& r, std::shared_ptr<Folder> parent, std::size_t slot, Frame& frame) {
    frame.ahead = look_ahead(r, frame.fd);
    const std::vector<std::string>& names = frame.ahead->names;
    auto f = std::make_shared<Folder>();
    f->parent = std::move(parent);
    f->slot = slot;
    f->entries.resize(names.size());
    f->kept.assign(names.size(), 0);
    r.dirs += 1;
    if (r.progress) count(&r.progress->dirs, 1);
    refresh_lock(*r.repo);
    return f;
}

// Walks home depth first in name order, handing files to the pool; the home folder's
// listing is stored last, when everything below it is.
void walk(Run& r, int home_fd, std::optional<Tree> prev) {
    const unsigned me = r.pool.size;  // this thread's scratch
    Reader reader(*r.repo);
    std::string path;  // one buffer for the whole walk: memory follows the depth
    std::vector<Frame> stack;
    {
        Frame top;
        top.fd = std::make_shared<Fd>(::dup(home_fd));
        top.folder = new_folder(r, nullptr, 0, top);
        top.prev = std::move(prev);
        stack.push_back(std::move(top));
    }
    const std::size_t queue_limit = 4 * std::size_t(r.pool.size) + 16;
    while (!stack.empty() && !r.failed.load()) {
        Frame& f = stack.back();
        if (f.next == f.ahead->names.size()) {
            folder_done(r, std::move(f.folder), me);
            stack.pop_back();
            continue;
        }
        if (stop_asked(r)) return fail(r, Error::Cancelled);
        const std::size_t i = f.next++;
        const std::string& name = f.ahead->names[i];
        path.resize(f.path_len);
        if (!path.empty()) path += '/';
        path += name;
        const std::uint64_t seq = r.seq++;
        if (excluded(r.excludes, path)) continue;
        struct stat st{};
        if (!looked_up(*f.ahead, i, st)) continue;
        const int dirfd = f.fd->fd;
        const Entry* old = f.prev ? find_in(*f.prev, name) : nullptr;
        Entry& e = f.folder->entries[i];
        if (valid_utf8(name))
            e.name = name;
        else
            e.name64 = b64(as_bytes(name));
        e.mode = st.st_mode & 07777;
        e.mtime = ns_of(st.st_mtim);
        e.uid = st.st_uid;
        e.gid = st.st_gid;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = ::readlinkat(dirfd, name.c_str(), target, sizeof target);
            if (n <= 0) continue;
            std::string t(target, std::size_t(n));
            if (valid_utf8(t))
                e.target = t;
            else
                e.target64 = b64(as_bytes(t));
            e.kind = "l";
            f.folder->kept[i] = 1;
        } else if (S_ISFIFO(st.st_mode)) {
            e.kind = "p";
            f.folder->kept[i] = 1;
        } else if (S_ISSOCK(st.st_mode)) {
            skip(r, seq, path, "a socket can't be backed up");
        } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            skip(r, seq, path, "a device can't be backed up");
        } else if (S_ISDIR(st.st_mode)) {
            if (r.mounts.contains(path)) {
                skip(r, seq, path, "another drive is mounted here");
                continue;
            }
            auto sub =
                std::make_shared<Fd>(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!*sub) {
                skip(r, seq, path, "the folder can't be read");
                continue;
            }
            if (is_cache_dir(sub->fd)) continue;
            long pid = profile_pid(sub->fd, "SingletonLock", r.host);
            if (pid <= 0) pid = profile_pid(sub->fd, "lock", r.host);
            if (pid > 0 && ::kill(pid_t(pid), 0) == 0 && r.open.size() < list_cap) r.open.push_back(path);
            e.kind = "d";
            Frame child;
            child.fd = std::move(sub);
            child.path_len = path.size();
            if (old && old->kind == "d")
                if (auto t = load_tree_hex(reader, old->tree)) child.prev = std::move(*t);
            f.folder->waiting += 1;
            child.folder = new_folder(r, f.folder, i, child);
            stack.push_back(std::move(child));  // `f` and `e` are not used after this
        } else if (S_ISREG(st.st_mode)) {
            if (st.st_nlink > 1) e.nlink = st.st_nlink;
            if (take_over(r, old, st, e)) {
                f.folder->kept[i] = 1;
                continue;
            }
            // Keep the queue short, so that memory follows the pool, not the home folder.
            pool_wait(
                r.pool, [&] { return r.failed.load() || r.pool.normal.size() < queue_limit; },
                [&] { refresh_lock(*r.repo); });
            f.folder->waiting += 1;
            pool_submit(r.pool, [&r, folder = f.folder, fd = f.fd, i, name, path = path, seq, st](unsigned w) {
                if (!r.failed.load()) read_file(r, w, *folder, i, fd->fd, name, path, seq, st);
                folder_done(r, folder, w);
            });
        }
    }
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

namespace {
struct Measuring {
    const Excludes& ex;
    const std::set<std::string>& mounts;
    std::atomic<std::int64_t>* total;
    const std::atomic<bool>* stop;
    Measure m;
};
}  // namespace

static void measure_dir(Measuring& g, int fd, const std::string& rel) {
    for (const std::string& name : read_names(fd)) {
        if (g.stop && g.stop->load(std::memory_order_relaxed)) return;
        std::string path = rel_join(rel, name);
        if (excluded(g.ex, path)) continue;
        struct stat st{};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            g.m.files += 1;
            g.m.bytes += st.st_size;
            if (g.total) {
                std::int64_t shown = g.total->load(std::memory_order_relaxed);
                while (shown < g.m.bytes && !g.total->compare_exchange_weak(shown, g.m.bytes)) {
                }
            }
        } else if (S_ISDIR(st.st_mode) && !g.mounts.contains(path)) {
            Fd sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub && !is_cache_dir(sub.fd)) measure_dir(g, sub.fd, path);
        }
    }
}

Measure measure_home(const std::string& home_in, const std::vector<std::string>& patterns,
                     std::atomic<std::int64_t>* total, const std::atomic<bool>* stop) {
    std::string home = trimmed_home(home_in);
    Excludes ex = excludes_make(patterns);
    const std::set<std::string> mounts = mounts_below(home);
    Measuring g{ex, mounts, total, stop, {}};
    Fd fd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) measure_dir(g, fd.fd, "");
    return g.m;
}

// Sets the run's memory up from the budget: sealing keeps back the room one seal of the
// largest chunk takes; the rest is for what readers hold (files read whole, a large
// file's buffer, chunks handed to other threads). A large file's buffer is twice the
// largest chunk, or what is left when that is less (at least the largest chunk and a
// little more); files up to an even share of the readers' room per thread are read whole.
void share_budget(Run& r, std::int64_t budget) {
    const std::int64_t chunk_max = r.repo->chunk_max, mib = std::int64_t{1} << 20;
    const auto seal = std::int64_t(seal_scratch(std::size_t(chunk_max), true)) + mib;
    budget = std::max({budget, backup_memory_least, seal + chunk_max + 2 * mib});
    memory_start(r.memory, budget, seal);
    const std::int64_t readers = budget - seal;
    r.large_buffer = std::size_t(std::clamp(readers, std::min(chunk_max + mib, 2 * chunk_max), 2 * chunk_max));
    const std::int64_t threads = std::int64_t(r.pool.size) + 1;
    r.large_limit = unsigned(
        std::clamp<std::int64_t>(readers / std::int64_t(2 * r.large_buffer), 1, std::max(2u, r.pool.size / 4)));
    r.whole_file_max = std::size_t(
        std::clamp(readers / threads, std::min(mib, std::int64_t(r.large_buffer)), std::int64_t(r.large_buffer)));
    r.scratch.resize(r.pool.size + 1);
    for (unsigned w = 0; w < r.scratch.size(); ++w) r.scratch[w].object.worker = w;
    r.memory.freed = [&r] { pool_notify(r.pool); };
    r.store.scratch = [&r](unsigned worker, std::size_t n) { return wait_memory(r, worker, n, true); };
}

namespace {

std::expected<Snapshot, Error> make_backup(Repo& repo, const Backup_Options& options) {
    const std::int64_t start = now_ns();
    if (Error e = lock_writes(repo); e != Error::None) return std::unexpected(e);
    struct Unlock {
        Repo& r;
        ~Unlock() { unlock_writes(r); }
    } unlock{repo};
    adopt_orphans(repo);
    forget_missing_packs(repo);

    Run r;
    r.repo = &repo;
    r.store.repo = &repo;
    const std::vector<std::string> patterns = patterns_of(options);
    r.excludes = excludes_make(patterns);
    r.host = options.host.empty() ? host_name() : options.host;
    r.progress = options.progress;
    const std::string home = trimmed_home(options.home);
    r.mounts = mounts_below(home);
    if (r.progress) r.progress->phase.exchange(Phase::Scanning);

    auto history = snapshots(repo);
    const Snapshot* parent = latest(history, r.host, home);
    std::optional<Tree> prev;
    {
        Reader reader(repo);
        if (parent)
            if (auto t = load_tree_hex(reader, parent->root)) prev = std::move(*t);
    }

    Fd home_fd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!home_fd) {
        set_why(repo, "can't read %s", home.c_str());
        return std::unexpected(Error::Read_Failed);
    }
    pool_start(r.pool, options.threads);
    share_budget(r, options.memory_budget);
    walk(r, home_fd.fd, std::move(prev));
    home_fd.reset();
    // Everything handed out ends: the home folder's listing is stored, or a job failed.
    pool_wait(
        r.pool, [&] { return (r.failed.load() && r.pool.running == 0) || r.root_ready.load(); },
        [&] { refresh_lock(repo); });
    if (r.failed.load() || !r.root_ready.load()) {
        store_abandon(r.store);
        if (r.err == Error::Write_Failed)
            set_why(repo, repo_gone(repo) ? "the backup folder went away while the backup ran"
                                          : "couldn't write to the backup drive (full, unplugged or read-only?)");
        return std::unexpected(r.err == Error::None ? Error::Write_Failed : r.err);
    }

    if (r.progress) r.progress->phase.exchange(Phase::Finishing);
    const std::int64_t walked = now_ns();
    Snapshot s;
    s.name = random_hex(16);
    std::int64_t t = options.time ? options.time : now_ns();
    s.unix_time = t / 1000000000;
    s.nanos = t;
    s.time = rfc3339(s.unix_time);
    s.host = r.host;
    if (!options.user.empty())
        s.user = options.user;
    else if (const char* u = std::getenv("USER"))
        s.user = u;
    s.home = home;
    s.root = hex_bytes(*r.root);
    if (parent) s.parent = parent->name;
    struct Doc {
        const std::optional<std::string>& bytes;
        bool compress;
        std::string& field;
    };
    Object_Scratch& scratch = r.scratch.back().object;
    for (const Doc& d : {Doc{options.manifest, true, s.manifest}, Doc{options.secrets, false, s.secrets},
                         Doc{options.networks, false, s.networks}}) {
        if (!d.bytes) continue;
        auto id = store_object(r.store, scratch, 0, as_bytes(*d.bytes), d.compress);
        if (!id) {
            store_abandon(r.store);
            return std::unexpected(Error::Write_Failed);
        }
        d.field = hex_bytes(*id);
    }
    if (!store_flush(r.store)) {
        store_abandon(r.store);
        return std::unexpected(Error::Write_Failed);
    }
    store_finish(r.store);
    // Another computer may have judged the lock stale meanwhile: it writes now.
    auto lock_lost = [&] {
        set_why(repo, "another computer took over the backup drive while this backup ran");
        return std::unexpected(Error::Locked);
    };
    if (!r.store.new_packs.empty()) {
        if (!lock_still_mine(repo)) return lock_lost();
        if (!write_index(repo, r.store.new_packs, r.store.new_entries)) {
            note_write_errno(repo, errno);
            set_why(repo, "couldn't write the index to the backup drive (full, unplugged or read-only?)");
            return std::unexpected(Error::Write_Failed);
        }
    }
    s.stats.files = r.files;
    s.stats.dirs = r.dirs;
    s.stats.bytes = r.bytes;
    s.stats.new_files = r.new_files;
    s.stats.new_bytes = r.new_bytes;
    s.stats.stored = r.store.stored;
    s.stats.seconds = double(now_ns() - start) / 1e9;
    for (auto& [seq, k] : r.skipped) s.skipped.push_back(std::move(k));
    for (auto& [seq, p] : r.changed) s.changed.push_back(std::move(p));
    s.open = r.open;
    s.excludes = patterns;
    std::string json = snapshot_json(s);
    if (!lock_still_mine(repo)) return lock_lost();
    if (json.empty() || !write_atomic(join(join(repo.path, "snapshots"), s.name),
                                      seal_file(repo, "snapshot:" + s.name, as_bytes(json)))) {
        note_write_errno(repo, errno);
        set_why(repo, "couldn't write the backup's record to the drive");
        return std::unexpected(Error::Write_Failed);
    }
    if (r.progress) r.progress->phase.exchange(Phase::Done);
    if (options.times) {
        options.times->walk = double(walked - start) / 1e9;
        options.times->finish = double(now_ns() - walked) / 1e9;
    }
    return s;
}

}  // namespace

std::expected<Snapshot, Error> backup(Repo& repo, const Backup_Options& options) {
    auto made = make_backup(repo, options);
    // Judged once the lock is let go: whether the folder had gone by then counts.
    if (!made && made.error() == Error::Write_Failed) judge_write_fault(repo);
    return made;
}

}  // namespace backupcore
