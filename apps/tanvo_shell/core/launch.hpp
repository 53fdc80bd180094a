// Starting programs: applications, the settings program on a page, helper commands. A
// start is a job that runs a small /bin/sh script off the loop thread; the program gets
// a session of its own and no terminal, its output goes nowhere, and it outlives the
// shell. Command lines quote every part they insert.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "apps/tanvo_shell/core/msg.hpp"
#include "veska/run/cmd.hpp"

namespace tanvo_shell {

// A longer command line is refused rather than started cut short.
inline constexpr std::size_t command_max = 4096;

// `s` in single quotes for /bin/sh, each ' written as '\''.
std::string shell_quote(std::string_view s);
// `s` in double quotes with its quotes, backslashes and control bytes escaped, for messages.
std::string quoted(std::string_view s);

// The settings program's command line: "tanvo-settings", with --page= and --row= when given.
std::string settings_cmd(std::string_view page, std::string_view row);

// Starts the command line through tanvo-launch when it is on PATH, else through
// "setsid /bin/sh -c", with the activation token of the input that asked for it
// (XDG_ACTIVATION_TOKEN); nothing for a blank line.
veska::Cmd<Msg> launch(std::string_view line);
// Starts a helper command line through "setsid /bin/sh -c"; nothing for a blank line.
veska::Cmd<Msg> run_helper(std::string_view line);
void launch_work(veska::Job& job);
void helper_work(veska::Job& job);

// The script a start runs and its argument vector ("sh", "-c", script, "tanvo-shell", line).
extern const std::string_view launch_script, helper_script;
std::array<std::string, 5> start_argv(std::string_view script, std::string_view line);

// Runs a program and waits: true only when it exits with status 0. Not on the loop thread.
bool run_wait(const std::array<std::string, 3>& argv);

}  // namespace tanvo_shell
