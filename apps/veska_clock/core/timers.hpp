// The clock's countdown timers and stopwatch: lengths typed by the user, the time a timer
// has left and the stopwatch's elapsed time at a moment, and the clock-face text of both.
// A running timer keeps its end as a wall-clock instant and the stopwatch its start, so
// both go on while the program is closed (clock.conf holds them; the daemon rings timers).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/clockfile/clockfile.hpp"

namespace veska_clock {

using Timer = clockfile::Timer;
using Timer_State = clockfile::Timer_State;

inline constexpr std::int64_t max_length = 360'000'000;  // 100 hours

struct Preset {
    std::string_view label;
    std::int64_t ms;
};
inline constexpr std::array<Preset, 7> PRESETS = {{{"1 min", 60'000},
                                                   {"3 min", 180'000},
                                                   {"5 min", 300'000},
                                                   {"10 min", 600'000},
                                                   {"15 min", 900'000},
                                                   {"30 min", 1'800'000},
                                                   {"1 hour", 3'600'000}}};

// A typed length in ms, 1 ms to 100 hours: minutes as a plain number ("25", "0.5"), a
// clock face ("1:30", "1:30:00"), or numbers with units ("2h 15m", "90s", "1h 30", where a
// bare number is minutes). Nothing for anything else or out of range.
std::optional<std::int64_t> parse_length(std::string_view text);

// Reset: its length; paused: what was left; running: until its end, never below 0.
std::int64_t time_left(const Timer& t, std::int64_t now);
// Running and at or past its end: it shows "Done" until it is started again or reset.
bool finished(const Timer& t, std::int64_t now);

std::int64_t watch_elapsed(const clockfile::Stopwatch& w, std::int64_t now);

// A duration as a clock face: "4:05", "1:02:03" (hours not wrapped at 24). Without tenths a
// part of a second counts as a whole one (a countdown shows 0:01 until it ends); with
// tenths they are cut, never rounded up: "0:07.3".
std::string clock_text(std::int64_t ms, bool tenths);

}  // namespace veska_clock
