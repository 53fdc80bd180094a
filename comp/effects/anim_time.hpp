// Animation timing as plain data: the scaled durations and easing curves of every
// effect, the workspace slide and the start-up curtain.
#pragma once

#include <cstdint>

namespace comp {

enum Anim_Feel_Kind : std::uint8_t { Feel_Smooth = 0, Feel_Snappy = 1, Feel_Bouncy = 2 };

// The settings that scale every effect: `anim_feel`, `anim_speed` (0.5–2) and
// `anim_slow` (1–50); out-of-range values are clamped here as well.
struct Anim_Feel {
    int feel = Feel_Smooth;
    double speed = 1;
    int slow = 1;
};

// A base duration scaled by the feel (snappy 0.75, bouncy 1.2), divided by the speed and
// multiplied by the slow-down; at least 1 ms.
int anim_ms(int base, const Anim_Feel& f);
// The landing curve: 1 − (1 − p)³ smooth, 1 − (1 − p)⁵ snappy, an overshoot for bouncy.
double ease_land(double p, int feel);
// Progress of an animation that began at `t0` and lasts `ms`: elapsed ÷ ms, or the
// elapsed milliseconds themselves when `ms` is below 1.
double anim_progress(std::int64_t now, std::int64_t t0, int ms);

// How far the snap preview has glided at progress e (clamped to 0…1): 1 − (1 − e)⁵
// snappy, else an overshoot 1 + a·q³ + b·q² (q = e − 1), (3, 2) bouncy, (2.2, 1.2) smooth.
double snap_glide(double e, int feel);

// The workspace slide: `dir` is the side the new workspace comes from, `from_frac` how
// much of the slide a touchpad swipe already did, `back` a swipe released short whose
// old workspace slides back from `back_off`.
struct Slide_State {
    std::int64_t t0 = 0;
    int dir = 1;
    int width = 0;
    double from_frac = 0;
    bool back = false;
    int back_off = 0;
    bool has_to = true;
};
struct Slide_Pos {
    int from_x = 0, to_x = 0;
    bool done = false;
};
// Where the two workspace trees stand at `now`, for a slide of `duration` ms.
Slide_Pos slide_at(const Slide_State& s, std::int64_t now, int duration);

// The black start-up curtain: it waits until something is shown or 2 s passed, then fades
// over 450 ms (fixed, not scaled by the feel settings).
struct Curtain_Step {
    bool begin_fade = false;  // the fade begins now: record `now` as its start
    bool gone = false;        // the fade is over: remove the curtain
    double alpha = 1;
};
Curtain_Step curtain_at(std::int64_t born, std::int64_t fade_t0, bool ready, std::int64_t now);

}  // namespace comp
