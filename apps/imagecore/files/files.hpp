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

#include "gpu/renderer.hpp"

namespace imagecore {

using Bytes = std::vector<std::uint8_t>;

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

// One central-directory record of a ZIP archive; `name` points into the archive, which
// must outlive it.
struct Zip_Entry {
    std::string_view name;
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint32_t crc = 0;
    std::uint64_t packed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};
// The central directory, in order; none when the end record or a record is broken.
std::optional<std::vector<Zip_Entry>> zip_entries(std::span<const std::uint8_t> archive);
// The first entry of exactly this name (case-sensitive).
std::optional<Zip_Entry> zip_find(std::span<const Zip_Entry> entries, std::string_view name);
// The entry's data, checked against its CRC-32; an entry larger than `limit` is refused
// before anything is allocated.
std::optional<Bytes> zip_read(std::span<const std::uint8_t> archive, const Zip_Entry& entry, std::uint64_t limit);
// A raw deflate stream that must inflate to exactly `size` bytes.
std::optional<Bytes> inflate_raw(std::span<const std::uint8_t> bytes, std::uint64_t size);
// The little-endian u32 at `offset`; 0 when its four bytes are not all in the buffer.
std::uint32_t u32le(std::span<const std::uint8_t> bytes, std::uint64_t offset);

}  // namespace imagecore
