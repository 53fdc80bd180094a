// The code editor beside its peers, in one run:
// - start to the first frame showing a 10 MB C file: tanvo-code beside geany on the same
//   headless compositor, each timed from its start until a capture of its window shows
//   the text's ink in the middle of the editing area;
// - opening a 50 MiB file (TANVO_BENCH_MIB) of plain text, of C source and of 8 KB lines,
//   start to the first frame showing its lines: tanvo-code beside geany on one compositor,
//   five times each, taking turns, medians; and where the time goes inside tanvo-code;
// - loading a 100 MB Windows-1252 file as the editor's load job does (the UTF-8 check that
//   fails, then the Western decode) beside `iconv -f WINDOWS-1252 -t UTF-8 FILE >/dev/null`.
// The ratios are ours over the peer's time (below 1: faster). geany comes with the build
// root's packages.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>

#include "apps/veska_code/state.hpp"
#include "e2e/bench/bench_session.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace e2e;
using compipc::Picture;
namespace fs = std::filesystem;

double best_ms[4] = {1e18, 1e18, 1e18, 1e18};

testkit::Temp_Dir& dir() {
    static testkit::Temp_Dir d("code-bench");
    return d;
}

std::string source_file() {
    static const std::string p = [] {
        const std::string path = (dir().path / "big.c").string();
        std::ofstream out(path, std::ios::binary);
        std::string line;
        for (std::size_t n = 0, i = 0; n < (10u << 20); ++i) {
            line = "int value_" + std::to_string(i) + " = " + std::to_string(i * 7) + "; /* a row */\n";
            out << line;
            n += line.size();
        }
        return path;
    }();
    return p;
}

std::string western_file() {
    static const std::string p = [] {
        const std::string path = (dir().path / "western.txt").string();
        std::ofstream out(path, std::ios::binary);
        const std::string line = "caf\xE9 cr\xE8me br\xFBl\xE9\x65 \x93quoted\x94 and plain words to fill the line\n";
        for (std::size_t n = 0; n < (100u << 20); n += line.size()) out << line;
        return path;
    }();
    return p;
}

struct Editor {
    const char* name;
    const char* app_id;
    std::string exe;
};

void bench_start(benchmark::State& state, int which) {
    const Editor editors[] = {{"tanvo-code", "tanvo-code", (bin_dir() / "tanvo-code").string()},
                              {"geany", "geany", "geany"}};
    const Editor& e = editors[which];
    if (e.exe.find('/') == std::string::npos && spawn::find_in_path(e.exe).empty()) {
        state.SkipWithError((std::string(e.exe) + " is not installed").c_str());
        return;
    }
    const std::string file = source_file();
    for (auto _ : state) {
        std::string error;
        auto s = start_session(error);
        if (!s) {
            state.SkipWithError(error.c_str());
            return;
        }
        const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                              "XDG_STATE_HOME=" + (s->dir.path / "state").string(),
                                              "XDG_CONFIG_HOME=" + s->comp->config.string(), "GDK_BACKEND=wayland",
                                              "TANVO_CODE_SEPARATE=1"};
        std::vector<std::string> argv = {e.exe};
        if (which == 1) argv.push_back("--new-instance");
        argv.push_back(file);
        const auto t0 = std::chrono::steady_clock::now();
        if (!run_app(*s, argv, env, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        auto win = wait_window(*s, e.app_id);
        const bool shown = win && capture_until(*s, win->id, [](const Picture& p) {
                                      const Rgba page = p.at(p.w - 40, p.h / 2);
                                      return p.w > 200 && count_unlike(p, 60, p.h / 3, p.w / 3, p.h / 3, page, 60) > 300;
                                  }).has_value();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!shown) {
            state.SkipWithError((std::string(e.name) + " never showed the text").c_str());
            return;
        }
        state.SetIterationTime(ms / 1000);
        best_ms[which] = std::min(best_ms[which], ms);
    }
}

void bench_load(benchmark::State& state, int which) {
    const std::string file = western_file();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (which == 0) {
            textfile::Loaded l = veska_code::load_text(file);
            benchmark::DoNotOptimize(l.text.data());
            if (l.problem != textfile::Problem::None) state.SkipWithError("the file did not load");
        } else {
            auto r = testkit::run({"sh", "-c", "iconv -f WINDOWS-1252 -t UTF-8 \"$0\" >/dev/null", file},
                                  {}, std::chrono::seconds(120));
            if (r.status != 0) state.SkipWithError("iconv failed");
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(ms / 1000);
        best_ms[2 + which] = std::min(best_ms[2 + which], ms);
    }
}

// Where an opening's time goes inside the program, without the window: the load job's
// reading (with the document it makes), the update that shows it, and the first view and layout.
void bench_open_phases(benchmark::State& state, Big_File kind) {
    const fs::path file = big_file(dir().path, kind);
    testkit::Env_Guard state_home("XDG_STATE_HOME", (dir().path / "phases-state").string());
    double load = 0, adopt = 0, first = 0;
    for (auto _ : state) {
        veska_code::State s;
        veska_code::Win& w = veska_code::win_new(s);
        w.folder = dir().path.string();
        veska_code::Doc& d = veska_code::doc_add(s, w, file.string(), false);
        const auto t0 = std::chrono::steady_clock::now();
        veska_code::Msg m = veska_code::load_doc(d.id, file.string(), w.folder, false);
        const auto t1 = std::chrono::steady_clock::now();
        (void)veska_code::update(s, m);
        const auto t2 = std::chrono::steady_clock::now();
        first = first_view_ms<veska_code::Msg>(s, veska_code::view);
        auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        load = ms(t0, t1);
        adopt = ms(t1, t2);
        state.SetIterationTime((load + adopt + first) / 1000);
    }
    print_open_phases("tanvo-code", file, load, adopt, first);
}

// One big file opened by us and by geany on the same compositor, taking turns.
void bench_open_big(benchmark::State& state, Big_File kind) {
    Session* s = bench_session(state);
    if (!s) return;
    const std::vector<std::string> env = {
        "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_STATE_HOME=" + (dir().path / "state").string(),
        "XDG_CONFIG_HOME=" + s->comp->config.string(), "GDK_BACKEND=wayland", "TANVO_CODE_SEPARATE=1"};
    open_beside_geany(state, *s, (bin_dir() / "tanvo-code").string(), "tanvo-code", env, dir().path, kind);
}

}  // namespace

int main(int argc, char** argv) {
    testkit::isolate_environment();
    benchmark::Initialize(&argc, argv);
    for (int which : {0, 1}) {
        benchmark::RegisterBenchmark(which == 0 ? "first_text/tanvo-code" : "first_text/geany",
                                     [which](benchmark::State& s) { bench_start(s, which); })
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(which == 0 ? "load_1252_100MB/tanvo-code" : "load_1252_100MB/iconv",
                                     [which](benchmark::State& s) { bench_load(s, which); })
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (auto [kind, name] : {std::pair{Big_File::Plain, "text"}, std::pair{Big_File::Source, "source"},
                              std::pair{Big_File::Long_Lines, "long_lines"}}) {
        benchmark::RegisterBenchmark(std::string("open_big_") + name + "/phases",
                                     [kind](benchmark::State& st) { bench_open_phases(st, kind); })
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(std::string("open_big_") + name + "/tanvo-code_and_geany",
                                     [kind](benchmark::State& st) { bench_open_big(st, kind); })
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    if (best_ms[0] < 1e17 && best_ms[1] < 1e17)
        std::printf("\nStart to the first frame of a 10 MB C file, best of three: tanvo-code %.0f ms, geany %.0f ms "
                    "(ratio %.2f)\n",
                    best_ms[0], best_ms[1], best_ms[0] / best_ms[1]);
    if (best_ms[2] < 1e17 && best_ms[3] < 1e17)
        std::printf("Loading 100 MB of Windows-1252, best of three: tanvo-code %.0f ms, iconv %.0f ms (ratio %.2f)\n",
                    best_ms[2], best_ms[3], best_ms[2] / best_ms[3]);
    benchmark::Shutdown();
    return 0;
}
