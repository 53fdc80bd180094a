// The full-screen overlay: every output frozen under a layer surface of its own, where a
// region or a window is chosen, annotated and copied, saved or recorded.
#pragma once

namespace morrin_shot {

// Runs the overlay (in its recording flavour with `record`); the process's status.
int run_overlay(bool record);

}  // namespace morrin_shot
