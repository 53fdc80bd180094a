// The compositor's log: every line to standard error with a stamp of the time since
// start and the level name; three known floods of the graphics stack are counted
// instead of repeated.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace comp {

// Installs the log at verbosity INFO with the start time taken now.
void log_init();
// One line of the log at `level` (0 silent … 3 debug) to `out`; `now_ns` and `start_ns`
// are monotonic nanoseconds. Used by the wlroots callback and by tests.
void log_write(std::FILE* out, int level, int verbosity, std::int64_t now_ns, std::int64_t start_ns,
               const char* fmt, va_list args);
// Forgets the flood counters (tests).
void log_reset_floods();
// The program a process runs, as a log line names it: the base name of its first argument,
// or of the script a python or shell runs; "?" when unknown.
std::string process_name(int pid);

}  // namespace comp
