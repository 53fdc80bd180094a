// The X windows' restacking as a pure function: which windows keep their place when the X
// server's stacking is put into a new order.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace comp {

// A window the X server has not stacked yet.
inline constexpr std::size_t stack_place_new = static_cast<std::size_t>(-1);

// `was[i]`: where the i-th window of the new order (bottom first) lies in the X server's
// stacking now, or stack_place_new. The windows kept are the longest run of them already in
// the new order (a longest increasing run of their places); each other one is moved, from the
// bottom up, right above the one below it. O(n log n).
std::vector<bool> stack_kept(std::span<const std::size_t> was);

}  // namespace comp
