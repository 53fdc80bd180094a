// Motion following: a path's position at a time, the template cut around a followed point,
// how well a template fits a place in a frame, and the smoothing of a finished path.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "apps/videocore/model/project.hpp"

namespace videocore {

inline constexpr int PATCH_SIDE = 33;
using Patch = std::array<float, PATCH_SIDE * PATCH_SIDE>;

// A grey frame: a byte a pixel, rows top to bottom.
struct Grey {
    std::span<const std::uint8_t> pixels;
    int width = 0, height = 0;
};

std::array<float, 2> follow_at(const Follow& f, Time s);
// Sorts a path's points by time (for points as they are set).
void follow_sort(std::vector<Follow_Point>& points);
// The template around `at` (pixels), edges repeated, less its mean.
void track_patch(const Grey& frame, std::array<float, 2> at, Patch& out);
// The share of the template's samples inside the frame around the candidate centre; `score`
// is the mean difference from the frame there, lower is better (the largest float below 40 %).
float track_match(const Grey& frame, int x, int y, int step, const Patch& patch, float& score);
// Sorts the path and sets every point but the first and last two to the mean of five.
void track_smooth(std::vector<Follow_Point>& points);

// The two passes of steadying reported as one 0-100 progress.
struct Progress_Target {
    void (*report)(void* user, int percent) = nullptr;
    void* user = nullptr;
    int base = 0;  // 0 for the first pass, 50 for the second
};
void steady_half(int percent, const Progress_Target& target);

}  // namespace videocore
