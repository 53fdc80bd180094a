// The toolkit sample in the software compositor: time from starting the program to its
// first frame on screen (also of tanvo-settings beside it), warm and cold beside the GTK
// sample with both of GTK's renderers, and the frame time while its rows are scrolled with
// the wheel, alone and beside the GTK sample. The older per-program benchmarks average
// their five starts, the first cold.
// A GTK4 window of the same shape (a label, a button with the same theme icon, an entry and
// a column view of 10,000 rows) is timed the same way when the machine has GTK4.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/bench/bench_session.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
using Clock = std::chrono::steady_clock;

namespace {

// The warm-up helper a first toolkit program starts (gpu/warm.cpp), as an install has it.
std::string warm_helper_env() {
    return "TANVO_GPU_WARM=" + (bin_dir() / "tanvo-gpu-warm").string();
}

// Starts the program and waits for its first frame (the commit after the initial one);
// the time it took, or none.
std::optional<double> first_frame_ms(benchmark::State& state, Session& s, const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env, const char* app_id) {
    std::string error;
    if (!run_app(s, argv, env, error)) {
        state.SkipWithError(error.c_str());
        return std::nullopt;
    }
    auto win = wait_window(s, app_id, 2, std::chrono::seconds(30));
    if (!win) {
        s.app.stop();
        std::string why = "no frame from " + argv[0] + ": " + s.log();
        state.SkipWithError(why.c_str());
        return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - s.spawned).count();
}

void start_to_first_frame(benchmark::State& state, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env, const char* app_id) {
    Session* s = bench_session(state);
    if (!s) return;
    for (auto _ : state) {
        auto ms = first_frame_ms(state, *s, argv, env, app_id);
        if (!ms) return;
        state.SetIterationTime(*ms / 1000);
        state.PauseTiming();
        s->app.stop();
        // The window is gone before the next start.
        testkit::wait_for([&] { return !wait_window(*s, app_id, 0, std::chrono::milliseconds(1)); },
                          std::chrono::seconds(10));
        state.ResumeTiming();
    }
}

void BM_Toolkit_Start_To_First_Frame(benchmark::State& state) {
    if (!bench_session(state)) return;
    start_to_first_frame(state, {(bin_dir() / "toolkit-sample").string()}, {}, "org.tanvo.ToolkitSample");
}

// GTK with its default renderer (Vulkan, on lavapipe here) and with its CPU renderer (cairo).
void BM_Gtk4_Vulkan_Start_To_First_Frame(benchmark::State& state) {
    start_to_first_frame(state, {(bin_dir() / "gtk-sample").string()}, {"GDK_BACKEND=wayland"},
                         "org.tanvo.GtkSample");
}
void BM_Gtk4_Cairo_Start_To_First_Frame(benchmark::State& state) {
    start_to_first_frame(state, {(bin_dir() / "gtk-sample").string()}, {"GDK_BACKEND=wayland", "GSK_RENDERER=cairo"},
                         "org.tanvo.GtkSample");
}

// Each round starts tanvo-settings, then the toolkit sample, then (when the machine has
// GTK4) the GTK sample with Vulkan and with cairo, each until its first frame and closed
// again; the time is the settings window's, the others' go into the ratios.
void BM_Settings_Start_Beside_The_Samples(benchmark::State& state) {
    Session* s = bench_session(state);
    if (!s) return;
    write_icon_fixture(std::getenv("XDG_DATA_HOME"));
    auto once = [&](const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const char* app_id) -> std::optional<double> {
        auto ms = first_frame_ms(state, *s, argv, env, app_id);
        if (!ms) return std::nullopt;
        s->app.stop();
        testkit::wait_for([&] { return !wait_window(*s, app_id, 0, std::chrono::milliseconds(1)); },
                          std::chrono::seconds(10));
        return ms;
    };
    const std::string sock = "TANVOSOCK=" + comptest::ipc_path(*s->comp).string();
    bool gtk = std::filesystem::exists(bin_dir() / "gtk-sample");
    double settings_total = 0, sample_total = 0, vulkan_total = 0, cairo_total = 0;
    const std::string gtk_exe = (bin_dir() / "gtk-sample").string();
    for (auto _ : state) {
        auto settings = once({(bin_dir() / "tanvo-settings").string()}, {sock}, "tanvo-settings");
        if (!settings) return;
        state.PauseTiming();
        auto sample = once({(bin_dir() / "toolkit-sample").string()}, {}, "org.tanvo.ToolkitSample");
        if (!sample) return;
        std::optional<double> vulkan = 0.0, cairo = 0.0;
        if (gtk) vulkan = once({gtk_exe}, {"GDK_BACKEND=wayland"}, "org.tanvo.GtkSample");
        if (gtk && vulkan) cairo = once({gtk_exe}, {"GDK_BACKEND=wayland", "GSK_RENDERER=cairo"}, "org.tanvo.GtkSample");
        if (!vulkan || !cairo) return;
        state.ResumeTiming();
        settings_total += *settings;
        sample_total += *sample;
        vulkan_total += *vulkan;
        cairo_total += *cairo;
        state.SetIterationTime(*settings / 1000);
    }
    auto avg = [](double v) { return benchmark::Counter(v, benchmark::Counter::kAvgIterations); };
    state.counters["settings_ms"] = avg(settings_total);
    state.counters["sample_ms"] = avg(sample_total);
    state.counters["settings/sample"] = sample_total > 0 ? settings_total / sample_total : 0;
    if (gtk) {
        state.counters["gtk_vulkan_ms"] = avg(vulkan_total);
        state.counters["gtk_cairo_ms"] = avg(cairo_total);
        state.counters["settings/gtk_vulkan"] = vulkan_total > 0 ? settings_total / vulkan_total : 0;
        state.counters["settings/gtk_cairo"] = cairo_total > 0 ? settings_total / cairo_total : 0;
    }
    state.SetLabel("exec to the first frame: tanvo-settings on Appearance, the toolkit sample, the GTK4 sample with "
                   "Vulkan and with cairo");
}

// Each iteration sends one wheel notch and waits for the frame that follows it.
void BM_Toolkit_Scroll_Frame(benchmark::State& state) {
    Session* s = bench_session(state);
    if (!s) return;
    auto ms = first_frame_ms(state, *s, {(bin_dir() / "toolkit-sample").string()}, {}, "org.tanvo.ToolkitSample");
    if (!ms) return;
    auto win = wait_window(*s, "org.tanvo.ToolkitSample", 2);
    auto client = comptest::connect(*s->comp);
    if (!win || !client) {
        state.SkipWithError("no window or no Wayland connection");
        return;
    }
    auto pointer = comptest::virtual_pointer(*client, s->out_w, s->out_h);
    pointer->move_to(win->x + win->w / 2, win->y + win->h - 60);
    std::uint64_t commits = win->commits;
    int direction = 1, sent = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto began = Clock::now();
        // Down the rows, and back up before the end.
        if (++sent % 200 == 0) direction = -direction;
        pointer->wheel(direction);
        std::optional<Window> now;
        testkit::wait_for(
            [&] {
                now = wait_window(*s, "org.tanvo.ToolkitSample", commits + 1, std::chrono::milliseconds(1));
                return now.has_value();
            },
            std::chrono::seconds(10));
        if (!now) {
            state.SkipWithError("no frame after a wheel notch");
            break;
        }
        frames += std::int64_t(now->commits - commits);
        commits = now->commits;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
    }
    state.counters["frames"] = double(frames);
    pointer.reset();
    client.reset();
    s->app.stop();
}

// ---- start-up side by side ----

// The red disc of the button's "e2e-greet" icon anywhere in the window: the first view
// is complete once it is drawn (the toolkit shows a stand-in while the icon loads).
bool icon_drawn(const compipc::Picture& p) {
    return count_like(p, 0, 0, p.w, std::min(p.h, 160), {0xe0, 0x1b, 0x24, 255}, 48) > 40;
}

struct Start_Times {
    double first = 0;     // exec to the first frame
    double complete = 0;  // exec to the first capture with the icon drawn; 0 if none in 10 s
    // The steps the program's start-up log names (VESKA_DEBUG_START), each with the time
    // from exec to its end, in the order the log gives them.
    std::vector<std::pair<std::string, double>> steps;
};

// The "veska/start: STEP at MS" lines of a log, MS made relative to `spawned`; the first
// line of each step.
std::vector<std::pair<std::string, double>> start_steps(const std::string& log, Clock::time_point spawned) {
    const double exec_ms = std::chrono::duration<double, std::milli>(spawned.time_since_epoch()).count();
    std::vector<std::pair<std::string, double>> out;
    std::istringstream in(log);
    constexpr std::string_view head = "veska/start: ";
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(head)) continue;
        std::size_t at = line.rfind(" at ");
        if (at == std::string::npos || at < head.size()) continue;
        std::string step = line.substr(head.size(), at - head.size());
        double ms = std::strtod(line.c_str() + at + 4, nullptr) - exec_ms;
        if (std::ranges::find(out, step, &std::pair<std::string, double>::first) == out.end())
            out.emplace_back(std::move(step), ms);
    }
    return out;
}

// One start of a program until its first frame, then (for a program with the button's
// icon) until its first view is complete.
std::optional<Start_Times> start_once(benchmark::State& state, Session& s, const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env, const char* app_id, bool icon = true) {
    auto ms = first_frame_ms(state, s, argv, env, app_id);
    if (!ms) return std::nullopt;
    Start_Times t{.first = *ms, .complete = 0, .steps = {}};
    auto win = icon ? wait_window(s, app_id, 2, std::chrono::seconds(5)) : std::nullopt;
    auto end = Clock::now() + std::chrono::seconds(10);
    while (win && Clock::now() < end) {
        auto p = capture_window(s, win->id);
        if (p && icon_drawn(*p)) {
            t.complete = std::chrono::duration<double, std::milli>(Clock::now() - s.spawned).count();
            break;
        }
        struct timespec pause{0, 2'000'000};
        nanosleep(&pause, nullptr);
    }
    s.app.stop();
    testkit::wait_for([&] { return !wait_window(s, app_id, 0, std::chrono::milliseconds(1)); },
                      std::chrono::seconds(10));
    t.steps = start_steps(s.log(), s.spawned);
    return t;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The toolkit sample and the GTK sample of the same shape, GTK with its default renderer
// (Vulkan on lavapipe) and with its CPU renderer (cairo). Warm (start 0): the shader caches
// kept from a start before; cold (1): each start with an empty Mesa shader cache and cache
// folder; second (2): each start with empty caches that another program of its kind has
// just used, in every order of an opaque and a see-through window: the toolkit sample after
// the toolkit's views sample (another program with an opaque window) and after
// tanvo-settings (whose window is see-through), tanvo-settings and the file manager (both
// see-through, of different sizes) after the views sample, and
// the GTK sample after the GTK sample itself (GTK has no other program here; its shaders are
// the same in every GTK program).
// Three starts of each, interleaved; medians, and the toolkit's time over GTK's. The
// toolkit's start-up log gives, also as medians, the time from exec to the end of each
// of its steps (veska_at_STEP_ms): the connection to the display, the Vulkan instance, the
// fonts, the window opened, the device and the window pipeline made on a thread of their
// own meanwhile, the window's target, the first frame's layout, its draw list (with the
// theme icons it waited for), its submission and its presentation (which on lavapipe waits
// for the draw, the shaders compiled at the first draw included). Each start writes a line
// with its steps and the machine's load to standard error, so a slow start shows which
// step grew.
void BM_Start_Beside_Gtk(benchmark::State& state) {
    Session* s = bench_session(state);
    if (!s) return;
    write_icon_fixture(std::getenv("XDG_DATA_HOME"));
    const int mode = int(state.range(0));
    const bool cold = mode != 0;
    bool gtk = std::filesystem::exists(bin_dir() / "gtk-sample");
    struct Program {
        std::vector<std::string> argv, env;
        const char* app_id = nullptr;
        bool icon = true;  // its first view is complete when the button's icon is drawn
    };
    struct Side {
        const char* name;
        Program program;
        std::optional<Program> before;  // in the second-program starts, the program started first
        std::vector<double> first, complete;
        bool beside_gtk = true;  // the GTK sample does the same work (a program of its shape)
    };
    const std::string sock = "TANVOSOCK=" + comptest::ipc_path(*s->comp).string();
    const Program sample{{(bin_dir() / "toolkit-sample").string()}, {"VESKA_DEBUG_START=1"}, "org.tanvo.ToolkitSample"};
    const Program views{{(bin_dir() / "views-sample").string()}, {}, "org.tanvo.ViewsSample", false};
    const Program settings{{(bin_dir() / "tanvo-settings").string()}, {sock}, "tanvo-settings", false};
    const Program gtk_vulkan{{(bin_dir() / "gtk-sample").string()}, {"GDK_BACKEND=wayland"}, "org.tanvo.GtkSample"};
    const Program gtk_cairo{
        {(bin_dir() / "gtk-sample").string()}, {"GDK_BACKEND=wayland", "GSK_RENDERER=cairo"}, "org.tanvo.GtkSample"};
    std::vector<Side> sides{{"veska", sample, views, {}, {}}};
    if (mode == 2) {
        sides.push_back({"veska_after_settings", sample, settings, {}, {}});
        Program settings_logged = settings;
        settings_logged.env.push_back("VESKA_DEBUG_START=1");
        sides.push_back({"settings_after_views", settings_logged, views, {}, {}});
        // The file manager's see-through window is of another size (1180 x 690). It does more
        // than the GTK sample: timed, not set beside it.
        const Program files{{(bin_dir() / "tanvo-files").string()}, {"VESKA_DEBUG_START=1"}, "tanvo-files", false};
        sides.push_back({"files_after_views", files, views, {}, {}, false});
    }
    std::vector<std::pair<std::string, std::vector<double>>> steps;  // the toolkit's, in log order
    if (gtk) {
        sides.push_back({"gtk_vulkan", gtk_vulkan, gtk_vulkan, {}, {}});
        sides.push_back({"gtk_cairo", gtk_cairo, gtk_cairo, {}, {}});
    }
    testkit::Temp_Dir caches;
    int fresh = 0;
    auto cache_env = [&](const Program& p) {
        std::vector<std::string> env = p.env;
        std::filesystem::path dir = cold ? caches.path / std::to_string(fresh++) : caches.path / "warm";
        std::filesystem::create_directories(dir / "mesa");
        env.push_back("MESA_SHADER_CACHE_DIR=" + (dir / "mesa").string());
        env.push_back("XDG_CACHE_HOME=" + dir.string());
        env.push_back(warm_helper_env());
        return env;
    };
    if (!cold)  // the caches filled once before the starts timed
        for (Side& side : sides)
            if (!start_once(state, *s, side.program.argv, cache_env(side.program), side.program.app_id,
                            side.program.icon))
                return;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round)
            for (Side& side : sides) {
                std::vector<std::string> env = cache_env(side.program);
                if (mode == 2 && side.before) {  // the program before it, in the same caches
                    std::vector<std::string> before_env = side.before->env;
                    for (const std::string& e : env)
                        if (e.starts_with("MESA_SHADER_CACHE_DIR=") || e.starts_with("XDG_CACHE_HOME=") ||
                            e.starts_with("TANVO_GPU_WARM="))
                            before_env.push_back(e);
                    const char* before_id = side.before->app_id;
                    auto first = first_frame_ms(state, *s, side.before->argv, before_env, before_id);
                    if (!first) return;
                    // Shown and settled, as a program the user opened is for a while, then
                    // closed as the user closes it; the program after it is started once
                    // the helper it started drew for the programs after it (gpu/warm.cpp)
                    // and the driver's caches hold that.
                    auto w = wait_window(*s, before_id, 1);
                    if (w) settle(*s, w->id);
                    if (!w || !compipc::command(s->ipc, "close id:" + std::to_string(w->id)) || wait_exit(*s) != 0)
                        s->app.stop();
                    testkit::wait_for([&] { return !wait_window(*s, before_id, 0, std::chrono::milliseconds(1)); },
                                      std::chrono::seconds(10));
                    wait_warm_helpers(caches.path);
                }
                auto t = start_once(state, *s, side.program.argv, env, side.program.app_id, side.program.icon);
                if (!t) return;
                wait_warm_helpers(caches.path);
                side.first.push_back(t->first);
                // One line a start, so a slow one shows which step grew.
                std::string line = std::format("toolkit_start_bench: {} first frame {:.1f} ms", side.name, t->first);
                for (auto& [step, ms] : t->steps) line += std::format(", {} {:.1f}", step, ms);
                std::fprintf(stderr, "%s (load %.1f)\n", line.c_str(), load_average());
                side.complete.push_back(t->complete);
                std::string prefix = &side == &sides[0] ? "" : std::string(side.name) + "_";
                for (auto& [step, ms] : t->steps) {
                    std::string name = prefix + step;
                    auto it = std::ranges::find(steps, name, &decltype(steps)::value_type::first);
                    if (it == steps.end()) it = steps.insert(steps.end(), {name, {}});
                    it->second.push_back(ms);
                }
            }
        state.SetIterationTime(median(sides[0].first) / 1000);
    }
    for (Side& side : sides) {
        state.counters[std::string(side.name) + "_first_ms"] = median(side.first);
        if (side.program.icon) state.counters[std::string(side.name) + "_complete_ms"] = median(side.complete);
    }
    for (auto& [step, times] : steps) {
        std::string name = "veska_at_" + step + "_ms";
        std::ranges::replace(name, ' ', '_');
        state.counters[name] = median(times);
    }
    // Each of the toolkit's starts over each of GTK's.
    for (const Side& ours : sides) {
        if (std::string_view(ours.name).starts_with("gtk") || !ours.beside_gtk) continue;
        for (const Side& theirs : sides) {
            if (!std::string_view(theirs.name).starts_with("gtk")) continue;
            std::string ratio = std::string(ours.name) + "/" + theirs.name;
            state.counters[ratio + "_first"] = median(ours.first) / median(theirs.first);
            if (ours.program.icon)
                state.counters[ratio + "_complete"] = median(ours.complete) / median(theirs.complete);
        }
    }
    state.SetLabel(std::string(mode == 2 ? "second-program" : cold ? "cold" : "warm") +
                   " starts, exec to the first frame and to the first frame with the button's icon: the toolkit "
                   "sample (and in second-program starts tanvo-settings, and tanvo-files timed alone); the GTK "
                   "sample of the same shape with Vulkan and with cairo");
}

// A closed window's process, until it ends: each side started as the first program ever
// (empty shader caches and cache folder), shown until its first frame (closed at once:
// start 0) or until it has settled (1), then closed through the compositor as the user
// closes it; the time from the close to the process's end, which a pidfd tells as it comes
// (wait_exit). Five of each, interleaved; the medians and the slowest, and the toolkit
// sample's median over the GTK sample's with Vulkan and with cairo.
void BM_Exit_Beside_Gtk(benchmark::State& state) {
    Session* s = bench_session(state);
    if (!s) return;
    write_icon_fixture(std::getenv("XDG_DATA_HOME"));
    const bool settled = state.range(0) != 0;
    struct Side {
        const char* name;
        std::vector<std::string> argv, env;
        const char* app_id;
        std::vector<double> ms;
    };
    // The toolkit's start-up log also names its steps after the close (the window gone, the
    // device left), each timed from the close.
    std::vector<Side> sides{
        {"veska", {(bin_dir() / "toolkit-sample").string()}, {"VESKA_DEBUG_START=1"}, "org.tanvo.ToolkitSample", {}}};
    std::vector<std::pair<std::string, std::vector<double>>> steps;
    if (std::filesystem::exists(bin_dir() / "gtk-sample")) {
        sides.push_back({"gtk_vulkan",
                         {(bin_dir() / "gtk-sample").string()},
                         {"GDK_BACKEND=wayland"},
                         "org.tanvo.GtkSample",
                         {}});
        sides.push_back({"gtk_cairo",
                         {(bin_dir() / "gtk-sample").string()},
                         {"GDK_BACKEND=wayland", "GSK_RENDERER=cairo"},
                         "org.tanvo.GtkSample",
                         {}});
    }
    testkit::Temp_Dir caches;
    int fresh = 0;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round)
            for (Side& side : sides) {
                std::vector<std::string> env = side.env;
                std::filesystem::path dir = caches.path / std::to_string(fresh++);
                std::filesystem::create_directories(dir / "mesa");
                env.push_back("MESA_SHADER_CACHE_DIR=" + (dir / "mesa").string());
                env.push_back("XDG_CACHE_HOME=" + dir.string());
                env.push_back(warm_helper_env());
                if (!first_frame_ms(state, *s, side.argv, env, side.app_id)) return;
                auto w = wait_window(*s, side.app_id, 1);
                if (w && settled) settle(*s, w->id);
                auto closed = Clock::now();
                if (!w || !compipc::command(s->ipc, "close id:" + std::to_string(w->id)) || wait_exit(*s) != 0) {
                    s->app.stop();
                    state.SkipWithError((std::string(side.name) + " did not end by itself once closed").c_str());
                    return;
                }
                side.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - closed).count());
                if (&side == &sides[0])
                    for (auto& [step, ms] : start_steps(s->log(), closed)) {
                        if (ms < 0) continue;  // before the close
                        auto it = std::ranges::find(steps, step, &decltype(steps)::value_type::first);
                        if (it == steps.end()) it = steps.insert(steps.end(), {step, {}});
                        it->second.push_back(ms);
                    }
                testkit::wait_for([&] { return !wait_window(*s, side.app_id, 0, std::chrono::milliseconds(1)); },
                                  std::chrono::seconds(10));
                wait_warm_helpers(dir);  // the helper it started draws on after its end, untimed
            }
        state.SetIterationTime(median(sides[0].ms) / 1000);
    }
    for (const Side& side : sides) {
        state.counters[std::string(side.name) + "_exit_ms"] = median(side.ms);
        state.counters[std::string(side.name) + "_exit_max_ms"] = percentile(side.ms, 1);
    }
    for (auto& [step, times] : steps) {
        std::string name = "veska_close_to_" + step + "_ms";
        std::ranges::replace(name, ' ', '_');
        state.counters[name] = median(times);
    }
    for (std::size_t k = 1; k < sides.size(); ++k)
        state.counters[std::string("veska/") + sides[k].name + "_exit"] = median(sides[0].ms) / median(sides[k].ms);
    state.SetLabel(std::string("first program ever (empty caches), closed ") +
                   (settled ? "once settled" : "at its first frame") +
                   " through the compositor as the user closes it: from the close to the process's end, seen "
                   "through a pidfd as it comes; the toolkit sample; the GTK sample with Vulkan and with cairo");
}

// Notch to buffer on the 10,000-row list: each side's program is started, left to settle,
// and sent `notches` wheel notches over its list, each timed from the notch to the first
// commit after it. Three runs of each, interleaved; the medians of their p50 and p99, and
// the toolkit's over GTK's (both renderers).
void BM_Scroll_Beside_Gtk(benchmark::State& state) {
    Session* s = bench_session(state);
    if (!s) return;
    write_icon_fixture(std::getenv("XDG_DATA_HOME"));
    constexpr int notches = 150;
    struct Side {
        const char* name;
        std::vector<std::string> argv, env;
        const char* app_id;
        std::vector<double> p50, p99;
    };
    std::vector<Side> sides{{"veska", {(bin_dir() / "toolkit-sample").string()}, {}, "org.tanvo.ToolkitSample"}};
    if (std::filesystem::exists(bin_dir() / "gtk-sample")) {
        sides.push_back(
            {"gtk_vulkan", {(bin_dir() / "gtk-sample").string()}, {"GDK_BACKEND=wayland"}, "org.tanvo.GtkSample"});
        sides.push_back({"gtk_cairo",
                         {(bin_dir() / "gtk-sample").string()},
                         {"GDK_BACKEND=wayland", "GSK_RENDERER=cairo"},
                         "org.tanvo.GtkSample"});
    }
    // One run of one side: the notch-to-commit times in milliseconds, or none.
    auto run_side = [&](Side& side) -> std::optional<std::vector<double>> {
        if (!first_frame_ms(state, *s, side.argv, side.env, side.app_id)) return std::nullopt;
        auto win = wait_window(*s, side.app_id, 2);
        auto client = comptest::connect(*s->comp);
        if (!win || !client || !settle(*s, win->id)) {
            state.SkipWithError("no settled window or no Wayland connection");
            return std::nullopt;
        }
        win = wait_window(*s, side.app_id, 1);
        auto pointer = comptest::virtual_pointer(*client, s->out_w, s->out_h);
        pointer->move_to(win->x + win->w / 2, win->y + win->h - 60);
        settle(*s, win->id);
        std::uint64_t commits = wait_window(*s, side.app_id, 1)->commits;
        std::vector<double> times;
        for (int i = 0; i < notches; ++i) {
            auto began = Clock::now();
            pointer->wheel(1);
            std::optional<Window> now;
            testkit::wait_for(
                [&] {
                    now = wait_window(*s, side.app_id, commits + 1, std::chrono::milliseconds(1));
                    return now.has_value();
                },
                std::chrono::seconds(10));
            if (!now) {
                state.SkipWithError((std::string("no frame after a wheel notch from ") + side.name).c_str());
                return std::nullopt;
            }
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
            // The frames a notch leads to (a smooth scroll's) are done before the next.
            settle(*s, now->id, std::chrono::milliseconds(60));
            commits = wait_window(*s, side.app_id, 1)->commits;
        }
        pointer.reset();
        client.reset();
        s->app.stop();
        testkit::wait_for([&] { return !wait_window(*s, side.app_id, 0, std::chrono::milliseconds(1)); },
                          std::chrono::seconds(10));
        return times;
    };
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round)
            for (Side& side : sides) {
                auto times = run_side(side);
                if (!times) return;
                side.p50.push_back(percentile(*times, 0.50));
                side.p99.push_back(percentile(*times, 0.99));
            }
        state.SetIterationTime(median(sides[0].p50) * notches / 1000);
    }
    for (Side& side : sides) {
        state.counters[std::string(side.name) + "_p50_ms"] = median(side.p50);
        state.counters[std::string(side.name) + "_p99_ms"] = median(side.p99);
    }
    for (std::size_t k = 1; k < sides.size(); ++k) {
        std::string ratio = std::string("veska/") + sides[k].name;
        state.counters[ratio + "_p50"] = median(sides[0].p50) / median(sides[k].p50);
        state.counters[ratio + "_p99"] = median(sides[0].p99) / median(sides[k].p99);
    }
    state.SetLabel("wheel notch to the next commit, 150 notches down the 10,000-row list: the toolkit sample; the "
                   "GTK sample of the same shape with Vulkan and with cairo");
}

}  // namespace

BENCHMARK(BM_Toolkit_Start_To_First_Frame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Gtk4_Vulkan_Start_To_First_Frame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Gtk4_Cairo_Start_To_First_Frame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Settings_Start_Beside_The_Samples)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Start_Beside_Gtk)
    ->ArgName("start")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Exit_Beside_Gtk)
    ->ArgName("settled")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Toolkit_Scroll_Frame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_Scroll_Beside_Gtk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
