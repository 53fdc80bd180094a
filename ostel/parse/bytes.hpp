// Bounds-checked big-endian access for the table readers (private to the package).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "ostel/parse/parse.hpp"

namespace ostel::parse::detail {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using i16 = std::int16_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

// n bytes at off lie inside d (64-bit, no wrap).
inline bool fits(Bytes d, u64 off, u64 n) { return off <= d.size() && n <= d.size() - off; }

inline u16 ld16(const u8* p) { return u16((u16(p[0]) << 8) | p[1]); }
inline u32 ld24(const u8* p) { return (u32(p[0]) << 16) | (u32(p[1]) << 8) | p[2]; }
inline u32 ld32(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3]; }

// Checked loads: false (and the value untouched) when the bytes are not there.
inline bool get8(Bytes d, u64 off, u8& v) {
    if (!fits(d, off, 1)) return false;
    v = d[off];
    return true;
}
inline bool get16(Bytes d, u64 off, u16& v) {
    if (!fits(d, off, 2)) return false;
    v = ld16(d.data() + off);
    return true;
}
inline bool geti16(Bytes d, u64 off, i16& v) {
    if (!fits(d, off, 2)) return false;
    v = i16(ld16(d.data() + off));
    return true;
}
inline bool get24(Bytes d, u64 off, u32& v) {
    if (!fits(d, off, 3)) return false;
    v = ld24(d.data() + off);
    return true;
}
inline bool get32(Bytes d, u64 off, u32& v) {
    if (!fits(d, off, 4)) return false;
    v = ld32(d.data() + off);
    return true;
}
// Loads that read 0 past the end.
inline u8 at8(Bytes d, u64 off) { return fits(d, off, 1) ? d[off] : 0; }
inline u16 at16(Bytes d, u64 off) { return fits(d, off, 2) ? ld16(d.data() + off) : 0; }
inline i16 ati16(Bytes d, u64 off) { return i16(at16(d, off)); }
inline std::int8_t i8_at(Bytes d, u64 off) { return std::int8_t(at8(d, off)); }
inline u32 at24(Bytes d, u64 off) { return fits(d, off, 3) ? ld24(d.data() + off) : 0; }
inline u32 at32(Bytes d, u64 off) { return fits(d, off, 4) ? ld32(d.data() + off) : 0; }

inline Bytes sub(Bytes d, u64 off) { return off <= d.size() ? d.subspan(off) : Bytes{}; }

inline float f2dot14(u16 v) { return float(i16(v)) / 16384.0f; }

// Float to integer: truncate toward zero, saturating, NaN to 0.
template <class I>
I sat_trunc(double v) {
    if (!(v == v)) return 0;
    if (v >= double(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    if (v <= double(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    return I(v);
}
// Rounds halves away from zero, saturating; without a library call below 2^50, where
// the fraction left by truncation is exact.
template <class I>
[[gnu::always_inline]] inline I sat_round(double v) {
    if (!(v == v)) return 0;
    if (v > -0x1p50 && v < 0x1p50) {
        const i64 t = i64(v);
        const double f = v - double(t);
        const i64 r = t + (f >= 0.5) - (f <= -0.5);
        static_assert(std::is_signed_v<I> && sizeof(I) <= 4);
        constexpr i64 lo = i64(std::numeric_limits<I>::min()), hi = i64(std::numeric_limits<I>::max());
        return r > hi ? I(hi) : r < lo ? I(lo) : I(r);
    }
    return sat_trunc<I>(std::round(v));
}
inline i16 sat16(i64 v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : i16(v); }

// Resizes a vector, reporting allocation failure instead of throwing.
template <class V>
bool try_resize(V& v, std::size_t n) {
    try {
        v.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}
template <class V, class T>
bool try_push(V& v, T&& x) {
    try {
        v.push_back(std::forward<T>(x));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

}  // namespace ostel::parse::detail
