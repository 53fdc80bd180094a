// The desktop's terminal: which programs are tried, in turn, to open one. The compositor's
// Super+Enter and tanvo-terminal make the same choice.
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

}  // namespace appdb
