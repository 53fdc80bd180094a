// An X program that maps many windows at once: one xcb connection makes 600 or 2,000
// InputOutput windows of 60 × 40, maps each and paints it three times, all sent without
// waiting, while a panel draws frame after frame and an IPC client asks the outputs again
// and again. Measured: until the window list holds every window (listed), until the X
// server answered the program's last request (x_sync), the panel's longest wait for a frame
// and the longest IPC answer. TANVO_BENCH_COMPOSITOR names another compositor program to
// run instead of the built one (an older build, to compare). The same program mapping its
// windows one at a time, each waited for, measures how the cost of one grows with their number,
// on the built compositor and beside Weston.
#include <benchmark/benchmark.h>

#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "comp/testing/x_flood.hpp"
#include "testkit/testkit.hpp"

#include <sys/stat.h>
#include <time.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace comptest;
using namespace comp;

namespace {

void x_windows_map(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Comp_Options o;
    o.config_files["compositor.conf"] = "anim_open = none\nanim_close = none\n";
    if (const char* other = std::getenv("TANVO_BENCH_COMPOSITOR")) o.binary = other;
    auto comp = start_comp(o);
    if (!comp) {
        state.SkipWithError("the compositor did not start");
        return;
    }
    Conn ipc = dial(*comp);
    const std::string display = x_display_of(*comp);
    xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
    if (display.empty() || xcb_connection_has_error(x) || !comp->wait_log("XWayland ready on DISPLAY=", 30000)) {
        state.SkipWithError("no X display");
        return;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    for (auto _ : state) {
        Desktop_Watch watch;
        if (!watch.start(*comp)) {
            state.SkipWithError("the panel drew no frame");
            return;
        }
        std::vector<xcb_window_t> windows;
        const auto t0 = std::chrono::steady_clock::now();
        map_drawn_x_windows(x, screen, count, std::string("flood\0XFlood\0", 13), windows);
        std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
        const double sync_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        while (windows_with(ipc.fd, "app_id", "XFlood", std::chrono::minutes(5)) < count) {
            if (std::chrono::steady_clock::now() - t0 > std::chrono::minutes(10)) {
                state.SkipWithError("the windows were not listed");
                return;
            }
        }
        const double listed_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        watch.stop();
        state.SetIterationTime(listed_ms / 1000);
        state.counters["listed_ms"] = listed_ms;
        state.counters["x_sync_ms"] = sync_ms;
        state.counters["frame_gap_ms"] = static_cast<double>(watch.longest_frame_ms);
        state.counters["answer_gap_ms"] = static_cast<double>(watch.longest_answer_ms);
        state.counters["frames"] = watch.frames.load();
        for (xcb_window_t w : windows) xcb_destroy_window(x, w);
        std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    }
    xcb_disconnect(x);
    state.SetLabel("one X client maps " + std::to_string(count) +
                   " windows of 60x40, each painted three times, while a panel draws and IPC is asked");
}
BENCHMARK(x_windows_map)
    ->ArgName("windows")
    ->Arg(600)
    ->Arg(2000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The Xwayland process serving X display `display` (":N"), 0 when none is found.
pid_t xwayland_serving(const std::string& display) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "Xwayland") continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        for (std::string arg; std::getline(cmdline, arg, '\0');)
            if (arg == display) return static_cast<pid_t>(std::stoi(pid));
    }
    return 0;
}

// The processor time a process has taken, in milliseconds; 0 for none.
double cpu_ms(pid_t pid) {
    clockid_t clock;
    timespec ts;
    if (pid <= 0 || clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Maps `count` windows one at a time, each waited for until it is mapped, and reports each
// hundred's milliseconds and the processor time the compositor and its X server took for it
// (on standard error), and as counters the first and the last quarter's milliseconds and the
// last hundred's time over the first's, which stays near 1 while mapping a window costs the
// same however many are open.
void map_in_turn(benchmark::State& state, xcb_connection_t* x, const std::string& display, pid_t compositor,
                 const char* name) {
    const int count = static_cast<int>(state.range(0));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    for (auto _ : state) {
        std::vector<xcb_window_t> windows;
        // The X server started as the program connected.
        const pid_t xwayland = xwayland_serving(display);
        std::vector<double> comp_cpu{cpu_ms(compositor)}, x_cpu{cpu_ms(xwayland)};
        std::vector<std::chrono::steady_clock::time_point> ended{std::chrono::steady_clock::now()};
        const std::vector<double> at =
            map_x_windows_in_turn(x, screen, count, std::string("turn\0XTurn\0", 11), windows, {}, [&](int k) {
                if ((k + 1) % 100 != 0) return;
                comp_cpu.push_back(cpu_ms(compositor));
                x_cpu.push_back(cpu_ms(xwayland));
                ended.push_back(std::chrono::steady_clock::now());
            });
        if (static_cast<int>(at.size()) < count) {
            state.SkipWithError("a window was not mapped");
            return;
        }
        const int quarter = count / 4;
        state.SetIterationTime(at.back() / 1000);
        state.counters["all_ms"] = at.back();
        state.counters["first_quarter_ms"] = at[quarter - 1];
        state.counters["last_quarter_ms"] = at.back() - at[count - quarter - 1];
        std::vector<double> hundreds;
        for (int hundred = 100; hundred <= count; hundred += 100) {
            const std::size_t h = static_cast<std::size_t>(hundred / 100);
            hundreds.push_back(at[hundred - 1] - (hundred > 100 ? at[hundred - 101] : 0));
            // Its end on the monotonic clock, to match with a profile (perf record -k CLOCK_MONOTONIC).
            const double end_s = std::chrono::duration<double>(ended[h].time_since_epoch()).count();
            std::fprintf(
                stderr,
                "%s %d: %.0f ms for the hundred; processor ms: compositor %.0f, Xwayland %.0f; ended at %.3f s\n", name,
                hundred, hundreds.back(), comp_cpu[h] - comp_cpu[h - 1], x_cpu[h] - x_cpu[h - 1], end_s);
        }
        if (hundreds.size() >= 2) state.counters["last_over_first_hundred"] = hundreds.back() / hundreds.front();
        for (xcb_window_t w : windows) xcb_destroy_window(x, w);
        std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    }
    state.SetLabel(std::string("one X client maps ") + std::to_string(count) + " windows of 60x40 one at a time on " +
                   name);
}

// The same program mapping its windows one at a time on the built compositor.
void x_windows_map_in_turn(benchmark::State& state) {
    Comp_Options o;
    o.config_files["compositor.conf"] = "anim_open = none\nanim_close = none\n";
    if (const char* other = std::getenv("TANVO_BENCH_COMPOSITOR")) o.binary = other;
    if (const char* layout = std::getenv("TANVO_BENCH_LAYOUT"))
        o.config_files["workspaces.conf"] = std::string("1 = Main, layout=") + layout + "\n";
    auto comp = start_comp(o);
    if (!comp) {
        state.SkipWithError("the compositor did not start");
        return;
    }
    const std::string display = x_display_of(*comp);
    xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
    if (display.empty() || xcb_connection_has_error(x) || !comp->wait_log("XWayland ready on DISPLAY=", 30000)) {
        state.SkipWithError("no X display");
        return;
    }
    map_in_turn(state, x, display, comp->proc.pid, "tanvo");
    xcb_disconnect(x);
}
BENCHMARK(x_windows_map_in_turn)
    ->ArgName("windows")
    ->Arg(250)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same beside Weston and its Xwayland (headless, where weston is installed), to compare
// how the cost of one window grows there.
void x_windows_map_in_turn_weston(benchmark::State& state) {
    // Weston makes its X socket in the X socket folder but not the folder itself.
    mkdir("/tmp/.X11-unix", 01777);
    auto weston = testkit::start_weston(1280, 800, {"--xwayland"});
    if (!weston) {
        state.SkipWithError(weston.error().c_str());
        return;
    }
    const std::string mark = "xserver listening on display ";
    std::string display;
    testkit::wait_for([&] {
        const std::string log = weston->server.log_text();
        const std::size_t at = log.find(mark);
        if (at != std::string::npos)
            display = log.substr(at + mark.size(), log.find_first_of(" \n", at + mark.size()) - at - mark.size());
        return !display.empty();
    });
    xcb_connection_t* x = display.empty() ? nullptr : xcb_connect(display.c_str(), nullptr);
    if (!x || xcb_connection_has_error(x)) {
        state.SkipWithError("no X display from weston");
        if (x) xcb_disconnect(x);
        return;
    }
    map_in_turn(state, x, display, weston->server.pid, "weston");
    xcb_disconnect(x);
}
BENCHMARK(x_windows_map_in_turn_weston)
    ->ArgName("windows")
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
