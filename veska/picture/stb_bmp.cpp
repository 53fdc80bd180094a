// The BMP decoder: a private copy of stb_image that knows only BMP.
#define STBI_ONLY_BMP
#include "veska/picture/stb_decode_body.inl"

bool veska::stb_decode_bmp(std::span<const std::uint8_t> data, Image* out) { return decode_with_stb(data, out); }
