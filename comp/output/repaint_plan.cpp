/*
 * Turns measured render times and the last present time into a repaint delay, and fits a mirrored
 * picture to its output. render_time_record fills the ring from which frame_plan takes the slowest
 * reading as its budget. Results depend on the arguments alone, with no clock read here.
 */
#include "comp/output/repaint_plan.hpp"

#include <algorithm>

namespace comp {

Reading render_time_record(Render_Times& rt, std::int64_t ns) {
    if (ns >= 0) {
        rt.fails = 0;
        rt.hist[rt.idx] = ns;
        rt.idx = (rt.idx + 1) % 16;
        rt.n = std::min(rt.n + 1, 16);
        return Reading::Stored;
    }
    if (rt.n > 0 || rt.giveup) return Reading::Ignored;
    if (++rt.fails < render_time_fail_limit) return Reading::Failed;
    rt.giveup = true;
    return Reading::Gave_Up;
}

Frame_Plan frame_plan(const Frame_Inputs& in) {
    if (in.max_render_time == 0 || !in.has_timer || in.refresh_ns <= 0 || in.last_present_ns <= 0 || in.tearing)
        return {};
    std::int64_t budget;
    if (in.max_render_time > 0) {
        budget = std::int64_t{in.max_render_time} * 1'000'000;
    } else {
        if (!in.rt || in.rt->giveup || in.rt->n < 4) return {};
        std::int64_t worst = 0;
        for (int i = 0; i < in.rt->n; i++) worst = std::max(worst, in.rt->hist[i]);
        budget = worst + 2'000'000;
    }
    if (budget >= in.refresh_ns - 999'999) return {};
    std::int64_t next = in.last_present_ns + in.refresh_ns;
    // Skips missed vblanks to the first one strictly after now: last present 100, refresh 10 and
    // now 130 give 110 + 30 = 140.
    if (next <= in.now_ns) next += ((in.now_ns - next) / in.refresh_ns + 1) * in.refresh_ns;
    const std::int64_t delay = next - in.now_ns - budget;
    if (delay < 1'000'000) return {};
    // Whole milliseconds round down, so the timer fires early rather than late: 10.67 ms becomes
    // 10.
    return {false, static_cast<int>(delay / 1'000'000)};
}

Mirror_Fit mirror_fit(int out_w, int out_h, int src_w, int src_h) {
    Mirror_Fit f;
    if (out_w <= 0 || out_h <= 0 || src_w <= 0 || src_h <= 0) return f;
    const double sc = std::min(double(out_h) / src_h, double(out_w) / src_w);
    // A 1920 × 1080 source on a 1280 × 1024 output becomes 1280 × 720 at y = 152.
    f.width = std::max(1, static_cast<int>(src_w * sc + 0.5));
    f.height = std::max(1, static_cast<int>(src_h * sc + 0.5));
    f.x = (out_w - f.width) / 2;
    f.y = (out_h - f.height) / 2;
    f.scale = double(f.width) / src_w;
    f.ok = true;
    return f;
}

}  // namespace comp
