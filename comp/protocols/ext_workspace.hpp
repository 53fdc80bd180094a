// Workspaces for taskbars and switchers over ext-workspace-v1: one group per enabled
// output, one handle per compositor workspace, activate and assign applied on commit.
#pragma once

namespace comp {

struct tanvo_server;

// Creates the manager global (privileged) and follows outputs' wl_output binds.
void ext_workspace_init(tanvo_server* s);
// Sends every bound client what changed of outputs and workspaces.
void ext_workspace_sync_all(tanvo_server* s);
// A new output: clients that bind its wl_output later are told it holds their group.
void ext_workspace_output_added(tanvo_server* s, struct tanvo_output* o);

}  // namespace comp
