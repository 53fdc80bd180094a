/*
 * Eases a number from one value to another: tween_start sets the ends and start time, and
 * tween_step recomputes the value from the same clock.
 */
#include "veska/anim.hpp"

#include <algorithm>
#include <cmath>

namespace veska {

float ease(Easing e, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (e) {
        case Easing::Linear: return t;
        case Easing::Ease_In_Out: return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
        case Easing::Ease_Out:
        case Easing::Spring: break;
    }
    // Spring shares this curve, with no overshoot: t = 0.5 gives 1 - 0.125 = 0.875.
    return 1 - std::pow(1 - t, 3.0f);
}

void tween_start(Tween& tw, float from, float to, double now_ms, float duration, Easing easing) {
    tw.from = from;
    tw.to = to;
    tw.start_ms = now_ms;
    tw.duration = duration;
    tw.easing = easing;
    // A zero duration ends at once, which keeps tween_step from dividing by it.
    tw.active = duration > 0;
    tw.value = tw.active ? from : to;
}

bool tween_step(Tween& tw, double now_ms) {
    if (!tw.active) return false;
    double t = (now_ms - tw.start_ms) / tw.duration;
    if (t >= 1) {
        // Lands exactly on the end; this last step returns false even though it may change the
        // value.
        tw.value = tw.to;
        tw.active = false;
        return false;
    }
    tw.value = tw.from + (tw.to - tw.from) * ease(tw.easing, static_cast<float>(t));
    return true;
}

}  // namespace veska
