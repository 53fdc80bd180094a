// The editing commands that act on the selection or at the playhead, and the timeline's
// context menu.
#pragma once

#include "apps/veska_clips/core/state.hpp"

namespace veska_clips {

bool split_here(State& s);
void delete_sel(State& s, bool ripple);
void copy_sel(State& s, bool cut);
void paste_here(State& s);
Cmd trim_to_here(State& s, bool start);
void close_gap_here(State& s);
// The playhead's next stop: back (< 0), on (> 0), or the project's end (0).
Time cut_near(const State& s, int direction);
void set_shape(State& s, videocore::Shape shape);
void set_rate(State& s, float fps);
// Opens the context menu on the marker or clip under the last pointer position.
void board_context(State& s);

}  // namespace veska_clips
