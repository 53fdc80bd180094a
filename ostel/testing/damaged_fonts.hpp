// Fonts damaged the way a hostile or broken file is, for the tests and benchmarks that
// show a damaged table costs no more than its size allows.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace ostel_test {

// The font with its layout tables' lookup lists pointed into other data: the GSUB record
// made to run to the end of the file with its lookup list 0xF000 bytes in (into whatever
// follows, the glyph outlines in most fonts), the GPOS lookup list 0x4000 bytes into its
// own table. The script and feature lists stay as they were, so shaping asks for lookups.
inline std::vector<std::uint8_t> lookups_pointed_astray(std::vector<std::uint8_t> f) {
    if (f.size() < 12) return f;
    const unsigned tables = (unsigned(f[4]) << 8) | f[5];
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(f[at]) << 24 | std::uint32_t(f[at + 1]) << 16 | std::uint32_t(f[at + 2]) << 8 | f[at + 3];
    };
    for (unsigned t = 0; t < tables && 12 + 16 * std::size_t(t) + 16 <= f.size(); ++t) {
        const std::size_t r = 12 + 16 * std::size_t(t);
        const std::uint32_t off = be32(r + 8), len = be32(r + 12);
        if (off + std::uint64_t(10) > f.size() || len < 10) continue;
        if (std::memcmp(&f[r], "GSUB", 4) == 0) {
            const std::uint32_t to_end = std::uint32_t(f.size() - off);
            for (int k = 0; k < 4; ++k) f[r + 12 + k] = std::uint8_t(to_end >> (24 - 8 * k));
            f[off + 8] = 0xF0, f[off + 9] = 0x00;
        } else if (std::memcmp(&f[r], "GPOS", 4) == 0 && len > 0x4000) {
            f[off + 8] = 0x40, f[off + 9] = 0x00;
        }
    }
    return f;
}

}  // namespace ostel_test
