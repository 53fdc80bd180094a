#include <cstdio>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/panelconf/weather.hpp"

namespace panelconf {

Weather_Conf weather_conf_parse(std::string_view text) {
    Weather_Conf w;
    conf::each_setting(text, {.unicode_space = true}, [&](std::string_view k, std::string_view v) {
        if (k == "weather")
            w.on = conf::boolean(v).value_or(false);
        else if (k == "weather_lat")
            w.lat = v;
        else if (k == "weather_long")
            w.lon = v;
        else if (k == "weather_place")
            w.place = v;
        else if (k == "weather_unit")
            w.fahrenheit = v == "f" || v == "fahrenheit";
        else if (k == "weather_wind")
            w.wind = std::string(v);
    });
    return w;
}

Weather_Conf weather_conf_read(const std::string& weather_conf, const std::string& panel_conf) {
    std::string text = files::read_small_file(weather_conf, conf::settings_file_max);
    if (conf::trim(text, {.unicode_space = true}).empty())
        text = files::read_small_file(panel_conf, conf::settings_file_max);
    return weather_conf_parse(text);
}

}  // namespace panelconf
