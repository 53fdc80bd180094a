/*
 * Turns a 32-byte secret into a private file of 64 hex digits and back. Loading takes its path
 * from the environment, checks owner and mode on the stat filled in by the read itself, then
 * decodes the digits and derives the public key from them. Writing takes the path and an already
 * filled pair from its caller. Both directions wipe the buffer that held the digits.
 */
#include "relay/auth/keyfile.hpp"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "relay/auth/hex.hpp"
#include "relay/secp256k1/schnorr.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/secret/secret.hpp"

namespace relay {

Key_Pair::~Key_Pair() {
    secret::wipe(secret);
}

void mint_key(Key_Pair& out) {
    while (true) {
        // A short or failed read draws all 32 bytes again, so a partly filled secret is never
        // used.
        if (getrandom(out.secret.data(), out.secret.size(), 0) != ssize_t(out.secret.size())) continue;
        secp256k1::Key_Result r = secp256k1::public_key_from_secret(out.secret);
        // Zero and numbers not below the curve's order are no valid secrets; a random draw hits
        // one with a chance of about 2^-128.
        if (r.error == secp256k1::Schnorr_Error::None) {
            out.public_key = r.public_key;
            return;
        }
    }
}

std::expected<void, int> write_key_file(const std::string& path, const Key_Pair& keys, bool replace) {
    std::string built;
    // For "/a/b/key" this tries "/", "/a" and "/a/b" in turn. A folder that exists makes mkdir
    // fail harmlessly, and one that can't be made shows up as the error of the write below.
    for (const auto& part : std::filesystem::path(path).parent_path()) {
        built = (std::filesystem::path(built) / part).string();
        ::mkdir(built.c_str(), 0700);
    }
    std::array<std::uint8_t, 65> text;
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 32; ++i) {
        // The high half comes first: 0x3f gives digits[3] and digits[15], the text "3f".
        text[2 * i] = digits[keys.secret[i] >> 4];
        text[2 * i + 1] = digits[keys.secret[i] & 15];
    }
    text[64] = '\n';
    auto written = replace ? files::write_atomic(path, text, {.mode = 0600, .follow_link = false})
                           : files::write_new(path, text, 0600);
    // Wiped before the result is looked at, so the failing path leaves no digits behind either.
    secret::wipe(text.data(), text.size());
    if (!written) return std::unexpected(written.error().code);
    return {};
}

std::string auth_key_path() {
    const char* v = std::getenv("ZVO_AUTH_KEY");
    if (v && *v) return v;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/tanvo/remote/nostr.sec";
}

bool auth_load_secret(Key_Pair& out) {
    out.secret.fill(0);
    out.public_key.fill(0);
    std::string path = auth_key_path();
    struct stat seen{};
    auto bytes = files::read_file_bytes(path, 4096, seen);
    if (!bytes) {
        std::fprintf(stderr, "auth: cannot read key %s: %s\n", path.c_str(), std::strerror(bytes.error().code));
        return false;
    }
    // The file that was read, not whatever the path names now: the user's own, for no one else.
    if (seen.st_uid != geteuid() || (seen.st_mode & 077) != 0) {
        secret::wipe(*bytes);
        std::fprintf(stderr, "auth: key %s must be the user's own and readable by no one else (chmod 600)\n",
                     path.c_str());
        return false;
    }
    // The trimmed text is a view into the bytes read, so the decoding has to come before they are
    // wiped.
    std::string_view text = trim_space(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    bool decoded = is_hex_of(text, 64) && hex_decode_into(out.secret, text);
    secret::wipe(*bytes);
    if (!decoded) {
        out.secret.fill(0);
        std::fprintf(stderr, "auth: key file must be 64 hex chars (32-byte secret)\n");
        return false;
    }
    secp256k1::Key_Result key = secp256k1::public_key_from_secret(out.secret);
    if (key.error != secp256k1::Schnorr_Error::None) {
        secret::wipe(out.secret);
        std::fprintf(stderr, "auth: invalid secret key\n");
        return false;
    }
    out.public_key = key.public_key;
    return true;
}

}  // namespace relay
