// The clock applet: the time (and by choice the date) on a bar in the form its place
// asks, the calendar popover under it with the day's forecast, and the world clocks of
// clock.conf.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "apps/panelconf/panelconf.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// Every Tick: the local time of day and date, `clock_shift_ms` ahead of the wall clock.
void read_clock(State& s);
// The world clocks of clock.conf, in file order; unknown zones are left out.
void world_load(State& s);
std::vector<World_Clock> world_parse(std::string_view text);

veska::Cmd<Msg> clock_toggle(State& s, std::uint64_t from, std::int64_t now_ns);

// How the chip is laid out by where it sits, and what it says.
enum class Clock_Form : std::uint8_t { Side, Lanes, Stacked, Line };
struct Clock_Chip {
    Clock_Form form = Clock_Form::Line;
    std::string time, date, short_date;
    bool show_date = true;
    std::string label;  // the button's text (Line, Lanes) or the accessible name (Side, Stacked)
};
Clock_Chip clock_chip(const State& s, const veska::Ui& ui, const panelconf::Bar& bar, const Lane_Layout& lane);

// A world clock now: its zone's date and time, and where that date lies from ours.
struct World_Row {
    std::string label;
    int hour = 0, minute = 0;
    int day_offset = 0;  // -1 yesterday, 1 tomorrow
};
std::optional<World_Row> world_row(const World_Clock& w, std::chrono::sys_seconds now, const veska::Date& local);

void clock_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, const Lane_Layout& lane);

}  // namespace tanvo_shell
