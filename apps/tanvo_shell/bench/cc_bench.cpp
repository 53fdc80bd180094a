// A two-second volume drag of 120 moves through the Control Centre's slider actions and
// the services thread, against the stand-in daemon on a private bus, beside the same drag
// with no daemon on the bus: the processor time of each side, the volume calls the daemon
// saw, the snapshots the thread posted and the Settle timers armed (one at a time).
// The drawing is not part of it: the slider's moves go straight to the update step.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <map>
#include <thread>

#include "apps/tanvo_shell/cc/cc_actions.hpp"
#include "apps/tanvo_shell/core/services.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
using Clock = std::chrono::steady_clock;

// RUSAGE_SELF adds user and system time over all threads of this process, so the services thread
// is counted but a daemon running as a child process is not. The total runs from process start, so
// only the difference of two calls is useful. A timeval of 1 s and 250,000 µs gives 1,250 ms.
double cpu_ms() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

struct Drag {
    double cpu_ms = 0;
    int settles = 0, snapshots = 0;
    std::size_t calls = 0;
    bool released = false;
};

// The search resumes one character after each hit, so overlapping matches count separately: "aa"
// is found twice in "aaa".
std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs one whole drag on a fresh bus of its own, so nothing carries over from the other side's
// run. On failure it puts the reason in why and returns nullopt; the comma in those returns does
// both in one statement.
std::optional<Drag> drag(bool with_daemon, std::string& why) {
    auto bus = testkit::start_dbus_session();
    if (!bus) return why = bus.error(), std::nullopt;
    testkit::Temp_Dir dir{"cc-bench"};
    // Set before the services thread starts, so the private bus address is already in place when
    // it does.
    shelltest::Env env("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str());
    std::optional<testkit::Process> daemon;
    if (with_daemon) {
        auto p = shelltest::start_shell1(bus->address, dir.path / "shell1.log");
        if (!p) return why = p.error(), std::nullopt;
        // Moved out to the outer variable so the process handle outlives this block; its log is
        // read after the drag.
        daemon = std::move(*p);
    }
    State s;
    s.services_chan = channel_make<Service_Request>(services_capacity);
    shelltest::Job_Run thread(services_work, services_job_data(s.services_chan));
    Drag d;
    // Drains the thread's messages and keeps the newest snapshot in s, where the next cc_update
    // finds it. Other kinds of message are dropped.
    auto take = [&] {
        for (Msg& m : thread.take())
            if (auto* c = std::get_if<Services_Changed>(&m)) {
                s.services = c->snap;
                ++d.snapshots;
            }
    };
    if (with_daemon && !testkit::wait_for(
                           [&] {
                               take();
                               return s.services && s.services->audio;
                           },
                           std::chrono::seconds(20)))
        return why = "no snapshot with sound came", std::nullopt;
    // Snapshots from start-up are not part of the drag, so the count starts again here.
    d.snapshots = 0;

    // The loop's timers: each Delay fires at its time.
    std::multimap<Clock::time_point, Cc> due;
    // Plays the part of the event loop for Delay commands that carry a Cc message, and drops
    // everything else. The comparison adds 1 to settles just for a Settle.
    auto run = [&](const veska::Cmd<Msg>& c) {
        if (c.core.kind != veska::Cmd_Kind::Delay) return;
        const Msg* m = veska::msg_get<Msg>(c.core.msg);
        if (const Cc* cc = m ? std::get_if<Cc>(m) : nullptr) {
            due.emplace(Clock::now() + std::chrono::milliseconds(c.core.delay_ms), *cc);
            d.settles += cc->kind == Cc_Kind::Settle;
        }
    };
    auto fire = [&] {
        while (!due.empty() && due.begin()->first <= Clock::now()) {
            // The message is copied and its entry erased before the update, because run may add
            // new timers to the same map. A timer that is already due when added fires in this
            // same loop.
            Cc m = due.begin()->second;
            due.erase(due.begin());
            run(cc_update(s, m, {0xa, {}}));
        }
    };
    const double cpu0 = cpu_ms();
    const auto t0 = Clock::now();
    for (int i = 0; i < 120; ++i) {
        // Each move waits for its own time counted from t0, so a slow step does not push the later
        // ones back. Move 119, the last, is due at about 1.983 s.
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(16667 * i));
        take();
        fire();
        // The value climbs from 0.2 to 0.2 + 0.005 * 119 = 0.795.
        run(cc_update(s, Cc{.kind = Cc_Kind::Volume, .value = 0.2f + 0.005f * float(i)}, {0xa, {}}));
    }
    // Lets the remaining timers run out, including those armed again by firing. The limit is 6 s
    // from the start of the drag, so a timer that keeps rearming cannot hang the run.
    while (!due.empty() && Clock::now() < t0 + std::chrono::seconds(6)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        take();
        fire();
    }
    d.released = !s.cc.holding[slot_volume];
    // Time for the last snapshots to arrive. Both sides wait the same way, and it falls inside the
    // measured processor time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    take();
    d.cpu_ms = cpu_ms() - cpu0;
    if (daemon) d.calls = count(daemon->log_text(), "Audio.SetOutputVolume");
    thread.stop();
    return d;
}

void BM_Cc_Volume_Drag_Beside_No_Daemon(benchmark::State& state) {
    // The comma expression makes a static initialiser of a plain call, so the environment is
    // isolated once per process and before the first bus starts.
    static bool isolated = (testkit::isolate_environment(), true);
    (void)isolated;
    for (auto _ : state) {
        std::string why;
        auto with = drag(true, why);
        if (!with) return state.SkipWithError(why.c_str());
        auto without = drag(false, why);
        if (!without) return state.SkipWithError(why.c_str());
        state.counters["cpu_ms"] = with->cpu_ms;
        state.counters["cpu_ms_no_daemon"] = without->cpu_ms;
        state.counters["cpu_ratio"] = without->cpu_ms > 0 ? with->cpu_ms / without->cpu_ms : 0;
        state.counters["volume_calls"] = double(with->calls);
        state.counters["snapshots"] = double(with->snapshots);
        state.counters["settle_timers"] = double(with->settles);
        // Becomes 1 only when the volume slot was let go in both runs.
        state.counters["released"] = with->released && without->released;
    }
    state.SetLabel(
        "120 slider moves in 2 s through cc_update and the services thread: with the stand-in daemon (cpu_ms, its "
        "SetOutputVolume calls, the snapshots posted back, the Settle timers armed: one at a time, armed again "
        "every 700 ms while the slider moves) beside no daemon (cpu_ms_no_daemon); cpu_ratio = with / without");
}

}  // namespace

BENCHMARK(BM_Cc_Volume_Drag_Beside_No_Daemon)->Iterations(1)->Unit(benchmark::kMillisecond);
