// Shake to find the pointer, as plain data: the ring of recent pointer samples that
// tells a shake from ordinary motion, and the steps by which the pointer grows, holds
// and shrinks back on the animation clock.
#pragma once

#include <array>
#include <cstdint>

namespace comp {

// The pointer positions of the last second, at least 8 ms apart.
struct Shake_Ring {
    struct Sample {
        double x, y;
        std::int64_t t;
    };
    static constexpr int cap = 160;
    std::array<Sample, cap> s{};
    int n = 0, head = 0;  // `head` is where the next sample goes
    void clear() { n = head = 0; }
};
// Adds the pointer at (x, y) at time `t` (ms) and tells whether the last second's path
// is a shake: its bounding box at least 100 px across, the path at least 200 px long and
// four times as long as that. A shake empties the ring.
bool shake_sample(Shake_Ring& r, double x, double y, std::int64_t t);

// The enlarged pointer: grows to step 9 in 140 ms, holds until `hold_until`, then
// shrinks back to step 0 in 190 ms.
inline constexpr int locate_steps = 9;
struct Cursor_Locate {
    bool on = false, shrinking = false;
    int step = 0;
    std::int64_t t0 = 0, shrink_t0 = 0, hold_until = 0;
};
// A shake (re)starts the enlargement: held for 700 ms from now, growing from now unless
// it was already on.
void cursor_locate_start(Cursor_Locate& c, std::int64_t now);
// Advances the enlargement to `now`; returns true while it goes on (the clock keeps
// ticking). `c.step` is the step to show.
bool cursor_locate_advance(Cursor_Locate& c, std::int64_t now);
// The pointer size of step k (1…9) for the normal size `base`: up to three times as large.
int cursor_step_size(int k, int base);

}  // namespace comp
