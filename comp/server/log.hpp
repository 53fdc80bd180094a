// The compositor's log: every line to standard error with a stamp of the time since
// start and the level name; three known floods of the graphics stack are counted
// instead of repeated, and every other line is bounded by its format: 32 lines of one
// format a minute, the rest counted and said once, "(suppressed N more: FIRST)", so that
// nothing a client makes the compositor, wlroots or libwayland say fills the log.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct wl_event_loop;

namespace comp {

// Installs the log at verbosity INFO with the start time taken now.
void log_init();
// Says what was held back once its minute is over, on the loop's timer; `log_finish` says
// the rest, before the loop goes.
void log_watch(wl_event_loop* loop);
void log_finish();
// One line of the log at `level` (0 silent … 3 debug) to `out`; `now_ns` and `start_ns`
// are monotonic nanoseconds. Used by the wlroots callback and by tests.
void log_write(std::FILE* out, int level, int verbosity, std::int64_t now_ns, std::int64_t start_ns,
               const char* fmt, va_list args);
// A line another program wrote to its standard error (`who`: "Xwayland"), said as
// "WHO: LINE" at `level` and bounded as the compositor's own lines are: the line with its
// figures and quoted words set aside stands for its format (32 such formats followed, the
// rest sharing one count), and only its first 1,000 bytes are kept.
void log_text(int level, const char* who, std::string_view line);
// Forgets the flood counters (tests).
void log_reset_floods();
// The program a process runs, as a log line names it: the base name of its first argument,
// or of the script a python or shell runs; "?" when unknown.
std::string process_name(int pid);

}  // namespace comp
