/*
 * Turns clock readings and settings into durations, eased fractions, slide positions and curtain
 * opacity. It keeps no state: the caller stores the start time, passes it on every call and acts
 * on the returned flags.
 */
#include "comp/effects/anim_time.hpp"

#include <algorithm>
#include <cmath>

namespace comp {

int anim_ms(int base, const Anim_Feel& f) {
    const double feel = f.feel == Feel_Snappy ? 0.75 : f.feel == Feel_Bouncy ? 1.2 : 1.0;
    // A speed that is not finite counts as 1, since clamping would let NaN through. A base of 150,
    // snappy at speed 2, gives 150 × 0.75 ÷ 2 = 56 ms.
    const double speed = std::clamp(std::isfinite(f.speed) ? f.speed : 1.0, 0.5, 2.0);
    const int slow = std::clamp(f.slow, 1, 50);
    const double ms = base * feel / speed * slow;
    return ms < 1 ? 1 : static_cast<int>(ms);
}

double ease_land(double p, int feel) {
    p = std::clamp(p, 0.0, 1.0);
    const double q = p - 1;
    switch (feel) {
        case Feel_Snappy:
            return 1 - std::pow(1 - p, 5);
        case Feel_Bouncy:
            return 1 + 2.70158 * q * q * q + 1.70158 * q * q;
        default:
            return 1 - std::pow(1 - p, 3);
    }
}

double snap_glide(double e, int feel) {
    e = std::clamp(std::isfinite(e) ? e : 1.0, 0.0, 1.0);
    if (feel == Feel_Snappy) return 1 - std::pow(1 - e, 5);
    const double q = e - 1;
    const double a = feel == Feel_Bouncy ? 3 : 2.2, b = feel == Feel_Bouncy ? 2 : 1.2;
    return 1 + a * q * q * q + b * q * q;
}

double anim_progress(std::int64_t now, std::int64_t t0, int ms) {
    const double elapsed = static_cast<double>(now - t0);
    return ms < 1 ? elapsed : elapsed / ms;
}

Slide_Pos slide_at(const Slide_State& s, std::int64_t now, int duration) {
    const double p = anim_progress(now, s.t0, duration);
    if (p >= 1) return {0, 0, true};
    const double f = 1 - std::pow(1 - std::max(p, 0.0), 3);
    Slide_Pos r;
    if (s.back) {
        const int off = static_cast<int>((1 - f) * s.back_off);
        r.from_x = off;
        r.to_x = off + s.dir * s.width;
    } else {
        const double frac = std::clamp(s.from_frac, 0.0, 1.0);
        // h is the distance left to travel: at width 1000 with from_frac 0.25 and f 0.5, h is 375,
        // so for dir 1 to_x is 375 and from_x −625.
        const int h = static_cast<int>((1 - ((1 - frac) * f + frac)) * s.width);
        r.to_x = s.dir * h;
        r.from_x = (h - s.width) * s.dir;
    }
    if (!s.has_to) r.to_x = 0;
    return r;
}

Curtain_Step curtain_at(std::int64_t born, std::int64_t fade_t0, bool ready, std::int64_t now) {
    Curtain_Step r;
    if (!fade_t0) {
        // The caller must pass the reported start back as fade_t0, or the fade begins anew at each
        // call.
        if (!ready && now - born <= 1999) return r;
        r.begin_fade = true;
        fade_t0 = now;
    }
    const double x = (now - fade_t0) / 450.0;
    if (x >= 1) {
        r.gone = true;
        r.alpha = 0;
        return r;
    }
    r.alpha = 1 - x * x * (3 - 2 * x);
    return r;
}

}  // namespace comp
