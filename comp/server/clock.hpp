// The monotonic clock the compositor stamps its log, captures, mirrors and injected input with.
#pragma once

#include <cstdint>
#include <ctime>

namespace comp {

inline std::int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Milliseconds, as the 32-bit time of an input event (it wraps).
inline std::uint32_t now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1'000'000);
}

}  // namespace comp
