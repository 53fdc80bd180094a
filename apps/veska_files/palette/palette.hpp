// The command palette (Ctrl+K): every command of the file manager with its section, its
// keys and whether it can run now, found by a typed query and run as if its own control had
// been used. The list is built again from the state each time it is needed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_files/core/state.hpp"

namespace veska_files {

struct Palette_Command {
    std::string_view section;  // "File", "View" or "Go"
    std::string title;
    std::string_view keys;  // empty: no shortcut shown
    Msg msg;
    bool disabled = false;
};

// The commands for the current window, in their table order.
std::vector<Palette_Command> palette_commands(const State& s);
// The score of `title` for a trimmed, lower-cased query; −1 when it doesn't hold the query's
// bytes in order.
std::int64_t palette_filter(std::string_view title, std::string_view query);
// The ranked indices into `cmds` for the current window's query.
std::vector<std::size_t> palette_order(const State& s, const std::vector<Palette_Command>& cmds);
// FNV-1a of section, U+001F and title, the lowest bit set: never 0.
std::uint64_t palette_id(const Palette_Command& c);

Cmd palette_open(State& s);
void palette_home(State& s);
void palette_key(State& s, veska::Key key);
// Runs the command with this id (0: the highlighted one) when it is enabled.
Cmd palette_run(State& s, std::uint64_t id);

// The dialog, while the window's palette is open.
void palette_dialog(State& s, veska::Ui& ui, bool open);

}  // namespace veska_files
