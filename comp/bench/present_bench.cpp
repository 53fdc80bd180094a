// Present jitter: a window on the software compositor (headless, 60 Hz, `max_render_time`
// auto) draws a new frame at every frame callback and asks for presentation feedback;
// the times between its presented frames are set beside the output's refresh interval.
// The label gives the mean interval, its standard deviation and the 99th percentile of
// the distance from the refresh interval, each also as a ratio to the interval.
#include <benchmark/benchmark.h>

#include "comp/testing/harness.hpp"

#include <wayland-client.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "presentation-time-client-protocol.h"

using namespace comptest;

namespace {

// One Presented is handed as user data to the registry, frame and feedback listeners, so it
// carries what the events bring back to the loop in present_jitter, and it has to outlive every
// dispatch that may still call them.
struct Presented {
    wp_presentation* presentation = nullptr;
    std::vector<double> at_ms;  // presentation times
    // Stays 0 until a feedback names a refresh interval, which present_jitter takes as the sign to
    // fall back to 60 Hz.
    double refresh_ms = 0;
    bool frame_done = false;
};

// The seconds come as two 32-bit halves and are joined before scaling: hi 0, lo 5 and nsec
// 16,666,667 give 5016.67 ms.
void presented(void* data, struct wp_presentation_feedback* fb, std::uint32_t hi, std::uint32_t lo, std::uint32_t nsec,
               std::uint32_t refresh, std::uint32_t, std::uint32_t, std::uint32_t) {
    auto* p = static_cast<Presented*>(data);
    const double sec = double((std::uint64_t(hi) << 32) | lo);
    p->at_ms.push_back(sec * 1e3 + nsec / 1e6);
    // A refresh of 0 means the interval is unknown, so the last known one is kept.
    if (refresh) p->refresh_ms = refresh / 1e6;
    wp_presentation_feedback_destroy(fb);
}
// A discarded frame adds no time, so the next gap spans its slot too: about 33.3 ms instead of
// 16.7 at 60 Hz.
void discarded(void*, struct wp_presentation_feedback* fb) {
    wp_presentation_feedback_destroy(fb);
}
// Does nothing, but libwayland aborts on an event whose listener entry is null.
void sync_output(void*, struct wp_presentation_feedback*, wl_output*) {}
const wp_presentation_feedback_listener feedback_listener = {sync_output, presented, discarded};

void frame_done(void* data, wl_callback* cb, std::uint32_t) {
    static_cast<Presented*>(data)->frame_done = true;
    wl_callback_destroy(cb);
}
const wl_callback_listener frame_listener = {frame_done};

void global(void* data, wl_registry* reg, std::uint32_t name, const char* iface, std::uint32_t) {
    if (std::strcmp(iface, wp_presentation_interface.name) == 0)
        static_cast<Presented*>(data)->presentation =
            static_cast<wp_presentation*>(wl_registry_bind(reg, name, &wp_presentation_interface, 1));
}
void global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry_listener = {global, global_remove};

void present_jitter(benchmark::State& state) {
    auto c = start_comp();
    auto cl = c ? connect(*c) : nullptr;
    auto win = cl ? open_window(*cl, "jitter.app", 400, 300) : nullptr;
    if (!win) {
        state.SkipWithError("no compositor or window");
        return;
    }
    Presented p;
    wl_registry* reg = wl_display_get_registry(cl->display);
    wl_registry_add_listener(reg, &registry_listener, &p);
    // The globals are announced during this roundtrip, so the check for presentation must come
    // after it.
    cl->roundtrip();
    if (!p.presentation) {
        state.SkipWithError("no wp_presentation");
        return;
    }
    wl_buffer* bufs[2] = {cl->buffer(400, 300, 0xff336699), cl->buffer(400, 300, 0xff993366)};
    const int frames = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Only the last iteration's times reach the figures below.
        p.at_ms.clear();
        for (int i = 0; i < frames; ++i) {
            p.frame_done = false;
            // The frame callback and the feedback both belong to the next commit, so they are
            // requested before it.
            wl_callback_add_listener(wl_surface_frame(win->surface), &frame_listener, &p);
            wp_presentation_feedback_add_listener(wp_presentation_feedback(p.presentation, win->surface),
                                                  &feedback_listener, &p);
            wl_surface_attach(win->surface, bufs[i % 2], 0, 0);
            wl_surface_damage_buffer(win->surface, 0, 0, 400, 300);
            wl_surface_commit(win->surface);
            // A frame that never comes ends the round early, and the figures then rest on the
            // frames presented so far.
            if (!cl->until([&] { return p.frame_done; }, 2000)) break;
        }
        // Feedback is an event separate from the frame callback, so the last ones may still be
        // waiting to be read.
        cl->roundtrip();
    }
    // Feedback without a refresh: the headless output's own 60 Hz.
    if (p.refresh_ms <= 0) p.refresh_ms = 1000.0 / 60;
    // Three times give two gaps, the fewest that can show a deviation.
    if (p.at_ms.size() < 3) {
        state.SkipWithError("too few presented frames");
        return;
    }
    std::vector<double> gaps, off;
    for (std::size_t i = 1; i < p.at_ms.size(); ++i) gaps.push_back(p.at_ms[i] - p.at_ms[i - 1]);
    double mean = 0;
    for (double g : gaps) mean += g;
    mean /= double(gaps.size());
    double var = 0;
    for (double g : gaps) {
        var += (g - mean) * (g - mean);
        off.push_back(std::abs(g - p.refresh_ms));
    }
    const double sd = std::sqrt(var / double(gaps.size()));
    std::sort(off.begin(), off.end());
    // With 600 frames there are 599 gaps, and 0.99 × 599 cuts to index 593, leaving five larger
    // distances; the min keeps the index inside the list.
    const double p99 = off[std::min(off.size() - 1, static_cast<std::size_t>(0.99 * double(off.size())))];
    char label[240];
    std::snprintf(
        label, sizeof label,
        "%zu frames: refresh %.2f ms, mean interval %.2f ms (%.3f), deviation %.2f ms (%.3f), p99 off %.2f ms "
        "(%.3f)",
        gaps.size() + 1, p.refresh_ms, mean, mean / p.refresh_ms, sd, sd / p.refresh_ms, p99, p99 / p.refresh_ms);
    state.SetLabel(label);
    state.counters["jitter_ms"] = sd;
    state.counters["p99_off_ms"] = p99;
    for (wl_buffer* b : bufs) wl_buffer_destroy(b);
    wl_registry_destroy(reg);
}
// At 60 Hz, 600 frames take about ten seconds, so one iteration is enough.
BENCHMARK(present_jitter)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
