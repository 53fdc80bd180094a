// The full-screen overlay: every output frozen under a layer surface of its own, where a
// region or a window is chosen, annotated and copied, saved or recorded.
#pragma once

#include <functional>

namespace morrin_shot {

// A frame that takes longer than `limit_s` seconds (the overlay's frame_limit_s) ends the
// process with status 3 once the watchdog is installed.
inline constexpr unsigned frame_limit_s = 12;
void watchdog_install();
void guarded_frame(const std::function<void()>& draw, unsigned limit_s);

// Runs the overlay (in its recording flavour with `record`); the process's status.
int run_overlay(bool record);

}  // namespace morrin_shot
