// Disk usage of a folder tree, measured by several threads into a flat node tree: one node
// per folder, one per file of at least 1 MiB on disk, and one "smaller files" node per
// folder gathering the rest. Sizes are allocated blocks, hard links count once, and other
// file systems mounted below the root are left out (as `du -sx -B1` counts).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace duscan {

inline constexpr std::int64_t small_below = 1 << 20;  // bytes on disk

enum class Kind : std::uint8_t { Folder, File, Small };

struct Node {
    std::string_view name;  // within its folder; the root path for the root; empty for Small
    std::int32_t parent = -1;  // -1 for the root, -2 once removed
    Kind kind = Kind::Folder;
    bool denied = false;    // a folder that could not be read: nothing below it counted
    std::int64_t size = 0;  // bytes on disk; a folder's own while the walk runs, its total after finish
    std::int64_t files = 0;
    std::span<std::int32_t> kids;  // largest first; filled by finish
};

// Blocks of at least 1 MiB that names and paths are written into by one thread.
struct Arena {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::size_t used = 0, room = 0;
    std::string_view copy(std::string_view a, std::string_view b = {}, std::string_view c = {});
};

struct Work {
    std::string_view path;
    std::int32_t node = 0;
};

struct Scan {
    std::string root;
    std::vector<Node> nodes;  // 0 is the root; a node always comes after its parent
    std::atomic<bool> done{false}, cancel{false};
    std::atomic<std::int64_t> seen_files{0}, seen_bytes{0}, seen_dirs{0};
    std::mutex mu;  // guards nodes, queue, pending, links and denied while workers run
    std::condition_variable cv;
    std::vector<Work> queue;  // a stack: the latest folder found is read first
    std::int64_t pending = 0;  // folders queued or being read
    std::uint64_t dev = 0;
    struct Link_Key {
        std::uint64_t dev, ino;
        bool operator==(const Link_Key&) const = default;
    };
    struct Link_Hash {
        std::size_t operator()(const Link_Key& k) const { return std::hash<std::uint64_t>()(k.ino * 31 + k.dev); }
    };
    std::unordered_set<Link_Key, Link_Hash> links;  // files of two or more links already counted
    std::vector<Arena> arenas;                        // one per worker
    std::vector<std::thread> threads;
    std::vector<std::int32_t> kids;

    Scan() = default;
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;
    ~Scan();  // stops and joins what still runs
};

// The workers for `cpus` processors: 2 to 12.
int workers_for(int cpus);
// The processors this process may run on (0 when the kernel does not say).
int cpus_allowed();

// Starts measuring `root` with `workers` threads (0: workers_for(cpus_allowed())). A root
// that is missing or no folder gives a finished scan of one denied root node.
std::unique_ptr<Scan> start(std::string_view root, int workers = 0);
// Folders still queued or being read, and no stop asked.
bool running(Scan& s);
void stop(Scan& s);
// Joins the workers, then sums sizes and counts bottom-up and sorts each node's children,
// largest first. Call once running is false (or after stop).
void finish(Scan& s);
// start, wait, finish: the whole measurement on the caller's thread.
std::unique_ptr<Scan> measure(std::string_view root, int workers = 0);

// The node's full path; a Small node's is its folder's path and a "/".
std::string path(const Scan& s, std::int32_t node);
// The folder node at `path`, or -1 (files, smaller-files and removed nodes are not found).
std::int32_t find(const Scan& s, std::string_view path);
// Takes the node out of the tree, its size and files off every ancestor; nothing for the
// root, an index outside the scan or a node already removed.
void remove(Scan& s, std::int32_t node);

}  // namespace duscan
