// The strength of one frequency in a stretch of recorded samples (Goertzel's filter): the
// amplitude of a sine of that frequency, 1 for a full-scale tone.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace veska_music::testing {

inline double tone_strength(std::span<const float> x, double freq, int rate) {
    const double w = 2 * std::numbers::pi * freq / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(x.size());
}

}  // namespace veska_music::testing
