// Outside programs as the file manager runs them, all through sys/spawn: a shell line
// with a secret on its standard input, a line's output as lines, and detached starts.
// The blocking ones run on job threads (and in the command-line runs before any window),
// never on the interface thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace veska_files {

struct Sh_Output {
    std::string text;  // standard output and error, interleaved as written
    int status = -1;   // the shell's exit code (128 + signal); -1 when it could not start
    bool timed_out = false;
    bool ok() const { return status == 0; }
};
// Runs `command` with /bin/sh -c, `secret` (may be empty) written to its standard input and
// nowhere else; the child and its process group are killed after `limit`. The copy the
// runner makes of the secret is zeroed; the caller zeroes its own and, once read, `text`.
// Every outside word in `command` goes through spawn::sh_quote.
Sh_Output run_sh_secret(std::string_view command, std::string_view secret, std::chrono::seconds limit);
// The same for a program named by its argv, no shell between; `text` is its standard output
// alone (standard error dropped).
Sh_Output run_secret(std::vector<std::string> argv, std::string_view secret, std::chrono::seconds limit);

// The trimmed, non-empty lines of `text` ("\r\n" ends too), as views into it.
std::vector<std::string_view> out_lines(std::string_view text);
// Zero bytes over what held a passphrase or followed one; not optimised away.
void scrub_bytes(std::string& bytes);
void scrub_bytes(char* data, std::size_t size);
// The reason to show for a failed udisksctl: the last error line without its D-Bus error
// name and "Error VERB DEVICE: " prefix; else the last line; "" without lines.
std::string udisks_error(const std::vector<std::string_view>& lines);

// The trimmed, non-empty lines a shell line prints on standard output (standard error
// dropped), the line and its children killed after `limit_s` seconds; what it printed
// before that is kept. Nothing known (not started, no output) is an empty list.
std::vector<std::string> capture_lines(std::string_view command, int limit_s);
// The same for a program named by its argv, with no shell between.
std::vector<std::string> capture_argv(std::vector<std::string> argv, int limit_s);

// Starts a shell line that outlives the file manager, in a session of its own, in `folder`
// when it is not empty and can be entered (else in the file manager's own). False when it
// could not be started; what becomes of the command is not reported.
bool spawn_shell(std::string_view command, std::string_view folder);
// An application's command line, through tanvo-launch (the line as its one argument) when
// that is installed, else as spawn_shell does.
bool launch_app(std::string_view command, std::string_view folder);

}  // namespace veska_files
