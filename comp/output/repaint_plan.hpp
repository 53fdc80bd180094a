// Output repaint as plain data: when within the refresh interval to render, the ring of
// measured render times, and the letterbox of a mirrored picture.
#pragma once

#include <cstdint>

namespace comp {

// The last 16 measured render durations of an output.
struct Render_Times {
    std::int64_t hist[16] = {};
    int idx = 0, n = 0;
    int fails = 0;        // failed readings before any success
    bool giveup = false;  // measurement given up for good
};
enum class Reading : std::uint8_t { Stored, Failed, Gave_Up, Ignored };
// Records one reading (negative: the timer could not say). The 32nd failure with nothing
// ever measured gives up; failures after a success are ignored.
Reading render_time_record(Render_Times& rt, std::int64_t ns);
inline constexpr int render_time_fail_limit = 32;

struct Frame_Inputs {
    int max_render_time = -1;  // −1 auto, 0 off, else ms
    bool has_timer = true;     // the output has its delayed-repaint timer
    bool tearing = false;      // the output wants a tearing page flip
    std::int64_t refresh_ns = 0, last_present_ns = 0, now_ns = 0;
    const Render_Times* rt = nullptr;
};
struct Frame_Plan {
    bool now = true;   // repaint at once
    int delay_ms = 0;  // else arm the repaint timer for this long
};
// Renders as late as the budget (the fixed setting, or the worst of the last 16
// measurements + 2 ms) allows before the next vblank; at once whenever that cannot be
// known or would leave less than a millisecond.
Frame_Plan frame_plan(const Frame_Inputs& in);

// A source picture of src_w × src_h shown centred on an output of out_w × out_h.
struct Mirror_Fit {
    bool ok = false;
    double scale = 1;  // displayed width ÷ source width
    int x = 0, y = 0, width = 0, height = 0;
};
Mirror_Fit mirror_fit(int out_w, int out_h, int src_w, int src_h);

}  // namespace comp
