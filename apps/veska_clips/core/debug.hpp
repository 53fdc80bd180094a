// The switches for testing the editor from outside: TQ_CLIPS_DEBUG and the one-line account
// of the state it prints after every message that changed it.
#pragma once

#include <string>

#include "apps/veska_clips/core/state.hpp"

namespace veska_clips {

// TQ_CLIPS_DEBUG is exactly "1" (read once per process).
bool debug_on();
// The state as one line, beginning "clips-state ".
std::string debug_line(const State& s);
// Prints the line to standard error when it differs from the one printed last.
void debug_follow(State& s);

}  // namespace veska_clips
