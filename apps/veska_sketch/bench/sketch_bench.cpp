// Loading a 20 MB drawing beside `jq . FILE >/dev/null` on the same file, and a full
// redraw of 10,000 strokes measured against the render pass's budget.
//
// - load_20mb: doc_load (read, SJSON attempt, JSON5 parse, copy into the drawing) beside
//   jq parsing and printing it; counters: our MB/s, jq's MB/s, ours over jq's (above 1:
//   faster).
// - redraw_10k: the render pass redrawing 10,000 two-sample strokes in one layer on the
//   canvas reference path (the CPU work that defines the GPU's results), driven by
//   Render_More until done; counters: milliseconds per 8-stroke slice, slices that fit the
//   8 ms budget of a starting redraw, and passes the redraw took.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "apps/veska_sketch/core/state.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace veska_sketch;

namespace {

double seconds_of(auto&& work) {
    auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

Doc scattered(std::size_t strokes, std::size_t samples, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> at(-40, 840), step(-6, 6), unit(0, 1);
    Doc d = doc_new();
    for (std::size_t i = 0; i < strokes; ++i) {
        Stroke st{.color = {unit(rng), unit(rng), unit(rng), 1}, .width = 4, .kind = Brush_Kind::Pencil};
        Vec2f p{at(rng), at(rng)};
        for (std::size_t k = 0; k < samples; ++k) {
            st.samples.push_back({p, unit(rng)});
            p = {p[0] + step(rng), p[1] + step(rng)};
        }
        d.layers[0].strokes.push_back(std::move(st));
    }
    return d;
}

void load_20mb(benchmark::State& state) {
    testkit::Temp_Dir dir{"sketch-bench"};
    fs::path file = dir.path / "big.tsketch";
    std::string text = doc_serialise(scattered(2000, 80, 1), default_brush());
    std::ofstream(file, std::ios::binary) << text;
    std::string peer = "jq . '" + file.string() + "' >/dev/null";
    double mine = 0, theirs = 0;
    for (auto _ : state) {
        double t = seconds_of([&] { benchmark::DoNotOptimize(doc_load(file.string()).doc.layers.size()); });
        mine += t;
        theirs += seconds_of([&] {
            if (std::system(peer.c_str()) != 0) std::abort();
        });
        state.SetIterationTime(t);
    }
    double mb = double(text.size()) * double(state.iterations()) / 1e6;
    state.counters["file_MB"] = double(text.size()) / 1e6;
    state.counters["ours_MBps"] = mb / mine;
    state.counters["jq_MBps"] = mb / theirs;
    state.counters["ours_over_jq"] = theirs / mine;
    state.SetLabel("doc_load vs jq .");
}

void redraw_10k(benchmark::State& state) {
    veska::Canvas_Host host;
    State s;
    adopt(s, scattered(10000, 2, 2), default_brush(), "");
    s.area = {800, 800};
    double total = 0;
    int passes = 0;
    for (auto _ : state) {
        s.stale = true;
        double t = seconds_of([&] {
            update(s, msg::Gpu_Ready{{&host}});
            ++passes;
            while (s.redrawing) {
                update(s, msg::Render_More{});
                ++passes;
            }
        });
        total += t;
        state.SetIterationTime(t);
    }
    double slice_ms = total * 1e3 / (double(state.iterations()) * 10000.0 / 8.0);
    state.counters["ms_per_slice"] = slice_ms;
    state.counters["slices_in_8ms"] = 8 / slice_ms;
    state.counters["passes"] = double(passes) / double(state.iterations());
    state.SetLabel("10,000 strokes, reference path");
}

}  // namespace

BENCHMARK(load_20mb)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(redraw_10k)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
