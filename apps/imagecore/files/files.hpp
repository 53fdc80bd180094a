// The paint program's file formats: PNG encoding, pixels of every canvas format as
// floats, and reading ZIP archives (OpenRaster documents). Pixel buffers are rows top to
// bottom without padding, samples in native byte order, straight alpha.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "apps/ziparchive/ziparchive.hpp"
#include "gpu/renderer.hpp"

namespace imagecore {

using ziparchive::Bytes;

// A PNG file of 1 (grey) or 4 (RGBA) channels of depth 8 or 16; none for bad sizes or
// a short buffer.
std::optional<Bytes> png_encode(std::int64_t width, std::int64_t height, int channels, int depth,
                                std::span<const std::uint8_t> pixels);
// Appends one PNG chunk; stores a big-endian u32 at `offset` (the buffer grows to fit).
void png_chunk(Bytes* out, const char type[4], std::span<const std::uint8_t> data);
void be32_at(Bytes* buffer, std::size_t offset, std::uint32_t value);
// zlib compression at level 6: window bits 15 a zlib stream, -15 raw deflate.
std::optional<Bytes> deflate_bits(std::span<const std::uint8_t> bytes, int window_bits);

// Bytes per pixel of a canvas format; 4 for a number outside the five.
std::size_t pixel_bytes(gpu::Canvas_Format format);
// 8-bit RGBA of every whole pixel (a trailing partial pixel is ignored).
Bytes to_rgba8(std::span<const std::uint8_t> pixels, gpu::Canvas_Format format);
// One pixel as four floats, and written from them (clamped except for RGBA32F); `pixel`
// holds at least one whole pixel of the format.
std::array<float, 4> texel_get(std::span<const std::uint8_t> pixel, gpu::Canvas_Format format);
void texel_put(std::span<std::uint8_t> pixel, gpu::Canvas_Format format, std::array<float, 4> value);

// ZIP archives (OpenRaster documents) through the shared reader.
using ziparchive::inflate_raw;
using ziparchive::u32le;
using ziparchive::Zip_Entry;
using ziparchive::zip_entries;
using ziparchive::zip_find;
using ziparchive::zip_read;

}  // namespace imagecore
