/*
 * Reads a descriptor to its end straight into one growing block. The fill is counted in bytes,
 * since a read may stop in the middle of a float, and becomes a sample count only at the end.
 */
#include "apps/transcribe/samples.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

namespace transcribe {

std::expected<Samples, Refusal> read_samples(int fd) {
    const Refusal no_memory{1, "out of memory"};
    Samples s;
    s.data.reset(static_cast<float*>(std::malloc(first_capacity * sizeof(float))));
    if (!s.data) return std::unexpected(no_memory);
    s.capacity = first_capacity;
    std::size_t bytes = 0;  // may end inside a sample
    for (;;) {
        // Growing before the read keeps the length asked for above zero; a read of zero bytes
        // would look like end of file.
        if (bytes == s.capacity * sizeof(float)) {
            // The recogniser counts samples in an int.
            if (2 * s.capacity > std::size_t(std::numeric_limits<int>::max())) return std::unexpected(no_memory);
            // On failure the old block still belongs to `s.data`, which frees it. On success it is
            // already gone, so the pointer is released, not freed, before the new one goes in.
            void* grown = std::realloc(s.data.get(), 2 * s.capacity * sizeof(float));
            if (!grown) return std::unexpected(no_memory);
            (void)s.data.release();
            s.data.reset(static_cast<float*>(grown));
            s.capacity *= 2;
        }
        char* at = reinterpret_cast<char*>(s.data.get()) + bytes;
        const ssize_t n = ::read(fd, at, s.capacity * sizeof(float) - bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes += std::size_t(n);
    }
    s.count = bytes / sizeof(float);
    if (s.count < min_samples) return std::unexpected(Refusal{4, "no sound"});
    return s;
}

}  // namespace transcribe
