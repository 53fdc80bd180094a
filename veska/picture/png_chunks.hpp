// Reading PNG chunks in place: the signature, big-endian values, and the chunk framing
// (length, type, data, CRC), for the decoders that walk a PNG's chunks themselves; and the
// Paeth predictor the row reader and the writer share.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace veska::png_chunks {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A big-endian 32-bit value at `at`, or −1 when fewer than 4 bytes remain or its top bit is set.
inline std::int64_t be32(Bytes d, std::size_t at) {
    if (at > d.size() || d.size() - at < 4) return -1;
    const std::uint32_t v = static_cast<std::uint32_t>(d[at]) << 24 | static_cast<std::uint32_t>(d[at + 1]) << 16 |
                            static_cast<std::uint32_t>(d[at + 2]) << 8 | d[at + 3];
    return v & 0x80000000u ? -1 : std::int64_t{v};
}
// The Paeth predictor of PNG's filter 4: of left, above and upper left, the one nearest left + above − upper left.
inline int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

inline std::uint32_t be16(Bytes d, std::size_t at) { return static_cast<std::uint32_t>(d[at]) << 8 | d[at + 1]; }

inline bool type_is(Bytes d, std::size_t chunk, std::string_view type) {
    return std::memcmp(&d[chunk + 4], type.data(), 4) == 0;
}

// The chunk after the one at `at`; 0 when no whole chunk header follows.
inline std::size_t chunk_end(Bytes d, std::size_t at) {
    const std::int64_t len = be32(d, at);
    if (len < 0) return 0;
    const std::uint64_t end = at + static_cast<std::uint64_t>(len) + 12;
    return end > d.size() ? 0 : static_cast<std::size_t>(end);
}

}  // namespace veska::png_chunks
