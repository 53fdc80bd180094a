// Telling the running desktop of new settings: the compositor rereads its files, takes
// the commands it is sent, and GTK programs get the new look from `tanvo-settings
// --apply-gtk`, one export at a time under a lock in the runtime folder. The settings
// program and the welcome program call it from job threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace looktell {

// "<XDG_RUNTIME_DIR>/tanvo-apply-gtk.lock"; empty without the runtime folder, where there
// is no private place for it (a shared folder would let another user hold it).
std::string apply_gtk_lock();

// The GTK export as it is started: `flock -o LOCK tanvo-settings --apply-gtk`, so two
// exports never run at once (-o keeps the lock's descriptor out of the export); empty
// without the runtime folder.
std::vector<std::string> gtk_export_argv();

struct Tell {
    bool gtk = false;        // start `tanvo-settings --apply-gtk` under the lock
    std::string shell;       // a shell line run first (inside the lock with `gtk`)
    std::string compositor;  // compositor commands, one a line, each on a connection of its own
};
// The compositor's reload (compipc::reload), then the compositor commands, then the shell
// line and the GTK export, started detached. Diagnostics begin with `program`: "<program>:
// the compositor didn't reload" when the reload could not be asked for; the rest still runs.
void tell(std::string_view program, const Tell& t);

}  // namespace looktell
