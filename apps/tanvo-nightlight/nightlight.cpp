/*
 * Turns power.conf's text into gamma ramps in steps that keep no state between calls. plan_of
 * reads the settings, kelvin_at takes that plan and a minute of the day and gives a temperature,
 * and ramps makes the tables from the temperature by way of white_of. A caller can so compare
 * temperatures and build new tables only when they differ.
 */
#include "apps/tanvo-nightlight/nightlight.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "apps/conf/conf.hpp"

namespace nightlight {

namespace {

// "7:05" gives 7 * 60 + 5 = 425. "24:00" or a text without a colon gives nothing, and plan_of then
// keeps the time it had.
std::optional<int> clock_minutes(std::string_view t) {
    t = conf::trim(t);
    std::size_t colon = t.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto h = conf::whole_number(t.substr(0, colon)), m = conf::whole_number(t.substr(colon + 1));
    if (!h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59) return std::nullopt;
    return int(*h * 60 + *m);
}

// The channel at `t` hundred kelvin, before it is scaled to 6500 K (a fit of the black-body
// colours commonly used for screen warming).
Rgb raw(double t) {
    Rgb c;
    c.r = t <= 66 ? 255 : 329.698727446 * std::pow(t - 60, -0.1332047592);
    c.g = t <= 66 ? 99.4708025861 * std::log(t) - 161.1195681661 : 288.1221695283 * std::pow(t - 60, -0.0755148492);
    // At 19 and below the logarithm's result would be negative, and from 10 down it has no value
    // at all, so blue is plainly 0 there.
    c.b = t >= 66 ? 255 : t <= 19 ? 0 : 138.5177312231 * std::log(t - 10) - 305.0447927307;
    return c;
}

}  // namespace

Plan plan_of(std::string_view text) {
    Plan p;
    conf::each_setting(text, conf::settings_files, [&](std::string_view k, std::string_view v) {
        v = conf::trim(v);
        if (k == "nightlight") p.mode = v == "on" ? Mode::On : v == "auto" ? Mode::At_Night : Mode::Off;
        else if (k == "nightlight_temp") {
            // Clamped while still a long long, so a huge number can't overflow the int: 9000
            // becomes 6500, 1000 becomes 2500.
            if (auto n = conf::whole_number(v)) p.kelvin = int(std::clamp<long long>(*n, warmest_kelvin, neutral_kelvin));
        } else if (k == "nightlight_start") {
            if (auto m = clock_minutes(v)) p.night_starts = *m;
        } else if (k == "nightlight_end") {
            if (auto m = clock_minutes(v)) p.night_ends = *m;
        }
    });
    return p;
}

int kelvin_at(const Plan& p, int minute) {
    if (p.mode == Mode::Off) return neutral_kelvin;
    if (p.mode == Mode::On) return p.kelvin;
    // Minutes forward from one time to another, across midnight if need be: 20:00 to 07:00 is 420
    // - 1200 = -780, which becomes 660.
    auto since = [](int from, int to) { return ((to - from) % 1440 + 1440) % 1440; };
    const int night = since(p.night_starts, p.night_ends);  // its length
    const int in = since(p.night_starts, minute);
    if (night == 0 || in >= night) return neutral_kelvin;
    // Half the night at most, so that the two ramps never overlap: a night of 40 minutes gets two
    // of 20.
    const int ramp = std::min(ramp_minutes, night / 2);
    double warmth = 1;  // 0 neutral, 1 the chosen temperature
    // 15 minutes into a ramp of 30 the warmth is 0.5, so a plan of 4000 K gives 5250.
    if (ramp > 0 && in < ramp) warmth = double(in) / ramp;
    else if (ramp > 0 && night - in < ramp) warmth = double(night - in) / ramp;
    return int(std::lround(neutral_kelvin + (p.kelvin - neutral_kelvin) * warmth));
}

Rgb white_of(int kelvin) {
    const Rgb c = raw(std::clamp(kelvin, 1000, 10000) / 100.0), w = raw(neutral_kelvin / 100.0);
    // Dividing by the fit's own 6500 K colour makes neutral exactly 1, 1, 1.
    auto unit = [](double v, double white) { return std::clamp(v / white, 0.0, 1.0); };
    return {unit(c.r, w.r), unit(c.g, w.g), unit(c.b, w.b)};
}

std::vector<std::uint16_t> ramps(int kelvin, std::uint32_t size) {
    std::vector<std::uint16_t> out(std::size_t(size) * 3);
    // A ramp needs two entries, as the step below divides by size - 1.
    if (size < 2) return out;
    const Rgb w = white_of(kelvin);
    const double f[3] = {w.r, w.g, w.b};
    for (int c = 0; c < 3; ++c)
        for (std::uint32_t i = 0; i < size; ++i)
            out[std::size_t(c) * size + i] = std::uint16_t(std::lround(double(i) / (size - 1) * f[c] * 65535.0));
    return out;
}

}  // namespace nightlight
