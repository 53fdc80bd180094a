// The desktop's program starting again from its file once an update has replaced it, at a
// moment when nothing would be lost: no notification on its way, no transfer, no menu,
// rename or dialog open.
#pragma once

namespace veska_files {

struct State;

// Nothing would be lost by starting again: no notification in flight or waiting, no
// transfer, and in no window a context menu, a rename or a dialog open.
bool quiet_for_restart(State& s);
// When the running file was replaced and a file is at its path again, and all is quiet:
// the process replaced by that file, with the process's own arguments. Otherwise, and when
// that start fails, it returns and the program goes on.
void update_check(State& s);

}  // namespace veska_files
