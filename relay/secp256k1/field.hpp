// The field of secp256k1: numbers modulo p = 2^256 − 2^32 − 977, always fully reduced,
// with no branch or memory address that depends on their values.
#pragma once

#include "relay/secp256k1/limbs.hpp"

namespace secp256k1 {

struct Fe {
    Limbs v{};  // least significant limb first, 0 ≤ value < p
};

extern const Modulus field_modulus;

struct Fe_Read {
    Fe fe;
    bool ok = false;  // false (and fe zero) when the number is not below p
};
Fe_Read fe_from_bytes(std::span<const std::uint8_t, 32> bytes) noexcept;
void fe_to_bytes(const Fe& a, std::span<std::uint8_t, 32> out) noexcept;

inline Fe fe_of(std::uint64_t small) noexcept {
    return {{small, 0, 0, 0}};
}
Fe fe_add(const Fe& a, const Fe& b) noexcept;
Fe fe_sub(const Fe& a, const Fe& b) noexcept;
Fe fe_negate(const Fe& a) noexcept;
Fe fe_mul(const Fe& a, const Fe& b) noexcept;
inline Fe fe_square(const Fe& a) noexcept {
    return fe_mul(a, a);
}
// base^exponent, the exponent a public constant of 32 big-endian bytes.
Fe fe_pow(const Fe& base, std::span<const std::uint8_t, 32> exponent) noexcept;
// 1/a (0 for 0), through a^(p−2).
Fe fe_invert(const Fe& a) noexcept;
// A square root of a when there is one (the caller checks by squaring), through a^((p+1)/4).
Fe fe_sqrt(const Fe& a) noexcept;
// All ones when the value is odd.
inline std::uint64_t fe_odd_mask(const Fe& a) noexcept {
    return mask_of(a.v[0] & 1);
}
inline bool fe_equal(const Fe& a, const Fe& b) noexcept {
    return equal_mask(a.v, b.v) != 0;
}
inline Fe fe_select(std::uint64_t mask, const Fe& a, const Fe& b) noexcept {
    return {select(mask, a.v, b.v)};
}

}  // namespace secp256k1
