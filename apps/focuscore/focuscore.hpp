// The focus timer's one shared record, focus.conf in the tanvo configuration folder: the
// lengths of a focus phase and of the breaks, how many focus phases come before the long
// break, the Do-Not-Disturb and sound switches, and the session going on. Only the focus
// program writes it; the shell and others read it with `load`.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace focuscore {

enum class Phase : std::uint8_t { Focus, Short_Break, Long_Break };
enum class Run_State : std::uint8_t { Stop, Run, Pause };
// The words of the run line, by Run_State.
inline constexpr std::array<std::string_view, 3> RUN_KEYS = {"stop", "run", "pause"};

struct Settings {
    double focus_min = 25, short_min = 5, long_min = 15;  // minutes
    std::int64_t every = 4;                               // focus phases before the long break
    bool dnd = false, sound = true;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// Stopped: Stop and all zero. Running: Run, started, paused_for, 0. Paused: Pause,
// started, paused_for and when the pause began. Wall-clock milliseconds.
struct Run {
    Run_State state = Run_State::Stop;
    std::int64_t started = 0, paused_for = 0, paused_at = 0;
    friend bool operator==(const Run&, const Run&) = default;
};

struct Loaded {
    Settings settings;
    Run run;
    friend bool operator==(const Loaded&, const Loaded&) = default;
};

// The file at `path` read over the defaults and a stopped run; never fails: a missing or
// unreadable file, bad lines and unknown keys leave the defaults.
Loaded load(const std::string& path);
Loaded parse(std::string_view text);

}  // namespace focuscore
