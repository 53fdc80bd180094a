// The remote-desktop chip of both bars: the session file that the remote-desktop server
// `tanvo-remote` keeps in the runtime folder while a client is connected, which names the
// client on its first line and the server's process id on its second.
#pragma once

#include <string>

namespace panelconf {

// Asks the server that wrote the session file to end its session (SIGUSR1): that process
// alone, while it is still `tanvo-remote` and this user's; false when there is none (no
// file, no process id, or another process has that id now).
bool remote_disconnect(const std::string& session_file);

}  // namespace panelconf
