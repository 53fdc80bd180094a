// Content-defined chunking: FastCDC-style normalised cuts with a keyed gear table.
#include "apps/backupcore/internal.hpp"

#include <algorithm>
#include <bit>

namespace backupcore {

// Returns the length of the first chunk of `d`: all of it when no longer than the minimum, else
// the first cut past the minimum, capped at the maximum.
std::size_t chunk_cut(const Repo& repo, Byte_View d) {
    const std::size_t n = d.size();
    const auto min = std::size_t(repo.chunk_min);
    if (n <= min) return n;
    int k = 0;
    while ((std::int64_t(1) << k) < repo.chunk_avg && k < 62) ++k;
    // For an average of 1048576, k is 20: the top 22 bits must be zero before the average, the top
    // 18 after it, so cuts gather near it.
    const std::uint64_t mask_s = ~std::uint64_t(0) << (62 - k);
    const std::uint64_t mask_l = 66 - k >= 64 ? 0 : ~std::uint64_t(0) << (66 - k);
    const std::size_t max = std::min(std::size_t(repo.chunk_max), n);
    const std::size_t avg = std::min(std::size_t(repo.chunk_avg), max);
    std::uint64_t h = 0;
    std::size_t i = min;
    for (; i < avg; ++i) {
        h = (h << 1) + repo.gear[d[i]];
        if ((h & mask_s) == 0) return i + 1;
    }
    for (; i < max; ++i) {
        h = (h << 1) + repo.gear[d[i]];
        if ((h & mask_l) == 0) return i + 1;
    }
    return max;
}

}  // namespace backupcore
