// Zoom keys: the keyframe that makes a rectangle picked on the frame fill it.
#pragma once

#include <array>

#include "apps/videocore/model/project.hpp"

namespace videocore {

using Point = std::array<float, 2>;

// The clip's position and scale at timeline time `t`, as a key to zoom from.
Key zoom_now(const Project& p, const Clip& c, Time t);
// The key after zooming from `now` into the rectangle with corners `a` and `b` (fractions of
// the frame): at least 5 % closer, at most 6 times in all, keeping the frame covered where it was.
Key zoom_key(const Project& p, const Clip& c, const Key& now, Point a, Point b);

}  // namespace videocore
