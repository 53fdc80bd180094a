// PNG encoding through the toolkit's writer, and pixels of every canvas format.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "apps/imagecore/files/files.hpp"
#include "veska/picture/image.hpp"

namespace imagecore {

namespace {

using gpu::Canvas_Format;

// NaN has to be caught first: std::clamp hands it back unchanged, and converting NaN to an integer
// is undefined. Infinities clamp to 0 or 1.
float unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Adding a half before the cut rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. The clamp in unit
// keeps the largest sum at 255.5, which still cuts to 255.
std::uint8_t to8(float v) { return static_cast<std::uint8_t>(unit(v) * 255.0f + 0.5f); }
std::uint16_t to16(float v) { return static_cast<std::uint16_t>(unit(v) * 65535.0f + 0.5f); }
// Rounds in whole numbers by adding half the divisor: 128 gives 65407 / 65535 = 0, while 129 gives
// 65662 / 65535 = 1. The largest product, 65535 * 255, fits in 32 bits.
std::uint8_t narrow16(std::uint16_t v) { return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u); }

// Pixel bytes carry no alignment promise for T, so the value is copied out instead of read through
// a cast pointer. The byte order is the machine's own.
template <class T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void store(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

std::optional<Bytes> png_encode(std::int64_t width, std::int64_t height, int channels, int depth,
                                std::span<const std::uint8_t> pixels) {
    if (channels != 1 && channels != 4) return std::nullopt;
    return veska::png_encode_samples(
        {.pixels = pixels, .width = width, .height = height, .channels = channels, .depth = depth});
}

void png_chunk(Bytes* out, const char type[4], std::span<const std::uint8_t> data) {
    veska::png_chunk(out, type, data);
}

void be32_at(Bytes* buffer, std::size_t offset, std::uint32_t value) {
    // An offset at or past the end is accepted: the buffer grows just far enough to hold the four
    // bytes.
    if (buffer->size() < offset + 4) buffer->resize(offset + 4);
    // Highest byte first: 0x01020304 is stored as 01 02 03 04.
    for (int i = 0; i < 4; ++i) (*buffer)[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::optional<Bytes> deflate_bits(std::span<const std::uint8_t> bytes, int window_bits) {
    return veska::zlib_compress(bytes, window_bits);
}

std::size_t pixel_bytes(Canvas_Format format) {
    switch (format) {
        case Canvas_Format::RGBA8: return 4;
        case Canvas_Format::RGBA16: return 8;
        case Canvas_Format::RGBA32F: return 16;
        case Canvas_Format::R8: return 1;
        case Canvas_Format::R16: return 2;
    }
    // Reached only by a value outside the enumerators. It must not be zero, because to_rgba8
    // divides by it.
    return 4;
}

Bytes to_rgba8(std::span<const std::uint8_t> pixels, Canvas_Format format) {
    // The division drops a partial pixel at the end: 10 bytes of RGBA8 make 2 pixels.
    const std::size_t bpp = pixel_bytes(format), n = pixels.size() / bpp;
    Bytes out(n * 4);
    const std::uint8_t* in = pixels.data();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = in + i * bpp;
        std::uint8_t* o = &out[i * 4];
        switch (format) {
            case Canvas_Format::RGBA8: std::memcpy(o, p, 4); break;
            case Canvas_Format::RGBA16:
                for (int c = 0; c < 4; ++c) o[c] = narrow16(load<std::uint16_t>(p + 2 * c));
                break;
            case Canvas_Format::RGBA32F:
                for (int c = 0; c < 4; ++c) o[c] = to8(load<float>(p + 4 * c));
                break;
            case Canvas_Format::R8: o[0] = o[1] = o[2] = p[0], o[3] = 255; break;
            case Canvas_Format::R16: o[0] = o[1] = o[2] = narrow16(load<std::uint16_t>(p)), o[3] = 255; break;
            default: std::memset(o, 0, 4); break;
        }
    }
    return out;
}

std::array<float, 4> texel_get(std::span<const std::uint8_t> pixel, Canvas_Format format) {
    // A span too short for one pixel reads as transparent black.
    if (pixel.size() < pixel_bytes(format)) return {};
    const std::uint8_t* p = pixel.data();
    switch (format) {
        case Canvas_Format::RGBA8: return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
        case Canvas_Format::RGBA16: {
            std::array<float, 4> v;
            for (int c = 0; c < 4; ++c) v[static_cast<std::size_t>(c)] = load<std::uint16_t>(p + 2 * c) / 65535.0f;
            return v;
        }
        case Canvas_Format::RGBA32F:
            // Floats come back as stored, so values outside 0..1 and NaN pass through.
            return {load<float>(p), load<float>(p + 4), load<float>(p + 8), load<float>(p + 12)};
        case Canvas_Format::R8: return {p[0] / 255.0f, p[0] / 255.0f, p[0] / 255.0f, 1.0f};
        case Canvas_Format::R16: {
            float v = load<std::uint16_t>(p) / 65535.0f;
            return {v, v, v, 1.0f};
        }
    }
    return {};
}

void texel_put(std::span<std::uint8_t> pixel, Canvas_Format format, std::array<float, 4> value) {
    if (pixel.size() < pixel_bytes(format)) return;
    std::uint8_t* p = pixel.data();
    switch (format) {
        case Canvas_Format::RGBA8:
            for (std::size_t c = 0; c < 4; ++c) p[c] = to8(value[c]);
            break;
        case Canvas_Format::RGBA16:
            for (std::size_t c = 0; c < 4; ++c) store(p + 2 * c, to16(value[c]));
            break;
        // Copied bit for bit without the clamp that the integer formats get through to8 and to16.
        case Canvas_Format::RGBA32F: std::memcpy(p, value.data(), 16); break;
        // A one-channel format keeps just the first value. Reading it back with texel_get gives
        // that value in all three colours and an alpha of 1.
        case Canvas_Format::R8: p[0] = to8(value[0]); break;
        case Canvas_Format::R16: store(p, to16(value[0])); break;
    }
}

}  // namespace imagecore
