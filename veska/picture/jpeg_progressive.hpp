// The toolkit's own decoder of progressive JPEG pictures asked at a size: the library keeps
// every coefficient of a progressive picture whatever the scale, this one a row of MCUs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "veska/picture/image.hpp"

namespace veska {

// No encoder writes anywhere near this many scans; each costs a pass over the picture.
constexpr int jpeg_scans_max = 100;

// A progressive, Huffman-coded JPEG of 8-bit samples (grey, or YCbCr at 4:4:4, 4:2:2, 4:2:0 or
// 4:4:0) fitted to a largest side of `target` through the shrinker and turned for its EXIF
// `orientation` as it is fitted. Every scan is read at once, each from its own place in the
// data, a row of MCUs at a time: that row's coefficients are then final, and only they (five
// such rows where the picture is smoothed), a few rows of samples and the output are ever held.
// The pixels are those the library decodes at full size (its block smoothing of a whole picture
// whose scans leave low coefficients inexact, its accurate integer IDCT, its smooth chroma
// upsampling, its colour conversion).
// `*handled` is false for data this decoder does not read (baseline or arithmetic coding, 12-bit
// samples, RGB, CMYK, other subsamplings, a header it finds odd): the library decides those.
// Handled, none means refused (a bad Huffman table, a scan naming a table never defined, more
// scans than `jpeg_scans_max`); damage in the coded data (a scan cut short, a bad Huffman code)
// leaves the picture decoded from what there is, as the library does, and sets `*damaged`.
// A picture of more than `max_pixels` pixels is refused before anything is made for it.
std::optional<Image> jpeg_progressive_fitted(std::span<const std::uint8_t> data, int target, int orientation,
                                             std::int64_t max_pixels, bool* handled, bool* damaged = nullptr);

}  // namespace veska
