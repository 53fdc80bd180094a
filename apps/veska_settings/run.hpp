// How the panes reach the rest of the machine: outside programs started through the one
// process runner (sys/spawn), the quoting their command lines are built with, and small
// helpers for paths and the screen.
//
// A command here is a shell line, run as `/bin/sh -c LINE`; every value from a setting, a
// file or the user goes into it through `sh_quote`. No descriptor of this program but the
// child's own 0-2 reaches a child, and each runner reads the exit status from waitpid.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

// A job that starts the command detached (through `tanvo-launch` when that is on PATH),
// its streams on /dev/null; nothing comes back. A blank command gives no command.
Cmd run(std::string_view command);
// The job's work: its input is the carried command, so a job that never runs leaks nothing.
void run_work(veska::Job& job);
// Starts the command detached, its streams on /dev/null, without the launcher; a blank
// command does nothing.
void run_detached(std::string_view command);
// Runs the command with its streams on /dev/null and waits: whether it exited with 0.
bool run_wait(std::string_view command);
// Runs the command and returns what it wrote on standard output (its errors are
// dropped, its input is this program's); empty when it could not start.
std::string capture(std::string_view command);
// Runs the command with `bytes` on its standard input and waits: whether it exited with
// 0. A child that exits without reading them does not end this program.
bool run_stdin(std::string_view command, std::string_view bytes);

// `s` as one shell word: in single quotes, each ' written as '\''.
std::string sh_quote(std::string_view s);
std::string shell_quote(std::string_view s);

// Whether anything named `name` lies in one of the folders of PATH.
bool program_exists(std::string_view name);
// TMPDIR when set and not empty, else "/tmp".
std::string temp_root();
// HOME, or empty.
std::string home_dir();
// The path with a leading HOME written as "~", for showing.
std::string short_path(std::string_view path);
// The width and height in pixels of the largest known screen; 0 and 0 with none.
std::pair<int, int> screen_px();
// Replaces `field` by `value` unless they are equal.
void set_heap_string(std::string& field, std::string_view value);

// The line "couldn't start" reports with: the command quoted and escaped, the error's
// symbolic name ("ENOENT").
std::string start_failure_line(std::string_view command, int code);

}  // namespace veska_settings
