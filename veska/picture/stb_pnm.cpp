// The PNM decoder: a private copy of stb_image for PNM (its 16-bit conversion
// comes with the PNG part, so PNG is compiled in and refused here by the magic).
#define STBI_ONLY_PNM
#define STBI_ONLY_PNG
#include "veska/picture/stb_decode_body.inl"

bool veska::stb_decode_pnm(std::span<const std::uint8_t> data, Image* out) {
    if (data.size() < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6') return false;
    return decode_with_stb(data, out);
}
