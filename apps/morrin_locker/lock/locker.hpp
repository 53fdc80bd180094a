// The locker's process: the real lock with its own loop over the lock glue and the
// framework's renderer on the lock surfaces, and the preview in an ordinary window.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace morrin_locker {

// The descriptor `--ready-fd N` names (N 0 or more), when given.
std::optional<int> ready_fd_of(int argc, char** argv);
// One line feed to that descriptor, which is then closed.
void tell_ready(int argc, char** argv);

// A key from the lock's keyboard, kept for the turn whichever surface had the focus.
void key_typed(std::uint32_t keysym, std::string_view text, bool pressed);
// The turn's keys into the input of the window that shows the card (`card_slot`), just
// before it draws: a key typed while the focus or the card moves between outputs (one
// unplugged) would otherwise go to a window that is gone or shows no field. Nothing kept.
void keys_to_card();
// The exit status: 0 after unlocking or when the compositor ended the lock, 1 when the
// lock could not be had.
int run_lock(int argc, char** argv);
int run_preview();

}  // namespace morrin_locker
