/*
 * Copies samples in and out of a ring whose two counters only grow here: write - read is the fill,
 * and a counter masked gives its slot. Each side stores only its own counter, with release order
 * after its copy, and the other side loads it with acquire, so no slot is used before its copy is
 * complete.
 */
#include "audio/ring.hpp"

#include <algorithm>
#include <cstring>

namespace audio {

int ring_write(Ring& r, const float* src, int count) {
    std::int64_t w = r.write.load(std::memory_order_relaxed);
    std::int64_t rd = r.read.load(std::memory_order_acquire);
    std::int64_t room = r.cap - (w - rd);
    int n = static_cast<int>(std::min<std::int64_t>(count, room));
    if (n < 1) return 0;
    int i = static_cast<int>(w & r.mask);
    // With cap 8, w 6 and n 4, two samples go to the end and two to the start.
    int first = std::min(n, r.cap - i);
    std::memcpy(r.data + i, src, sizeof(float) * static_cast<std::size_t>(first));
    if (n > first) std::memcpy(r.data, src + first, sizeof(float) * static_cast<std::size_t>(n - first));
    r.write.store(w + n, std::memory_order_release);
    return n;
}

int ring_read(Ring& r, float* dst, int count) {
    std::int64_t rd = r.read.load(std::memory_order_relaxed);
    std::int64_t w = r.write.load(std::memory_order_acquire);
    int n = static_cast<int>(std::min<std::int64_t>(count, w - rd));
    if (n < 1) return 0;
    int i = static_cast<int>(rd & r.mask);
    int first = std::min(n, r.cap - i);
    std::memcpy(dst, r.data + i, sizeof(float) * static_cast<std::size_t>(first));
    if (n > first) std::memcpy(dst + first, r.data, sizeof(float) * static_cast<std::size_t>(n - first));
    r.read.store(rd + n, std::memory_order_release);
    return n;
}

void ring_write_lossy(Ring& r, const float* src, int count) {
    if (count <= 0) return;
    int n = ring_write(r, src, count);
    // The newest samples are the ones lost, since only the consumer may move read.
    if (n < count) r.dropped.fetch_add(count - n, std::memory_order_relaxed);
}

}  // namespace audio
