// The command language of the compositor's IPC socket (ZVO_MSG_COMMAND).
#pragma once

namespace comp {

struct tanvo_server;
struct tanvo_toplevel;

// Runs one command line (changed in place while it is split into words); a failure is
// recorded with ipc_fail.
void ipc_run_command(tanvo_server* s, char* text);
// "id:N", "app:APP" or a bare application id: the first such window, most recently
// focused first; null with ipc_fail's text when there is none.
tanvo_toplevel* ipc_window(tanvo_server* s, const char* selector);
// Focuses and raises a window, first showing its workspace on the output under the
// pointer when no output shows it.
void ipc_focus_toplevel(tanvo_server* s, tanvo_toplevel* t);

}  // namespace comp
