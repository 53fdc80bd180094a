// Starting again from a replaced program file: when a package upgrade has put a new
// program where the running one was, the shell re-executes it in the same process (the
// compositor sees no exit), at a moment when the user is not in the middle of something.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/core/state.hpp"

namespace tanvo_shell {

// The arguments the process was started with, kept for the restart.
extern std::vector<std::string> program_args;

// Why not now: a popover, menu, sheet or the launcher is open, the panels are being
// edited, a recording is watched, or a shell surface held the keyboard less than 5 s ago.
bool restart_held(const State& s, std::int64_t now_raw_ns);
// The check of each Update_Check: replaces the process image when it is time.
void update_check(const State& s);

}  // namespace tanvo_shell
