// A set of enum members stored as bits: member n is bit n.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace platform {

template <class E, class T>
struct Flags {
    // Member 0 and member 3 together give 1 | 8 = 9.
    T bits = 0;

    constexpr Flags() = default;
    constexpr Flags(std::initializer_list<E> members) {
        for (E e : members) set(e);
    }
    static constexpr Flags from_bits(T b) {
        Flags f;
        f.bits = b;
        return f;
    }
    // The shift brings member e down to bit 0, so 9 >> 3 is 1 and member 3 is present.
    constexpr bool has(E e) const { return (bits >> static_cast<unsigned>(e)) & 1u; }
    constexpr Flags& set(E e, bool on = true) {
        // A member's value must be below the width of T, or it has no bit here. The casts bring
        // the result back to T after small types are promoted to int.
        T bit = static_cast<T>(T{1} << static_cast<unsigned>(e));
        bits = on ? static_cast<T>(bits | bit) : static_cast<T>(bits & ~bit);
        return *this;
    }
    constexpr bool empty() const { return bits == 0; }
    friend constexpr bool operator==(Flags, Flags) = default;
};

}  // namespace platform
