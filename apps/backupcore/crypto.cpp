// Sealing, ids, key derivation and the small encoders.
#include "apps/backupcore/internal.hpp"

#include <argon2.h>
#include <sodium.h>
#include <sys/random.h>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace backupcore {

namespace {
// libsodium picks its fast code paths (and its BLAKE2b and ChaCha20 implementations)
// in sodium_init; without it every call runs the portable code. Every program that
// links the engine gets it before main.
[[gnu::constructor]] void init_sodium() {
    // A negative result is the only failure; sodium_init returns 1 when the library was set up
    // already.
    if (sodium_init() < 0) std::abort();
}

constexpr std::string_view b64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 32 symbols, so 5 bits each; I, O, 0 and 1 are left out because they are easily misread.
constexpr std::string_view recovery_alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
}  // namespace

// Ids computed here are BLAKE2b output, already evenly spread, so their first bytes serve as the
// hash without more mixing.
std::size_t Id_Hash::operator()(const Id& id) const noexcept {
    std::size_t h;
    std::memcpy(&h, id.data(), sizeof h);
    return h;
}

Secret secret_of(std::string_view text) {
    return Secret(text.begin(), text.end());
}

// Fills the whole span: getrandom may return fewer bytes than asked or be interrupted by a signal,
// so it is called until nothing is left.
void random_bytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The kernel's source never fails for small requests; libsodium's is the fallback.
            randombytes_buf(out.data() + done, out.size() - done);
            return;
        }
        done += std::size_t(n);
    }
}

std::string random_hex(std::size_t bytes) {
    Bytes b(bytes);
    random_bytes(b);
    return hex_bytes(b);
}

// Writes a 24-byte nonce, the ciphertext and a 16-byte tag. `out` must have exactly that size. The
// nonce is drawn anew for each call, since using one twice under the same key would break the
// cipher; at 24 bytes it is long enough to be picked at random.
void seal_into(const Key32& key, Byte_View aad, Byte_View plain, std::span<std::uint8_t> out) {
    assert(out.size() == plain.size() + seal_overhead);
    random_bytes(out.first(24));
    unsigned long long clen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + 24, &clen, plain.data(), plain.size(), aad.data(),
                                               aad.size(), nullptr, out.data(), key.b.data());
}

// Same layout as `seal_into`, so `unseal` opens either. The caller puts the text at offset 24 and
// leaves room for the tag behind it; the nonce and the tag overwrite whatever stood there.
void seal_in_place(const Key32& key, Byte_View aad, std::span<std::uint8_t> buf) {
    assert(buf.size() >= seal_overhead);
    random_bytes(buf.first(24));
    unsigned long long maclen = 0;
    const std::size_t n = buf.size() - seal_overhead;
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(buf.data() + 24, buf.data() + 24 + n, &maclen, buf.data() + 24,
                                                        n, aad.data(), aad.size(), nullptr, buf.data(), key.b.data());
}

template <class Buf>
static std::optional<Buf> unseal_as(const Key32& key, Byte_View aad, Byte_View sealed) {
    // Must come before the subtraction below, which would wrap around to a huge size for a short
    // input.
    if (sealed.size() < seal_overhead) return std::nullopt;
    Buf out(sealed.size() - seal_overhead);
    unsigned long long n = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &n, nullptr, sealed.data() + 24, sealed.size() - 24,
                                                   aad.data(), aad.size(), sealed.data(), key.b.data()) != 0) {
        secret::wipe(out.data(), out.size());
        return std::nullopt;
    }
    return out;
}

std::optional<Bytes> unseal(const Key32& key, Byte_View aad, Byte_View sealed) {
    return unseal_as<Bytes>(key, aad, sealed);
}
// The span returned points into the caller's buffer, just past the nonce, and lives only as long
// as that buffer. The ciphertext is overwritten, so a second call on the same bytes fails; don't
// count on the buffer's content after a failure either.
std::optional<std::span<std::uint8_t>> unseal_in_place(const Key32& key, Byte_View aad,
                                                       std::span<std::uint8_t> sealed) {
    if (sealed.size() < seal_overhead) return std::nullopt;
    const std::size_t n = sealed.size() - seal_overhead;
    std::uint8_t* text = sealed.data() + 24;
    // Deciphered over itself: the tag is checked first, over the ciphertext.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(text, nullptr, text, n, text + n, aad.data(), aad.size(),
                                                            sealed.data(), key.b.data()) != 0)
        return std::nullopt;
    return std::span(text, n);
}

std::optional<Secret> unseal_secret(const Key32& key, Byte_View aad, Byte_View sealed) {
    return unseal_as<Secret>(key, aad, sealed);
}

// The four bytes in front mark the format and lie outside the sealed part. The same `aad` must be
// given to `unseal_file`, or the tag won't match.
Bytes seal_file(const Repo& repo, std::string_view aad, Byte_View content) {
    Bytes out(4 + content.size() + seal_overhead);
    std::memcpy(out.data(), "TQB1", 4);
    seal_into(repo.enc, as_bytes(aad), content, std::span(out).subspan(4));
    return out;
}

std::optional<Bytes> unseal_file(const Repo& repo, std::string_view aad, Byte_View file) {
    // 44 is the 4-byte mark, the 24-byte nonce and the 16-byte tag: the size of a file sealed from
    // empty content.
    if (file.size() < 44 || std::memcmp(file.data(), "TQB1", 4) != 0) return std::nullopt;
    return unseal(repo.enc, as_bytes(aad), file.subspan(4));
}

// A keyed hash of the raw content: equal content gets the same id within a repository, while
// another `idk` gives other ids.
Id object_id(const Repo& repo, Byte_View raw) {
    Id id{};
    crypto_generichash(id.data(), id.size(), raw.data(), raw.size(), repo.idk.b.data(), repo.idk.b.size());
    return id;
}

// Takes no key, so a pack's bytes can be checked against it without unlocking the repository.
Id pack_digest(Byte_View bytes) {
    Id id{};
    crypto_generichash(id.data(), id.size(), bytes.data(), bytes.size(), nullptr, 0);
    return id;
}

bool kdf_params_ok(std::uint32_t memory_kib, std::uint32_t passes, std::uint32_t lanes) {
    // Parameters come from key files nobody authenticated: keep a planted file from
    // hanging or exhausting the machine.
    if (lanes == 0 || lanes > kdf_max_lanes || passes == 0 || passes > kdf_max_passes) return false;
    // Argon2 needs at least 8 KiB for each lane: 4 lanes need 32. The product is taken in 64 bits
    // so that it can't wrap.
    if (std::uint64_t(memory_kib) < 8ull * lanes || memory_kib > kdf_max_memory_kib) return false;
    // Time grows with memory times passes, so the product has a bound of its own besides the two
    // separate ones.
    return std::uint64_t(memory_kib) * passes <= kdf_max_cost;
}

std::optional<Key32> derive_kek(Byte_View secret, Byte_View salt, std::uint32_t memory_kib, std::uint32_t passes,
                                std::uint32_t lanes) {
    if (!kdf_params_ok(memory_kib, passes, lanes)) return std::nullopt;
    // Argon2 works with 32-bit lengths, and refuses a salt shorter than its minimum.
    if (secret.size() >= (1ull << 32) || salt.size() >= (1ull << 32) || salt.size() < ARGON2_MIN_SALT_LENGTH)
        return std::nullopt;
    Key32 kek;
    // Argon2 takes the passes before the memory, the reverse of this function's own parameters;
    // both are plain integers, so the compiler won't notice a swap.
    int rc = argon2id_hash_raw(passes, memory_kib, lanes, secret.data(), secret.size(), salt.data(), salt.size(),
                               kek.b.data(), kek.b.size());
    if (rc != ARGON2_OK) return std::nullopt;
    return kek;
}

// Ties a wrapped key to its repository and its name: id "ab" and name "desk" give "tanvo-backup
// key:ab:desk", and unwrapping under any other text fails. Changing the format would leave
// existing key files unopenable.
std::string key_aad_of(std::string_view id, std::string_view name) {
    std::string out = "tanvo-backup key:";
    out += id;
    out += ':';
    out += name;
    return out;
}

std::string key_aad(const Repo& repo, std::string_view name) {
    return key_aad_of(repo.config.id, name);
}

// Sums the fields in a fixed order, each ended by a newline; a change of order or separator
// changes every sum. No key goes in, so a key file can be checked for damage before its secret is
// known. The result is 32 hex digits.
std::string key_check(const Key_File& k) {
    std::string text;
    for (const std::string* field : {&k.kind, &k.created, &k.host, &k.kdf}) text += *field + "\n";
    for (std::uint32_t n : {k.memory_kib, k.passes, k.lanes}) text += std::to_string(n) + "\n";
    text += k.salt + "\n" + k.wrapped + "\n";
    std::uint8_t sum[16];
    crypto_generichash(sum, sizeof sum, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), nullptr, 0);
    return hex_bytes(sum);
}

std::optional<Secret> unwrap_keys(const Key32& kek, std::string_view aad, Byte_View wrapped) {
    auto plain = unseal_secret(kek, as_bytes(aad), wrapped);
    // A wrong length is reported like a wrong key, so a caller given a value can count on 64
    // bytes.
    if (!plain || plain->size() != 64) return std::nullopt;
    return plain;
}

std::string hex_bytes(Byte_View bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes exactly 64 hex digits in either case; `hex_bytes` writes lower case, so text in upper case
// doesn't come back unchanged.
std::optional<Id> parse_id(std::string_view text) {
    if (text.size() != 64) return std::nullopt;
    Id id{};
    for (std::size_t i = 0; i < 32; ++i) {
        int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        id[i] = std::uint8_t(hi << 4 | lo);
    }
    return id;
}

std::string b64(Byte_View bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make four 6-bit digits: "Man" is 0x4D616E, giving 19, 22, 5 and 46, which is
        // "TWFu".
        std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += b64_alphabet[(v >> s) & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // The 8 bits left fill two digits, the second padded with zero bits: 0xFF gives 63 and 48,
        // "/w==".
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        out += b64_alphabet[(v >> 18) & 63];
        out += b64_alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8;
        out += b64_alphabet[(v >> 18) & 63];
        out += b64_alphabet[(v >> 12) & 63];
        out += b64_alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<Bytes> unb64(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // Padding is optional, so the length is judged without it. One digit past a group of four
    // holds 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        auto pos = b64_alphabet.find(c);
        if (pos == std::string_view::npos) return std::nullopt;
        // Old bits run off the top of `acc` harmlessly: at most 12 are still wanted, and the cast
        // below keeps just the low 8 of the shifted value.
        acc = (acc << 6) | std::uint32_t(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t(acc >> bits));
        }
    }
    return out;
}

std::optional<std::uint32_t> get_u32(Byte_View bytes, std::size_t& cursor) {
    // The cursor is tested first so that the subtraction can't wrap. On failure it stays where it
    // was.
    if (cursor > bytes.size() || bytes.size() - cursor < 4) return std::nullopt;
    std::uint32_t v = le32(bytes.data() + cursor);
    cursor += 4;
    return v;
}

// Lowest byte first whatever the machine: 0x01020304 is stored as 04 03 02 01.
void put_u32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Brings a typed recovery key to one form, so that spacing, dashes and case don't matter to what
// is derived from it. Any other character outside the alphabet, or a count other than 24, gives
// nothing.
std::optional<Secret> recovery_normalize(std::string_view text) {
    Secret out;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '-') continue;
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (recovery_alphabet.find(c) == std::string_view::npos) return std::nullopt;
        out.push_back(std::uint8_t(c));
    }
    if (out.size() != 24) return std::nullopt;
    return out;
}

// Must run once `idk` and the config are in place and before `chunk_cut`, which reads the gear
// table and the sizes set here. The table has to come out the same each time: other values would
// move the cuts, and unchanged files would be stored again as new chunks.
void repo_ready(Repo& repo) {
    for (int i = 0; i < 32; ++i) {
        std::uint8_t msg[18];
        std::memcpy(msg, "tanvo-backup gear", 17);
        // Copies the 17 letters without the closing null; the counter takes byte 17. Each of the
        // 32 hashes yields eight 64-bit entries, 256 in all, one for each byte value.
        msg[17] = std::uint8_t(i);
        std::uint8_t out[64];
        crypto_generichash(out, sizeof out, msg, sizeof msg, repo.idk.b.data(), repo.idk.b.size());
        for (int j = 0; j < 8; ++j) {
            std::uint64_t v = 0;
            // Puts the lowest byte first by hand, so machines of either byte order build the same
            // table.
            for (int k = 7; k >= 0; --k) v = v << 8 | out[8 * j + k];
            repo.gear[std::size_t(8 * i + j)] = v;
        }
    }
    const Config& c = repo.config;
    // The config isn't authenticated: a chunk larger than 64 MiB would let a planted
    // file make every backup allocate without bound, and tiny chunks would make it store
    // more in headers and index entries than in data.
    if (c.chunk_min < chunk_min_limit || c.chunk_avg <= c.chunk_min || c.chunk_max < c.chunk_avg ||
        c.chunk_max > chunk_max_limit) {
        // All three are replaced together: mixing a default with a value from the config could
        // break the order minimum, average, maximum that `chunk_cut` relies on.
        repo.chunk_min = 524288;
        repo.chunk_avg = 1048576;
        repo.chunk_max = 8388608;
    } else {
        repo.chunk_min = c.chunk_min;
        repo.chunk_avg = c.chunk_avg;
        repo.chunk_max = c.chunk_max;
    }
}

}  // namespace backupcore
