// What a frame costs the program drawing it, in a real window on the project's compositor
// (headless, software), beside the GTK sample of the same shape with both of GTK's
// renderers (Vulkan on lavapipe, and cairo on the CPU):
//   blink   the single-line field focused and left alone: its caret blinks, nothing else
//           changes; the processor time of the whole program (every thread: the drawing
//           thread, the driver's rasteriser and queue threads, the window system's) per
//           commit and per second, over six seconds (GTK fades its caret in and out, so it
//           commits many frames a blink; the toolkit commits one);
//   scroll  wheel notches down the 10,000-row list, each waited for: the program's
//           processor time per notch and per commit.
// Each side's program is started anew for each run; three runs each, interleaved; the
// medians, and the toolkit's figures over GTK's.
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <linux/input-event-codes.h>

#include "e2e/bench/bench_session.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
using Clock = std::chrono::steady_clock;

namespace {

// The processor time of every thread of the process, in milliseconds (the schedulers'
// nanosecond counts, so a short stretch is measured exactly).
double process_cpu_ms(pid_t pid) {
    double ns = 0;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name + "/schedstat");
        double run = 0;
        if (in >> run) ns += run;
    }
    closedir(d);
    return ns / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Side {
    const char* name;
    std::vector<std::string> argv, env;
    const char* app_id;
    // Where the field is, from the window's top left corner; the GTK sample focuses its
    // entry itself.
    bool click_field;
};

std::vector<Side> sides() {
    std::vector<Side> out{{"veska", {(bin_dir() / "toolkit-sample").string()}, {}, "org.tanvo.ToolkitSample", true}};
    if (std::filesystem::exists(bin_dir() / "gtk-sample")) {
        std::string gtk = (bin_dir() / "gtk-sample").string();
        out.push_back({"gtk_vulkan", {gtk, "--focus-entry"}, {"GDK_BACKEND=wayland"}, "org.tanvo.GtkSample", false});
        out.push_back({"gtk_cairo",
                       {gtk, "--focus-entry"},
                       {"GDK_BACKEND=wayland", "GSK_RENDERER=cairo"},
                       "org.tanvo.GtkSample",
                       false});
    }
    return out;
}

// Starts a side's program and waits until its window has settled; the window, or none.
std::optional<Window> start(benchmark::State& state, Session& s, const Side& side) {
    std::string error;
    if (!run_app(s, side.argv, side.env, error)) {
        state.SkipWithError(error.c_str());
        return std::nullopt;
    }
    auto win = wait_window(s, side.app_id, 2, std::chrono::seconds(30));
    if (!win || !settle(s, win->id)) {
        state.SkipWithError((std::string("no settled window from ") + side.name + ": " + s.log()).c_str());
        return std::nullopt;
    }
    return wait_window(s, side.app_id, 1);
}

void stop(Session& s, const Side& side) {
    s.app.stop();
    testkit::wait_for([&] { return !wait_window(s, side.app_id, 0, std::chrono::milliseconds(1)); },
                      std::chrono::seconds(10));
}

void BM_Blink_Beside_Gtk(benchmark::State& state) {
    Session* s = bench_session(state);
    if (!s) return;
    constexpr auto span = std::chrono::seconds(6);
    std::vector<Side> all = sides();
    std::vector<std::vector<double>> per_commit(all.size()), per_s(all.size()), commits_per_s(all.size());
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round)
            for (std::size_t k = 0; k < all.size(); ++k) {
                auto win = start(state, *s, all[k]);
                if (!win) return;
                // The window takes the keyboard; the toolkit's field is clicked into, GTK's entry
                // took the focus itself. A key that changes nothing (End) starts the blinking
                // anew: both stop blinking some seconds after the last key.
                (void)compipc::command(s->ipc, "focus id:" + std::to_string(win->id));
                if (all[k].click_field) seat_click(*s, win->x + 16 + 160, win->y + 144);
                auto client = comptest::connect(*s->comp);
                auto keyboard = client ? comptest::virtual_keyboard(*client) : nullptr;
                if (!keyboard) {
                    state.SkipWithError("no virtual keyboard");
                    return;
                }
                keyboard->key(KEY_END, true);
                keyboard->key(KEY_END, false);
                client->roundtrip();
                // The first blinks after the focus came (and the click's own frames) are left out.
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                auto before = wait_window(*s, all[k].app_id, 1);
                double cpu0 = process_cpu_ms(s->app.pid);
                std::this_thread::sleep_for(span);
                double cpu1 = process_cpu_ms(s->app.pid);
                auto after = wait_window(*s, all[k].app_id, 1);
                if (!before || !after || after->commits <= before->commits) {
                    state.SkipWithError((std::string("no blinks from ") + all[k].name).c_str());
                    return;
                }
                double commits = double(after->commits - before->commits);
                double seconds = std::chrono::duration<double>(span).count();
                per_commit[k].push_back((cpu1 - cpu0) / commits);
                per_s[k].push_back((cpu1 - cpu0) / seconds);
                commits_per_s[k].push_back(commits / seconds);
                stop(*s, all[k]);
            }
        state.SetIterationTime(median(per_commit[0]) / 1000);
    }
    for (std::size_t k = 0; k < all.size(); ++k) {
        state.counters[std::string(all[k].name) + "_cpu_ms_per_commit"] = median(per_commit[k]);
        state.counters[std::string(all[k].name) + "_cpu_ms_per_s"] = median(per_s[k]);
        state.counters[std::string(all[k].name) + "_commits_per_s"] = median(commits_per_s[k]);
    }
    for (std::size_t k = 1; k < all.size(); ++k) {
        state.counters[std::string("veska/") + all[k].name + "_commit"] = median(per_commit[0]) / median(per_commit[k]);
        state.counters[std::string("veska/") + all[k].name + "_s"] = median(per_s[0]) / median(per_s[k]);
    }
    state.SetLabel("a focused field's caret blinking, nothing else changing (GTK fades its caret in and out, "
                   "the toolkit shows and hides it): the whole program's processor time per commit and per second; "
                   "the toolkit sample, the GTK sample with Vulkan and with cairo");
}

void BM_Scroll_Cpu_Beside_Gtk(benchmark::State& state) {
    Session* s = bench_session(state);
    if (!s) return;
    constexpr int notches = 100;
    std::vector<Side> all = sides();
    std::vector<std::vector<double>> per_notch(all.size()), per_commit(all.size());
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round)
            for (std::size_t k = 0; k < all.size(); ++k) {
                auto win = start(state, *s, all[k]);
                if (!win) return;
                auto client = comptest::connect(*s->comp);
                if (!client) {
                    state.SkipWithError("no Wayland connection");
                    return;
                }
                auto pointer = comptest::virtual_pointer(*client, s->out_w, s->out_h);
                pointer->move_to(win->x + win->w / 2, win->y + win->h - 60);
                settle(*s, win->id);
                std::uint64_t first = wait_window(*s, all[k].app_id, 1)->commits, commits = first;
                double cpu0 = process_cpu_ms(s->app.pid);
                for (int i = 0; i < notches; ++i) {
                    pointer->wheel(1);
                    std::optional<Window> now;
                    testkit::wait_for(
                        [&] {
                            now = wait_window(*s, all[k].app_id, commits + 1, std::chrono::milliseconds(1));
                            return now.has_value();
                        },
                        std::chrono::seconds(10));
                    if (!now) {
                        state.SkipWithError((std::string("no frame after a wheel notch from ") + all[k].name).c_str());
                        return;
                    }
                    // The frames a notch leads to (a smooth scroll's) are done before the next.
                    settle(*s, now->id, std::chrono::milliseconds(60));
                    commits = wait_window(*s, all[k].app_id, 1)->commits;
                }
                double cpu = process_cpu_ms(s->app.pid) - cpu0;
                per_notch[k].push_back(cpu / notches);
                per_commit[k].push_back(cpu / double(std::max<std::uint64_t>(commits - first, 1)));
                pointer.reset();
                client.reset();
                stop(*s, all[k]);
            }
        state.SetIterationTime(median(per_notch[0]) * notches / 1000);
    }
    for (std::size_t k = 0; k < all.size(); ++k) {
        state.counters[std::string(all[k].name) + "_cpu_ms_per_notch"] = median(per_notch[k]);
        state.counters[std::string(all[k].name) + "_cpu_ms_per_commit"] = median(per_commit[k]);
    }
    for (std::size_t k = 1; k < all.size(); ++k) {
        state.counters[std::string("veska/") + all[k].name + "_notch"] = median(per_notch[0]) / median(per_notch[k]);
        state.counters[std::string("veska/") + all[k].name + "_commit"] =
            median(per_commit[0]) / median(per_commit[k]);
    }
    state.SetLabel("100 wheel notches down the 10,000-row list, each waited for: the whole program's processor time "
                   "per notch and per commit; the toolkit sample, the GTK sample with Vulkan and with cairo");
}

}  // namespace

BENCHMARK(BM_Blink_Beside_Gtk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Scroll_Cpu_Beside_Gtk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
