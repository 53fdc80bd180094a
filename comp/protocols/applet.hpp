// Applets inside the shell's panels: the host reserves slots on its own layer surfaces,
// each with a one-time token; a program presents the token with its surface and is shown
// in the slot, clipped to it, configured with its size and edge.
#pragma once

namespace comp {

struct tanvo_server;

// Creates the two globals (privileged).
void applet_init(tanvo_server* s);

}  // namespace comp
