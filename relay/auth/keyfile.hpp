// The agent's key file nostr.sec: the 32-byte secret as 64 hexadecimal digits, white space
// around them allowed and nothing else. It must be a regular file of the user's that no one
// else may read.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace relay {

// A secret key and its public key; the secret is wiped when the record goes.
struct Key_Pair {
    std::array<std::uint8_t, 32> secret{};
    std::array<std::uint8_t, 32> public_key{};
    Key_Pair() = default;
    Key_Pair(const Key_Pair&) = delete;
    Key_Pair& operator=(const Key_Pair&) = delete;
    ~Key_Pair();
};

// A fresh key pair from the system's random source, drawn again until the secret is valid.
void mint_key(Key_Pair& out);

// Writes the secret as a key file of mode 0600 at `path`, making the missing folders above
// it for the user alone (0700). Without `replace` an existing file is never touched (the
// error is EEXIST); with it, the old key is replaced whole or not at all. The error is an
// errno value; on any failure no new file is left behind.
std::expected<void, int> write_key_file(const std::string& path, const Key_Pair& keys, bool replace);

// ZVO_AUTH_KEY when set and not empty, else $HOME/.config/tanvo/remote/nostr.sec.
std::string auth_key_path();

// Reads the key file afresh and derives the public key. On a failure both keys are zero,
// false is returned and one "auth: " line has gone to standard error.
bool auth_load_secret(Key_Pair& out);

}  // namespace relay
