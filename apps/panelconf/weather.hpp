// weather.conf as the bar's weather applet and the settings' weather place read it, and
// the forecast both bars' weather applets ask of the Open-Meteo service and read back.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace panelconf {

struct Weather_Conf {
    bool on = false;                  // "1", "true", "yes" or "on"
    std::string lat, lon, place;      // as written
    bool fahrenheit = false;          // "f" or "fahrenheit"
    std::optional<std::string> wind;  // as written; none when no line says
};
Weather_Conf weather_conf_parse(std::string_view text);
// weather.conf, or panel.conf (where the classic panel kept them) when weather.conf is
// missing or holds nothing but white space.
Weather_Conf weather_conf_read(const std::string& weather_conf, const std::string& panel_conf);

// ---- the forecast ----

struct Weather_Day {
    int weekday = -1;  // 0 Sunday … 6 Saturday; -1 when the date couldn't be read
    int code = 0;      // WMO weather code
    float high = 0, low = 0;
    std::string date;  // as the answer gives it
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

// The service's address: https:// and TANVO_WEATHER_HOST (else api.open-meteo.com).
std::string weather_base();
// The request's path and query: the current weather and five days, wind in km/h or mph,
// temperatures in Fahrenheit when asked.
std::string weather_query(std::string_view lat, std::string_view lon, bool wind_kmh, bool fahrenheit);
// The locale's wind unit: the first of LC_ALL, LC_MEASUREMENT and LANG that is set and not
// empty says km/h unless it names a British or American locale ("_GB", "_US"); none: mph.
bool locale_wind_kmh();
// A forecast answer read; nullopt when it is not a good one (no days, a field of the wrong kind).
std::optional<Weather_Now> weather_parse(std::string_view json);
// Weekday of a YYYY-MM-DD date (0 Sunday), -1 when it can't be read.
int weather_weekday(std::string_view date);
// "3°": rounded half away from zero, without the unit.
std::string weather_deg(float t);
// The words for a WMO weather code ("Clear", "Partly cloudy", "Thunderstorm with hail");
// empty for a code the service does not use.
std::string_view weather_label(int code);
// The compass point of a wind direction: sixteen sectors of 22.5°, N from 349° through 11°.
std::string_view wind_point(int degrees);

}  // namespace panelconf
