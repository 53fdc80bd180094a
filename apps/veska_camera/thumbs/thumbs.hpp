// The last shot's thumbnail: a frame reduced to at most 112 pixels a side.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace veska_camera {

struct Thumb {
    std::vector<std::uint8_t> pixels;  // RGBA
    int w = 0, h = 0;
};
// A box-filtered copy of an RGBA frame, its larger side at most 112 (a smaller frame keeps
// its size); no side below 1. Empty for a frame shorter than its size. Safe on any thread.
Thumb thumb_of(std::span<const std::uint8_t> rgba, int w, int h);

}  // namespace veska_camera
