// Starting the outside programs the panel's buttons run (wpctl, pactl, playerctl, wl-copy,
// tanvo-clip-store…): by their argv, so a name or path is one word whatever it holds.
#pragma once

#include <string>
#include <vector>

namespace morrin_panel {

// Detached (nobody's child), its output dropped; a program that cannot be started is one
// line on standard error.
void run_detached(std::vector<std::string> argv);

}  // namespace morrin_panel
