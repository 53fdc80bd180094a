// The texel arithmetic of canvases on the CPU: the codec of the five formats, transfer
// functions, the 27 blend modes and the Dissolve pattern. The reference path computes
// with these; the canvas shaders compute the same.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gpu/renderer.hpp"

namespace veska {

using Texel = std::array<float, 4>;

// The first bytes-a-texel bytes are the texel, the rest zero. Integer formats clamp to
// 0..1 and round halves away from zero; RGBA32F keeps any value.
std::array<std::uint8_t, 16> canvas_encode(gpu::Canvas_Format format, Texel color);
// One-channel formats decode as (v, 0, 0, 1).
Texel canvas_decode(gpu::Canvas_Format format, const std::uint8_t* texel);

float to_linear(float c, gpu::Color_Space space);
float from_linear(float c, gpu::Color_Space space);

// 0..1 from 24 bits of a hash of the texel and the seed.
float dissolve_dither(std::uint32_t x, std::uint32_t y, std::uint32_t seed);
// One channel of a separable mode; the source channel for the others.
float blend_sep(gpu::Blend_Mode mode, float cb, float cs);
// The source composited over the backdrop with the mode's mixed colour.
Texel blend_texel(gpu::Blend_Mode mode, std::uint32_t x, std::uint32_t y, std::uint32_t seed, Texel cb, Texel cs,
                  float opacity, bool linear, gpu::Color_Space backdrop_space, gpu::Color_Space source_space);

}  // namespace veska
