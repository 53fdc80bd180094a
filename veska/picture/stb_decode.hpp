// General still-picture decoders, one per format: each sees only its own format,
// so bytes of another format handed over under its type are refused.
#pragma once

#include <cstdint>
#include <span>

#include "veska/picture/image.hpp"

namespace veska {

bool stb_decode_png(std::span<const std::uint8_t> data, Image* out);
bool stb_decode_bmp(std::span<const std::uint8_t> data, Image* out);
bool stb_decode_tga(std::span<const std::uint8_t> data, Image* out);
bool stb_decode_pnm(std::span<const std::uint8_t> data, Image* out);
bool stb_decode_psd(std::span<const std::uint8_t> data, Image* out);
bool stb_decode_hdr(std::span<const std::uint8_t> data, Image* out);

}  // namespace veska
