// Editing the pinned list: pinning and unpinning from a cell's menu, reordering by dropping
// one cell on another, and the launcher's toggle. Each change shows at once in `pins` and
// is written to pins.conf by a job; the jobs of one file go through one writer, so the
// newest list is the one left on disk however the jobs' threads interleave.
#pragma once

#include <cstdint>
#include <string_view>

#include "apps/tanvo_shell/taskbar/taskbar_actions.hpp"

namespace tanvo_shell {

// The write of the current list (a job on its own copy).
Cmd taskbar_pins_write(State& s);
// Pins the launcher's id, or unpins the pin that names the same application.
Cmd taskbar_toggle_pin_id(State& s, std::string_view id);

// The group of the menu's bar: unpinned when pinned, else pinned under its desktop id.
Cmd taskbar_update(State& s, const Taskbar_Pin& m, const Taskbar_World& w);
// `from` moves (or is pinned) before or after `to`, or to the end when `to` is no pin;
// nothing when either is missing, both are one group, or `from` cannot be pinned.
Cmd taskbar_update(State& s, const Taskbar_Reorder& m, const Taskbar_World& w);

// The job's work: writes its list unless a newer one was asked for meanwhile.
void pins_write_work(veska::Job& job);

}  // namespace tanvo_shell
