// The locker's process: the real lock with its own loop over the lock glue and the
// framework's renderer on the lock surfaces, and the preview in an ordinary window.
#pragma once

#include <optional>

namespace morrin_locker {

// The descriptor `--ready-fd N` names (N 0 or more), when given.
std::optional<int> ready_fd_of(int argc, char** argv);
// One line feed to that descriptor, which is then closed.
void tell_ready(int argc, char** argv);

// The exit status: 0 after unlocking or when the compositor ended the lock, 1 when the
// lock could not be had.
int run_lock(int argc, char** argv);
int run_preview();

}  // namespace morrin_locker
