// The Unicode Bidirectional Algorithm (UAX #9) for one paragraph: base direction and
// resolved embedding levels, plus the reordering and mirroring that callers apply per line.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "ostel/ucd/ucd.hpp"

namespace ostel::bidi {

enum class Bidi_Class : std::uint8_t {
    L, R, AL, EN, ES, ET, AN, CS, NSM, BN, B, S, WS, ON, LRE, LRO, RLE, RLO, PDF, LRI, RLI, FSI, PDI,
};

enum class Direction : std::uint8_t { LTR, RTL, Neutral };

// Deepest explicit embedding level.
inline constexpr std::uint8_t max_depth = 125;

Bidi_Class bidi_class(std::int32_t cp);
std::span<const ucd::Range> class_table();

// Bidi_Mirroring_Glyph of cp, or 0 when it has none.
std::int32_t mirror_of(std::int32_t cp);

enum class Bracket : std::uint8_t { None, Open, Close };
struct Bracket_Info {
    Bracket kind = Bracket::None;
    std::int32_t pair = 0;
};
Bracket_Info bracket_info(std::int32_t cp);

// Rules P2–P3 over the whole text (paragraph separators do not stop the scan).
Direction paragraph_direction(std::string_view text);

// Resolved levels and byte offsets, one per code point (strict UTF-8, U+FFFD per bad byte).
struct Levels {
    std::pmr::vector<std::uint8_t> levels;
    std::pmr::vector<int> offsets;
};

// Rules X1–X10, W1–W7, N0–N2, I1–I2 and the separator and end-of-text parts of L1.
// paragraph_level is 1 for a right-to-left paragraph, else 0.
Levels resolve_levels(std::string_view text, std::uint8_t paragraph_level,
                      std::pmr::memory_resource* mem = std::pmr::get_default_resource());

// Rule L2: the logical indices of levels in visual order, left to right.
std::vector<int> visual_order(std::span<const std::uint8_t> levels);

// Rule L2 in place over any array whose element level is read by level_of.
template <class T, class F>
void reorder_by_level(std::span<T> items, F level_of) {
    if (items.empty()) return;
    std::uint8_t highest = 0, lowest_odd = 255;
    for (const T& x : items) {
        std::uint8_t l = level_of(x);
        if (l > highest) highest = l;
        if ((l & 1) && l < lowest_odd) lowest_odd = l;
    }
    if (lowest_odd == 255) return;
    for (int level = highest; level >= lowest_odd; --level) {
        for (std::size_t i = 0; i < items.size();) {
            if (level_of(items[i]) < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < items.size() && level_of(items[j]) >= level) ++j;
            for (std::size_t a = i, b = j - 1; a < b; ++a, --b) std::swap(items[a], items[b]);
            i = j;
        }
    }
}

}  // namespace ostel::bidi
