// Block smoothing of progressive JPEG pictures, as the library does it for a picture whose
// scans leave some of a block's low coefficients unknown: each such coefficient still zero is
// estimated from the DC values of the 5 × 5 blocks around the block, within what its missing
// low bits can hold; a component with no AC coefficients at all gets its DC smoothed too.
#pragma once

#include <array>
#include <cstdint>

namespace veska {

// The coefficients smoothing looks at: the DC and the first nine AC ones, in zig-zag order.
inline constexpr int jpeg_smoothed_count = 10;

// For each of those, the point transform of the last scan that coded it (its low bits still
// unknown when above 0), or -1 when no scan did.
using Jpeg_Coefficient_Bits = std::array<int, jpeg_smoothed_count>;

// Whether the library smooths a component of these bits and this quantisation table (natural
// order): every table entry smoothing divides by is nonzero and its DC was coded (a picture is
// smoothed only when that holds for all its components). `useful` is set when some of its low
// coefficients are unknown.
bool jpeg_smoothing_possible(const Jpeg_Coefficient_Bits& bits, const std::uint16_t* table, bool* useful);

// The block (64 coefficients, natural order) with its unknown low coefficients estimated from
// `dc`, the DC values of the blocks around it row by row (dc[2][2] is its own), as the library
// estimates them. True when it changed anything.
bool jpeg_smooth_block(const int (&dc)[5][5], const Jpeg_Coefficient_Bits& bits, const std::uint16_t* table,
                       std::int16_t* block);

}  // namespace veska
