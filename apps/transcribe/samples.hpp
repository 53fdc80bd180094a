// The recording on standard input: raw 32-bit float samples, read to end of file.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <expected>
#include <memory>

#include "apps/transcribe/options.hpp"

namespace transcribe {

inline constexpr std::size_t first_capacity = 960'000;  // 60 s at 16 kHz
inline constexpr std::size_t min_samples = 1'600;       // 0.1 s

struct Free {
    void operator()(float* p) const { std::free(p); }
};
struct Samples {
    std::unique_ptr<float, Free> data;
    std::size_t count = 0, capacity = 0;
};

// Reads until a read returns nothing; a trailing partial sample is dropped. The buffer
// starts at `first_capacity` samples and doubles whenever it fills. Code 1 "out of
// memory", code 4 "no sound" below `min_samples`.
std::expected<Samples, Refusal> read_samples(int fd);

}  // namespace transcribe
