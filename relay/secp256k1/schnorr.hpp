// BIP-340 Schnorr signatures over secp256k1: x-only public keys of 32 bytes, signatures
// of 64 (the nonce point's x, then s), the default signing algorithm with 32 bytes of
// auxiliary randomness. Making a key and signing take the same time and touch the same
// memory whatever the secret and nonce are; secrets and nonces are wiped after use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace secp256k1 {

enum class Schnorr_Error : std::uint8_t {
    None = 0,
    Invalid_Secret_Key = 1,
    Invalid_Public_Key = 2,
    Invalid_R = 3,
    Invalid_S = 4,
    R_Infinite = 5,
    R_Odd = 6,
    R_Mismatch = 7,
    Zero_Nonce = 8,
};
std::string_view name(Schnorr_Error e) noexcept;

using Key32 = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

struct Key_Result {
    Key32 public_key{};  // all zero on an error
    Schnorr_Error error = Schnorr_Error::None;
};
struct Signature_Result {
    Signature signature{};  // all zero on an error
    Schnorr_Error error = Schnorr_Error::None;
};

// The x coordinate of secret·G; Invalid_Secret_Key when the secret is 0 or not below n.
Key_Result public_key_from_secret(std::span<const std::uint8_t, 32> secret) noexcept;
// None, Invalid_Secret_Key or Zero_Nonce.
Signature_Result sign(std::span<const std::uint8_t, 32> secret, std::span<const std::uint8_t> message,
                      std::span<const std::uint8_t, 32> auxiliary) noexcept;
// None for a valid signature, else the first check that fails.
Schnorr_Error verify(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t> message,
                     std::span<const std::uint8_t, 64> signature) noexcept;

// SHA-256(SHA-256(tag) ‖ SHA-256(tag) ‖ parts…).
Key32 tagged_hash(std::string_view tag, std::span<const std::span<const std::uint8_t>> parts) noexcept;

}  // namespace secp256k1
