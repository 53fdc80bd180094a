/*
 * Measures the disk space used under a folder with a pool of threads, then serves the result as a
 * tree. start() seeds one shared stack with the root; each worker pops a folder, lists it without
 * the lock, and publish() appends its nodes and pushes its subfolders. `pending` counts folders
 * queued or being listed, so zero means the scan is over. finish() joins the workers, adds sizes
 * up to the root and builds the child lists that find() and remove() use. The nodes, queue,
 * hard-link set and `pending` are shared under `mu`; each worker has its own arena for names and
 * paths.
 */
#include "apps/duscan/duscan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace duscan {

namespace {

constexpr std::size_t arena_block = 1 << 20;
constexpr std::size_t dents_buffer = 65536;

// Layout of the records getdents64 writes. They vary in length, so d_reclen is the only way to
// reach the next one.
struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

struct Entry {
    std::string_view name;
    bool folder = false;
    std::int64_t size = 0;
};

// Adds a listed folder's results under one lock. The parent is already in `nodes`, so a child's
// index is higher than its parent's, which finish() relies on.
void publish(Scan& s, const Work& w, bool opened, const std::vector<Entry>& entries, std::int64_t small_size,
             std::int64_t small_files, Arena& arena, std::vector<Work>& found) {
    std::lock_guard lock(s.mu);
    if (!opened) s.nodes[std::size_t(w.node)].denied = true;
    found.clear();
    // Keeps a root of "/" from giving "//usr" in place of "/usr".
    const bool slash = w.path.ends_with('/');
    for (const Entry& e : entries) {
        const auto index = std::int32_t(s.nodes.size());
        s.nodes.push_back({e.name, w.node, e.folder ? Kind::Folder : Kind::File, false, e.size, e.folder ? 0 : 1, {}});
        if (e.folder) found.push_back({arena.copy(w.path, slash ? "" : "/", e.name), index});
    }
    if (small_files > 0) s.nodes.push_back({{}, w.node, Kind::Small, false, small_size, small_files, {}});
    s.queue.insert(s.queue.end(), found.begin(), found.end());
    // Adds the subfolders and takes off the folder just done: with `pending` at 1, three
    // subfolders make it 3 and none makes it 0. It must change under the same lock as the queue,
    // or a waiting worker could leave too early.
    s.pending += std::int64_t(found.size()) - 1;
    s.cv.notify_all();
}

void worker(Scan* scan, std::size_t index) {
    Scan& s = *scan;
    Arena& arena = s.arenas[index];
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[dents_buffer]);
    std::vector<Entry> entries;
    std::vector<Work> found;
    std::string name_buf;
    for (;;) {
        Work w;
        {
            std::unique_lock lock(s.mu);
            bool leave = false;
            // An empty queue isn't the end while `pending` is at least 1, as another worker may
            // still add folders. After a cancel, folders still queued are popped but not listed,
            // so the queue drains.
            while (s.queue.empty()) {
                if (s.pending >= 1 && !s.cancel.load()) {
                    s.cv.wait(lock);
                    if (s.cancel.load()) {
                        leave = true;
                        break;
                    }
                } else {
                    leave = true;
                    break;
                }
            }
            if (leave) {
                s.cv.notify_all();
                return;
            }
            // Taking the newest folder goes deep first, which tends to keep the queue short.
            w = s.queue.back();
            s.queue.pop_back();
        }
        entries.clear();
        std::int64_t small_size = 0, small_files = 0;
        // The path is a view without a terminating zero, which open() needs.
        name_buf.assign(w.path);
        const int fd = ::open(name_buf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && buffer && !s.cancel.load()) {
            for (;;) {
                // Gives the bytes filled in, 0 at the end and a negative number on error; either
                // of these ends the listing and keeps what was read.
                const long n = ::syscall(SYS_getdents64, fd, buffer.get(), dents_buffer);
                if (n <= 0) break;
                for (long at = 0; at < n;) {
                    const auto* d = reinterpret_cast<const linux_dirent64*>(buffer.get() + at);
                    at += d->d_reclen;
                    const char* nm = d->d_name;
                    if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
                    struct stat st{};
                    if (::fstatat(fd, nm, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
                    // st_blocks counts 512-byte units whatever the file system's block size, so
                    // this is space occupied, not file length: 8 blocks are 4096 bytes even for a
                    // one-byte file.
                    const std::int64_t size = std::int64_t(st.st_blocks) * 512;
                    if (S_ISDIR(st.st_mode)) {
                        if (std::uint64_t(st.st_dev) != s.dev) continue;  // another file system
                        // The name points into the buffer, which the next getdents64 call
                        // overwrites, hence the copy.
                        entries.push_back({arena.copy(nm), true, size});
                        continue;
                    }
                    // A file with several hard links is counted once, in whichever folder reaches
                    // it first.
                    if (!S_ISLNK(st.st_mode) && st.st_nlink >= 2) {
                        std::lock_guard lock(s.mu);
                        if (!s.links.insert({std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)}).second) continue;
                    }
                    s.seen_files.fetch_add(1, std::memory_order_relaxed);
                    s.seen_bytes.fetch_add(size, std::memory_order_relaxed);
                    if (size < small_below) {
                        small_size += size;
                        ++small_files;
                    } else {
                        entries.push_back({arena.copy(nm), false, size});
                    }
                }
                if (s.cancel.load()) break;
            }
        }
        if (fd >= 0) ::close(fd);
        s.seen_dirs.fetch_add(1, std::memory_order_relaxed);
        // Must run even when the folder couldn't be opened or the scan was cancelled; otherwise
        // `pending` would never reach zero.
        publish(s, w, fd >= 0, entries, small_size, small_files, arena, found);
    }
}

void join(Scan& s) {
    {
        // A worker holds `mu` from checking `cancel` until it waits, so a notify sent under the
        // lock can't slip in between and be lost.
        std::lock_guard lock(s.mu);
        s.cv.notify_all();
    }
    for (std::thread& t : s.threads)
        if (t.joinable()) t.join();
    s.threads.clear();
}

}  // namespace

std::string_view Arena::copy(std::string_view a, std::string_view b, std::string_view c) {
    const std::size_t n = a.size() + b.size() + c.size();
    // What is left of the old block is given up. Earlier blocks aren't moved, so views already
    // handed out stay valid; a text longer than arena_block gets a block of its own size.
    if (used + n > room) {
        room = std::max(arena_block, n);
        blocks.emplace_back(new char[room]);
        used = 0;
    }
    char* at = blocks.back().get() + used;
    char* to = at;
    for (std::string_view part : {a, b, c})
        if (!part.empty()) {
            std::memcpy(to, part.data(), part.size());
            to += part.size();
        }
    used += n;
    return {at, n};
}

// The workers use the scan's members, so they must have ended before those are destroyed.
Scan::~Scan() {
    cancel.store(true);
    if (!threads.empty()) join(*this);
}

int workers_for(int cpus) {
    return std::clamp(cpus, 2, 12);
}

int cpus_allowed() {
    // With a 128-byte cpu_set_t this makes 8 sets, room for 8192 CPUs; the kernel refuses a mask
    // smaller than its own.
    cpu_set_t set[1024 / sizeof(cpu_set_t) > 0 ? 1024 / sizeof(cpu_set_t) : 1];
    std::memset(set, 0, sizeof set);
    if (::sched_getaffinity(0, sizeof set, set) != 0) return 0;
    return CPU_COUNT_S(sizeof set, set);
}

std::unique_ptr<Scan> start(std::string_view root, int workers) {
    auto s = std::make_unique<Scan>();
    s->root = std::string(root);
    const int n = workers > 0 ? std::clamp(workers, 1, 64) : workers_for(cpus_allowed());
    s->arenas.resize(std::size_t(n));
    struct stat st{};
    if (::stat(s->root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // An unusable root gives a finished scan with one denied node and no threads.
        s->nodes.push_back({s->root, -1, Kind::Folder, true, 0, 0, {}});
        s->done.store(true);
        return s;
    }
    s->dev = std::uint64_t(st.st_dev);
    // The root's name lives in the scan's own copy of the path, which never moves.
    s->nodes.push_back({s->root, -1, Kind::Folder, false, std::int64_t(st.st_blocks) * 512, 0, {}});
    s->queue.push_back({s->root, 0});
    s->pending = 1;
    std::lock_guard lock(s->mu);  // the workers start once every thread record is in place
    for (int i = 0; i < n; ++i) s->threads.emplace_back(worker, s.get(), std::size_t(i));
    return s;
}

bool running(Scan& s) {
    std::lock_guard lock(s.mu);
    return s.pending >= 1 && !s.cancel.load();
}

// Only asks the workers to end; finish() or the destructor waits for them.
void stop(Scan& s) {
    s.cancel.exchange(true);
    std::lock_guard lock(s.mu);
    s.cv.notify_all();
}

void finish(Scan& s) {
    join(s);
    std::vector<Node>& nodes = s.nodes;
    // Going backwards, each node already holds its whole subtree when it is added to its parent,
    // so one pass is enough. It stops at index 1, as the root has no parent.
    for (std::size_t i = nodes.size(); i-- > 1;) {
        const Node& n = nodes[i];
        if (n.parent < 0) continue;
        nodes[std::size_t(n.parent)].size += n.size;
        nodes[std::size_t(n.parent)].files += n.files;
    }
    std::vector<std::int32_t> count(nodes.size(), 0);
    for (const Node& n : nodes)
        if (n.parent >= 0) ++count[std::size_t(n.parent)];
    s.kids.assign(nodes.size(), 0);
    std::size_t at = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Each node gets an empty span at the start of its own slice of `kids`: child counts 2, 0,
        // 1 start at 0, 2, 2. The next loop grows each span by one per child, never past its
        // slice.
        nodes[i].kids = std::span<std::int32_t>(s.kids.data() + at, 0);
        at += std::size_t(count[i]);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::int32_t p = nodes[i].parent;
        if (p < 0) continue;
        std::span<std::int32_t>& k = nodes[std::size_t(p)].kids;
        k = std::span<std::int32_t>(k.data(), k.size() + 1);
        k.back() = std::int32_t(i);
    }
    for (Node& n : nodes)
        if (n.kids.size() >= 2)
            std::ranges::stable_sort(n.kids, [&](std::int32_t a, std::int32_t b) {
                return nodes[std::size_t(a)].size > nodes[std::size_t(b)].size;
            });
    s.done.exchange(true);
}

std::unique_ptr<Scan> measure(std::string_view root, int workers) {
    std::unique_ptr<Scan> s = start(root, workers);
    if (!s->done.load()) finish(*s);
    return s;
}

std::string path(const Scan& s, std::int32_t node) {
    if (node < 0 || std::size_t(node) >= s.nodes.size()) return {};
    std::vector<std::string_view> names;
    for (std::int32_t n = node; n >= 1; n = s.nodes[std::size_t(n)].parent) names.push_back(s.nodes[std::size_t(n)].name);
    std::string out = s.root;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.ends_with('/')) out += '/';
        out += *it;
    }
    return out;
}

// Finds folders only, and needs the child lists from finish(). The root must match up to a slash,
// so "/home/ab" isn't under "/home/a"; repeated and trailing slashes are ignored.
std::int32_t find(const Scan& s, std::string_view p) {
    if (s.nodes.empty()) return -1;
    std::string_view rest;
    if (p == s.root) {
        rest = {};
    } else if (s.root.ends_with('/') ? p.starts_with(s.root)
                                     : p.size() > s.root.size() && p.starts_with(s.root) && p[s.root.size()] == '/') {
        rest = p.substr(s.root.size());
    } else {
        return -1;
    }
    std::int32_t at = 0;
    while (!rest.empty()) {
        while (rest.starts_with('/')) rest.remove_prefix(1);
        if (rest.empty()) break;
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        std::int32_t next = -1;
        for (std::int32_t k : s.nodes[std::size_t(at)].kids) {
            const Node& c = s.nodes[std::size_t(k)];
            if (c.kind == Kind::Folder && c.name == piece) {
                next = k;
                break;
            }
        }
        if (next < 0) return -1;
        at = next;
    }
    return at;
}

// Takes a node out of the totals and its parent's list but leaves it in `nodes`, so other indices
// stay valid. The root can't be removed.
void remove(Scan& s, std::int32_t node) {
    if (node <= 0 || std::size_t(node) >= s.nodes.size()) return;
    Node& n = s.nodes[std::size_t(node)];
    if (n.parent < 0) return;
    for (std::int32_t a = n.parent; a >= 0; a = s.nodes[std::size_t(a)].parent) {
        s.nodes[std::size_t(a)].size -= n.size;
        s.nodes[std::size_t(a)].files -= n.files;
    }
    std::span<std::int32_t>& k = s.nodes[std::size_t(n.parent)].kids;
    if (auto it = std::ranges::find(k, node); it != k.end()) {
        std::move(it + 1, k.end(), it);
        k = k.first(k.size() - 1);
    }
    // Marks the node as removed, so a second call returns early instead of subtracting its size
    // twice.
    n.parent = -2;
}

}  // namespace duscan
