// The composer's fragment shaders as SPIR-V words: colour key; film, vignette and grain;
// I420 to RGBA for uploads.
#pragma once

#include <cstdint>
#include <span>

namespace veska_clips {

std::span<const std::uint32_t> key_spirv();
std::span<const std::uint32_t> film_spirv();
std::span<const std::uint32_t> yuv_spirv();
std::span<const std::uint32_t> i420_spirv();  // RGB to I420, for the export

}  // namespace veska_clips
