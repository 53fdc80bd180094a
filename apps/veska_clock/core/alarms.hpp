// The clock's alarms: the list in time-of-day order, changes made by id (so that a list
// reread from clock.conf in between can't send a change to another alarm), the wording of
// repeat days and the next ring the views show, which counts what the daemon rang.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apps/clockfile/clockfile.hpp"

namespace veska_clock {

using Alarm = clockfile::Alarm;

// Monday first; a weekday of the C library (0 Sunday) is (weekday + 6) % 7 here.
inline constexpr std::array<std::string_view, 7> WEEKDAY_SHORT = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
inline constexpr std::array<std::string_view, 7> WEEKDAY_NAMES = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                                  "Friday", "Saturday", "Sunday"};
inline constexpr std::array<std::string_view, 12> MONTH_NAMES = {"January", "February", "March",     "April",
                                                                 "May",     "June",     "July",      "August",
                                                                 "September", "October", "November", "December"};

// A new id: the prefix ("a" alarms, "t" timers), then the wall-clock ms and a counter of
// this process, both in lower-case hexadecimal: "a18bcfe568003". Two ids made within one
// millisecond differ by the counter.
std::string new_id(std::string_view prefix, std::int64_t now);

// clock-rang as the clock uses it: an id and the ring time it last rang for.
using Rang_Map = std::unordered_map<std::string, std::int64_t>;
Rang_Map rang_map(const std::vector<clockfile::Rang>& records);

// "Once", "Weekdays", "Weekends", "Every day", else the short names: "Mon, Wed, Fri".
std::string days_text(std::uint8_t days);

// The next ring as the clock shows it, -1 for none: an alarm that is off has none; a
// repeating one rings next after the later of its last recorded ring and `now`; a once-alarm
// has one ring per arming, the first after `armed`, until a ring at or after it is recorded.
std::int64_t alarm_next(const Alarm& a, const Rang_Map& rang, std::int64_t now);
// The index of the alarm that rings first (the earlier one of a tie); -1 when none rings.
std::ptrdiff_t next_alarm(const std::vector<Alarm>& alarms, const Rang_Map& rang, std::int64_t now);

// Into time-of-day order, alarms of the same minute keeping their order.
void sort_alarms(std::vector<Alarm>& alarms);
// Replaces the alarm of the same id (or appends it) and sorts the list.
void alarm_put(std::vector<Alarm>& alarms, Alarm a);
// Removes the alarm of this id; false when the list has none.
bool alarm_remove(std::vector<Alarm>& alarms, std::string_view id);
// The alarm of this id, or null.
Alarm* alarm_find(std::vector<Alarm>& alarms, std::string_view id);

}  // namespace veska_clock
