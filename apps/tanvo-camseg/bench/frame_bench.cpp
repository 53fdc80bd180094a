// tanvo-camseg's own work around the model runs of one frame (the frame to planes, the
// rows resampled for the wide model and back, the areas, the blend, the bytes) against the
// stand-in models' run time, measured in the same frames: the counters say each side's
// time and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "apps/ortbind/testing/tiny_onnx.hpp"
#include "apps/tanvo-camseg/camseg.hpp"
#include "testkit/testkit.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
clock_type::duration in_models{};

bool timed_run(const camseg::Helper& h, OrtSession* s, float* in, float* out, int rows) {
    const auto t0 = clock_type::now();
    const bool ok = camseg::run_model(h, s, in, out, rows);
    in_models += clock_type::now() - t0;
    return ok;
}

void frame_with_both_models(benchmark::State& state) {
    testkit::Temp_Dir dir{"camseg-bench"};
    namespace t = ortbind::testing;
    t::write_model(dir.path / "person.onnx",
                   t::channel_mix({"input", {1, 3, 256, 256}}, {"mask", {1, 1, 256, 256}}, {0, 1, 0}));
    t::write_model(dir.path / "person-wide.onnx",
                   t::channel_mix({"input", {1, 3, 144, 256}}, {"mask", {1, 1, 144, 256}}, {1, 0, 0}));
    auto h = camseg::start(dir.path.string(), 2);
    if (!h) {
        state.SkipWithError("the stand-in models did not load");
        return;
    }
    h->run = timed_run;
    auto b = std::make_unique<camseg::Buffers>();
    for (std::size_t i = 0; i < sizeof b->rgb; ++i) b->rgb[i] = std::uint8_t(i * 31);
    camseg::segment(*h, *b);
    in_models = {};
    clock_type::duration total{};
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        camseg::segment(*h, *b);
        total += clock_type::now() - t0;
        benchmark::DoNotOptimize(b->mask);
    }
    const double frames = double(state.iterations());
    const double model_ms = std::chrono::duration<double, std::milli>(in_models).count() / frames;
    const double own_ms = std::chrono::duration<double, std::milli>(total - in_models).count() / frames;
    state.counters["model_ms"] = model_ms;
    state.counters["own_ms"] = own_ms;
    state.counters["own_per_model"] = own_ms / model_ms;
    camseg::finish(*h);
}
BENCHMARK(frame_with_both_models)->Unit(benchmark::kMillisecond);

}  // namespace
