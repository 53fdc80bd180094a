// The notes applet: a bar button whose popover starts a new note, opens the notes program,
// or brings up one of the notes stuck to the desktop or floating, as the notes program's
// meta.conf lists them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/panelconf/panelconf.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// The notes of meta.conf's text stuck to the desktop or floating, in file order.
std::vector<Stuck_Note> notes_stuck(std::string_view meta);
// The command line that brings up one note.
std::string notes_open_cmd(std::string_view stem);

veska::Cmd<Msg> notes_update(State& s, const Notes_Event& e);
void notes_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key);

}  // namespace tanvo_shell
