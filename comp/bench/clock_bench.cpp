// Wakeups of an idle desktop: the software compositor with effects forced, one focused
// window, left alone for a minute (TANVO_BENCH_SECONDS to change it) — once with nothing
// moving, once with a turning focus border. Each row counts the animation clock's ticks
// (the floor without animation is 0) and the process's voluntary context switches (every
// time it slept and woke), and prints them per second beside the 60 Hz refresh, as a ratio.
#include <benchmark/benchmark.h>

#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

using namespace comptest;
using namespace comp;

namespace {

long voluntary_switches(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::strtol(line.c_str() + 24, nullptr, 10);
    return -1;
}

std::int64_t clock_ticks(int fd) {
    Json j(query(fd, ZVO_MSG_GET_CAPABILITIES));
    yyjson_val* c = yyjson_obj_get(j.root(), "clock");
    return c ? num(c, "ticks") : -1;
}

int seconds() {
    const char* s = std::getenv("TANVO_BENCH_SECONDS");
    const int n = s ? std::atoi(s) : 60;
    return n > 0 ? n : 60;
}

void idle_wakeups(benchmark::State& state) {
    const bool border = state.range(0) != 0;
    Comp_Options o;
    o.config_files["compositor.conf"] =
        std::string("force_effects = true\nanim_open = none\n") + (border ? "focus_border = accent\n" : "");
    auto c = start_comp(o);
    if (!c) {
        state.SkipWithError("the compositor did not start");
        return;
    }
    auto cl = connect(*c);
    Conn ipc = dial(*c);
    auto win = cl ? open_window(*cl, "idle.app", 400, 300) : nullptr;
    if (!win) {
        state.SkipWithError("no window");
        return;
    }
    // Let the map and its first frames settle before counting.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int secs = seconds();
    for (auto _ : state) {
        const std::int64_t t0 = clock_ticks(ipc.fd);
        const long w0 = voluntary_switches(c->proc.pid);
        std::this_thread::sleep_for(std::chrono::seconds(secs));
        const std::int64_t t1 = clock_ticks(ipc.fd);
        const long w1 = voluntary_switches(c->proc.pid);
        const double ticks = double(t1 - t0) / secs, wakes = double(w1 - w0) / secs;
        char label[200];
        std::snprintf(label, sizeof label, "%s: %.1f clock ticks/s, %.1f wakeups/s over %d s; ratio to 60 Hz %.3f",
                      border ? "turning focus border" : "nothing moving", ticks, wakes, secs, wakes / 60);
        state.SetLabel(label);
        state.counters["clock_ticks_per_s"] = ticks;
        state.counters["wakeups_per_s"] = wakes;
    }
}
BENCHMARK(idle_wakeups)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
