// The clocks the shell times things by, in nanoseconds.
#pragma once

#include <time.h>

#include <cstdint>

namespace tanvo_shell {

inline std::int64_t clock_ns(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
inline std::int64_t mono_ns() {
    return clock_ns(CLOCK_MONOTONIC);
}
inline std::int64_t mono_raw_ns() {
    return clock_ns(CLOCK_MONOTONIC_RAW);
}

}  // namespace tanvo_shell
