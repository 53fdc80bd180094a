// The dock's settings files: dock.conf (read whole at start-up; only its pins line is ever
// written back), panel.conf (a classic panel at the bottom of the screen), appearance.conf
// (reduced transparency) and compositor.conf (animations).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/morrin_dock/dock.hpp"

namespace morrin_dock {

inline constexpr std::string_view dock_conf_header = "# Tanvo dock (pins managed by the dock; the rest by Tanvo Settings)\n";

// XDG_CONFIG_HOME/tanvo when that is set and not empty, else HOME/.config/tanvo.
std::string config_dir();

// Applies dock.conf's lines to `s` (the defaults, or what was read before).
void parse_dock_conf(std::string_view text, Dock_Settings& s);
// The defaults, then dock.conf; when it names no pins, the desktop's own that are installed
// (panelconf::desktop_pins) are the dock's and are written into the file;
// then panel.conf (on the Bottom edge) and the two effect settings.
void read_dock_conf(Dock& d);
// The height of a classic panel at the bottom, from panel.conf's text; 0 otherwise.
float panel_strut(std::string_view panel_conf);
void read_panel_strut(Dock& d);
// reduce_transparency of appearance.conf and animations of compositor.conf.
void read_comp_effects(Dock& d);

// "pins = a, b"
std::string pins_line(const std::vector<std::string>& pins);
// dock.conf's new text: every pins line replaced by `line`, every other line kept; the
// line appended when there was none; a file that did not exist starts with the header.
std::string pins_rewritten(const std::string* old_text, std::string_view line);
// Writes the pins into dock.conf, atomically and under the file's rewrite lock. Failures
// leave the file as it was (and are not reported).
void write_pins(Dock& d);

}  // namespace morrin_dock
