/*
 * Detects a shaken pointer and times its enlargement. shake_sample keeps a ring of recent
 * positions and compares the path's length with its extent; cursor_locate_start and
 * cursor_locate_advance drive growing, holding and shrinking from the times passed in, and
 * cursor_step_size turns a step into a size.
 */
#include "comp/input/cursor_locate.hpp"

#include <algorithm>
#include <cmath>

namespace comp {

bool shake_sample(Shake_Ring& r, double x, double y, std::int64_t t) {
    const auto at = [&](int i) -> Shake_Ring::Sample& {  // i = 0 is the oldest
        // Adding twice the capacity keeps the remainder from going negative: head 5, n 160, i 0
        // gives 165 mod 160 = 5.
        return r.s[static_cast<std::size_t>((r.head - r.n + i + 2 * Shake_Ring::cap) % Shake_Ring::cap)];
    };
    if (r.n > 0 && t < at(r.n - 1).t) r.clear();  // the device's clock wrapped or went back
    while (r.n > 0 && t - at(0).t > 1000) --r.n;
    // At this spacing one second holds at most 126 samples, so the 160 slots suffice.
    if (r.n > 0 && t - at(r.n - 1).t < 8) return false;
    r.s[static_cast<std::size_t>(r.head)] = {x, y, t};
    r.head = (r.head + 1) % Shake_Ring::cap;
    r.n = std::min(r.n + 1, Shake_Ring::cap);
    if (r.n <= 3) return false;
    double path = 0, x0 = at(0).x, x1 = x0, y0 = at(0).y, y1 = y0;
    for (int i = 1; i < r.n; ++i) {
        const Shake_Ring::Sample &a = at(i - 1), &b = at(i);
        path += std::hypot(b.x - a.x, b.y - a.y);
        x0 = std::min(x0, b.x), x1 = std::max(x1, b.x);
        y0 = std::min(y0, b.y), y1 = std::max(y1, b.y);
    }
    const double span = std::hypot(x1 - x0, y1 - y0);
    // A 120 px stroke made four times has path 480 = 4 × 120 and passes; a straight 500 px move
    // does not.
    if (span < 100 || path < 200 || path < 4 * span) return false;
    r.clear();
    return true;
}

void cursor_locate_start(Cursor_Locate& c, std::int64_t now) {
    c.shrinking = false;
    c.hold_until = now + 700;
    // A shake during shrinking keeps the old start, so the pointer returns straight to full size.
    if (!c.on) c.t0 = now;
    c.on = true;
}

bool cursor_locate_advance(Cursor_Locate& c, std::int64_t now) {
    if (!c.on) return false;
    double e;
    if (!c.shrinking) {
        const double f = std::min(1.0, double(now - c.t0) / 140);
        if (f >= 1) {
            if (now >= c.hold_until) {
                c.shrinking = true;
                c.shrink_t0 = now;
            }
            c.step = locate_steps;
            return true;
        }
        // Fast at first, then slowing: half way, e = 0.75 gives step 7.
        e = 1 - (1 - std::max(f, 0.0)) * (1 - std::max(f, 0.0));
    } else {
        const double f = double(now - c.shrink_t0) / 190;
        if (f >= 1) {
            c.on = c.shrinking = false;
            c.step = 0;
            return false;
        }
        e = (1 - std::max(f, 0.0)) * (1 - std::max(f, 0.0));
    }
    c.step = std::clamp(static_cast<int>(locate_steps * e + 0.5), 0, locate_steps);
    return true;
}

int cursor_step_size(int k, int base) {
    return static_cast<int>(std::lround((1 + 2.0 * k / locate_steps) * base));
}

}  // namespace comp
