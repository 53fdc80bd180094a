// The frames of a window beside an X program that churns: a Wayland window draws frame after
// frame (each commit waits for the frame event of the one before, as a toolkit program paces
// itself) while one X client maps 1,000 windows of 60 × 40 at once, each painted three times,
// or, with 2,000 windows open, raises every one of them or moves every one of them, again and
// again for two seconds. The window opens first, where the compositor puts it (in the middle of
// the empty screen), and the X windows open as the compositor puts them: a window they cover
// whole is told of frames four times a second, as one that no screen shows. Measured while the X client's work lasts
// (until the window list holds every window, or the window manager has read every request of
// the storm): the window's frames in the first two seconds, its middle, 90th-percentile and
// longest wait for a frame. TANVO_BENCH_COMPOSITOR
// names another compositor program to run instead of the built one (an older build, to compare).
#include <benchmark/benchmark.h>

#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "comp/testing/x_flood.hpp"

#include <sys/resource.h>
#include <wayland-client.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace comptest;
using namespace comp;

namespace {

using Clock = std::chrono::steady_clock;

// A compositor with an X display, workspace 1 floating, and an X client.
struct Scene {
    std::unique_ptr<Comp> comp;
    Conn ipc;
    xcb_connection_t* x = nullptr;
    xcb_screen_t* screen = nullptr;
    ~Scene() {
        if (x) xcb_disconnect(x);
    }
    bool open(benchmark::State& state) {
        // Xwayland holds a pool or three for each window, and the compositor a descriptor for each.
        rlimit fds{};
        getrlimit(RLIMIT_NOFILE, &fds);
        fds.rlim_cur = fds.rlim_max;
        setrlimit(RLIMIT_NOFILE, &fds);
        Comp_Options o;
        o.config_files["compositor.conf"] = "anim_open = none\nanim_close = none\n";
        if (const char* other = std::getenv("TANVO_BENCH_COMPOSITOR")) o.binary = other;
        comp = start_comp(o);
        if (!comp) {
            state.SkipWithError("the compositor did not start");
            return false;
        }
        Conn dialed = dial(*comp);
        ipc.fd = std::exchange(dialed.fd, -1);
        if (run(ipc.fd, "ws-layout 1 floating") != ok) {
            state.SkipWithError("no floating workspace");
            return false;
        }
        const std::string display = x_display_of(*comp);
        x = display.empty() ? nullptr : xcb_connect(display.c_str(), nullptr);
        if (!x || xcb_connection_has_error(x) || !comp->wait_log("XWayland ready on DISPLAY=", 30000)) {
            state.SkipWithError("no X display");
            return false;
        }
        screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        return true;
    }
    void sync() const { std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr)); }
    // Maps `count` windows and waits until they are listed; false after ten minutes.
    bool map_all(int count, std::vector<xcb_window_t>& windows) const {
        const auto t0 = Clock::now();
        map_drawn_x_windows(x, screen, count, std::string("flood\0XFlood\0", 13), windows);
        while (windows_with(ipc.fd, "app_id", "XFlood", std::chrono::minutes(5)) < count)
            if (Clock::now() - t0 > std::chrono::minutes(10)) return false;
        return true;
    }
};

// A window on its own connection and thread that commits a frame as soon as the one before was
// drawn, and notes when each frame event came.
struct Paced_Window {
    std::unique_ptr<Client> client;
    std::unique_ptr<Window> window;
    std::thread thread;
    std::atomic<bool> stopping = false, failed = false;
    std::mutex lock;
    std::vector<Clock::time_point> frames;  // the frame events' times

    // False, the benchmark skipped, when the window drew no first frame.
    bool open(benchmark::State& state, const Scene& sc) {
        client = connect(*sc.comp);
        if (client) window = open_window(*client, "paced", 320, 200);
        if (window) window->draw(320, 200, 0xff2060a0);
        if (!window || window_id(sc.ipc.fd, "paced").empty() || !draws_a_frame(*client, *window)) {
            state.SkipWithError("the window drew no frame");
            return false;
        }
        return true;
    }
    void start() {
        thread = std::thread([this] {
            static const wl_callback_listener listener = {[](void* data, wl_callback* cb, std::uint32_t) {
                wl_callback_destroy(cb);
                *static_cast<bool*>(data) = true;
            }};
            while (!stopping) {
                bool drawn = false;
                wl_callback_add_listener(wl_surface_frame(window->surface), &listener, &drawn);
                wl_surface_damage_buffer(window->surface, 0, 0, 320, 200);
                wl_surface_commit(window->surface);
                while (!drawn && !stopping)
                    if (!client->dispatch_once(50)) {
                        failed = true;
                        return;
                    }
                if (!drawn) break;
                std::lock_guard hold(lock);
                frames.push_back(Clock::now());
            }
        });
    }
    void stop() {
        stopping = true;
        if (thread.joinable()) thread.join();
    }
    ~Paced_Window() { stop(); }
};

// What the window's frames were between `from` and `to`: the gaps between frame events (the
// first from `from`, the last to `to`), and the frames of the first two seconds.
void report(benchmark::State& state, Paced_Window& paced, Clock::time_point from, Clock::time_point to) {
    std::vector<Clock::time_point> frames;
    {
        std::lock_guard hold(paced.lock);
        for (const auto t : paced.frames)
            if (t >= from && t <= to) frames.push_back(t);
    }
    std::vector<double> gaps;
    Clock::time_point last = from;
    int first_two_s = 0;
    for (const auto t : frames) {
        gaps.push_back(std::chrono::duration<double, std::milli>(t - last).count());
        last = t;
        first_two_s += t - from <= std::chrono::seconds(2);
    }
    gaps.push_back(std::chrono::duration<double, std::milli>(to - last).count());
    std::vector<double> sorted = gaps;
    std::ranges::sort(sorted);
    const double took = std::chrono::duration<double, std::milli>(to - from).count();
    state.SetIterationTime(took / 1000);
    state.counters["work_ms"] = took;
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["frames_first_2s"] = first_two_s;
    state.counters["median_gap_ms"] = sorted[sorted.size() / 2];
    state.counters["p90_gap_ms"] = sorted[sorted.size() * 9 / 10];
    state.counters["longest_gap_ms"] = sorted.back();
}

void x_maps_beside_a_window(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Scene sc;
    if (!sc.open(state)) return;
    Paced_Window paced;
    if (!paced.open(state, sc)) return;
    paced.start();
    for (auto _ : state) {
        std::vector<xcb_window_t> windows;
        const auto t0 = Clock::now();
        if (!sc.map_all(count, windows)) {
            state.SkipWithError("the windows were not listed");
            return;
        }
        report(state, paced, t0, Clock::now());
    }
    paced.stop();
    if (paced.failed) state.SkipWithError("the window's connection broke");
    state.SetLabel("a window's frames while one X client maps " + std::to_string(count) +
                   " windows of 60x40, each painted three times");
}
BENCHMARK(x_maps_beside_a_window)
    ->ArgName("windows")
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// With `count` windows open, the X client asks for each to be raised (stack mode Above) or
// moved by a pixel, all sent at once, round after round for two seconds; each round ends with
// a new title for its first window, which the window manager reads after every request before
// it: the round is over once the window list shows that title.
void x_storm_beside_a_window(benchmark::State& state, bool restack) {
    const int count = static_cast<int>(state.range(0));
    Scene sc;
    if (!sc.open(state)) return;
    Paced_Window paced;
    if (!paced.open(state, sc)) return;
    std::vector<xcb_window_t> windows;
    if (!sc.map_all(count, windows)) {
        state.SkipWithError("the windows were not listed");
        return;
    }
    paced.start();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        int rounds = 0;
        for (; Clock::now() - t0 < std::chrono::seconds(2); ++rounds) {
            for (std::size_t i = 0; i < windows.size(); ++i) {
                if (restack) {
                    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
                    xcb_configure_window(sc.x, windows[i], XCB_CONFIG_WINDOW_STACK_MODE, above);
                } else {
                    const std::uint32_t at[] = {static_cast<std::uint32_t>(i % 50 * 7 + rounds % 2),
                                                static_cast<std::uint32_t>(i % 40 * 5 + rounds % 2)};
                    xcb_configure_window(sc.x, windows[i], XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
                }
            }
            const std::string title = "round " + std::to_string(rounds);
            xcb_change_property(sc.x, XCB_PROP_MODE_REPLACE, windows[0], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(title.size()), title.data());
            sc.sync();
            while (windows_with(sc.ipc.fd, "title", title, std::chrono::minutes(5)) <= 0)
                if (Clock::now() - t0 > std::chrono::minutes(5)) {
                    state.SkipWithError("the window manager did not read the title");
                    return;
                }
        }
        report(state, paced, t0, Clock::now());
        state.counters["rounds"] = rounds;
    }
    paced.stop();
    if (paced.failed) state.SkipWithError("the window's connection broke");
    state.SetLabel(std::string("a window's frames while one X client ") + (restack ? "raises" : "moves") +
                   " each of its " + std::to_string(count) + " windows, round after round for 2 s");
}
void x_restacks_beside_a_window(benchmark::State& state) {
    x_storm_beside_a_window(state, true);
}
void x_moves_beside_a_window(benchmark::State& state) {
    x_storm_beside_a_window(state, false);
}
BENCHMARK(x_restacks_beside_a_window)
    ->ArgName("windows")
    ->Arg(2000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(x_moves_beside_a_window)
    ->ArgName("windows")
    ->Arg(2000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
