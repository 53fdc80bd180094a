// 256-bit limb arithmetic without branches on the values: masks, full carry chains over a
// fixed number of limbs, and the folding reduction that field and scalar share. Every
// loop runs a count the caller fixes, never one taken from the numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace secp256k1 {

using Limbs = std::array<std::uint64_t, 4>;

// A modulus m = 2^256 − c with c short: its limbs and those of c, least significant first.
struct Modulus {
    Limbs m;
    std::array<std::uint64_t, 3> c;
    std::size_t c_limbs;
    // The limb counts of the folds that bring a product of two reduced numbers (eight limbs)
    // down to four; the last fold adds the final carry, and a subtraction by mask ends it.
    std::array<std::size_t, 4> folds;
    std::size_t fold_count;
};

// All ones when bit is 1, zero when it is 0, hidden from the optimiser so that it cannot
// turn a selection back into a branch.
inline std::uint64_t mask_of(std::uint64_t bit) noexcept {
    std::uint64_t m = 0 - bit;
    asm("" : "+r"(m));
    return m;
}
// All ones when the limbs are all zero.
std::uint64_t zero_mask(const Limbs& a) noexcept;
// All ones when a = b.
std::uint64_t equal_mask(const Limbs& a, const Limbs& b) noexcept;
// a where mask is all ones, else b.
Limbs select(std::uint64_t mask, const Limbs& a, const Limbs& b) noexcept;

// acc += a·b over acc's limbs; a carry beyond the last limb is dropped.
void mul_add(std::span<std::uint64_t> acc, std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) noexcept;
// a − b over four limbs; the borrow (0 or 1) is returned.
std::uint64_t sub_borrow(Limbs& out, const Limbs& a, const Limbs& b) noexcept;

// The value of `wide` (at most eight limbs) modulo m, for values below m·2^256: folds the
// limbs above the fourth back in as multiples of c, then subtracts m once by mask.
Limbs reduce_wide(std::span<const std::uint64_t> wide, const Modulus& mod) noexcept;
// a below m: the four limbs less m once when they are not below it.
Limbs reduce_once(const Limbs& a, const Modulus& mod) noexcept;
// (a + b) mod m, both below m.
Limbs add_mod(const Limbs& a, const Limbs& b, const Modulus& mod) noexcept;
// (m − a) mod m, a below m.
Limbs negate_mod(const Limbs& a, const Modulus& mod) noexcept;
// a·b mod m.
Limbs mul_mod(const Limbs& a, const Limbs& b, const Modulus& mod) noexcept;

// 32 big-endian bytes to limbs and back.
Limbs limbs_from_bytes(std::span<const std::uint8_t, 32> bytes) noexcept;
void limbs_to_bytes(const Limbs& a, std::span<std::uint8_t, 32> out) noexcept;

}  // namespace secp256k1
