// Closing the gaps an unplugged output leaves: groups of output boxes are pulled towards
// the anchor's group until every output touches another. Pure, over plain boxes.
#pragma once

#include "comp/wm/layout.hpp"

#include <span>

namespace comp {

// Two boxes touch when they overlap, or share an edge segment of positive length.
bool boxes_touch(Box a, Box b);
// Moves boxes (at most 16) in place; `anchor` never moves. Returns the number of boxes
// moved; `moved[i]` says which.
int close_gaps(std::span<Box> boxes, int anchor, bool* moved);

}  // namespace comp
