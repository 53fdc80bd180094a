#include "relay/secp256k1/field.hpp"

namespace secp256k1 {

// p = 2^256 − 0x1000003D1.
const Modulus field_modulus{
    .m = {0xFFFFFFFEFFFFFC2Full, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
    .c = {0x1000003D1ull, 0, 0},
    .c_limbs = 1,
    .folds = {5, 5, 4, 0},
    .fold_count = 3,
};

namespace {
constexpr std::array<std::uint8_t, 32> p_minus_2{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFC, 0x2D};
constexpr std::array<std::uint8_t, 32> p_plus_1_quarter{
    0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBF, 0xFF, 0xFF, 0x0C};
}  // namespace

Fe_Read fe_from_bytes(std::span<const std::uint8_t, 32> bytes) noexcept {
    Limbs v = limbs_from_bytes(bytes);
    Limbs less;
    std::uint64_t below = mask_of(sub_borrow(less, v, field_modulus.m));
    return {{select(below, v, Limbs{})}, below != 0};
}

void fe_to_bytes(const Fe& a, std::span<std::uint8_t, 32> out) noexcept {
    limbs_to_bytes(a.v, out);
}

// The field operations are the hot path of every point operation, so they are written out
// for p rather than through the general folding of limbs.hpp: the same steps, unrolled.
namespace {
using u128 = unsigned __int128;
constexpr std::uint64_t c = 0x1000003D1ull;  // 2^256 mod p

// l + h·2^256 with h below 2^35, reduced: h·c folded in, the carry folded once more (it
// cannot carry again), then p subtracted by mask when the value is not below it.
Fe reduce5(const std::uint64_t l[4], std::uint64_t h) noexcept {
    u128 t = u128(h) * c + l[0];
    std::uint64_t r0 = std::uint64_t(t);
    t = (t >> 64) + l[1];
    std::uint64_t r1 = std::uint64_t(t);
    t = (t >> 64) + l[2];
    std::uint64_t r2 = std::uint64_t(t);
    t = (t >> 64) + l[3];
    std::uint64_t r3 = std::uint64_t(t);
    std::uint64_t carry = std::uint64_t(t >> 64);
    t = u128(carry) * c + r0;
    r0 = std::uint64_t(t);
    t = (t >> 64) + r1;
    r1 = std::uint64_t(t);
    t = (t >> 64) + r2;
    r2 = std::uint64_t(t);
    r3 += std::uint64_t(t >> 64);
    return {reduce_once({r0, r1, r2, r3}, field_modulus)};
}
}  // namespace

Fe fe_add(const Fe& a, const Fe& b) noexcept {
    std::uint64_t l[4];
    u128 t = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        t = (t >> 64) + a.v[i] + b.v[i];
        l[i] = std::uint64_t(t);
    }
    return reduce5(l, std::uint64_t(t >> 64));
}

Fe fe_negate(const Fe& a) noexcept {
    return {negate_mod(a.v, field_modulus)};
}
Fe fe_sub(const Fe& a, const Fe& b) noexcept {
    return fe_add(a, fe_negate(b));
}

Fe fe_mul(const Fe& a, const Fe& b) noexcept {
    // Schoolbook product into eight limbs, column by column: the low and high halves of the
    // column's products summed apart (no overflow, no comparison), then carried on.
    std::uint64_t w[8];
    u128 carry = 0;
    for (std::size_t k = 0; k < 7; ++k) {
        u128 low = std::uint64_t(carry);
        u128 high = carry >> 64;
        for (std::size_t i = (k < 4 ? 0 : k - 3); i <= (k < 4 ? k : 3); ++i) {
            u128 m = u128(a.v[i]) * b.v[k - i];
            low += std::uint64_t(m);
            high += m >> 64;
        }
        w[k] = std::uint64_t(low);
        carry = (low >> 64) + high;
    }
    w[7] = std::uint64_t(carry);
    // Fold the upper four limbs: w_lo + w_hi·c, five limbs.
    std::uint64_t l[4];
    u128 t = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        t = (t >> 64) + u128(w[4 + i]) * c + w[i];
        l[i] = std::uint64_t(t);
    }
    return reduce5(l, std::uint64_t(t >> 64));
}

Fe fe_pow(const Fe& base, std::span<const std::uint8_t, 32> exponent) noexcept {
    Fe result = fe_of(1);
    Fe running = base;
    for (std::size_t i = 0; i < 256; ++i) {
        std::uint8_t byte = exponent[31 - i / 8];
        if ((byte >> (i % 8)) & 1) result = fe_mul(result, running);  // public exponent bits only
        running = fe_square(running);
    }
    return result;
}

Fe fe_invert(const Fe& a) noexcept {
    return fe_pow(a, p_minus_2);
}
Fe fe_sqrt(const Fe& a) noexcept {
    return fe_pow(a, p_plus_1_quarter);
}

}  // namespace secp256k1
