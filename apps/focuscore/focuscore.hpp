// The focus timer's one shared record, focus.conf in the tanvo configuration folder: the
// lengths of a focus phase and of the breaks, how many focus phases come before the long
// break, the Do-Not-Disturb and sound switches, and the session going on. Only the focus
// program writes it (`save`); the shell and the session services daemon read it with `load`,
// and every reader works out the phase of a moment with `where_at`.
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
// The names of the phases, by Phase.
inline constexpr std::array<std::string_view, 3> PHASE_NAMES = {"Focus", "Short break", "Long break"};
// Focus phases a cycle may hold: a larger count is read as this many.
inline constexpr std::int64_t max_every = 12;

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

// The five lines of the file: the comment, lengths, dnd, sound and run.
std::string compose(const Settings& settings, const Run& run);
// Replaces the file through a temporary of this process's own and a rename; false when it
// couldn't (the old file stays). The folder must exist.
bool save(const std::string& path, const Settings& settings, const Run& run);

// Where a session stands at a moment.
struct Where {
    Phase phase = Phase::Focus;
    std::int64_t index = 0;    // the focus phase of the cycle this phase is or follows, from 0
    std::int64_t done = 0;     // focus phases finished since the session began
    std::int64_t left = 0;     // ms until this phase ends
    std::int64_t length = 0;   // ms of the whole phase
    std::int64_t ends_at = 0;  // `now` plus `left`
    friend bool operator==(const Where&, const Where&) = default;
};
// The phase at wall-clock `now` (ms): the active time (since `started`, less the pauses;
// a paused session stands at `paused_at`) placed in the cycle of `every` focus phases, a
// short break after each but the last and the long break after it. A stopped session is
// at the start of its first focus phase. Allocates nothing; constant time.
Where where_at(const Settings& settings, const Run& run, std::int64_t now);

// The run line's changes at wall-clock `now`, as the focus program makes them. Start (from
// any state) begins a first focus phase now; pause and resume act only on a running and on
// a paused session; skip ends the current phase at once (a paused session stays paused at
// the start of the next one); stop gives the stopped run and the focus phases finished.
Run started_run(std::int64_t now);
Run paused_run(const Run& run, std::int64_t now);
Run resumed_run(const Run& run, std::int64_t now);
Run skipped_run(const Settings& settings, const Run& run, std::int64_t now);
struct Stopped {
    Run run;
    std::int64_t done = 0;  // 0 when it was stopped already
};
Stopped stopped_run(const Settings& settings, const Run& run, std::int64_t now);

// What the settings fields send, made safe to keep: minutes at least 1 (not a number gives
// 1, an endless value 180); a count truncated and held to 1–12.
double length_minutes(float minutes);
std::int64_t every_count(float n);

}  // namespace focuscore
