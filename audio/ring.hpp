// A fixed ring of f32 samples between one producer thread and one consumer thread: it never
// blocks and never allocates.
#pragma once

#include <atomic>
#include <cstdint>

namespace audio {

struct Ring {
    float* data = nullptr;
    int cap = 0;                           // a power of two; 0 without storage
    int mask = 0;                          // cap - 1
    std::atomic<std::int64_t> write{0};    // samples ever written
    std::atomic<std::int64_t> read{0};     // samples ever read
    std::atomic<std::int64_t> dropped{0};  // samples a lossy write could not keep
};

// Stores up to `count` samples; returns how many went in.
int ring_write(Ring& r, const float* src, int count);
// Takes up to `count` samples; returns how many came out.
int ring_read(Ring& r, float* dst, int count);
// Stores what fits and counts the rest in `dropped`.
void ring_write_lossy(Ring& r, const float* src, int count);

}  // namespace audio
