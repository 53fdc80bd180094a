// `tanvo-shot display --save` beside grim on one 3840 × 2160 screen of the software
// compositor: both take the same screen and write a PNG file of it. Reported per round:
// each side's wall time and file size, their ratios (tanvo-shot ÷ grim), whether the two
// pictures are equal pixel for pixel, and where tanvo-shot's time goes: the capture
// through the IPC socket, and the PNG writer. Not part of the tests: ./dev bench shot.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "apps/veska_shot/capture/capture.hpp"
#include "apps/veska_shot/output/output.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Resolves the running program's own path and goes up two levels: /b/bench/x leads to /b/bin.
fs::path bin_dir() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
}

// The compositor and environment the benchmark runs in. A failed step leaves its reason in error,
// which must be checked before use. Members are destroyed in reverse order, so the compositor goes
// last.
struct Desk {
    std::unique_ptr<comptest::Comp> comp;
    testkit::Temp_Dir home{"shot-bench"};
    testkit::Env_Guard env;
    std::string error;
    Desk() {
        comp = comptest::start_comp({.outputs = 1});
        if (!comp) {
            error = "the compositor did not start";
            return;
        }
        // These are set before connect(), which is given no address. HOME points into the
        // temporary directory, which is why the benchmark looks for screenshots under home.path.
        env.set("TANVOSOCK", comptest::ipc_path(*comp).string());
        env.set("WAYLAND_DISPLAY", comp->display);
        env.set("XDG_RUNTIME_DIR", comp->runtime.string());
        env.set("HOME", home.path.string());
        env.set("XDG_CONFIG_HOME", (home.path / "conf").string());
        auto c = compipc::connect();
        if (!c || !compipc::command(*c, "output HEADLESS-1 mode 3840x2160")) error = "no 3840x2160 mode";
    }
};

// Built on the first call and kept until the process ends, so no round pays for the start; a
// failed start is not tried again.
Desk& desk() {
    static Desk d;
    return d;
}

// The wall time covers starting the program and waiting for its end. A failed start, an end by
// signal or a non-zero exit code all give -1, which no real time can be.
double run_ms(std::vector<std::string> argv) {
    const auto t0 = clock_type::now();
    auto r = spawn::run({.argv = std::move(argv), .out = spawn::Output::Null, .err = spawn::Output::Null});
    const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    return r && r->exit.exited && r->exit.code == 0 ? ms : -1;
}

std::optional<veska::Image> decode(const fs::path& p) {
    const std::string bytes = files::read_small_file(p.string(), 512u << 20);
    return veska::image_load({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

void Shot_Beside_Grim(benchmark::State& state) {
    Desk& d = desk();
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    const fs::path shots = d.home.path / "Pictures/Screenshots", grim_file = d.home.path / "grim.png";
    double shot_ms = 0, grim_ms = 0, capture_ms = 0, png_ms = 0, shot_bytes = 0, grim_bytes = 0, equal = 1;
    int rounds = 0;
    for (auto _ : state) {
        // With the folder emptied first, the file found after the run is the one this round wrote.
        fs::remove_all(shots);
        const double a = run_ms({(bin_dir() / "tanvo-shot").string(), "display", "--save"});
        const double b = run_ms({"grim", "-o", "HEADLESS-1", grim_file.string()});
        if (a < 0 || b < 0) {
            state.SkipWithError("tanvo-shot or grim failed");
            return;
        }
        fs::path saved;
        for (auto& e : fs::directory_iterator(shots)) saved = e.path();
        // tanvo-shot's two steps, in this process.
        const auto t0 = clock_type::now();
        // The screen is captured a second time here, so capture_ms and png_ms are measurements of
        // their own and need not add up to shot_ms.
        auto pic = veska_shot::capture("out HEADLESS-1 0");
        const auto t1 = clock_type::now();
        auto png = pic ? veska_shot::png_of(*pic) : std::nullopt;
        const auto t2 = clock_type::now();
        benchmark::DoNotOptimize(png);
        auto ours = decode(saved), theirs = decode(grim_file);
        // One differing round leaves equal at 0 for good. Heights need no check: equal widths and
        // equal pixel data imply them.
        if (!ours || !theirs || ours->width != theirs->width || ours->pixels != theirs->pixels) equal = 0;
        shot_ms += a;
        grim_ms += b;
        capture_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        png_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
        shot_bytes += double(fs::file_size(saved));
        grim_bytes += double(fs::file_size(grim_file));
        ++rounds;
    }
    // Keeps the averages from dividing by zero when no round ran. The two ratios divide sums by
    // sums, so they are not averages of each round's ratio.
    const double n = rounds ? rounds : 1;
    state.counters["shot_ms"] = shot_ms / n;
    state.counters["grim_ms"] = grim_ms / n;
    state.counters["time_ratio"] = shot_ms / grim_ms;
    state.counters["shot_MB"] = shot_bytes / n / 1e6;
    state.counters["grim_MB"] = grim_bytes / n / 1e6;
    state.counters["size_ratio"] = shot_bytes / grim_bytes;
    state.counters["pixels_equal"] = equal;
    state.counters["capture_ms"] = capture_ms / n;
    state.counters["png_ms"] = png_ms / n;
}
// The library's own time covers the whole round, including decoding and comparing both files; the
// counters hold the times to compare.
BENCHMARK(Shot_Beside_Grim)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
