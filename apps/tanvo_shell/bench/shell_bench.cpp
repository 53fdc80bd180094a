// The shell in the software compositor: time from starting it to its last bar's first
// frame (the layer surface mapped, as the compositor lists it), beside the toolkit
// sample's start to first frame in the same compositor; the wakeups of an idle shell
// over a minute against what its own timers and polls allow; and a burst of notifications
// through tanvo-shelld, from each reply to the toast column's commit, and the shell's
// processor time over it beside idle.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <deque>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "apps/tanvo_shell/testing/session.hpp"

using namespace shelltest;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::string> bars = {
    {"panels.conf", "order = top, left\n"},
    {"panels/top.conf", "edge = top\nsize = 32\nstart = launcher, clock\nend = tray\n"},
    {"panels/left.conf", "edge = left\noutputs = primary\nstart = launcher\n"},
};

Session* session(benchmark::State& state) {
    static std::unique_ptr<Session> s;
    if (!s) {
        static bool isolated = (testkit::isolate_environment(), true);
        (void)isolated;
        s = start(2, bars);
        if (!s) state.SkipWithError("the compositor did not start");
    }
    return s.get();
}

int mapped_bars(const Session& s) {
    int n = 0;
    for (const Layer_Seen& l : s.layers()) n += l.ns == "tanvo-shell" && l.mapped;
    return n;
}

std::optional<double> shell_start_ms(Session& s) {
    auto t0 = Clock::now();
    if (!run_shell(s)) return std::nullopt;
    if (!testkit::wait_for([&] { return mapped_bars(s) == 3; }, std::chrono::seconds(60))) return std::nullopt;
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    s.shell.stop();
    testkit::wait_for([&] { return mapped_bars(s) == 0; }, std::chrono::seconds(10));
    return ms;
}

std::optional<double> sample_start_ms(Session& s) {
    auto t0 = Clock::now();
    auto p = testkit::spawn(
        {(e2e::bin_dir() / "toolkit-sample").string()},
        {.env = {"WAYLAND_DISPLAY=" + s.comp->display, "XDG_RUNTIME_DIR=" + s.comp->runtime.string(), "DISPLAY="}});
    if (!p) return std::nullopt;
    testkit::Process app = std::move(*p);
    auto ipc = compipc::connect(comptest::ipc_path(*s.comp).string());
    if (!ipc) return std::nullopt;
    auto drawn = [&] {
        comptest::Json j(compipc::request(*ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
        if (!j.doc) return false;
        std::size_t i, n;
        yyjson_val* w;
        yyjson_arr_foreach(j.root(), i, n, w) {
            if (comptest::str(w, "app_id") == "org.tanvo.ToolkitSample" && comptest::num(w, "commits") >= 2)
                return true;
        }
        return false;
    };
    if (!testkit::wait_for(drawn, std::chrono::seconds(60))) return std::nullopt;
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    app.stop();
    return ms;
}

// Each round starts the shell until its last bar is mapped, then the toolkit sample until
// its first frame, in the same compositor; the time is the shell's.
void BM_Shell_Start_Beside_The_Sample(benchmark::State& state) {
    Session* s = session(state);
    if (!s) return;
    double shell_total = 0, sample_total = 0;
    for (auto _ : state) {
        auto shell = shell_start_ms(*s);
        auto sample = sample_start_ms(*s);
        if (!shell || !sample) return state.SkipWithError(("a start did not finish: " + s->shell_log()).c_str());
        shell_total += *shell;
        sample_total += *sample;
        state.SetIterationTime(*shell / 1000);
    }
    state.counters["shell_ms"] = benchmark::Counter(shell_total, benchmark::Counter::kAvgIterations);
    state.counters["sample_ms"] = benchmark::Counter(sample_total, benchmark::Counter::kAvgIterations);
    state.counters["shell/sample"] = sample_total > 0 ? shell_total / sample_total : 0;
    state.SetLabel("shell: exec to the last of 3 bars mapped on 2 screens; sample: exec to its first frame");
}

// Context switches of a process's threads, each one a wakeup or a preemption: those of the
// software renderer's workers (llvmpipe-N, woken for every frame drawn) apart from the rest.
struct Switches {
    long shell = 0, renderer = 0;
};
Switches switches(pid_t pid) {
    Switches total;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream comm(t.path() / "comm");
        std::string name;
        std::getline(comm, name);
        long& into = name.starts_with("llvmpipe") ? total.renderer : total.shell;
        std::ifstream in(t.path() / "status");
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                into += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

void BM_Shell_Idle_Wakeups(benchmark::State& state) {
    Session* s = session(state);
    if (!s) return;
    if (!run_shell(*s)) return state.SkipWithError("the shell did not start");
    testkit::wait_for([&] { return mapped_bars(*s) == 3; }, std::chrono::seconds(60));
    std::this_thread::sleep_for(std::chrono::seconds(5));  // start-up work settles
    const int seconds = 60;
    // Its timers and polls: the second tick, the update check, the event feed's 250 ms poll.
    const long allowed = seconds + seconds * 1000 / 30000 + seconds * 4;
    for (auto _ : state) {
        Switches before = switches(s->shell.pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        Switches after = switches(s->shell.pid);
        long woke = after.shell - before.shell, drew = after.renderer - before.renderer;
        state.counters["wakeups"] = double(woke);
        state.counters["renderer"] = double(drew);
        state.counters["allowed"] = double(allowed);
        state.counters["ratio"] = double(woke) / double(allowed);
    }
    s->shell.stop();
    state.SetLabel(
        "an idle shell with 3 bars over 60 s: context switches of its own threads (wakeups) and of the "
        "software renderer's workers (renderer), against its timers and polls (allowed)");
}

// ---- a burst of notifications ----

// The toast column's commits as the compositor counts them, and the times of the last few.
struct Toast_Commits {
    bool seen = false;
    std::uint64_t commits = 0;
    std::vector<std::int64_t> recent_ms;  // CLOCK_MONOTONIC, oldest first, up to `commits`
};
Toast_Commits toast_commits(const Session& s) {
    if (auto l = toast_layer(s)) return {true, l->commits, std::move(l->commit_ms)};
    return {};
}

// 200 notifications at 20 a second from one client through tanvo-shelld: for each, the
// time from its Notify reply to the toast column's next commit, in refresh intervals of the
// output (never fewer than one); and the shell's processor time over the burst beside its
// time over as long a span idle, once the toasts have gone.
void BM_Shell_Toasts_Of_A_Burst(benchmark::State& state) {
    static bool isolated = (testkit::isolate_environment(), true);
    (void)isolated;
    Shelld_Desk d;
    if (auto r = d.start(""); !r) return state.SkipWithError(r.error().c_str());
    const double frame_ms = refresh_interval_ms(*d.s);
    const int total = 200;
    const auto gap = std::chrono::milliseconds(50);
    for (auto _ : state) {
        std::vector<double> frames;
        int coarse = 0;  // more commits between two looks than the compositor keeps times of
        struct Pending {
            std::int64_t reply_ms;
            std::uint64_t base;  // the commits seen before the call
        };
        std::vector<Pending> pending;
        Toast_Commits last = toast_commits(*d.s);
        // Each waiting reply takes the first commit after it that is newer than its base.
        auto poll = [&] {
            last = toast_commits(*d.s);
            if (!last.seen) return;
            const std::uint64_t first_no = last.commits - last.recent_ms.size() + 1;
            std::erase_if(pending, [&](Pending& p) {
                if (last.commits < p.base) p.base = 0;  // a new surface counts from 0
                for (std::size_t k = 0; k < last.recent_ms.size(); ++k) {
                    if (first_no + k <= p.base || last.recent_ms[k] < p.reply_ms) continue;
                    coarse += k == 0 && first_no > p.base + 1;
                    frames.push_back(std::max(1.0, std::ceil(double(last.recent_ms[k] - p.reply_ms) / frame_ms)));
                    return true;
                }
                return false;
            });
        };
        const double cpu0 = cpu_ms(d.s->shell.pid);
        const auto t0 = Clock::now();
        for (int i = 0; i < total; ++i) {
            while (Clock::now() < t0 + i * gap) {
                poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            const std::uint64_t base = last.seen ? last.commits : 0;
            if (!d.notify_call(0, -1, "Burst " + std::to_string(i))) return state.SkipWithError("a Notify failed");
            pending.push_back({mono_ms(), base});
        }
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (!pending.empty() && Clock::now() < end) {
            poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto span = Clock::now() - t0;
        const double busy = cpu_ms(d.s->shell.pid) - cpu0;
        // Idle over as long a span, once the toasts have gone.
        testkit::wait_for([&] { return !toast_layer(*d.s); }, std::chrono::seconds(30));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double idle0 = cpu_ms(d.s->shell.pid);
        std::this_thread::sleep_for(span);
        const double idle = cpu_ms(d.s->shell.pid) - idle0;

        state.counters["shown"] = double(frames.size());
        state.counters["unseen"] = double(pending.size());
        state.counters["coarse"] = double(coarse);
        state.counters["p50_frames"] = percentile(frames, 0.5);
        state.counters["p95_frames"] = percentile(frames, 0.95);
        state.counters["max_frames"] = percentile(frames, 1.0);
        state.counters["frame_ms"] = frame_ms;
        state.counters["cpu_burst_ms"] = busy;
        state.counters["cpu_idle_ms"] = idle;
        state.counters["burst/idle"] = idle > 0 ? busy / idle : 0;
        state.SetIterationTime(std::chrono::duration<double>(span).count());
    }
    state.SetLabel(
        "200 Notify calls at 20/s through tanvo-shelld: reply to the toast column's next commit in refresh "
        "intervals (floor 1); the shell's CPU time over the burst (cpu_burst_ms) beside idle over as long "
        "(cpu_idle_ms)");
}

}  // namespace

BENCHMARK(BM_Shell_Start_Beside_The_Sample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Shell_Idle_Wakeups)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Shell_Toasts_Of_A_Burst)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
