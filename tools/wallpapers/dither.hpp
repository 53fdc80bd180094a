// Floating-point colour taken to 8 bits with 8 × 8 ordered dithering, so that wide gradients
// show no bands: the wallpapers' and the focus timer's figure's.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace wallpapers {

// The threshold at pixel (x, y), -0.5 to 0.5 of a step.
inline float dither(int x, int y) {
    static constexpr int bayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
    };
    return (float(bayer[y & 7][x & 7]) + 0.5f) / 64.0f - 0.5f;
}

// A value of 0 to 1 as a byte, moved by `threshold` before it is rounded.
inline std::uint8_t quantise(float value, float threshold) {
    return std::uint8_t(std::clamp(std::floor(value * 255.0f + 0.5f + threshold), 0.0f, 255.0f));
}

}  // namespace wallpapers
