// Finding the objects of a pack whose header is gone (the pack cut short, say), when no
// index places them either: a pack is its sealed objects one after another from its start,
// so each is found in turn, where the one before it ends. An object's own bytes say where
// it ends: its payload is deciphered from its nonce on, and the length it would have at
// each place it could end gives an id; where that is the id of an object a backup needs
// and its seal checks out there, it is that object.
#include "apps/backupcore/check.hpp"

#include <fcntl.h>
#include <lz4.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace backupcore {

namespace {

constexpr std::size_t nonce_len = 24, tag_len = 16;

// The objects the backups need that the index doesn't place, by id, with their kind (0 file
// data, 1 a folder listing). Listings that load are looked into, each once.
std::unordered_map<Id, std::uint8_t, Id_Hash> needed_objects(Repo& repo) {
    std::unordered_map<Id, std::uint8_t, Id_Hash> out;
    Reader reader(repo);
    Id_Set seen;
    std::vector<Id> trees;
    auto want = [&](std::string_view hex, std::uint8_t kind) {
        auto id = parse_id(hex);
        if (!id) return;
        if (!repo.index.contains(*id))
            out.emplace(*id, kind);
        else if (kind == 1 && seen.insert(*id).second)
            trees.push_back(*id);
    };
    for (const Snapshot& s : snapshots(repo)) {
        want(s.root, 1);
        for (const std::string* doc : {&s.manifest, &s.secrets, &s.networks}) want(*doc, 0);
    }
    while (!trees.empty()) {
        const Id id = trees.back();
        trees.pop_back();
        auto tree = load_tree(reader, id);
        if (!tree) continue;
        for (const Entry& e : tree->entries) {
            if (e.kind == "d") want(e.tree, 1);
            if (e.kind == "f")
                for (const std::string& c : e.chunks) want(c, 0);
        }
    }
    return out;
}

// An object's payload (its bytes after the nonce, tag included), deciphered from the start
// as far as asked: XChaCha20's stream from block 1, as the seal put it there.
struct Payload {
    const std::uint8_t* sealed;  // the object's nonce, then its ciphertext
    std::size_t room;            // the bytes after the nonce, up to the pack's end
    const Key32& key;
    Bytes plain;

    // At least `n` bytes deciphered (fewer only at the pack's end).
    void reach(std::size_t n) {
        n = std::min(n, room);
        if (plain.size() >= n) return;
        const std::size_t from = plain.size();  // a whole number of the stream's 64-byte blocks
        std::size_t to = std::max({n, from * 2, std::size_t{64} << 10});
        to = std::min(room, (to + 63) / 64 * 64);
        plain.resize(to);
        crypto_stream_xchacha20_xor_ic(plain.data() + from, sealed + nonce_len + from, to - from, sealed, 1 + from / 64,
                                       key.b.data());
    }
};

// Whether the seal of the object of `length` bytes at `sealed` checks out for `id`.
bool seal_checks(const Repo& repo, const std::uint8_t* sealed, std::size_t length, const Id& id, Bytes& scratch) {
    const std::size_t text = length - seal_overhead;
    scratch.resize(text);
    return crypto_aead_xchacha20poly1305_ietf_decrypt_detached(scratch.data(), nullptr, sealed + nonce_len, text,
                                                               sealed + nonce_len + text, id.data(), id.size(), sealed,
                                                               repo.enc.b.data()) == 0;
}

struct Found {
    Id id{};
    std::uint32_t length = 0, raw_len = 0;
};

// The id of the bytes hashed so far and `rest` after them, leaving `state` as it was.
Id id_with(const crypto_generichash_state& state, Byte_View rest) {
    crypto_generichash_state end = state;
    crypto_generichash_update(&end, rest.data(), rest.size());
    Id id{};
    crypto_generichash_final(&end, id.data(), id.size());
    return id;
}

// The needed object stored as it is (payload mode 0) that ends first after `sealed`, if any:
// every length its bytes could have is tried, the longest a chunk or a listing may be.
std::optional<Found> find_stored(const Repo& repo, Payload& p,
                                 const std::unordered_map<Id, std::uint8_t, Id_Hash>& needed, Bytes& scratch) {
    const std::size_t longest = std::min<std::size_t>(p.room - tag_len - 1, std::size_t(chunk_max_limit));
    crypto_generichash_state whole;  // the raw bytes hashed in 128-byte steps
    crypto_generichash_init(&whole, repo.idk.b.data(), repo.idk.b.size(), 32);
    std::size_t hashed = 0;
    for (std::size_t raw = 0; raw <= longest; ++raw) {
        p.reach(1 + raw + tag_len);
        if (p.plain.size() < 1 + raw) break;
        if (raw - hashed >= 128) {
            crypto_generichash_update(&whole, p.plain.data() + 1 + hashed, 128);
            hashed += 128;
        }
        const Id id = id_with(whole, Byte_View(p.plain).subspan(1 + hashed, raw - hashed));
        if (!needed.contains(id)) continue;
        const std::size_t length = nonce_len + 1 + raw + tag_len;
        if (seal_checks(repo, p.sealed, length, id, scratch))
            return Found{id, std::uint32_t(length), std::uint32_t(raw)};
    }
    return std::nullopt;
}

// The same for an object stored as one LZ4 block (mode 2): the block is read sequence by
// sequence, and it may end after the literals of any of them.
std::optional<Found> find_packed(const Repo& repo, Payload& p,
                                 const std::unordered_map<Id, std::uint8_t, Id_Hash>& needed, Bytes& scratch) {
    Bytes out;
    crypto_generichash_state state;
    crypto_generichash_init(&state, repo.idk.b.data(), repo.idk.b.size(), 32);
    std::size_t at = 1;
    auto byte = [&](std::uint8_t& b) {
        p.reach(at + 1 + tag_len);
        if (at + tag_len >= p.plain.size()) return false;
        b = p.plain[at++];
        return true;
    };
    auto length_of = [&](std::size_t n) -> std::optional<std::size_t> {
        if (n != 15) return n;
        for (std::uint8_t more = 255; more == 255;) {
            if (!byte(more)) return std::nullopt;
            n += more;
        }
        return n;
    };
    for (;;) {
        std::uint8_t token = 0;
        if (!byte(token)) return std::nullopt;
        const auto literals = length_of(token >> 4);
        if (!literals || out.size() + *literals > std::size_t(chunk_max_limit)) return std::nullopt;
        p.reach(at + *literals + tag_len);
        if (at + *literals + tag_len > p.plain.size()) return std::nullopt;
        const std::size_t from = out.size();
        out.insert(out.end(), p.plain.begin() + std::ptrdiff_t(at), p.plain.begin() + std::ptrdiff_t(at + *literals));
        at += *literals;
        crypto_generichash_update(&state, out.data() + from, out.size() - from);
        // The block may end here, after these literals.
        if (const Id id = id_with(state, {}); needed.contains(id)) {
            const std::size_t length = nonce_len + at + tag_len;
            if (seal_checks(repo, p.sealed, length, id, scratch))
                return Found{id, std::uint32_t(length), std::uint32_t(out.size())};
        }
        std::uint8_t lo = 0, hi = 0;
        if (!byte(lo) || !byte(hi)) return std::nullopt;
        const std::size_t offset = lo | std::size_t(hi) << 8;
        const auto match = length_of(token & 15);
        if (offset == 0 || offset > out.size() || !match || out.size() + *match + 4 > std::size_t(chunk_max_limit))
            return std::nullopt;
        const std::size_t start = out.size();
        for (std::size_t i = 0; i < *match + 4; ++i) out.push_back(out[start - offset + i]);
        crypto_generichash_update(&state, out.data() + start, out.size() - start);
    }
}

// The needed objects found one after another from the start of the pack's bytes, up to the
// first that isn't one.
std::vector<Pack_Entry> objects_from_start(const Repo& repo, Byte_View pack,
                                           const std::unordered_map<Id, std::uint8_t, Id_Hash>& needed) {
    std::vector<Pack_Entry> out;
    Bytes scratch;
    for (std::size_t at = 0; at + seal_overhead + 1 <= pack.size() && at <= UINT32_MAX;) {
        Payload p{pack.data() + at, pack.size() - at - nonce_len, repo.enc, {}};
        p.reach(1);
        std::optional<Found> f;
        if (p.plain[0] == 0) f = find_stored(repo, p, needed, scratch);
        if (p.plain[0] == 2) f = find_packed(repo, p, needed, scratch);
        if (!f) break;
        out.push_back({needed.at(f->id), f->id, std::uint32_t(at), f->length, f->raw_len});
        at += f->length;
    }
    return out;
}

}  // namespace

std::int64_t recover_from_cut_packs(Repo& repo, const Id_Set& bad_packs) {
    std::vector<bool> placed(repo.packs.size(), false);
    for (const auto& [id, loc] : repo.index)
        if (loc.pack < placed.size()) placed[loc.pack] = true;
    std::int64_t found = 0;
    std::optional<std::unordered_map<Id, std::uint8_t, Id_Hash>> needed;
    for (const Id& pack : bad_packs) {
        // A damaged pack the index places objects in is salvaged by those places.
        if (auto n = repo.pack_numbers.find(pack); n != repo.pack_numbers.end() && placed[n->second]) continue;
        const std::string path = pack_path(repo.path, pack);
        if (auto header = pack_header(repo, path); header || header.error() != Error::Damaged) continue;
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st{};
        if (!fd || ::fstat(fd.fd, &st) != 0 || st.st_size < off_t(seal_overhead + 1)) continue;
        void* map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd.fd, 0);
        if (map == MAP_FAILED) continue;
        if (!needed) needed = needed_objects(repo);
        const std::vector<Pack_Entry> entries = objects_from_start(
            repo, Byte_View(static_cast<const std::uint8_t*>(map), std::size_t(st.st_size)), *needed);
        ::munmap(map, std::size_t(st.st_size));
        if (entries.empty()) continue;
        const std::uint32_t number = pack_number(repo, pack);
        for (const Pack_Entry& e : entries)
            if (repo.index.emplace(e.id, Loc{number, e.offset, e.length, e.raw_len, e.kind}).second) {
                needed->erase(e.id);
                ++found;
            }
    }
    return found;
}

}  // namespace backupcore
