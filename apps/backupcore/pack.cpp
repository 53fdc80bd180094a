// Objects in packs: the pack writer, the pack reader and pack files.
#include "apps/backupcore/internal.hpp"

#include <fcntl.h>
#include <lz4.h>
#include <sodium.h>
#include <sys/stat.h>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>

namespace backupcore {

// The writer keeps a pointer to `repo`, so the repository has to outlive it. It must be unlocked
// first, because what the writer seals uses the repository's keys.
Writer make_writer(Repo& repo) {
    assert(repo.unlocked);
    Writer w;
    w.repo = &repo;
    return w;
}

// An object counts as stored from the moment it is put in a pack's buffer. `pending` covers the
// time until flush_pack gives it a place in the index.
bool has(const Writer& w, const Id& id) {
    return w.repo->index.contains(id) || w.pending.contains(id);
}

namespace {

// The upper limit is the largest `int`, since LZ4 takes its lengths as `int`. Blocks under 128
// bytes are kept as they are.
bool compressing(Byte_View raw, bool compress) {
    return compress && raw.size() >= 128 && raw.size() <= 2147483647;
}

}  // namespace

// Bytes of scratch store_object leases for one object: a 24-byte nonce, the payload with its
// leading format byte, a 16-byte tag and, when compression is tried, room to unpack the result
// again. With compression 1000 bytes need 24 + 1 + 1019 + 16 + 1000 = 2060; 100 bytes are too few
// to compress and need 24 + 101 + 16 = 141. The test must agree with compressing(), by which
// store_object cuts the room apart.
std::size_t seal_scratch(std::size_t raw_len, bool compress) {
    const bool lz4 = compress && raw_len >= 128 && raw_len <= 2147483647;
    const std::size_t payload = 1 + (lz4 ? std::size_t(LZ4_compressBound(int(raw_len))) : raw_len);
    return 24 + payload + 16 + (lz4 ? raw_len : 0);
}

// Writes one format byte and then the data: 2 before an LZ4 block, 0 before the bytes as they are.
// read_object_view tells them apart by that byte. `out` needs room for the compression bound plus
// one and `check` for `raw.size()` bytes when compression is tried. Returns the length of the
// payload, format byte included.
std::size_t encode_payload_into(Bytes& lz4_state, std::span<std::uint8_t> out, std::span<std::uint8_t> check,
                                Byte_View raw, bool compress) {
    if (compressing(raw, compress)) {
        // The state is allocated at the first block that needs it and reused after that, so a run
        // of objects doesn't pay for it each time.
        if (lz4_state.empty()) lz4_state.resize(std::size_t(LZ4_sizeofState()));
        int bound = LZ4_compressBound(int(raw.size()));
        int n = LZ4_compress_fast_extState(lz4_state.data(), reinterpret_cast<const char*>(raw.data()),
                                           reinterpret_cast<char*>(out.data() + 1), int(raw.size()), bound, 1);
        // A block has to save more than about a thirty-second to be worth unpacking later: 3200
        // raw bytes must come out below 3200 - 100 = 3100.
        if (n > 0 && std::size_t(n) < raw.size() - raw.size() / 32) {
            // The block is unpacked and compared before it is relied on. If it doesn't give back
            // the same bytes, the object is stored uncompressed below.
            int back = LZ4_decompress_safe(reinterpret_cast<const char*>(out.data() + 1),
                                           reinterpret_cast<char*>(check.data()), n, int(raw.size()));
            if (back == int(raw.size()) && std::memcmp(check.data(), raw.data(), raw.size()) == 0) {
                out[0] = 2;
                return 1 + std::size_t(n);
            }
        }
    }
    // Reached without compression or after a try that was given up; the copy then overwrites what
    // LZ4 left in `out`.
    out[0] = 0;
    // An empty view may have a null pointer, which memcpy must not be given even for zero bytes.
    if (!raw.empty()) std::memcpy(out.data() + 1, raw.data(), raw.size());
    return 1 + raw.size();
}

// Runs encode_payload_into on buffers the caller keeps: `packed` first gets its room, then is cut
// to the length really used.
void encode_payload(Bytes& lz4_state, Bytes& packed, Bytes& check, Byte_View raw, bool compress) {
    const bool lz4 = compressing(raw, compress);
    packed.resize(1 + (lz4 ? std::size_t(LZ4_compressBound(int(raw.size()))) : raw.size()));
    if (lz4) check.resize(raw.size());
    packed.resize(encode_payload_into(lz4_state, packed, check, raw, compress));
}

// Seals one object into the pack of its kind and returns its id, also when the object was there
// already. Nothing reaches the drive until the pack hits its limit or flush() is called, so an id
// returned here isn't yet proof of a stored object.
std::optional<Id> add(Writer& w, std::uint8_t kind, Byte_View raw, bool compress) {
    Id id = object_id(*w.repo, raw);
    if (has(w, id)) return id;
    // Lengths in a pack entry are 32-bit. The largest payload is the raw data plus its format
    // byte, so this keeps the sealed length within them as well.
    if (raw.size() > UINT32_MAX - 1 - seal_overhead) return std::nullopt;
    Open_Pack& pack = kind == 0 ? w.data : w.trees;
    encode_payload(w.lz4_state, w.packed, w.check, raw, compress);
    std::size_t at = pack.buf.size();
    std::size_t sealed = w.packed.size() + seal_overhead;
    if (at + sealed > UINT32_MAX) {
        // A pack's offsets are 32-bit; start a new pack before this object.
        if (!flush_pack(w, pack)) return std::nullopt;
        at = 0;
    }
    pack.buf.resize(at + sealed);
    seal_into(w.repo->enc, id, w.packed, std::span(pack.buf).subspan(at));
    pack.entries.push_back({kind, id, std::uint32_t(at), std::uint32_t(sealed), std::uint32_t(raw.size())});
    // The id must be in `pending` before the pack can be flushed: flush_pack takes it out again,
    // and an id added after that would stay behind.
    w.pending.insert(id);
    if (std::int64_t(pack.buf.size()) >= pack.limit && !flush_pack(w, pack)) return std::nullopt;
    return id;
}

// Puts an already sealed object into a new pack byte for byte, as pruning does when it rewrites a
// pack. This works because an object is sealed under its id and not under its pack or offset. It
// doesn't look for duplicates; the caller has to do that.
bool append_sealed(Writer& w, std::uint8_t kind, const Id& id, std::uint32_t raw_len, Byte_View sealed) {
    Open_Pack& pack = kind == 0 ? w.data : w.trees;
    if (pack.buf.size() + sealed.size() > UINT32_MAX && !flush_pack(w, pack)) return false;
    auto at = std::uint32_t(pack.buf.size());
    pack.buf.insert(pack.buf.end(), sealed.begin(), sealed.end());
    pack.entries.push_back({kind, id, at, std::uint32_t(sealed.size()), raw_len});
    w.pending.insert(id);
    if (std::int64_t(pack.buf.size()) >= pack.limit) return flush_pack(w, pack);
    return true;
}

// Hashes the whole file in 256 KiB pieces, so a large pack needn't fit in memory. The digest has
// the same 32 bytes as a pack's name, which lets adopt_orphans compare the two. `error` may be
// null; otherwise it gets 0 or the errno of the failed open or read.
std::optional<Id> file_digest(const std::string& path, int* error) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (error) *error = fd ? 0 : errno;
    if (!fd) return std::nullopt;
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, 32);
    Bytes buf(std::size_t{256} << 10);
    for (;;) {
        ssize_t n = ::read(fd.fd, buf.data(), buf.size());
        // A signal may interrupt the read before it got any bytes; that is no error and it is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = errno;
            return std::nullopt;
        }
        if (n == 0) break;
        crypto_generichash_update(&st, buf.data(), std::size_t(n));
    }
    Id id{};
    crypto_generichash_final(&st, id.data(), id.size());
    return id;
}

// Packs are spread over subfolders named by the first two hex digits: a pack "ab12…" lies at
// packs/ab/ab12….
std::string pack_path(const std::string& folder, const Id& pack) {
    std::string hex = hex_bytes(pack);
    return join(join(join(folder, "packs"), hex.substr(0, 2)), hex);
}

// Completes the buffer and writes it as a file: the sealed objects, the sealed header listing
// them, then the header's sealed length in four bytes, from which pack_header finds its way back.
// The file's name is the digest of all of it, so nothing may be appended afterwards.
std::optional<Id> write_pack_file(Repo& repo, Open_Pack& pack) {
    Bytes header;
    put_u32(header, std::uint32_t(pack.entries.size()));
    for (auto& e : pack.entries) put_entry(header, e);
    std::size_t at = pack.buf.size();
    pack.buf.resize(at + header.size() + seal_overhead);
    // The header is sealed under a fixed label where an object has its id. pack_header must open
    // it with the same label.
    seal_into(repo.enc, as_bytes("tanvo-backup pack-header"), header, std::span(pack.buf).subspan(at));
    put_u32(pack.buf, std::uint32_t(header.size() + seal_overhead));
    Id id = pack_digest(pack.buf);
    std::string path = pack_path(repo.path, id);
    // Cuts off the file name: a slash and 64 hex digits.
    std::string folder = path.substr(0, path.size() - 65);
    if (!make_repo_dirs(repo, folder) || !write_atomic(path, pack.buf)) {
        // `errno` is noted before other calls can change it.
        note_write_errno(repo, errno);
        set_why(repo, "couldn't write to the backup drive (full, unplugged or read-only?)");
        return std::nullopt;
    }
    return id;
}

// Writes the pack and then moves its objects from `pending` to the index, so has() finds them at
// every step. An empty pack makes no file.
bool flush_pack(Writer& w, Open_Pack& pack) {
    if (pack.entries.empty()) return true;
    if (w.failed) return false;
    Repo& repo = *w.repo;
    auto id = write_pack_file(repo, pack);
    if (!id) {
        // The failure sticks. The buffer has the header appended by now and can't be written a
        // second time as it is, so later flushes of a filled pack return false at once.
        w.failed = true;
        return false;
    }
    w.stored += std::int64_t(pack.buf.size());
    std::uint32_t number = pack_number(repo, *id);
    for (auto& e : pack.entries) {
        repo.index[e.id] = Loc{number, e.offset, e.length, e.raw_len, e.kind};
        w.pending.erase(e.id);
    }
    w.new_packs.push_back(*id);
    w.new_entries.push_back(pack.entries);
    pack.buf.clear();
    pack.entries.clear();
    return true;
}

// ---- the store of a backup's worker threads ----------------------------------------

bool store_has(Store& s, const Id& id) {
    // Read without the lock, which holds as long as the index doesn't change while threads use the
    // store; new objects go to `pending` until store_finish.
    if (s.repo->index.contains(id)) return true;
    std::lock_guard hold(s.guard);
    return s.pending.contains(id);
}

namespace {

// A write of the store failed; `err` is its errno.
void store_failed(Store& s, int err = 0) {
    // The errno of each failure is noted, but the first one alone sets the message, so later
    // failures that follow from it don't replace the cause.
    note_write_errno(*s.repo, err);
    if (!s.failed.exchange(true))
        set_why(*s.repo, repo_gone(*s.repo) ? "the backup folder went away while the backup ran"
                                            : "couldn't write to the backup drive (full, unplugged or read-only?)");
}

// Opens the file of a pack to fill, beside the packs under a ".tmp" name (the writer
// that comes next removes what a crash left).
bool open_pack_file(Store& s, Pack_File& pack) {
    // The temporary file lies under "packs" like its final place, so finish_pack can give it its
    // name by a rename.
    const std::string folder = join(join(s.repo->path, "packs"), "00");
    if (!make_repo_dirs(*s.repo, folder) || !fault_step()) return false;
    pack.temp = join(folder, random_hex(32) + ".tmp");
    pack.fd = Fd(::open(pack.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    return bool(pack.fd);
}

// Moves a pack out of the store to be finished, leaving an empty one to fill.
Pack_File take_pack(Pack_File& pack) {
    // Called with `guard` held. Kind and limit stay with the emptied pack, which gets a new file
    // when the next object comes. The slow finishing can then go on outside the lock.
    Pack_File out{pack.kind, pack.limit, std::move(pack.fd), std::move(pack.temp), pack.size, std::move(pack.entries)};
    pack.fd = Fd();
    pack.temp.clear();
    pack.size = 0;
    pack.entries.clear();
    return out;
}

// Gives a full pack its sealed header and the length after it, and its name: the digest
// of the whole file, read back.
bool finish_pack(Store& s, Pack_File& pack) {
    // A pack without entries is the empty one store_object passes along when nothing was full.
    if (pack.entries.empty()) return true;
    auto drop = [&] {
        // Closing and unlinking can change `errno`, so it is saved first.
        const int err = errno;
        pack.fd.reset();
        unlink_in_repo(*s.repo, pack.temp);
        store_failed(s, err);
        return false;
    };
    if (s.failed.load()) return drop();
    Repo& repo = *s.repo;
    Bytes header;
    put_u32(header, std::uint32_t(pack.entries.size()));
    for (auto& e : pack.entries) put_entry(header, e);
    Bytes tail(header.size() + seal_overhead);
    seal_into(repo.enc, as_bytes("tanvo-backup pack-header"), header, tail);
    put_u32(tail, std::uint32_t(header.size() + seal_overhead));
    if (::lseek(pack.fd.fd, off_t(pack.size), SEEK_SET) < 0 || !write_all(pack.fd.fd, tail)) return drop();
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, 32);
    Bytes piece(std::size_t{256} << 10);
    // With 600 KiB in total the loop reads 256, 256 and 88 KiB. Unlike write_pack_file, which
    // hashes its buffer, this has to read the file, because the objects were written out one by
    // one.
    const std::uint64_t total = pack.size + tail.size();
    for (std::uint64_t at = 0; at < total;) {
        const auto n = std::size_t(std::min<std::uint64_t>(piece.size(), total - at));
        if (!read_full_at(pack.fd.fd, std::span(piece).first(n), at)) return drop();
        crypto_generichash_update(&st, piece.data(), n);
        at += n;
    }
    Id id{};
    crypto_generichash_final(&st, id.data(), id.size());
    // The drive starts writing now, so the sync at the end finds little left to do.
    ::sync_file_range(pack.fd.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    const std::string path = pack_path(repo.path, id);
    // The file is closed before the rename so that an error reported on closing keeps it from
    // getting its final name. The exchange to -1 keeps the descriptor from being closed again.
    if (!make_repo_dirs(repo, path.substr(0, path.size() - 65)) || ::close(std::exchange(pack.fd.fd, -1)) != 0 ||
        !fault_step() || ::rename(pack.temp.c_str(), path.c_str()) != 0)
        return drop();
    // The id and its entries are added under one lock, so both lists stay in step; store_finish
    // pairs them by position.
    std::lock_guard hold(s.guard);
    s.stored += std::int64_t(total);
    s.new_packs.push_back(id);
    s.new_entries.push_back(std::move(pack.entries));
    s.unsynced.push_back(path);
    return true;
}

}  // namespace

// The worker threads' counterpart of add(). Hashing, compressing and sealing run without the lock,
// and `guard` is held just to claim the id and to append to the shared pack. A pack that fills up
// is finished by the thread that filled it, after the lock is released.
std::optional<Id> store_object(Store& s, Object_Scratch& scratch, std::uint8_t kind, Byte_View raw, bool compress) {
    Repo& repo = *s.repo;
    Id id = object_id(repo, raw);
    if (repo.index.contains(id)) return id;  // nobody changes the index while a backup runs
    if (raw.size() > UINT32_MAX - 1 - seal_overhead) return std::nullopt;
    {
        // Claimed here: a rival thread with the same bytes takes the id as stored.
        std::lock_guard hold(s.guard);
        if (!s.pending.insert(id).second) return id;
    }
    // nonce | payload | tag, sealed where it lies; then the room to try a compressed block.
    std::optional<Lease> room = s.scratch(scratch.worker, seal_scratch(raw.size(), compress));
    if (!room) return std::nullopt;
    const std::span<std::uint8_t> all = room->bytes();
    // Must be the same choice seal_scratch made, as the check room is cut from the end of what it
    // asked for.
    const std::size_t check_len = compressing(raw, compress) ? raw.size() : 0;
    const std::span<std::uint8_t> sealed_room = all.first(all.size() - check_len);
    // Leaves 24 bytes before the payload and 16 after it, 40 together, for the nonce and the tag.
    const std::size_t payload = encode_payload_into(scratch.lz4_state, sealed_room.subspan(24, sealed_room.size() - 40),
                                                    all.last(check_len), raw, compress);
    const std::span<std::uint8_t> sealed = sealed_room.first(payload + seal_overhead);
    seal_in_place(repo.enc, id, sealed);
    Pack_File full;
    {
        std::lock_guard hold(s.guard);
        // Another thread may have failed while this one was sealing.
        if (s.failed.load()) return std::nullopt;
        Pack_File& pack = kind == 0 ? s.data : s.trees;
        // A pack's offsets are 32-bit: a pack that can't take the object is finished first.
        if (pack.size + sealed.size() > UINT32_MAX) full = take_pack(pack);
        if (!pack.fd && !open_pack_file(s, pack)) {
            store_failed(s, errno);
            return std::nullopt;
        }
        if (!write_all(pack.fd.fd, sealed)) {
            store_failed(s, errno);
            return std::nullopt;
        }
        pack.entries.push_back(
            {kind, id, std::uint32_t(pack.size), std::uint32_t(sealed.size()), std::uint32_t(raw.size())});
        pack.size += sealed.size();
        // There is room to carry one full pack. If one was already taken above, this one waits for
        // the next object of its kind or for store_flush.
        if (full.entries.empty() && std::int64_t(pack.size) >= pack.limit) full = take_pack(pack);
    }
    // Gives the scratch back before the slow part, so other threads needn't wait for it. `sealed`
    // points into it and must not be used from here on.
    room.reset();
    if (!finish_pack(s, full)) return std::nullopt;
    return id;
}

// Finishes both packs and syncs the files of the run. A pack another thread is still finishing
// isn't in `unsynced` yet, so the workers have to be done before this is called.
bool store_flush(Store& s) {
    Pack_File data, trees;
    {
        std::lock_guard hold(s.guard);
        data = take_pack(s.data);
        trees = take_pack(s.trees);
    }
    // The second is finished too when the first fails: it is then dropped, its file with it.
    const bool data_done = finish_pack(s, data);
    if (!finish_pack(s, trees) || !data_done) return false;
    std::lock_guard hold(s.guard);
    if (!sync_files(s.unsynced)) {
        store_failed(s, errno);
        return false;
    }
    s.unsynced.clear();
    return true;
}

void store_abandon(Store& s) {
    std::lock_guard hold(s.guard);
    // Set first, so a thread that waits for `guard` in store_object stops instead of opening a new
    // file.
    s.failed = true;
    for (Pack_File* p : {&s.data, &s.trees})
        if (p->fd) {
            p->fd.reset();
            unlink_in_repo(*s.repo, p->temp);
        }
    // Moved away mid-run, the folder keeps none of this run's packs: no index names them.
    if (repo_gone(*s.repo))
        for (const Id& id : s.new_packs) unlink_in_repo(*s.repo, pack_path(s.repo->path, id));
}

// Enters the run's objects in the index. This changes it without a lock, so no thread may be using
// the store any more. `pending` is emptied last, once the index has the ids.
void store_finish(Store& s) {
    Repo& repo = *s.repo;
    for (std::size_t i = 0; i < s.new_packs.size(); ++i) {
        std::uint32_t number = pack_number(repo, s.new_packs[i]);
        for (auto& e : s.new_entries[i]) repo.index[e.id] = Loc{number, e.offset, e.length, e.raw_len, e.kind};
    }
    s.pending.clear();
}

// If the data pack fails, the trees aren't tried.
bool flush(Writer& w) {
    return flush_pack(w, w.data) && flush_pack(w, w.trees);
}

// Drops what wasn't flushed along with the buffers, and keeps the repository so the writer can be
// used again.
void writer_destroy(Writer& w) {
    Repo* repo = w.repo;
    w = Writer{};
    w.repo = repo;
}

// Reads a pack's list of objects from its end: four bytes of length, the sealed header before
// them, the objects before that. In a file of 1000 bytes with a length of 134, the header starts
// at 1000 - 4 - 134 = 862 and no object may reach past 862.
std::expected<std::vector<Pack_Entry>, Error> pack_header(const Repo& repo, const std::string& path) {
    auto read_error = [] { return std::unexpected(errno == ENOENT ? Error::Not_Found : Error::Read_Failed); };
    const auto damaged = std::unexpected(Error::Damaged);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return read_error();
    struct stat st{};
    if (fstat(fd.fd, &st) != 0) return read_error();
    std::uint64_t size = std::uint64_t(st.st_size);
    if (size < 4) return damaged;
    std::uint8_t tail[4];
    // Cleared so that a read that fails with `errno` still 0 is told apart as a file that is too
    // short, which means damage and not a drive error.
    errno = 0;
    if (!read_full_at(fd.fd, tail, size - 4)) return errno ? read_error() : damaged;
    std::uint64_t len = le32(tail);
    // The length isn't sealed, so it is checked before it is subtracted; a false one would wrap
    // around.
    if (len + 4 < pack_header_least || len > size - 4) return damaged;
    errno = 0;
    auto sealed = read_at(fd.fd, size - 4 - len, len);
    if (!sealed) return errno ? read_error() : damaged;
    auto plain = unseal(repo.enc, as_bytes("tanvo-backup pack-header"), *sealed);
    if (!plain || plain->size() < 4) return damaged;
    std::size_t pos = 0;
    std::uint64_t count = *get_u32(*plain, pos);
    // An entry takes 45 bytes: one for the kind, 32 for the id and three 32-bit numbers. Two
    // entries make 94 with the count. The exact match also keeps a false count from reserving
    // memory below.
    if (plain->size() != 4 + 45 * count) return damaged;
    std::uint64_t objects_end = size - 4 - len;
    std::vector<Pack_Entry> out;
    out.reserve(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        auto e = read_entry(*plain, pos);
        if (!e || std::uint64_t(e->offset) + e->length > objects_end) return damaged;
        out.push_back(*e);
    }
    return out;
}

// For callers that don't need to know why a header can't be had.
std::optional<std::vector<Pack_Entry>> read_pack_header(const Repo& repo, const std::string& path) {
    auto header = pack_header(repo, path);
    if (!header) return std::nullopt;
    return std::move(*header);
}

// Lists what lies on the drive, whether an index knows it or not. Names that aren't ids are passed
// over.
std::vector<Id> all_packs(const Repo& repo) {
    std::vector<Id> out;
    std::string packs = join(repo.path, "packs");
    for (auto& sub : list_names(packs)) {
        if (sub.size() != 2) continue;
        for (auto& name : list_names(join(packs, sub)))
            if (auto id = parse_id(name)) out.push_back(*id);
    }
    return out;
}

Reader::~Reader() {
    if (fd >= 0) ::close(fd);
    if (ahead_fd >= 0) ::close(ahead_fd);
}

void reader_destroy(Reader& r) {
    if (r.fd >= 0) ::close(r.fd);
    if (r.ahead_fd >= 0) ::close(r.ahead_fd);
    // Marked as closed so the destructor doesn't close them a second time.
    r.fd = r.ahead_fd = -1;
    r.open = false;
    // Swapping with an empty buffer gives the memory back, which clear() would not.
    Bytes().swap(r.buf);
    Bytes().swap(r.raw);
}

// Asks the system to load an object's bytes before they are read. It reports nothing and changes
// no result: an unknown id or a failed open just means no head start. One extra pack is kept open
// at a time.
void read_ahead(Reader& r, const Id& id) {
    const Repo& repo = *r.repo;
    auto it = repo.index.find(id);
    if (it == repo.index.end() || it->second.pack >= repo.packs.size()) return;
    const Loc& loc = it->second;
    int fd = r.open && r.pack == loc.pack ? r.fd : -1;
    if (fd < 0) {
        // Its pack is opened now and kept for its read; a failure is the read's to report.
        if (r.ahead_fd < 0 || r.ahead_pack != loc.pack) {
            if (r.ahead_fd >= 0) ::close(r.ahead_fd);
            r.ahead_fd = ::open(pack_path(repo.path, repo.packs[loc.pack]).c_str(), O_RDONLY | O_CLOEXEC);
            r.ahead_pack = loc.pack;
        }
        fd = r.ahead_fd;
    }
    if (fd >= 0) ::posix_fadvise(fd, off_t(loc.offset), off_t(loc.length), POSIX_FADV_WILLNEED);
}

std::expected<Bytes, Error> read_object(Reader& r, const Id& id) {
    return read_object(r, id, any_kind);
}

// Copies the object, since the view lies in the reader's own buffers.
std::expected<Bytes, Error> read_object(Reader& r, const Id& id, std::uint8_t kind) {
    auto view = read_object_view(r, id, kind);
    if (!view) return std::unexpected(view.error());
    return Bytes(view->begin(), view->end());
}

// Finds, reads, opens and unpacks one object. The view points into `r.buf` or `r.raw` and holds
// until the next read with this reader or reader_destroy.
std::expected<Byte_View, Error> read_object_view(Reader& r, const Id& id, std::uint8_t kind) {
    Repo& repo = *r.repo;
    auto it = repo.index.find(id);
    if (it == repo.index.end() || it->second.pack >= repo.packs.size()) {
        set_why(repo, "an object isn't in the index: %s", hex_bytes(id).c_str());
        return std::unexpected(Error::Not_Found);
    }
    const Loc loc = it->second;
    // The kind lives in the index and the pack header, both sealed: a listing that
    // names a folder's tree as a file's chunk (or the reverse) is refused here.
    if (kind != any_kind && loc.kind != kind) {
        set_why(repo, "an object isn't the kind its entry says (%s): %s",
                loc.kind == 1 ? "a folder listing" : "file data", hex_bytes(id).c_str());
        return std::unexpected(Error::Damaged);
    }
    const Id& pack = repo.packs[loc.pack];
    if (!r.open || r.pack != loc.pack) {
        if (r.fd >= 0) ::close(r.fd);
        // Cleared before the new open, so a failure doesn't leave the reader believing it still
        // has the old pack.
        r.open = false;
        if (r.ahead_fd >= 0 && r.ahead_pack == loc.pack)
            r.fd = std::exchange(r.ahead_fd, -1);
        else
            r.fd = ::open(pack_path(repo.path, pack).c_str(), O_RDONLY | O_CLOEXEC);
        if (r.fd < 0) {
            int err = errno;
            r.read_errno = err == ENOENT ? 0 : err;
            if (err == ENOENT)
                set_why(repo, "a pack is missing from the drive: %s", hex_bytes(pack).c_str());
            else
                set_why(repo, "can't open the pack %s: %s", hex_bytes(pack).c_str(), std::strerror(err));
            // A missing pack is damage, because the index promised it. Not_Found is kept for an id
            // the index lacks, which mark() relies on.
            return std::unexpected(err == ENOENT ? Error::Damaged : Error::Read_Failed);
        }
        r.open = true;
        r.pack = loc.pack;
    }
    auto damaged = [&]() {
        set_why(repo, "an object doesn't check out: %s", hex_bytes(id).c_str());
        return std::unexpected(Error::Damaged);
    };
    if (loc.length < seal_overhead + 1) return damaged();
    // The buffers keep their size from object to object, so they are filled only once.
    if (r.buf.size() < loc.length) r.buf.resize(loc.length);
    const std::span sealed = std::span(r.buf).first(loc.length);
    errno = 0;
    if (!read_full_at(r.fd, sealed, loc.offset)) {
        r.read_errno = errno;
        set_why(repo, "can't read the pack %s: %s", hex_bytes(pack).c_str(),
                errno ? std::strerror(errno) : "it ends before the object does");
        return std::unexpected(Error::Read_Failed);
    }
    // Opened under the id it was asked for, so the bytes of another object are refused even when
    // they are intact.
    auto payload = unseal_in_place(repo.enc, id, sealed);
    if (!payload || payload->empty()) return damaged();
    Byte_View raw;
    // With a payload of 101 bytes, a length above 101 * 255 + 16 = 25771 is refused before any
    // memory is set aside for it.
    if ((*payload)[0] == 2) {
        // An LZ4 block expands at most 255-fold; anything claiming more is false.
        if (loc.raw_len > INT32_MAX || std::uint64_t(loc.raw_len) > std::uint64_t(payload->size()) * 255 + 16)
            return damaged();
        if (r.raw.size() < loc.raw_len) r.raw.resize(loc.raw_len);
        int n = LZ4_decompress_safe(reinterpret_cast<const char*>(payload->data() + 1),
                                    reinterpret_cast<char*>(r.raw.data()), int(payload->size() - 1), int(loc.raw_len));
        if (n < 0 || std::uint32_t(n) != loc.raw_len) return damaged();
        raw = Byte_View(r.raw).first(loc.raw_len);
    } else if ((*payload)[0] == 0) {
        if (payload->size() != std::uint64_t(loc.raw_len) + 1) return damaged();
        raw = Byte_View(payload->subspan(1));
    } else {
        return damaged();
    }
    // The id is worked out again from the unpacked data, which also catches a wrong length or
    // format that got this far.
    if (object_id(repo, raw) != id) return damaged();
    return raw;
}

}  // namespace backupcore
