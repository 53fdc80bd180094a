// The desktop session's main road in one run, each step in refresh intervals of the first
// output: from the compositor's start (in shell mode, starting the shell and tanvo-shelld)
// to the bars committed on both screens, from a Super tap to the launcher's first commit,
// from Return on the toolkit sample's row to the sample's first frame, and from notify-send
// to the toast's first commit. The commit times are the compositor's own (CLOCK_MONOTONIC).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "e2e/tests/desktop.hpp"

using namespace shelltest;
using namespace desktoptest;

namespace {

// The first commit of a layer the compositor still remembers; 0 when it is not known.
std::int64_t first_commit(const Layer_Seen& l) {
    return l.commits > 0 && l.commits <= l.commit_ms.size() ? l.commit_ms.front() : 0;
}

// Polls `seen` every millisecond until it gives a time; 0 after a minute.
template <class F>
std::int64_t poll(F seen) {
    const std::int64_t end = mono_ms() + 60000;
    while (mono_ms() < end) {
        if (std::int64_t t = seen()) return t;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

void BM_Desktop_Main_Road(benchmark::State& state) {
    static bool isolated = (testkit::isolate_environment(), true);
    (void)isolated;
    for (auto _ : state) {
        auto bus = testkit::start_dbus_session();
        if (!bus) return state.SkipWithError(bus.error().c_str());
        Fixtures fx;
        const std::int64_t t0 = mono_ms();
        auto s = start_desktop(2, bar_files(), bus->address, true, fx.env());
        if (!s) return state.SkipWithError("the compositor did not start");
        const double frame = refresh_interval_ms(*s);
        auto screens = s->screens();

        // The bars: on every screen the shell's layer along the top edge, first commits.
        const std::int64_t bars = poll([&] {
            std::int64_t last = 0;
            for (const Screen_Seen& sc : screens) {
                std::int64_t t = 0;
                for (const Layer_Seen& l : s->layers())
                    if (l.ns == "tanvo-shell" && l.mapped && l.output == sc.name && l.box.h == bar_size &&
                        l.box.w == sc.rect.w)
                        t = first_commit(l);
                if (!t) return std::int64_t{0};
                last = std::max(last, t);
            }
            return last;
        });
        if (!bars) return state.SkipWithError(("no bars: " + s->shell_log()).c_str());

        // The Super tap, asked again until the shell listens.
        std::int64_t tap = 0, launcher = 0;
        for (int i = 0; i < 20 && !launcher; ++i) {
            tap = mono_ms();
            (void)s->command("seat key-in focused Super_L");
            const std::int64_t end = mono_ms() + 3000;
            while (!launcher && mono_ms() < end) {
                if (auto l = launcher_layer(*s, screens)) launcher = first_commit(*l);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (!launcher) return state.SkipWithError("the launcher did not open");
        (void)s->command("seat type-in focused " + comptest::hex_of("Toolkit Sample"));
        // Its row is found before Return goes.
        auto on = launcher_layer(*s, screens);
        bool found = false;
        if (on) launcher_found(*s, on->output, found);
        if (!found) return state.SkipWithError("the launcher did not find the sample");
        const std::int64_t enter = mono_ms();
        (void)s->command("seat key-in focused Return");
        const std::int64_t sample = poll([&] {
            auto w = window_of(*s, sample_id);
            return w && w->commits > 0 ? mono_ms() : std::int64_t{0};
        });
        if (!sample) return state.SkipWithError("the sample did not start");

        (void)s->command("seat move 20 " + std::to_string(screens[0].rect.h - 20));
        const std::int64_t sent = mono_ms();
        if (notify(bus->address, fx, "Benchmark").status != 0) return state.SkipWithError("notify-send failed");
        const std::int64_t toast = poll([&] {
            auto t = toast_layer(*s);
            return t ? first_commit(*t) : std::int64_t{0};
        });
        if (!toast) return state.SkipWithError("no toast");

        state.SetIterationTime(double(toast - t0) / 1000);
        state.counters["start_to_bars"] = double(bars - t0) / frame;
        state.counters["tap_to_launcher"] = double(launcher - tap) / frame;
        state.counters["return_to_sample"] = double(sample - enter) / frame;
        state.counters["notify_to_toast"] = double(toast - sent) / frame;
        state.counters["frame_ms"] = frame;
    }
    state.SetLabel(
        "refresh intervals: compositor start to both bars committed; Super tap to the launcher's first commit; "
        "Return to the sample's first frame; notify-send to the toast's first commit");
}

}  // namespace

BENCHMARK(BM_Desktop_Main_Road)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
