// Alarms and timers: clock.conf (the Clock program's) followed, the next alarm, timer or
// snooze rung when due with a critical notice and a sound in a loop for up to three
// minutes, and what rang kept in the state folder's clock-rang. The local time zone is
// followed too: a change of it moves the alarms.
#pragma once

#include "apps/clockfile/clockfile.hpp"
#include "apps/tanvo-shelld/shelld.hpp"

#include <cstdint>
#include <string>

namespace tanvo_shelld {

int clock_init(shelld* s);
void clock_finish();

}  // namespace tanvo_shelld
