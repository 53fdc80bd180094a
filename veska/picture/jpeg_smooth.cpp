#include "veska/picture/jpeg_smooth.hpp"

namespace veska {

namespace {

// The natural positions of the first ten coefficients in zig-zag order.
constexpr int smoothed_position[jpeg_smoothed_count] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24};

using Weights = std::int16_t[5][5];

// Each AC coefficient's estimate from the DC values around its block, when other AC ones are
// known (the first five only) and when none is (the first nine), by zig-zag index 1 to 9.
constexpr Weights with_ac[6] = {
    {},
    {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {-7, 50, 0, -50, 7}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {{0, 0, -7, 0, 0}, {0, 0, 50, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, -50, 0, 0}, {0, 0, 7, 0, 0}},
    {{0, 0, -1, 0, 0}, {0, 0, 13, 0, 0}, {0, 0, -24, 0, 0}, {0, 0, 13, 0, 0}, {0, 0, -1, 0, 0}},
    {{0, -1, 0, 1, 0}, {-1, 10, 0, -10, 1}, {0, 0, 0, 0, 0}, {1, -10, 0, 10, -1}, {0, 1, 0, -1, 0}},
    {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {-1, 13, -24, 13, -1}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
};
constexpr Weights dc_only[jpeg_smoothed_count] = {
    {{-2, -6, -8, -6, -2}, {-6, 6, 42, 6, -6}, {-8, 42, 152, 42, -8}, {-6, 6, 42, 6, -6}, {-2, -6, -8, -6, -2}},
    {{-1, -1, 0, 1, 1}, {-3, 13, 0, -13, 3}, {-3, 38, 0, -38, 3}, {-3, 13, 0, -13, 3}, {-1, -1, 0, 1, 1}},
    {{-1, -3, -3, -3, -1}, {-1, 13, 38, 13, -1}, {0, 0, 0, 0, 0}, {1, -13, -38, -13, 1}, {1, 3, 3, 3, 1}},
    {{0, 0, 1, 0, 0}, {0, 2, 7, 2, 0}, {0, -5, -14, -5, 0}, {0, 2, 7, 2, 0}, {0, 0, 1, 0, 0}},
    {{-1, 0, 0, 0, 1}, {0, 9, 0, -9, 0}, {0, 0, 0, 0, 0}, {0, -9, 0, 9, 0}, {1, 0, 0, 0, -1}},
    {{0, 0, 0, 0, 0}, {0, 2, -5, 2, 0}, {1, 7, -14, 7, 1}, {0, 2, -5, 2, 0}, {0, 0, 0, 0, 0}},
    {{0, 0, 0, 0, 0}, {0, 1, 0, -1, 0}, {0, 2, 0, -2, 0}, {0, 1, 0, -1, 0}, {0, 0, 0, 0, 0}},
    {{0, 0, 0, 0, 0}, {0, 1, -3, 1, 0}, {0, 0, 0, 0, 0}, {0, -1, 3, -1, 0}, {0, 0, 0, 0, 0}},
    {{0, 0, 0, 0, 0}, {0, 1, 0, -1, 0}, {0, -3, 0, 3, 0}, {0, 1, 0, -1, 0}, {0, 0, 0, 0, 0}},
    {{0, 0, 0, 0, 0}, {0, 1, 2, 1, 0}, {0, 0, 0, 0, 0}, {0, -1, -2, -1, 0}, {0, 0, 0, 0, 0}},
};

std::int64_t weighed(const int (&dc)[5][5], const Weights& w) {
    std::int64_t sum = 0;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) sum += std::int64_t{w[r][c]} * dc[r][c];
    return sum;
}

// The estimate of a coefficient of step `q` from `num` (the DC step times the weighed DC
// values), rounded to the nearest step and held below 2^al when its low al bits are what is
// unknown.
std::int16_t estimate(std::int64_t q, std::int64_t num, int al) {
    const std::int64_t magnitude = ((q << 7) + (num >= 0 ? num : -num)) / (q << 8);
    auto pred = static_cast<int>(magnitude);
    if (al > 0 && pred >= (1 << al)) pred = (1 << al) - 1;
    return static_cast<std::int16_t>(num >= 0 ? pred : -pred);
}

}  // namespace

bool jpeg_smoothing_possible(const Jpeg_Coefficient_Bits& bits, const std::uint16_t* table, bool* useful) {
    for (const int at : smoothed_position)
        if (table[at] == 0) return false;
    if (bits[0] < 0) return false;
    for (int k = 1; k < jpeg_smoothed_count; ++k)
        if (bits[static_cast<std::size_t>(k)] != 0) *useful = true;
    return true;
}

bool jpeg_smooth_block(const int (&dc)[5][5], const Jpeg_Coefficient_Bits& bits, const std::uint16_t* table,
                       std::int16_t* block) {
    bool none_known = true;
    for (int k = 1; k < jpeg_smoothed_count; ++k) none_known = none_known && bits[static_cast<std::size_t>(k)] == -1;
    const std::int64_t q00 = table[0];
    bool changed = false;
    for (int k = 1; k < (none_known ? jpeg_smoothed_count : 6); ++k) {
        const int al = bits[static_cast<std::size_t>(k)];
        const int at = smoothed_position[k];
        if (al == 0 || block[at] != 0) continue;
        block[at] = estimate(table[at], q00 * weighed(dc, none_known ? dc_only[k] : with_ac[k]), al);
        changed = changed || block[at] != 0;
    }
    if (none_known) {
        const std::int16_t smoothed = estimate(q00, q00 * weighed(dc, dc_only[0]), -1);
        changed = changed || smoothed != block[0];
        block[0] = smoothed;
    }
    return changed;
}

}  // namespace veska
