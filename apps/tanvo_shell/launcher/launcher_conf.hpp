// The launcher's settings in launcher.conf (how it opens, web search, the indexed folders)
// and the two lists the shell keeps there: the start menu's pins and the recent apps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"

namespace tanvo_shell {

void launcher_read_conf(State& s);
// The comma-separated list of `key`, items trimmed, empty ones dropped; false (and an empty
// list) when the key is absent.
bool launcher_list(std::vector<std::string>& list, const std::string& path, std::string_view key);
void launcher_save_recent(const Launcher_State& l);
// The pins in force: the written ones, else the installed default pins.
std::vector<std::string> launcher_pins(const State& s);
void launcher_toggle_pin(State& s, std::string_view id);

// The command that copies the app's desktop file, from the first of the folders the
// application list was scanned from that has it, to the desktop folder, made executable
// and trusted; nothing without HOME or an id.
veska::Cmd<Msg> launcher_to_desktop(const State& s, std::string_view id);
// Its command line: every inserted text quoted, so no character of the home folder, the id
// or a folder can change what runs. Empty for an id that names no file of its own.
std::string launcher_to_desktop_line(std::string_view home, std::string_view id,
                                     const std::vector<std::string>& app_dirs);

}  // namespace tanvo_shell
