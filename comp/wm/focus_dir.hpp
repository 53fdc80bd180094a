// Directional focus as a pure function: which window lies nearest in a direction.
#pragma once

#include "comp/wm/layout.hpp"

#include <span>

namespace comp {

// The index of the box nearest `cur` in the direction (dx, dy), each −1, 0 or 1: its
// centre must lie more than 1 pixel that way on each asked axis; the score weighs the
// other axis 1.5 times; ties go to the earliest box. −1 when none qualifies.
int focus_pick(Box cur, std::span<const Box> candidates, int dx, int dy);

}  // namespace comp
