// The desktop's terminal: which program opens one. The compositor's Super+Enter, the file
// manager's "Open terminal here" and tanvo-terminal make the same choice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace appdb {

// The terminals the desktop falls back on, in order.
inline constexpr std::string_view fallback_terminals[] = {"tanvo-console", "kitty", "foot", "x-terminal-emulator",
                                                          "xterm"};

// defaults.conf's `terminal` (when it is a plain program name or path: letters, digits and
// "-./_") and then the fallbacks; `defaults` is the file's text.
std::vector<std::string> terminal_choices(std::string_view defaults);

// The terminal to start: the first of `terminal_choices` that is installed (found in
// `PATH`), as the choice names it; empty when none is. It is started alone: a terminal that
// ends with an error (a shell whose last command failed, one ended at log-out) is not
// followed by the next of the list.
std::string terminal_program(std::string_view defaults);

}  // namespace appdb
