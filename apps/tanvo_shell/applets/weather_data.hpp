// The weather applet's records: a forecast as the shell keeps it, and the applet's part of
// the shell state.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "apps/panelconf/weather.hpp"
#include "veska/widgets/dates.hpp"

namespace tanvo_shell {

using Weather_Day = panelconf::Weather_Day;
using Weather_Now = panelconf::Weather_Now;

struct Weather_State {
    bool on = false, have_place = false;
    double lat = 0, lon = 0;
    std::string place;
    bool fahrenheit = false, wind_kmh = false;
    std::int64_t gen = 0;  // raised by every change of what is asked
    bool have_forecast = false;
    Weather_Now now;
    veska::Time updated;  // local time of the last good answer
    bool fetching = false, fetched = false, failed = false;
    std::int64_t last_fetch = 0;  // monotonic ns when the last fetch of this generation ended
};

}  // namespace tanvo_shell
