// Alarms and timers: clock.conf (the Clock program's) followed, the next alarm, timer or
// snooze rung when due with a critical notice and a sound in a loop for up to three
// minutes, and what rang kept in the state folder's clock-rang. The local time zone is
// followed too: a change of it moves the alarms.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tanvo_shelld {

struct clock_alarm {
    std::string id;
    int hh = 0, mm = 0, ss = 0;
    unsigned days = 0;  // bit 0 Monday … bit 6 Sunday; 0 rings once
    bool on = false;
    std::int64_t armed_ms = 0;
    std::string label, sound;
};

struct clock_timer {
    std::string id;
    std::int64_t length_ms = 0;
    bool running = false;
    std::int64_t value_ms = 0;  // a running timer's end, epoch ms
    std::string label;
};

struct clock_conf {
    std::vector<clock_alarm> alarms;
    std::vector<clock_timer> timers;
    std::string timer_sound;
};

clock_conf clock_parse(std::string_view text);
// The first local occurrence of the alarm's time strictly after `moment` (epoch ms) on
// one of its days (any day when it has none) within 8 days; -1 when there is none.
std::int64_t clock_next_time(const clock_alarm& a, std::int64_t moment);
// "1 minute 30 seconds", "2 hours 1 minute" …
std::string clock_length_text(std::int64_t length_ms);

int clock_init(shelld* s);
void clock_finish();

}  // namespace tanvo_shelld
