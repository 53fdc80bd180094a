// Scalars modulo the group order n of secp256k1, always fully reduced, with no branch or
// memory address that depends on their values.
#pragma once

#include "relay/secp256k1/limbs.hpp"

namespace secp256k1 {

struct Sc {
    Limbs v{};  // least significant limb first, 0 ≤ value < n
};

extern const Modulus scalar_modulus;

struct Sc_Read {
    Sc sc;
    std::uint64_t ok = 0;  // all ones when the number was below n; else zero, and sc zero
};
Sc_Read sc_from_bytes(std::span<const std::uint8_t, 32> bytes) noexcept;
// Any 32 bytes, taken modulo n.
Sc sc_from_bytes_reduced(std::span<const std::uint8_t, 32> bytes) noexcept;
void sc_to_bytes(const Sc& a, std::span<std::uint8_t, 32> out) noexcept;
Sc sc_add(const Sc& a, const Sc& b) noexcept;
Sc sc_negate(const Sc& a) noexcept;
Sc sc_mul(const Sc& a, const Sc& b) noexcept;
inline Sc sc_select(std::uint64_t mask, const Sc& a, const Sc& b) noexcept {
    return {select(mask, a.v, b.v)};
}

}  // namespace secp256k1
