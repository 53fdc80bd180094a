// The Photoshop decoder (the composite picture): a private copy of stb_image that knows only PSD.
#define STBI_ONLY_PSD
#include "veska/picture/stb_decode_body.inl"

bool veska::stb_decode_psd(std::span<const std::uint8_t> data, Image* out) {
    if (data.size() < 4 || data[0] != '8' || data[1] != 'B' || data[2] != 'P' || data[3] != 'S') return false;
    return decode_with_stb(data, out);
}
