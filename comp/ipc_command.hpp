// The command language of the compositor's IPC socket (ZVO_MSG_COMMAND).
#pragma once

namespace comp {

struct tanvo_server;

// Runs one command line (changed in place while it is split into words); a failure is
// recorded with ipc_fail.
void ipc_run_command(tanvo_server* s, char* text);

}  // namespace comp
