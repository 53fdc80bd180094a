// From start to the first frame that shows the picture: tanvo-view beside imv on the same
// headless compositor and the same 3000 × 2000 JPEG, each timed from its start until a
// capture of its window shows the picture's colour in the middle. The ratio is
// tanvo-view's time over imv's. imv is not in the build root: install it first
// (`./dev shell apt-get install -y imv`).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "apps/picdecode/picdecode.hpp"
#include "apps/picdecode/testing/fixtures.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/main.hpp"

namespace {

using namespace e2e;
using compipc::Picture;

double best_ms[2] = {1e18, 1e18};

struct Viewer {
    const char* name;
    const char* app_id;
    std::string exe;
};

void bench_start(benchmark::State& state, int which) {
    static testkit::Temp_Dir dir("view-start-bench");
    static const std::string picture = [] {
        const std::string p = (dir.path / "orange.jpg").string();
        picdecode::testing::tool({"magick", "-size", "3000x2000", "xc:#ff8000", "-quality", "90", p});
        return p;
    }();
    const Viewer viewers[] = {{"tanvo-view", "tanvo-view", (bin_dir() / "tanvo-view").string()},
                              {"imv", "imv", "imv-wayland"}};
    const Viewer& v = viewers[which];
    if (v.exe.find('/') == std::string::npos && spawn::find_in_path(v.exe).empty()) {
        state.SkipWithError((std::string(v.exe) + " is not installed").c_str());
        return;
    }
    for (auto _ : state) {
        std::string error;
        auto s = start_session(error);
        if (!s) {
            state.SkipWithError(error.c_str());
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        if (!run_app(*s, {v.exe, picture}, {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string()}, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        auto win = wait_window(*s, v.app_id);
        bool shown = win && capture_until(*s, win->id, [](const Picture& p) {
                                return count_like(p, p.w / 2 - 20, p.h / 2 - 60, 40, 40, {255, 128, 0, 255}, 30) ==
                                       1600;
                            }).has_value();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!shown) {
            state.SkipWithError((std::string(v.name) + " never showed the picture").c_str());
            return;
        }
        state.SetIterationTime(ms / 1000);
        best_ms[which] = std::min(best_ms[which], ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    testkit::allow_nested_sandboxes();
    testkit::isolate_environment();
    benchmark::Initialize(&argc, argv);
    for (int which : {0, 1})
        benchmark::RegisterBenchmark(which == 0 ? "first_picture/tanvo-view" : "first_picture/imv",
                                     [which](benchmark::State& s) { bench_start(s, which); })
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    if (best_ms[0] < 1e17 && best_ms[1] < 1e17)
        std::printf("\nStart to the first frame showing the picture, best of five: tanvo-view %.0f ms, imv %.0f ms "
                    "(ratio %.2f)\n",
                    best_ms[0], best_ms[1], best_ms[0] / best_ms[1]);
    benchmark::Shutdown();
    return 0;
}
