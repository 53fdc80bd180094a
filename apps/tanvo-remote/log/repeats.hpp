// The log's repeated lines: a line that comes again and again (a library's complaint on
// every pass of a loop) is written once, and the count of its repeats when another line
// comes or the log is flushed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace remote {

struct Repeats {
    std::string last;
    std::uint64_t more = 0;  // times `last` came again since it was written
};

// What to write for `line` (one line, without its newline): nothing when it repeats the last
// line; else the count of the last one's repeats, if any, then the line, each ending in a
// newline.
std::string pass_line(Repeats& r, std::string_view line);
// The count of the last line's repeats not yet written ("" when there are none).
std::string flush_repeats(Repeats& r);

// FreeRDP's log (warnings and worse) to standard error through `pass_line`.
void route_library_log();

}  // namespace remote
