// Pictures made for a size: a JPEG decoded at the DCT scale that covers a target side, and
// the shrinker that fits RGBA pixels to a largest side.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "veska/picture/image.hpp"

namespace veska {

// A JPEG picture as stored (not turned for its EXIF orientation), decoded by the library at the
// smallest of its DCT scales whose larger side still reaches `target` (0: full size). A
// progressive picture asked at a size comes already fitted to `target` from the toolkit's own
// decoder, a row of MCUs at a time; one that decoder does not read (arithmetic coded, 12-bit,
// RGB, CMYK), whose library decoder holds all its coefficients at any scale, is refused asked at
// a size when they take more than those of a photo of 8000² at full chroma (374 MiB, about 120
// megapixels at 4:2:0).
// `damaged`, when given, is set when the decoder warned (a file cut short, a corrupt scan):
// the picture then holds what could be read, the rest grey.
bool jpeg_decode_scaled(std::span<const std::uint8_t> data, int target, Image* out,
                        std::int64_t max_pixels = image_pixels_max, bool* damaged = nullptr);

// A still picture decoded to fit a largest side of `target` (0: full size): PNG, QOI, TGA,
// Photoshop, Radiance and WebP (lossless, and lossy a row of macroblocks at a time) row by row
// into the smaller picture, as is the first frame of a GIF or WebP animation shown as a still,
// JPEG at its DCT scale in bands (a progressive one a row of MCUs at a time through the
// toolkit's own decoder), SVG drawn at the size; the other formats whole and then shrunk. An
// animation comes whole, as `picture_decode` gives it. Turned upright for its EXIF orientation
// as `picture_decode` does. `full`, when given, gets the picture's own size.
bool picture_decode_sized(std::string_view mime, std::span<const std::uint8_t> data, int target, Image* out,
                          std::int64_t max_pixels = image_pixels_max, Declared_Size* full = nullptr);

// The size `fit_rgba` gives a picture of w × h for a largest side.
std::pair<int, int> fitted_size(int w, int h, int max_side);

// Shrinking a picture to fit a largest side: halving by 2 × 2 averages while it is at least
// twice too large, then area resampling in 16-bit fixed point, two separable passes. The
// pixels are RGBA, straight alpha; colour is averaged weighted by alpha, so that clear
// pixels lend an edge none of their colour. False when nothing had to change.
bool fit_rgba(std::vector<std::uint8_t>* pixels, int* width, int* height, int max_side);
// Straight alpha to premultiplied and back, in place, rounded to 8 bits.
void premultiply_rgba(std::uint8_t* rgba, std::size_t pixels);
void unpremultiply_rgba(std::uint8_t* rgba, std::size_t pixels);

// The area resampler's taps for one axis: destination d reads counts[d] source samples from
// starts[d] on, with weights (one run after another in `weights`) that sum to 65536.
struct Area_Taps {
    std::vector<int> starts, counts;
    std::vector<std::int32_t> weights;
};
Area_Taps area_taps(int source, int destination);

}  // namespace veska
