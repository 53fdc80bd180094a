/*
 * Binds the shared limb arithmetic to the group order n. Bytes become scalars by two routes: one
 * refuses a number not below n and reports that as a mask, the other reduces it.
 */
#include "relay/secp256k1/scalar.hpp"

namespace secp256k1 {

// n = 2^256 − 0x14551231950B75FC4402DA1732FC9BEBF.
const Modulus scalar_modulus{
    .m = {0xBFD25E8CD0364141ull, 0xBAAEDCE6AF48A03Bull, 0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFFFFull},
    .c = {0x402DA1732FC9BEBFull, 0x4551231950B75FC4ull, 1},
    .c_limbs = 3,
    .folds = {7, 5, 5, 4},
    .fold_count = 4,
};

Sc_Read sc_from_bytes(std::span<const std::uint8_t, 32> bytes) noexcept {
    Limbs v = limbs_from_bytes(bytes);
    Limbs less;
    std::uint64_t below = mask_of(sub_borrow(less, v, scalar_modulus.m));
    return {{select(below, v, Limbs{})}, below};
}

Sc sc_from_bytes_reduced(std::span<const std::uint8_t, 32> bytes) noexcept {
    // 2^256 is less than 2n, so a single subtraction reduces any 32 bytes: n itself becomes 0, and
    // n + 5 becomes 5.
    return {reduce_once(limbs_from_bytes(bytes), scalar_modulus)};
}

void sc_to_bytes(const Sc& a, std::span<std::uint8_t, 32> out) noexcept {
    limbs_to_bytes(a.v, out);
}
Sc sc_add(const Sc& a, const Sc& b) noexcept {
    return {add_mod(a.v, b.v, scalar_modulus)};
}
Sc sc_negate(const Sc& a) noexcept {
    return {negate_mod(a.v, scalar_modulus)};
}
Sc sc_mul(const Sc& a, const Sc& b) noexcept {
    return {mul_mod(a.v, b.v, scalar_modulus)};
}

}  // namespace secp256k1
