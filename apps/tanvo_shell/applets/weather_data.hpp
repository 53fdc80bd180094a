// The weather applet's records: a forecast as the shell keeps it, and the applet's part of
// the shell state.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "veska/widgets/dates.hpp"

namespace tanvo_shell {

struct Weather_Day {
    int weekday = -1;  // 0 Sunday … 6 Saturday; -1 when the date couldn't be read
    int code = 0;      // WMO weather code
    float high = 0, low = 0;
    friend bool operator==(const Weather_Day&, const Weather_Day&) = default;
};
// Temperatures and the wind in the chosen units.
struct Weather_Now {
    float temp = 0;
    int code = 0;
    bool day = true;
    float wind = 0;
    int wind_dir = 0;  // degrees the wind comes from
    std::array<Weather_Day, 5> days{};
    int n_days = 0;
    friend bool operator==(const Weather_Now&, const Weather_Now&) = default;
};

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
