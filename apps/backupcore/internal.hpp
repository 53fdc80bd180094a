// Helpers shared by the engine's sources; not part of its interface.
#pragma once

#include "apps/backupcore/backupcore.hpp"

#include <unistd.h>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace backupcore {

// A descriptor closed when the record goes away.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    explicit operator bool() const { return fd >= 0; }
};

inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::string config_json(const Config& c);
std::optional<Config> parse_config(std::string_view json);
// A key file's associated data for a config id.
std::string key_aad_of(std::string_view id, std::string_view name);
// The sum a key file keeps of what it holds, to tell damage from a wrong secret.
std::string key_check(const Key_File& k);
// What keeps a config text from reading as one; empty when it reads.
std::string config_problem(std::string_view json);
std::string key_file_json(const Key_File& k);
std::optional<Key_File> parse_key_file(std::string_view json);
std::optional<Lock_Info> parse_lock(std::string_view json);

// Full positional read into a fresh buffer of n bytes.
std::optional<Bytes> read_at(int fd, std::uint64_t offset, std::uint64_t n);
// Whether a name ends in ".tmp" (and is at least 4 bytes long).
bool is_tmp_name(std::string_view name);
bool ends_with(std::string_view s, std::string_view tail);
std::string random_hex(std::size_t bytes);
// Snapshot records that may be read (names not ending in ".tmp").
std::vector<std::string> record_names(const Repo& repo);
// Codec byte and data of one object into `packed`: an LZ4 block when it saves more
// than ~3 % and decompresses to the same bytes, else the raw bytes.
void encode_payload(Bytes& lz4_state, Bytes& packed, Bytes& check, Byte_View raw, bool compress);
// The same into `out` (room for the codec byte and a compressed block, or the raw bytes),
// trying a block with `check` (as long as `raw` when it is compressed); the payload's length.
std::size_t encode_payload_into(Bytes& lz4_state, std::span<std::uint8_t> out, std::span<std::uint8_t> check,
                                Byte_View raw, bool compress);
// Seals the header of the objects in `pack` after them, adds the length tail and writes
// the file under its digest; its id, or none with `why` set.
std::optional<Id> write_pack_file(Repo& repo, Open_Pack& pack);
// Syncs the files and their folders; false when one couldn't be.
bool sync_files(const std::vector<std::string>& paths);

// ---- memory ---------------------------------------------------------------------

// The memory a backup's buffers hold together: every buffer of a file read whole, a
// large file's read-ahead, a chunk handed to another thread and a seal's scratch is
// taken from it and given back. Buffers are mapped from the system and kept idle for the
// next taker while the limit allows, so what the process holds follows the limit, not
// the allocator's habits. Readers take from all but `reserve`; sealing, which gives
// back what readers hand it, takes from all of it, so it always finds room in the end.
struct Memory {
    std::mutex guard;
    std::int64_t limit = 0, reserve = 0;
    std::int64_t used = 0;                           // mapped: leased and idle
    std::int64_t leased = 0;                         // in leases
    std::multimap<std::size_t, std::uint8_t*> idle;  // by capacity
    std::function<void()> freed;                     // told when a lease is given back
    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    ~Memory();
};
struct Lease {
    Memory* mem = nullptr;
    std::uint8_t* data = nullptr;
    std::size_t cap = 0;   // mapped
    std::size_t size = 0;  // in use
    Lease() = default;
    Lease(Lease&& o) noexcept
        : mem(std::exchange(o.mem, nullptr)),
          data(std::exchange(o.data, nullptr)),
          cap(std::exchange(o.cap, 0)),
          size(std::exchange(o.size, 0)) {}
    Lease& operator=(Lease&& o) noexcept;
    ~Lease();
    std::span<std::uint8_t> bytes() const { return {data, size}; }
    explicit operator bool() const { return mem != nullptr; }
};
void memory_start(Memory& m, std::int64_t limit, std::int64_t reserve);
// `n` bytes, or none while they don't fit (the caller waits and asks again).
std::optional<Lease> take(Memory& m, std::size_t n, bool urgent);
void give_back(Lease& l);

// ---- the store of a backup's threads -------------------------------------------------

// A pack a backup fills: each object goes to its file (beside the packs, under a ".tmp"
// name) as it is sealed; when full it gets its header and its name.
struct Pack_File {
    std::uint8_t kind = 0;
    std::int64_t limit = 0;
    Fd fd;
    std::string temp;
    std::uint64_t size = 0;  // bytes of objects in it
    std::vector<Pack_Entry> entries;
};

// The pack writer that a backup's threads share. Objects are sealed outside its lock and
// full packs finished outside it; the repository's index is not touched while they run
// (threads read it), only by store_finish at the end.
struct Object_Scratch {
    Bytes lz4_state;
    unsigned worker = 0;  // the thread's number in the run, to wait for room helping
};
struct Store {
    Repo* repo = nullptr;
    std::mutex guard;
    Id_Set pending;  // objects stored in this run (being sealed, in an open pack or written)
    Pack_File data{0, data_pack_limit, {}, {}, 0, {}};
    Pack_File trees{1, tree_pack_limit, {}, {}, 0, {}};
    std::vector<Id> new_packs;
    std::vector<std::vector<Pack_Entry>> new_entries;
    // Packs are written without waiting for the disk, and made durable together by
    // store_flush, before any index names them; a pack a crash left short is an orphan
    // whose digest doesn't check out, and is set aside.
    std::vector<std::string> unsynced;
    std::int64_t stored = 0;
    std::atomic<bool> failed{false};
    // The scratch of one seal, from the run's memory (waiting for room); none when the
    // run is failing.
    std::function<std::optional<Lease>(unsigned worker, std::size_t)> scratch;
};
// The scratch a seal of `raw_len` bytes takes: the payload with room for the nonce and
// tag around it, and the check of a compressed block.
std::size_t seal_scratch(std::size_t raw_len, bool compress);
bool store_has(Store& s, const Id& id);
// As `add`: the object's id, stored unless it is there already; none when a pack
// couldn't be written.
std::optional<Id> store_object(Store& s, Object_Scratch& scratch, std::uint8_t kind, Byte_View raw, bool compress);
bool store_flush(Store& s);    // writes the open packs and makes every pack durable
void store_abandon(Store& s);  // a failed run's open packs go
void store_finish(Store& s);   // the packs written go into the repository's index in memory

// Appends an object already sealed (moved from another pack) to the writer.
bool append_sealed(Writer& w, std::uint8_t kind, const Id& id, std::uint32_t raw_len, Byte_View sealed);
// The unkeyed BLAKE2b-256 of a whole file, read in pieces; `error` gets the errno of a
// failed open or read.
std::optional<Id> file_digest(const std::string& path, int* error = nullptr);
// A path inside the repository relative to its folder as opened; empty for another.
std::string repo_relative(const Repo& repo, const std::string& path);
// The folders of `folder`, a path inside the repository, made below the repository's
// folder as it was opened; false, and nothing made, when that folder went away.
bool make_repo_dirs(Repo& repo, const std::string& folder);
// Removes a file of the repository where the folder is now, moved or not.
void unlink_in_repo(const Repo& repo, const std::string& path);
// Unlinks through the fault seam; true when the file is gone.
bool unlink_file(const std::string& path);

// Drops a chain of records that hold their parents, one after the other rather than by
// nested destructors, which a deep folder tree would take past the stack.
template <class Node>
void let_go_chain(std::shared_ptr<Node> p) {
    while (p && p.use_count() == 1) p = std::move(p->parent);
}

// Threads for work shared out: `asked`, or one per core.
unsigned worker_count(unsigned asked);
// Calls fn(item, worker) for every item below `items`, on up to `threads` threads
// (0: one per core), worker numbers from 0; returns when all are done.
void parallel_for(std::size_t items, unsigned threads, const std::function<void(std::size_t, unsigned)>& fn);

// Writes one index of everything the index in memory holds, but the packs left out (by
// pack number), and removes the index files it replaces. The writer lock is held.
Error replace_index(Repo& repo, const std::vector<bool>& left_out);

// Threads that run jobs: urgent ones first (the later stages of a pipeline, which free
// memory), then the others. A job that waits on others helps with the urgent ones
// (pool_help), so waiting never ties up every thread. Destroying it runs what is queued
// and joins. Each thread has a worker number below `size`.
struct Pool {
    using Job = std::function<void(unsigned worker)>;
    std::mutex guard;
    std::condition_variable work, quiet;
    std::deque<Job> urgent, normal;
    std::size_t running = 0;
    bool closing = false;
    unsigned size = 0;
    std::vector<std::jthread> threads;
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool();
};
void pool_start(Pool& pool, unsigned threads);  // 0: one per core
void pool_submit(Pool& pool, Pool::Job job, bool urgent = false);
// Runs one queued urgent job on this thread; false when there was none.
bool pool_help(Pool& pool, unsigned worker);
// Waits, under the pool's lock, until done() (woken when a job ends or by pool_notify,
// and twice a second, when meanwhile() runs without the lock).
void pool_wait(Pool& pool, const std::function<bool()>& done, const std::function<void()>& meanwhile = {});
void pool_notify(Pool& pool);
std::size_t pool_queued(Pool& pool);  // jobs queued or running
void pool_finish(Pool& pool);

// A folder listing from an object's raw bytes, when it is one this engine wrote.
std::optional<Tree> listing_of(Byte_View raw);

}  // namespace backupcore
