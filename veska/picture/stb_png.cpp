// The PNG decoder: a private copy of stb_image that knows only PNG.
#define STBI_ONLY_PNG
#include "veska/picture/stb_decode_body.inl"

bool veska::stb_decode_png(std::span<const std::uint8_t> data, Image* out) { return decode_with_stb(data, out); }
