// Included by each single-format decoder after it names its format with STBI_ONLY_*:
// a private (static) copy of stb_image and the conversion of its result.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#ifndef STBI_ONLY_HDR
#define STBI_NO_HDR
#endif
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "veska/picture/stb_decode.hpp"
#include <climits>
#include <memory>

namespace veska {
namespace {

bool decode_with_stb(std::span<const std::uint8_t> data, Image* out) {
    if (data.size() > static_cast<std::size_t>(INT_MAX)) return false;
    auto len = static_cast<int>(data.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data.data(), len, &w, &h, &channels)) return false;
    bool wide = stbi_is_16_bit_from_memory(data.data(), len);
    void* samples = wide ? static_cast<void*>(stbi_load_16_from_memory(data.data(), len, &w, &h, &channels, 0))
                         : static_cast<void*>(stbi_load_from_memory(data.data(), len, &w, &h, &channels, 0));
    if (!samples) return false;
    std::unique_ptr<void, void (*)(void*)> owned(samples, stbi_image_free);
    std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                        static_cast<std::size_t>(channels) * (wide ? 2 : 1);
    auto img = image_from_decoded(Decoded_Picture{
        .width = w,
        .height = h,
        .channels = channels,
        .depth = wide ? 16 : 8,
        .samples = std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(samples), bytes)});
    if (!img) return false;
    *out = std::move(*img);
    return true;
}

}  // namespace
}  // namespace veska
