// Power: the battery from UPower, the power profile from power-profiles-daemon (under
// either of its bus names), what logind allows and what holds it back, on
// org.tanvo.Shell1.Power; power actions, locking and profile changes are forwarded, and
// a notice warns when the battery runs low.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <cstdint>
#include <string>

namespace tanvo_shelld {

enum class battery_warning : std::uint8_t { None, Low, Critical };

// The warning one battery reading calls for: `percentage` rounded to a whole percent,
// critical at 5 or below (once a discharge), low at the smaller of `threshold` and 50
// (once). Nothing when the threshold is 0 or below or the percentage isn't known.
battery_warning battery_warning_for(double percentage, long threshold, bool warned_low, bool warned_critical);
// ", about N min left" under an hour, ", about H h MM min left" from an hour on, empty
// when the time to empty isn't known (0 or less).
std::string battery_time_left_text(std::int64_t seconds);
// The notice's body: "N% left…." and, when critical, " Plug in now.".
std::string battery_warning_body(battery_warning kind, int percent, std::int64_t time_to_empty);

int power_init(shelld* s);
void power_finish();

}  // namespace tanvo_shelld
