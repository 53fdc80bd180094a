/*
 * Computes on 256-bit numbers held as four 64-bit limbs, with the same steps whatever their
 * values. add_mod and mul_mod build a sum of five limbs or a product of eight, reduce_wide folds
 * it down to four, and reduce_once takes m off a last time where needed. Choices go through masks:
 * a borrow or a zero test becomes all ones or zero, and select blends both candidates by it.
 */
#include "relay/secp256k1/limbs.hpp"

namespace secp256k1 {

using u128 = unsigned __int128;

std::uint64_t zero_mask(const Limbs& a) noexcept {
    std::uint64_t any = a[0] | a[1] | a[2] | a[3];
    // (any | −any) has its top bit set exactly when any is not zero.
    return mask_of(((any | (0 - any)) >> 63) ^ 1);
}

std::uint64_t equal_mask(const Limbs& a, const Limbs& b) noexcept {
    return zero_mask({a[0] ^ b[0], a[1] ^ b[1], a[2] ^ b[2], a[3] ^ b[3]});
}

Limbs select(std::uint64_t mask, const Limbs& a, const Limbs& b) noexcept {
    Limbs r;
    for (std::size_t i = 0; i < 4; ++i) r[i] = (a[i] & mask) | (b[i] & ~mask);
    return r;
}

void mul_add(std::span<std::uint64_t> acc, std::span<const std::uint64_t> a,
             std::span<const std::uint64_t> b) noexcept {
    for (std::size_t i = 0; i < a.size() && i < acc.size(); ++i) {
        std::uint64_t carry = 0;
        std::size_t k = i;
        for (std::size_t j = 0; j < b.size() && k < acc.size(); ++j, ++k) {
            // The largest case just fits 128 bits: (2^64 − 1)² + 2·(2^64 − 1) = 2^128 − 1.
            u128 t = u128(a[i]) * b[j] + acc[k] + carry;
            acc[k] = std::uint64_t(t);
            carry = std::uint64_t(t >> 64);
        }
        // The carry is taken to the end of acc even when it is zero; stopping early would make the
        // time depend on the values.
        for (; k < acc.size(); ++k) {
            u128 t = u128(acc[k]) + carry;
            acc[k] = std::uint64_t(t);
            carry = std::uint64_t(t >> 64);
        }
    }
}

std::uint64_t sub_borrow(Limbs& out, const Limbs& a, const Limbs& b) noexcept {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        u128 t = u128(a[i]) - b[i] - borrow;
        out[i] = std::uint64_t(t);
        // A negative difference wraps modulo 2^128, which sets bit 64: 0 − 1 leaves 2^64 − 1 in
        // the limb and a borrow of 1.
        borrow = std::uint64_t(t >> 64) & 1;
    }
    return borrow;
}

Limbs reduce_once(const Limbs& a, const Modulus& mod) noexcept {
    Limbs less;
    std::uint64_t borrow = sub_borrow(less, a, mod.m);
    // A borrow means a was below m already, so a is kept; one subtraction is enough only for a
    // below 2m.
    return select(mask_of(borrow), a, less);
}

Limbs reduce_wide(std::span<const std::uint64_t> wide, const Modulus& mod) noexcept {
    std::array<std::uint64_t, 8> v{};
    std::size_t n = wide.size();
    for (std::size_t i = 0; i < n; ++i) v[i] = wide[i];
    // Each fold: low four limbs + (limbs above) · c, which is the same number modulo m.
    for (std::size_t f = 0; f < mod.fold_count; ++f) {
        // mul_add reads the high limbs from v while it writes, so the sum needs its own array.
        std::array<std::uint64_t, 8> next{v[0], v[1], v[2], v[3]};
        std::span<const std::uint64_t> high(v.data() + 4, n > 4 ? n - 4 : 0);
        // With scalar_modulus a product shrinks from 8 limbs to 7, 5, 5 and 4. Before the last
        // fold the fifth limb is 0 or 1, and when it is 1 the low four are small, so no carry is
        // lost.
        std::size_t out = mod.folds[f];
        mul_add(std::span(next.data(), out), high, std::span(mod.c.data(), mod.c_limbs));
        v = next;
        n = out;
    }
    return reduce_once({v[0], v[1], v[2], v[3]}, mod);
}

Limbs add_mod(const Limbs& a, const Limbs& b, const Modulus& mod) noexcept {
    std::array<std::uint64_t, 5> sum{};
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        u128 t = u128(a[i]) + b[i] + carry;
        sum[i] = std::uint64_t(t);
        carry = std::uint64_t(t >> 64);
    }
    sum[4] = carry;
    return reduce_wide(sum, mod);
}

Limbs negate_mod(const Limbs& a, const Modulus& mod) noexcept {
    Limbs r;
    sub_borrow(r, mod.m, a);
    return reduce_once(r, mod);  // m − 0 = m becomes 0
}

Limbs mul_mod(const Limbs& a, const Limbs& b, const Modulus& mod) noexcept {
    std::array<std::uint64_t, 8> product{};
    mul_add(product, a, b);
    return reduce_wide(product, mod);
}

Limbs limbs_from_bytes(std::span<const std::uint8_t, 32> bytes) noexcept {
    Limbs r{};
    // Byte 0 ends as the top byte of limb 3, byte 31 as the lowest of limb 0.
    for (std::size_t i = 0; i < 32; ++i) r[3 - i / 8] = (r[3 - i / 8] << 8) | bytes[i];
    return r;
}

void limbs_to_bytes(const Limbs& a, std::span<std::uint8_t, 32> out) noexcept {
    for (std::size_t i = 0; i < 32; ++i) out[i] = std::uint8_t(a[3 - i / 8] >> (56 - 8 * (i % 8)));
}

}  // namespace secp256k1
