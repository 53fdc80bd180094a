// The backup repository engine: an encrypted, content-addressed, deduplicating
// repository of home-folder snapshots kept as ordinary files in one folder.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sys/secret/secret.hpp"

struct stat;

namespace backupcore {

using Bytes = std::vector<std::uint8_t>;
using Byte_View = std::span<const std::uint8_t>;
using Id = std::array<std::uint8_t, 32>;

struct Id_Hash {
    std::size_t operator()(const Id& id) const noexcept;
};
using Id_Set = std::unordered_set<Id, Id_Hash>;

inline Byte_View as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_text(Byte_View b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// ---- errors ---------------------------------------------------------------------

enum class Error : std::uint64_t {
    None,
    Not_A_Backup,
    Newer_Format,
    Wrong_Secret,
    Locked,
    Damaged,
    Write_Failed,
    Read_Failed,
    Cancelled,
    Not_Found,
    Already_There,
    Ambiguous,
};
std::string_view error_name(Error e);

// Why an operation gave up on a write, where it could tell: the backup folder went away
// (moved, renamed or unplugged: the path no longer leads to the folder opened), or the disk
// written to is read-only, is full, or refused the write another way; or a restore as root
// found a link it doesn't follow on the way to the folder it restores into (Link).
enum class Write_Fault : std::uint8_t { Unknown, Gone, Read_Only, Full, Refused, Link };

// ---- secret bytes ---------------------------------------------------------------

// Passwords, keys and unwrapped material: zeroed whenever memory is given back.
using Secret = secret::Bytes;
Secret secret_of(std::string_view text);

// A 32-byte key that wipes itself.
struct Key32 {
    std::array<std::uint8_t, 32> b{};
    Key32() = default;
    Key32(const Key32&) = default;
    Key32& operator=(const Key32&) = default;
    ~Key32() { secret::wipe(b.data(), b.size()); }
};

// ---- repository record ----------------------------------------------------------

struct Config {
    std::string format;
    std::int64_t version = 0;
    std::string id;
    std::string created;
    std::int64_t chunk_min = 0;
    std::int64_t chunk_avg = 0;
    std::int64_t chunk_max = 0;
};

struct Loc {
    std::uint32_t pack = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t raw_len = 0;
    std::uint8_t kind = 0;
};

struct Pack_Entry {
    std::uint8_t kind = 0;
    Id id{};
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t raw_len = 0;
};

// An index file the last load_index couldn't use whole: one that couldn't be read (a read
// error: it stays), one that reads but doesn't open (it is damaged or another backup's),
// or one that opens but ends before what it declares (its entries before the fault count).
enum class Index_Fault_Kind : std::uint8_t { Unreadable, Unopened, Partial };
struct Index_Fault {
    std::string name;
    Index_Fault_Kind kind = Index_Fault_Kind::Unopened;
};

struct Repo {
    std::string path;
    Config config;
    Key32 enc;
    Key32 idk;
    bool unlocked = false;
    std::array<std::uint64_t, 256> gear{};
    std::int64_t chunk_min = 0;
    std::int64_t chunk_avg = 0;
    std::int64_t chunk_max = 0;
    std::vector<Id> packs;
    std::unordered_map<Id, std::uint32_t, Id_Hash> pack_numbers;
    std::unordered_map<Id, Loc, Id_Hash> index;
    std::vector<std::string> index_files;
    std::vector<Index_Fault> index_faults;
    std::string lock_path;
    std::string why;
    // The writer lock's own text, to tell whether the lock is still ours, and when
    // its file was last refreshed (realtime ns).
    std::string lock_text;
    std::int64_t lock_touched = 0;
    // The open lock files, each holding its flock until it is let go.
    int lock_fd = -1;
    std::vector<std::pair<std::string, int>> reading_fds;
    // Which folder `open` found at the path (device and inode): a run tells whether its
    // path still leads there before it blames the disk.
    std::uint64_t root_dev = 0, root_ino = 0;
    bool root_known = false;
    // The repository's folder as it was when the writer lock was taken, held until it is let
    // go: a run whose folder goes away (moved, renamed, its drive unplugged) tells so, makes
    // nothing at the old place and cleans up what it left through this.
    int root_fd = -1;
    bool went_away = false;  // the folder had gone when the last writer lock was let go
    int lock_depth = 0;      // writer locks taken again while this process holds it
    // The errno of the first write that failed since the writer lock was taken (0: none
    // noted), and what the last operation that ended on a failed write found it to be.
    std::atomic<int> write_errno{0};
    Write_Fault write_fault = Write_Fault::Unknown;

    Repo() = default;
    Repo(const Repo&) = delete;
    Repo& operator=(const Repo&) = delete;
    ~Repo();  // drops a writer lock still held and wipes the keys
};
using Repo_Ptr = std::unique_ptr<Repo>;

bool is_backup(const std::string& folder);
// Why a folder laid out as a backup (its keys, snapshots and packs are there) isn't one:
// its config file is missing, can't be read or is damaged; none for any other folder.
std::optional<std::string> config_fault(const std::string& folder);
std::expected<Repo_Ptr, Error> open(const std::string& folder);
void repo_close(Repo_Ptr& repo);
// True when the repository's path no longer leads to the folder it was at when this
// process took the writer lock (or, the lock let go, had gone by then), or, before that,
// to the folder `open` found there.
bool repo_gone(const Repo& repo);
// Notes the errno of a failed write; the first one since the writer lock was taken stays.
void note_write_errno(Repo& repo, int err);
// Judges why writing to the repository failed and keeps it in `write_fault`: Gone when the
// folder went away, then Read_Only or Full from the errno noted or the file system's own
// flags, Refused for another errno noted.
Write_Fault judge_write_fault(Repo& repo);
// What an errno of a failed write says of the disk at `where` (Unknown for 0).
Write_Fault write_fault_of(int err, const std::string& where);
void set_why(Repo& repo, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A new repository in memory, for init: folders made, config filled, fresh master
// key, unlocked. The config file itself is written last, by write_config.
std::expected<Repo_Ptr, Error> new_repo(const std::string& folder);
bool write_config(const Repo& repo);

// ---- locks ----------------------------------------------------------------------

struct Lock_Info {
    std::string host;
    std::int64_t pid = 0;
    std::string started;
    std::int64_t unix_time = 0;
    // Which process it is, beyond a pid that another PID namespace or a later boot
    // gives to someone else (each left out when unknown): the kernel's boot id, the
    // process's start time (clock ticks after boot), its PID namespace, and whether
    // it holds an flock on the lock file for as long as it lives.
    std::string boot;
    std::int64_t start = 0;
    std::uint64_t pidns = 0;
    bool held = false;
};

// The writer lock. Taken again while this process holds it, it counts, and each
// unlock_writes gives back one; the lock goes with the last. Write_Failed, `write_fault`
// Gone, when the folder is no longer the one `open` found.
Error lock_writes(Repo& repo);
void unlock_writes(Repo& repo);
// Who holds the repository's writer lock now, when it can be read.
std::optional<Lock_Info> writer_lock_holder(const Repo& repo);
// Touches the writer lock file when it was last touched more than 600 s ago.
void refresh_lock(Repo& repo);
// Whether the writer lock file still holds this process's lock.
bool lock_still_mine(Repo& repo);
bool someone_reading(Repo& repo);
// Writes a reading lock and returns its name ("" when it couldn't be written).
std::string take_reading(Repo& repo);
void let_go_reading(Repo& repo, const std::string& name);
bool lock_is_stale(const std::string& path);
// The lock's holder for people: "process 12 on “desk” since 2026-11-10T14:05:00Z".
std::string lock_holder(const Lock_Info& info);
std::string host_name();
std::string lock_json(const Lock_Info& info);
Lock_Info lock_info_now();

// ---- file primitives ------------------------------------------------------------

bool write_atomic(const std::string& path, Byte_View bytes);
bool write_all(int fd, Byte_View bytes);
bool read_full_at(int fd, std::span<std::uint8_t> buf, std::uint64_t offset);
// A regular file of at most `limit` bytes; with `follow` false a link is not followed.
std::optional<Bytes> read_file(const std::string& path, std::uint64_t limit = UINT64_C(1) << 32, bool follow = true);
void sync_dir(const std::string& folder);
bool make_dirs(const std::string& path);
std::vector<std::string> list_names(const std::string& folder);
std::int64_t space_used(const std::string& folder);
void remove_file(const std::string& path);
std::string join(std::string_view a, std::string_view b);

// Test seam: the Nth durable step from now (file write, rename, removal, folder or
// lock creation) fails, or ends the process at once as a crash would. 0 turns it off.
// Call runs `call` at that step, which then goes on (the world changing under a run).
enum class Fault_Mode : std::uint8_t { Fail, Crash, Call };
void fault_after(std::int64_t steps, Fault_Mode mode, void (*call)() = nullptr);
bool fault_step();               // false when the step must fail
std::int64_t fault_remaining();  // steps left before the fault
// Test seam: called with the entry's full path where a restore uses again an entry it
// found at a name (a file it read to compare, a FIFO or folder it keeps) or one it made (a
// link, a FIFO, a folder): the folder's owner swapping the name right then. None: off.
enum class Restore_Step : std::uint8_t { Found, Compared, Made };
void on_restore_step(void (*hook)(Restore_Step step, const std::string& path));

// ---- clock ----------------------------------------------------------------------

std::int64_t now_ns();  // realtime clock
std::string rfc3339(std::int64_t unix_seconds);

// ---- keys, sealing, encoders ----------------------------------------------------

constexpr std::size_t seal_overhead = 40;
void random_bytes(std::span<std::uint8_t> out);
void seal_into(const Key32& key, Byte_View aad, Byte_View plain, std::span<std::uint8_t> out);
// The same where the plaintext lies: `buf` is 24 bytes for the nonce, the plaintext, and
// 16 bytes for the tag.
void seal_in_place(const Key32& key, Byte_View aad, std::span<std::uint8_t> buf);
std::optional<Bytes> unseal(const Key32& key, Byte_View aad, Byte_View sealed);
// The same where the sealed bytes lie: the plaintext, in `sealed` after the nonce.
std::optional<std::span<std::uint8_t>> unseal_in_place(const Key32& key, Byte_View aad, std::span<std::uint8_t> sealed);
std::optional<Secret> unseal_secret(const Key32& key, Byte_View aad, Byte_View sealed);
Bytes seal_file(const Repo& repo, std::string_view aad, Byte_View content);
// A "TQB1" file: at least 44 bytes, the magic, then the seal under enc.
std::optional<Bytes> unseal_file(const Repo& repo, std::string_view aad, Byte_View file);

Id object_id(const Repo& repo, Byte_View raw);
Id pack_digest(Byte_View bytes);

struct Kdf_Params {
    std::uint32_t memory_kib = 65536;
    std::uint32_t passes = 3;
    std::uint32_t lanes = 4;
};
// Limits on parameters read from key files (which aren't authenticated).
constexpr std::uint32_t kdf_max_memory_kib = 1u << 20;
constexpr std::uint32_t kdf_max_passes = 10;
constexpr std::uint32_t kdf_max_lanes = 64;
constexpr std::uint64_t kdf_max_cost = 3145728;  // memory (KiB) × passes: 16 times the default
// The work one unlock may spend on key files (memory × passes summed, cheapest first),
// and how many it tries at most.
constexpr std::uint64_t kdf_unlock_budget = kdf_max_cost;
constexpr std::size_t unlock_max_tries = 64;
bool kdf_params_ok(std::uint32_t memory_kib, std::uint32_t passes, std::uint32_t lanes);

std::optional<Key32> derive_kek(Byte_View secret, Byte_View salt, std::uint32_t memory_kib, std::uint32_t passes,
                                std::uint32_t lanes);
std::string key_aad(const Repo& repo, std::string_view name);
std::optional<Secret> unwrap_keys(const Key32& kek, std::string_view aad, Byte_View wrapped);

enum class Key_Kind : std::uint8_t { Password, Recovery, Machine };
struct Key_File {
    std::string kind;
    std::string created;
    std::string host;
    std::string kdf;
    std::uint32_t memory_kib = 0;
    std::uint32_t passes = 0;
    std::uint32_t lanes = 0;
    std::string salt;
    std::string wrapped;
    // A sum of the members above ("check", hexadecimal): a file whose sum doesn't match is
    // damaged. Files made before it have none.
    std::string check;
};
// params: the cost of new Argon2id files (tests pass a small one).
std::optional<std::string> add_key_file(Repo& repo, Key_Kind kind, Byte_View secret, const Kdf_Params& params = {});
// The key file `name` of the repository folder `root`: a regular file, read without
// following a link and without blocking on a FIFO, of at most 64 KiB.
std::optional<Key_File> read_key_file(const std::string& root, std::string_view name);
std::optional<Key_File> read_key_file(const Repo& repo, std::string_view name);

enum Unlock_Kinds : std::uint8_t { Unlock_Password = 1, Unlock_Other = 2, Unlock_Any = 3 };
// None, Wrong_Secret (no key file of those kinds opens with the secret) or Damaged (the
// config's id, or every key file that could have opened, is damaged); `why` says which.
Error unlock(Repo& repo, Byte_View secret, std::uint8_t kinds);
bool unlock_with(Repo& repo, Byte_View secret, std::uint8_t kinds);
// What a person typed, either one: as a recovery key when it reads as 24 symbols (the
// recovery key files alone), then exactly as typed as the password (the password files
// alone). Errors as unlock; Wrong_Secret when neither opens.
Error unlock_typed(Repo& repo, Byte_View typed);
// None, Wrong_Secret or Damaged as unlock; loads the index on success.
Error unlock_machine(Repo& repo, const Key32& machine_key);
std::optional<Secret> recovery_normalize(std::string_view text);
// The chunk sizes a config may set; outside them the defaults are used.
constexpr std::int64_t chunk_min_limit = 4096;
constexpr std::int64_t chunk_max_limit = 67108864;
void repo_ready(Repo& repo);

std::string hex_bytes(Byte_View bytes);
std::optional<Id> parse_id(std::string_view text);
std::string b64(Byte_View bytes);
std::optional<Bytes> unb64(std::string_view text);
std::optional<std::uint32_t> get_u32(Byte_View bytes, std::size_t& cursor);
void put_u32(Bytes& out, std::uint32_t v);

// ---- objects, packs, index ------------------------------------------------------

constexpr std::int64_t data_pack_limit = 16777216;
constexpr std::int64_t tree_pack_limit = 4194304;

struct Open_Pack {
    std::uint8_t kind = 0;
    std::int64_t limit = 0;
    Bytes buf;
    std::vector<Pack_Entry> entries;
};

struct Writer {
    Repo* repo = nullptr;
    Open_Pack data{0, data_pack_limit, {}, {}};
    Open_Pack trees{1, tree_pack_limit, {}, {}};
    Id_Set pending;
    Bytes lz4_state;
    Bytes packed;
    Bytes check;
    std::vector<Id> new_packs;
    std::vector<std::vector<Pack_Entry>> new_entries;
    std::int64_t stored = 0;
    bool failed = false;
};
Writer make_writer(Repo& repo);
std::optional<Id> add(Writer& w, std::uint8_t kind, Byte_View raw, bool compress);
bool has(const Writer& w, const Id& id);
bool flush_pack(Writer& w, Open_Pack& pack);
bool flush(Writer& w);
void writer_destroy(Writer& w);

std::string pack_path(const std::string& folder, const Id& pack);
std::optional<std::vector<Pack_Entry>> read_pack_header(const Repo& repo, const std::string& path);
// The same, saying why it failed: Not_Found (no such file), Read_Failed (the drive couldn't
// be read) or Damaged (it reads but doesn't check out).
std::expected<std::vector<Pack_Entry>, Error> pack_header(const Repo& repo, const std::string& path);
// The least a pack holds after its objects: its sealed header (40 bytes or more) and that length.
inline constexpr std::uint64_t pack_header_least = 40 + 4;
std::vector<Id> all_packs(const Repo& repo);

void load_index(Repo& repo);
std::optional<std::string> write_index(Repo& repo, const std::vector<Id>& packs,
                                       const std::vector<std::vector<Pack_Entry>>& entries);
std::uint32_t pack_number(Repo& repo, const Id& pack);
void put_entry(Bytes& out, const Pack_Entry& e);
std::optional<Pack_Entry> read_entry(Byte_View bytes, std::size_t& pos);

struct Reader {
    Repo* repo = nullptr;
    int fd = -1;
    std::uint32_t pack = 0;
    bool open = false;
    Bytes buf;          // the sealed object last read, unsealed where it lies
    Bytes raw;          // the last compressed object's bytes
    int ahead_fd = -1;  // the pack of an object read ahead, when not the open one
    std::uint32_t ahead_pack = 0;
    // The errno of the last failed read of a pack; 0 when it ended early instead.
    int read_errno = 0;
    Reader() = default;
    explicit Reader(Repo& r) : repo(&r) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();
};
// Reads, unseals, decompresses and verifies an object; with a kind (0 data, 1 tree) the
// index must place an object of that kind there.
constexpr std::uint8_t any_kind = 255;
std::expected<Bytes, Error> read_object(Reader& r, const Id& id);
std::expected<Bytes, Error> read_object(Reader& r, const Id& id, std::uint8_t kind);
// The same without a copy: the bytes lie in the reader's buffers until its next read.
std::expected<Byte_View, Error> read_object_view(Reader& r, const Id& id, std::uint8_t kind);
// Tells the reader an object will be read soon: the drive reads it while the objects
// before it are worked on.
void read_ahead(Reader& r, const Id& id);
void reader_destroy(Reader& r);

// ---- trees and snapshots --------------------------------------------------------

struct Entry {
    std::string name;
    std::string name64;
    std::string kind;
    std::int64_t mode = 0;
    std::int64_t mtime = 0;
    std::int64_t ctime = 0;
    std::uint64_t ino = 0;
    std::int64_t size = 0;
    std::vector<std::string> chunks;
    std::string tree;
    std::string target;
    std::string target64;
    // Owner and group ("uid", "gid", left out when 0), the number of names a file has
    // when it has several ("nlink"; entries of one snapshot with the same "ino" are one
    // file), and a sparse file's holes as [start, end) pairs of offsets ("holes").
    // Readers that don't know them restore plain copies.
    std::uint64_t uid = 0;
    std::uint64_t gid = 0;
    std::uint64_t nlink = 0;
    std::vector<std::int64_t> holes;
};
struct Tree {
    std::int64_t v = 1;
    std::vector<Entry> entries;
};
struct Skip {
    std::string path;
    std::string why;
};
struct Stats {
    std::int64_t files = 0;
    std::int64_t dirs = 0;
    std::int64_t bytes = 0;
    std::int64_t new_files = 0;
    std::int64_t new_bytes = 0;
    std::int64_t stored = 0;
    double seconds = 0;
};
struct Snapshot {
    std::int64_t v = 1;
    std::string name;
    std::string time;
    std::int64_t unix_time = 0;  // "unix"
    std::int64_t nanos = 0;
    std::string host;
    std::string user;
    std::string home;
    std::string root;
    std::string parent;
    std::string manifest;
    std::string secrets;
    std::string networks;
    Stats stats;
    std::vector<std::string> open;
    std::vector<Skip> skipped;
    std::vector<std::string> changed;
    std::vector<std::string> excludes;
    // Set by a repair that found part of the backup's data gone for good: when ("repaired"),
    // the paths lost (a folder's with a "/" after it; at most 200), how many there are, and
    // the ids of the objects that are gone, so that later checks know the loss is settled
    // and a backup that stores the same content again makes those files whole. Readers that
    // don't know them see files whose data is missing, which is what they are.
    std::string repaired;
    std::vector<std::string> lost;
    std::int64_t lost_count = 0;
    std::vector<std::string> lost_objects;
    std::string tool = "tanvo-backup 1";
};

std::string entry_key(const Entry& e);     // the name's raw bytes
std::string entry_target(const Entry& e);  // the link target's raw bytes
std::string tree_json(const Tree& tree);
std::optional<Tree> parse_tree(std::string_view json);
std::string snapshot_json(const Snapshot& s);
std::optional<Snapshot> parse_snapshot(std::string_view json);

std::expected<Tree, Error> load_tree(Reader& r, const Id& id);
std::expected<Tree, Error> load_tree_hex(Reader& r, std::string_view hex);
const Entry* find_in(const Tree& tree, std::string_view name);
std::expected<Entry, Error> lookup(Reader& r, const Snapshot& snap, std::string_view path);
// What tells versions of an entry apart: a file's chunk ids, a link's target, a folder's
// tree; empty for other kinds.
std::string content_key(const Entry& e);
struct Version {
    std::string snapshot;
    std::int64_t unix_time = 0;
    std::string time;
    Entry entry;
};
// The versions of `path` in `history` (oldest first), newest first, each kept only where
// its content differs from the version kept before it; backups of another home folder are
// passed over when `home` is given. A lookup that fails ends the walk: `err` says how,
// and the versions kept until then stay.
struct Versions {
    std::vector<Version> kept;
    Error err = Error::None;
};
Versions versions_of(Reader& r, const std::vector<Snapshot>& history, std::string_view path, std::string_view home);
std::vector<Snapshot> snapshots(Repo& repo);
// As snapshots, and the names of records present that didn't open.
std::vector<Snapshot> snapshots(Repo& repo, std::vector<std::string>& unopened);
// The same, telling the records that read but don't open (damaged, or sealed for another
// name or backup) from those the drive couldn't read.
std::vector<Snapshot> snapshots(Repo& repo, std::vector<std::string>& damaged, std::vector<std::string>& unreadable);
const Snapshot* latest(const std::vector<Snapshot>& list, std::string_view host, std::string_view home);
// A snapshot time as people type it: "%04d-%02d-%02d %02d:%02d" in UTC, and the same
// with the seconds (":%02d").
std::string when_text(std::int64_t unix_seconds);
std::string when_text_to_the_second(std::int64_t unix_seconds);
// The backup `when` names: "latest" (the newest), or the one whose name or time to the
// second starts with it; a date or a time shorter than its minute names the newest of
// those. Not_Found when none matches; Ambiguous (`why` says how many) when a name's start,
// a minute or a second matches several; Damaged when a record that doesn't open could be
// the one asked for (any, for "latest" or a date).
std::expected<Snapshot, Error> pick_snapshot(Repo& repo, std::string_view when);
// The backups `when` (not "latest") matches by name or time, newest first.
std::vector<const Snapshot*> when_matches(const std::vector<Snapshot>& list, std::string_view when);
// Whether `when` must match one backup alone: a name's start, or a time to its minute or second.
bool when_names_one(std::string_view when);
bool history_less(const Snapshot& a, const Snapshot& b);

// ---- progress -------------------------------------------------------------------

enum class Phase : std::uint32_t { Starting, Scanning, Finishing, Done };
struct Progress {
    std::atomic<Phase> phase{Phase::Starting};
    std::atomic<std::int64_t> files{0};
    std::atomic<std::int64_t> dirs{0};
    std::atomic<std::int64_t> bytes{0};
    std::atomic<std::int64_t> new_bytes{0};
    std::atomic<std::int64_t> reserved{0};
    std::atomic<std::int64_t> total{0};
    std::atomic<bool> stop{false};
};

// ---- exclusions -----------------------------------------------------------------

struct Excludes {
    std::vector<std::vector<std::string_view>> parts;
    std::vector<bool> anywhere;
};
const std::vector<std::string>& builtin_excludes();
Excludes excludes_make(const std::vector<std::string>& patterns);
bool excluded(const Excludes& ex, std::string_view path);
bool match_parts(std::span<const std::string_view> pattern, std::span<const std::string_view> path);
bool glob(std::string_view pattern, std::string_view text);

// ---- making a snapshot ----------------------------------------------------------

// Where a backup's time went, for benchmarks: the walk (reading, chunking and sealing
// the files) and the finish (the documents, the last packs, the index and the record).
struct Backup_Times {
    double walk = 0;
    double finish = 0;
};

inline constexpr std::int64_t backup_memory_default = std::int64_t{96} << 20;
inline constexpr std::int64_t backup_memory_least = std::int64_t{32} << 20;
struct Backup_Options {
    std::string home;
    std::optional<std::vector<std::string>> excludes;
    std::vector<std::string> more_excludes;
    std::string host;
    std::string user;
    std::optional<std::string> manifest;
    std::optional<std::string> secrets;
    std::optional<std::string> networks;
    Progress* progress = nullptr;
    std::int64_t time = 0;
    unsigned threads = 0;  // threads that read, chunk and seal files; 0: one per core
    // What the backup's buffers may hold together, whatever the number of threads and
    // the files: files read whole, large files' read buffers, chunks waiting to be sealed
    // and sealing scratch; threads wait for room rather than go past it. Packs are
    // written to their files as they fill. Speed follows the threads; memory follows this
    // (at least backup_memory_least, and room for the largest chunk's reading and sealing).
    std::int64_t memory_budget = backup_memory_default;
    Backup_Times* times = nullptr;
};

// One cut of the held bytes: the length of the next chunk.
std::size_t chunk_cut(const Repo& repo, Byte_View held);
bool compress_flag(std::string_view name);
std::expected<Snapshot, Error> backup(Repo& repo, const Backup_Options& options);

struct Backup_Room_Result {
    Error error = Error::None;
    Snapshot snapshot;
    std::int64_t dropped = 0;
};
Backup_Room_Result backup_making_room(Repo& repo, const Backup_Options& options);

struct Measure {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};
// Counts what a first backup of home would read. As it counts, it raises `total` (when
// given) to the bytes found so far; it ends early, its count short, once `stop` is true.
Measure measure_home(const std::string& home, const std::vector<std::string>& patterns,
                     std::atomic<std::int64_t>* total = nullptr, const std::atomic<bool>* stop = nullptr);
std::vector<std::string> read_mounts(const std::string& home);

// ---- history --------------------------------------------------------------------

struct Prune_Result {
    std::int64_t forgotten = 0;
    std::int64_t packs_deleted = 0;
    std::int64_t packs_rewritten = 0;
    std::int64_t bytes_freed = 0;
    bool restore_reading = false;
};

std::string fmtkey(std::string_view group, char period, std::int64_t number);
// Names of the backups thinning drops at the given time (seconds since 1970).
std::vector<std::string> thin_plan(const std::vector<Snapshot>& list, std::int64_t now);
Error thin(Repo& repo, Prune_Result& result);
Error thin_at(Repo& repo, std::int64_t now, Prune_Result& result);
std::int64_t room_threshold(std::int64_t total);
bool nearly_full(const std::string& path);
// The room free to an ordinary user on the file system that holds `path`, or on that of its
// nearest folder that stands; none when no folder up to "/" can be asked.
std::optional<std::int64_t> room_free(const std::string& path);
// The size of the blocks of the file system that holds `path` (or its nearest folder that
// stands), which a file's data fills whole; 4096 when it can't be told.
std::int64_t room_block(const std::string& path);
// The room a file of `size` bytes takes on a disk of `block`-byte blocks.
std::int64_t room_for(std::int64_t size, std::int64_t block);
// The name make_room drops next, or none.
std::optional<std::string> room_plan(const std::vector<Snapshot>& list, const std::vector<std::string>& tried);
bool make_room(Repo& repo, std::int64_t& dropped);
// A failure's explanation goes to `why` when it is given. Nothing is synced to disk: the
// caller makes the copy durable (copy_history syncs its file system once, before the rename).
Error copy_tree(const std::string& from, const std::string& to, const std::string& rel, std::span<std::uint8_t> buf,
                Progress& progress, std::string* why = nullptr);

// The whole history copied to a new "Tanvo Backups" folder inside `into`, under the
// writer lock: into "Tanvo Backups.copying" first (whatever an earlier attempt left there
// goes), renamed into place when complete; nothing stays behind when it fails or is
// stopped through the progress record's flag (Cancelled). Already_There when `into` has a
// backups folder, Not_Found when `into` isn't a folder, Locked while a backup writes.
Error copy_history(Repo& repo, const std::string& into, Progress& progress);

Error mark(Reader& r, const Id& tree, Id_Set& used);
// The same, passing over the listings in `lost` (gone for good, as a repair noted).
Error mark(Reader& r, const Id& tree, Id_Set& used, const Id_Set& lost);
Error forget_and_prune(Repo& repo, const std::vector<std::string>& names, bool repack, Prune_Result& result);
// Deletes the whole repository folder under its writer lock: moved aside to its name with
// ".deleting" (whatever an interrupted run left there goes first), then removed. Locked
// while a backup writes or a restore reads; Write_Failed when the move or the removal fails.
Error delete_all(Repo& repo);
void adopt_orphans(Repo& repo);
// Takes the packs the index names that are gone from the drive (its packs folder still
// there), or cut short before the end of their objects and header (those are set aside),
// out of the index, so that the backup that holds the writer lock stores what they held again. Objects of the same
// content get their old ids back, which makes the earlier backups whole again.
void forget_missing_packs(Repo& repo);
Error drop_unlisted(Repo& repo, std::int64_t& freed);

// ---- checking -------------------------------------------------------------------

struct Check_Options {
    bool full = false;  // read every byte: every pack against its name, every object
    // Repair what was found: the index rebuilt from the packs' own headers where it lacks
    // packs or doesn't open whole; damaged objects taken out of it (the sound objects of a
    // damaged pack move to a new pack first, and the damaged pack is set aside as
    // ".damaged"); a backup's record that doesn't open moved to "lost+found"; and what is gone
    // for good noted in the records of the backups that lose it, so that the next check
    // finds the repository sound. Needs the writer lock; skipped while another holds it.
    bool mend = true;
    Progress* progress = nullptr;  // files: packs looked at; bytes: bytes read
    unsigned threads = 0;          // 0: one per core
};
// A backup a repair marked with what it lost for good.
struct Marked_Backup {
    std::string name, time;
    std::int64_t lost = 0;           // paths lost (a folder counts once)
    std::vector<std::string> paths;  // the first of them, at most 200
};
struct Check_Report {
    std::int64_t packs = 0;               // pack files looked at
    std::vector<std::string> bad_packs;   // damaged or missing packs (ids in hexadecimal)
    std::vector<std::string> unreadable;  // packs the drive couldn't read: nothing of them is judged
    std::int64_t bad_objects = 0;         // objects that don't check out or can't be read
    std::int64_t backups = 0;
    // Index files that don't open whole, and the packs the backups need that no index lists.
    std::vector<std::string> index_problems;
    std::vector<std::string> problems;  // one line per backup with a problem
    std::vector<std::string> damaged;   // paths of damaged files and folders, at most 200
    std::vector<std::string> unlisted;  // packs no index lists yet: the next backup adopts them
    // Files a repair found gone for good that still are: settled, not a problem.
    std::int64_t lost = 0;
    std::vector<std::string> lost_paths;  // at most 200
    // What a repair did.
    std::int64_t relisted_packs = 0;     // packs listed again from their own headers
    std::int64_t relisted_objects = 0;   // objects that only those listed
    std::int64_t index_replaced = 0;     // index files replaced by the one written
    std::int64_t dropped = 0;            // objects taken out of the index
    std::int64_t salvaged = 0;           // sound objects moved out of damaged packs
    std::int64_t recovered = 0;          // of those, objects found in packs whose header was gone
    std::vector<std::string> set_aside;  // records moved aside ("lost+found/NAME")
    std::vector<Marked_Backup> marked;   // backups that lost part of their data for good
    std::string unmended;                // why nothing was repaired
    std::string unsettled;               // why nothing was marked lost
};
using Walked_Trees = std::unordered_map<Id, std::int64_t, Id_Hash>;
// Adds to `count` the files below the tree that can't be restored whole (a chunk not in
// the index or in `damaged`, or a folder listing that doesn't load) and lists them.
void walk_check(Reader& r, const Id& tree, const std::string& prefix, const Id_Set& damaged, Walked_Trees& walked,
                std::int64_t& count, Check_Report& report);
// Checks packs (in parallel), objects and every backup, under a reading lock of its own;
// None unless asked to stop or the repair couldn't write. `checks_out` tells whether
// anything was found. Packs no index lists are read from their own headers into the index
// in memory, so that what the backups need of them is found.
Error check(Repo& repo, const Check_Options& options, Check_Report& report);
bool checks_out(const Check_Report& report);
// Whether something a repair did couldn't save everything: records set aside, data lost.
bool repair_lost_something(const Check_Report& report);
// What keeps the index on the drive from listing everything there (an index file that
// doesn't open whole, or packs it doesn't list), for a restore that couldn't find
// something; none when it lists everything.
std::optional<std::string> index_gap(Repo& repo);
// Where a repair keeps the records it sets aside, in the repository folder.
inline constexpr std::string_view lost_found = "lost+found";

// ---- restoring ------------------------------------------------------------------

// Whether anyone but root and `uid` can write into the open folder `fd`, whose bits `st`
// gives: by its bits for others; by its group's write, unless the group is root's or the
// primary group of `uid` and no other account is in it (listed as a member, or having it as
// its primary group); by an entry of its ACL that grants writing, less what the ACL's mask
// takes away (a named user but root and `uid`, a named group but one such group). An ACL
// that can't be read counts as letting others write.
bool others_can_write(int fd, const struct stat& st, uid_t uid);
// Whether the open folder and every folder above it up to "/" are root's and no one else
// can write into them: a file root keeps there is out of every user's reach, and so is its
// name.
bool roots_alone(int fd);

struct Restore_Options {
    Progress* progress = nullptr;
    std::string trash;
    std::vector<std::string> skip;
    unsigned threads = 0;  // threads that write files; 0: one per core
    // What is restored belongs to whoever owns the folder it is restored into (as root;
    // otherwise to the one restoring) and never gets set-user-ID or set-group-ID bits.
    // With `same_owners` it keeps the owners (as root) and all the bits it was backed up with.
    bool same_owners = false;
};
struct Restore_Result {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t unchanged = 0;
    std::int64_t unchanged_bytes = 0;  // the size of the files that were there already
    std::int64_t moved = 0;
    std::int64_t beside = 0;  // of those moved, the ones renamed beside themselves, the bin out of reach
    // Of those, as root, the ones another's that a bin of root's would have taken from them.
    std::int64_t for_owner = 0;
    // As root without a bin asked for: whose bin took those moved to one (root's, or the
    // owner's of the home restored into).
    std::optional<std::uint32_t> bin_of;
    // The room the files back and those there already take on the disk restored to, in its
    // whole blocks (room_for).
    std::int64_t room = 0;
    std::vector<Skip> failed;  // the first list_cap entries left out, in walk order
    // The files left out for want of room on the disk, which `failed` doesn't list: how many,
    // and the paths of the first list_cap, in walk order.
    std::int64_t no_room = 0;
    std::vector<std::string> no_room_paths;
    std::int64_t left_out = 0;  // every entry left out: those of `failed`, past its cap too, and these
    // As root without the backup's owners: the user what was restored was given to, the
    // owner of the folder it went into; and the user whose folder that was, though what was
    // restored stayed root's, a folder from / down to it being another user's or open to
    // others' writing: that folder (`kept_at`, empty for the one it went into) and, when
    // another user's, its owner.
    std::optional<std::uint32_t> given_to, kept_from;
    std::string kept_at;
    std::optional<std::uint32_t> kept_at_owner;
};
constexpr std::size_t list_cap = 200;

// Files are written on several threads and made durable together (syncfs) before
// success is reported. restore_paths makes or takes every folder of each path beneath
// `target` without following links; restore_as does so for the last part of `target`.
Error restore_paths(Repo& repo, const Snapshot& snap, const std::vector<std::string>& paths, const std::string& target,
                    const Restore_Options& options, Restore_Result& result);
Error restore_as(Repo& repo, const Snapshot& snap, std::string_view path, const std::string& target,
                 const Restore_Options& options, Restore_Result& result);
// A backed-up file's data written from the start of `fd`, for a look at it rather than a
// restore (no owner, bits or times): all of it, or with `keep_head` at most its first
// `limit` bytes. Not_Found unless the entry is a file; Cancelled for a file longer than
// `limit` without `keep_head` (nothing written); Damaged when a chunk doesn't read back;
// Write_Failed when the descriptor takes no more; Cancelled too when `stopped`, asked
// between chunks, says so (what was written stays for the caller to remove).
Error read_file_into(Reader& r, const Entry& e, int fd, std::int64_t limit, bool keep_head,
                     const std::function<bool()>& stopped = {});
// A path as a trash entry writes it: percent-encoded but for "/" (uri::percent_encode).
std::string url_path(std::string_view path);

}  // namespace backupcore
