// Helpers shared by the engine's sources; not part of its interface.
#pragma once

#include "apps/backupcore/backupcore.hpp"

#include <unistd.h>
#include <functional>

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
// Appends an object already sealed (moved from another pack) to the writer.
bool append_sealed(Writer& w, std::uint8_t kind, const Id& id, std::uint32_t raw_len, Byte_View sealed);
// The unkeyed BLAKE2b-256 of a whole file, read in pieces.
std::optional<Id> file_digest(const std::string& path);
// Unlinks through the fault seam; true when the file is gone.
bool unlink_file(const std::string& path);

// Threads for work shared out: `asked`, or one per core.
unsigned worker_count(unsigned asked);
// Calls fn(item, worker) for every item below `items`, on up to `threads` threads
// (0: one per core), worker numbers from 0; returns when all are done.
void parallel_for(std::size_t items, unsigned threads, const std::function<void(std::size_t, unsigned)>& fn);

// Writes one index of everything the index in memory holds, but the packs left out (by
// pack number), and removes the index files it replaces. The writer lock is held.
Error replace_index(Repo& repo, const std::vector<bool>& left_out);

// A folder listing from an object's raw bytes, when it is one this engine wrote.
std::optional<Tree> listing_of(Byte_View raw);

}  // namespace backupcore
