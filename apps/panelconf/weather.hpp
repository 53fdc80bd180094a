// weather.conf as the bar's weather applet and the settings' weather place read it.
#pragma once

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

}  // namespace panelconf
