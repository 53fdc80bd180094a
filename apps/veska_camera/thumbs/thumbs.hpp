// The last shot's thumbnail (a frame reduced to at most 112 pixels a side) and the
// background tiles (a picture file covering 56 × 32).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veska_camera {

struct Thumb {
    std::vector<std::uint8_t> pixels;  // RGBA
    int w = 0, h = 0;
};
// A box-filtered copy of an RGBA frame, its larger side at most 112 (a smaller frame keeps
// its size); no side below 1. Empty for a frame shorter than its size. Safe on any thread.
Thumb thumb_of(std::span<const std::uint8_t> rgba, int w, int h);

inline constexpr int tile_w = 56, tile_h = 32;
// A 56 × 32 RGBA tile of a picture file (read upright and scaled to cover), or empty when it
// can't be read. Safe on any thread.
std::vector<std::uint8_t> thumb_of_file(const std::string& path);

}  // namespace veska_camera
