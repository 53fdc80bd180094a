// The shell in the software compositor: time from starting it to its last bar's first
// frame (the layer surface mapped, as the compositor lists it), beside the toolkit
// sample's start to first frame in the same compositor; and the wakeups of an idle shell
// over a minute against what its own timers and polls allow.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../tests/session.hpp"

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

}  // namespace

BENCHMARK(BM_Shell_Start_Beside_The_Sample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Shell_Idle_Wakeups)->Iterations(1)->Unit(benchmark::kSecond);
