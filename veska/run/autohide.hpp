// Auto-hiding layer surfaces: which edge a layer slides towards, and whether it is
// hidden now. The slide itself is drawn by the frame.
#pragma once

#include <cstdint>

#include "platform/backend.hpp"

namespace veska {

struct Runtime;
struct Surface_Ctx;

// The edge of a layer's anchors it hides towards: the one of Top and Bottom, else the one
// of Left and Right, that is anchored alone; at a corner the layer's one exclusive edge.
// 4 when there is none (a centred, stretched or corner layer without one exclusive edge).
std::uint8_t hide_edge_of(const platform::Layer_Placement& p);

// After the surface's view pass: an auto-hiding layer hides once the pointer has been off
// it for its delay (400 ms unless declared), while no popover is open, it doesn't hold the
// keyboard and, hiding only when overlapped, a window overlaps it; otherwise it shows.
// A change asks for a frame, which slides the content; a later due time wakes the loop.
void autohide_step(Runtime& rt, Surface_Ctx& sc);

}  // namespace veska
