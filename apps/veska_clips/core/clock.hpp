// The monotonic clock, for the sound output's stamps and the timing of the desktop's windows.
#pragma once

#include <cstdint>
#include <ctime>

namespace veska_clips {

// The monotonic clock in nanoseconds.
inline std::int64_t mono_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace veska_clips
