/*
 * Turns weather settings into a forecast request for Open-Meteo, and the JSON reply into the
 * numbers and short texts a panel shows. Settings text becomes a Weather_Conf, whose coordinates
 * and units suit the arguments of weather_query; its result is a path to append to weather_base.
 * weather_parse reads the reply into a Weather_Now or rejects it whole, and the last functions
 * word single values from it. No state is kept between calls, but the host and the locale's wind
 * unit come from the environment each time.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/json/json.hpp"
#include "apps/panelconf/weather.hpp"

namespace panelconf {

Weather_Conf weather_conf_parse(std::string_view text) {
    Weather_Conf w;
    // Unknown keys are skipped, and a key met again overwrites its earlier value. Coordinates stay
    // text, since they are only pasted into the query.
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
    // The fallback is for the whole file, not per key: one setting in the weather file is enough
    // for the panel file to be ignored.
    if (conf::trim(text, {.unicode_space = true}).empty())
        text = files::read_small_file(panel_conf, conf::settings_file_max);
    return weather_conf_parse(text);
}

}  // namespace panelconf

namespace panelconf {

namespace {

std::string env_text(const char* name) {
    // An unset variable gives a null pointer, which std::string must not be built from; callers
    // see unset and empty alike.
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A number field: absent is 0; present but not a number spoils the answer.
bool num(yyjson_val* obj, const char* key, double& out) {
    yyjson_val* v = yyjson_obj_get(obj, key);
    out = 0;
    if (!v) return true;
    // A JSON null is a present value, not a missing key, so it fails here.
    if (!yyjson_is_num(v)) return false;
    out = yyjson_get_num(v);
    return true;
}
// Element i of a number array: 0 when there is none; a non-number spoils the answer.
bool element(yyjson_val* arr, std::size_t i, double& out) {
    out = 0;
    // A missing array counts as all zeros, while any other JSON type in its place is an error.
    if (!yyjson_is_arr(arr)) return arr == nullptr;
    yyjson_val* v = yyjson_arr_get(arr, i);
    if (!v) return true;
    if (!yyjson_is_num(v)) return false;
    out = yyjson_get_num(v);
    return true;
}

}  // namespace

std::string weather_base() {
    std::string host = env_text("TANVO_WEATHER_HOST");
    // The variable replaces the host only; the scheme is always added in front.
    if (host.empty()) host = "api.open-meteo.com";
    return "https://" + host;
}

std::string weather_query(std::string_view lat, std::string_view lon, bool wind_kmh, bool fahrenheit) {
    return "/v1/forecast?latitude=" + std::string(lat) + "&longitude=" + std::string(lon) +
           "&current=temperature_2m,weather_code,is_day,wind_speed_10m,wind_direction_10m&daily=weather_code,"
           "temperature_2m_max,temperature_2m_min&timezone=auto&forecast_days=5&wind_speed_unit=" +
           (wind_kmh ? "kmh" : "mph") + (fahrenheit ? "&temperature_unit=fahrenheit" : "");
}

bool locale_wind_kmh() {
    // The first variable that is not empty decides alone, in the usual locale order.
    // LC_ALL=en_GB.UTF-8 gives mph even if LANG is de_DE.UTF-8; with none set the answer is mph
    // too.
    for (const char* name : {"LC_ALL", "LC_MEASUREMENT", "LANG"}) {
        std::string v = env_text(name);
        if (v.empty()) continue;
        return v.find("_GB") == std::string::npos && v.find("_US") == std::string::npos;
    }
    return false;
}

// Gives 0 for Sunday up to 6 for Saturday, or -1 when the date cannot be read. Only the first ten
// characters count, and the separators are not compared.
int weather_weekday(std::string_view date) {
    if (date.size() < 10) return -1;
    auto digits = [&](std::size_t at, std::size_t n) -> int {
        int v = 0;
        auto [end, ec] = std::from_chars(date.data() + at, date.data() + at + n, v);
        // The whole field must be digits: from_chars stops early at "1x", and the end check turns
        // that into -1.
        return ec == std::errc{} && end == date.data() + at + n ? v : -1;
    };
    int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    if (y < 0 || m < 1 || m > 12 || d < 0) return -1;
    static constexpr int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as part of the previous year, so that a leap day falls at its
    // end. For 2024-03-01 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 is 5, a
    // Friday.
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

std::optional<Weather_Now> weather_parse(std::string_view text) {
    json::Doc doc(text);
    yyjson_val* root = doc.root();
    if (!yyjson_is_obj(root)) return std::nullopt;
    yyjson_val* cur = yyjson_obj_get(root, "current");
    yyjson_val* daily = yyjson_obj_get(root, "daily");
    // Current conditions may be absent and then stay zero, but the daily block is required.
    if ((cur && !yyjson_is_obj(cur)) || !yyjson_is_obj(daily)) return std::nullopt;
    yyjson_val* times = yyjson_obj_get(daily, "time");
    if (!yyjson_is_arr(times) || yyjson_arr_size(times) == 0) return std::nullopt;
    Weather_Now n;
    double temp = 0, code = 0, is_day = 0, wind = 0, dir = 0;
    if (cur && !(num(cur, "temperature_2m", temp) && num(cur, "weather_code", code) && num(cur, "is_day", is_day) &&
                 num(cur, "wind_speed_10m", wind) && num(cur, "wind_direction_10m", dir)))
        return std::nullopt;
    // Converting a double that int cannot hold is undefined, so such values become 0; others lose
    // their fraction.
    auto to_int = [](double v) { return std::isfinite(v) && std::fabs(v) < 2e9 ? int(v) : 0; };
    n.temp = float(temp), n.code = to_int(code), n.day = is_day != 0, n.wind = float(wind), n.wind_dir = to_int(dir);
    yyjson_val* codes = yyjson_obj_get(daily, "weather_code");
    yyjson_val* highs = yyjson_obj_get(daily, "temperature_2m_max");
    yyjson_val* lows = yyjson_obj_get(daily, "temperature_2m_min");
    // The time array sets the number of days, capped by the fixed room in n.days. A shorter column
    // reads as 0 for its missing days.
    n.n_days = int(std::min<std::size_t>(yyjson_arr_size(times), n.days.size()));
    for (int i = 0; i < n.n_days; ++i) {
        Weather_Day& d = n.days[std::size_t(i)];
        double c = 0, hi = 0, lo = 0;
        if (!element(codes, std::size_t(i), c) || !element(highs, std::size_t(i), hi) ||
            !element(lows, std::size_t(i), lo))
            return std::nullopt;
        d.code = to_int(c), d.high = float(hi), d.low = float(lo);
        yyjson_val* t = yyjson_arr_get(times, std::size_t(i));
        // A time that is not a string leaves the date empty, and its weekday becomes -1.
        if (yyjson_is_str(t)) d.date.assign(yyjson_get_str(t), yyjson_get_len(t));
        d.weekday = weather_weekday(d.date);
    }
    return n;
}

std::string weather_deg(float t) {
    // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. Going through int also drops
    // the sign of a negative zero, so -0.4 shows as 0°.
    double r = std::trunc(double(t) + (t < 0 ? -0.5 : 0.5));
    if (!std::isfinite(r) || std::fabs(r) > 1e6) r = 0;
    return std::to_string(int(r)) + "°";
}

std::string_view weather_label(int code) {
    // Codes without a label, negative ones included, give an empty view.
    switch (unsigned(code)) {
        case 0:
            return "Clear";
        case 1:
            return "Mainly clear";
        case 2:
            return "Partly cloudy";
        case 3:
            return "Overcast";
        case 45:
        case 48:
            return "Fog";
        case 51:
        case 53:
        case 55:
            return "Drizzle";
        case 56:
        case 57:
            return "Freezing drizzle";
        case 61:
        case 63:
        case 65:
            return "Rain";
        case 66:
        case 67:
            return "Freezing rain";
        case 71:
        case 73:
        case 75:
            return "Snow";
        case 77:
            return "Snow grains";
        case 80:
        case 81:
        case 82:
            return "Showers";
        case 85:
        case 86:
            return "Snow showers";
        case 95:
            return "Thunderstorm";
        case 96:
        case 99:
            return "Thunderstorm with hail";
        default:
            return {};
    }
}

std::string_view wind_point(int degrees) {
    static constexpr std::string_view points[] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                                  "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
    // The remainder keeps the sign of its operand, so -90 needs the added turn to become 270.
    int d = degrees % 360;
    if (d < 0) d += 360;
    // Each point spans 22.5 degrees; doubling keeps the arithmetic in integers. 11 gives 44 / 45 =
    // 0, N, and 12 gives 46 / 45 = 1, NNE. From 349 up the quotient is 16, which the last
    // remainder wraps back to N.
    return points[((2 * d + 22) / 45) % 16];
}

}  // namespace panelconf
