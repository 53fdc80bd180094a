// The steps of one turn of the dock's loop that decide rather than talk: the launch
// feedback, how long to wait, the badge copy, the tooltip delay, the drag threshold, the
// reveal and magnification targets, the magnification focus and the easing of both.
#pragma once

#include "apps/morrin_dock/dock.hpp"

namespace morrin_dock {

// Ends the launch feedback once the app runs or after 6 s; true while it is in progress.
bool launch_feedback(Dock& d);
float reveal_target(const Dock& d);
float mag_target(const Dock& d);
// Milliseconds to wait for events in this turn; may set `dirty` (an urgent bounce is due).
int wait_time(Dock& d, bool launching);
// Copies the badge table when its number changed.
void badges_refresh(Dock& d, std::int64_t seq, std::string_view dump);
void tooltip_delay(Dock& d);
void drag_threshold(Dock& d);
void magnification_focus(Dock& d);
// Moves the reveal and the magnification towards their targets; true while either moves.
bool ease(Dock& d);
// The exclusive zone the layer surface asks for.
int exclusive_zone(const Dock_Settings& s);
// ZVO_DOCK_MAG_TEST: "x,y" starts as if the pointer rested there with full magnification.
void mag_test(Dock& d, const char* value);

// ---- pointer ----

enum class Button : std::uint8_t { Left, Middle, Right };
void pointer_motion(Dock& d, float x, float y);
void pointer_leave(Dock& d);
void pointer_axis(Dock& d, float dx, float dy);
void pointer_button(Dock& d, Button b, bool down);

}  // namespace morrin_dock
