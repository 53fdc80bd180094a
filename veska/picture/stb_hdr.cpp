// The Radiance decoder, tone-mapped to 8 bits: a private copy of stb_image that knows only HDR.
#define STBI_ONLY_HDR
#include "veska/picture/stb_decode_body.inl"

bool veska::stb_decode_hdr(std::span<const std::uint8_t> data, Image* out) {
    if (data.size() < 2 || data[0] != '#' || data[1] != '?') return false;
    return decode_with_stb(data, out);
}
