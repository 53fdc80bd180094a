// The night light's arithmetic, apart from the program: power.conf's keys read into a plan,
// the colour temperature a moment of the day gets, and a temperature as gamma ramps.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace nightlight {

enum class Mode : std::uint8_t { Off, On, At_Night };

inline constexpr int neutral_kelvin = 6500, warmest_kelvin = 2500;
// How long the change takes at each edge of the night, in minutes.
inline constexpr int ramp_minutes = 30;

struct Plan {
    Mode mode = Mode::Off;
    int kelvin = 4000;                       // nightlight_temp, 2500–6500
    int night_starts = 20 * 60, night_ends = 7 * 60;  // minutes after midnight
};

// power.conf's text: `nightlight` (off, on, auto), `nightlight_temp`, and the night's edges
// `nightlight_start` and `nightlight_end` ("HH:MM"; 20:00 and 07:00 when missing or wrong).
Plan plan_of(std::string_view power_conf);

// The temperature at `minute` of the day: neutral when off, the chosen one when on; at night,
// warming over the half hour after the night starts and cooling over the half hour before
// it ends.
int kelvin_at(const Plan& p, int minute);

// A temperature's red, green and blue factors (0–1; 6500 K is 1, 1, 1).
struct Rgb {
    double r = 1, g = 1, b = 1;
};
Rgb white_of(int kelvin);

// Three ramps of `size` 16-bit entries (red, then green, then blue) for the temperature.
std::vector<std::uint16_t> ramps(int kelvin, std::uint32_t size);

}  // namespace nightlight
