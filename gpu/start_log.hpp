// The start-up log. With VESKA_DEBUG_START set, the steps of a program's start (the
// connection to the display, the Vulkan instance, the device and the window pipeline made
// ahead, the fonts, the window, the first frame's layout, submission and presentation) are
// written to standard error as "veska/start: STEP at MS", MS being the CLOCK_MONOTONIC time
// in milliseconds, so that whoever started the program can tell when each step ended after
// exec. Any thread.
#pragma once

namespace gpu {

void start_step(const char* step);

}  // namespace gpu
