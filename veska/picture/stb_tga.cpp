// The TGA decoder: a private copy of stb_image that knows only TGA.
#define STBI_ONLY_TGA
#include "veska/picture/stb_decode_body.inl"

bool veska::stb_decode_tga(std::span<const std::uint8_t> data, Image* out) { return decode_with_stb(data, out); }
