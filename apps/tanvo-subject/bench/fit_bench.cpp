// The subject finder's fit of a 4000 × 3000 picture to its 1024² model input (resampling
// at half-pixel centres and normalising), and the same at the eraser's 512². OpenCV is not
// in the build root, so no cv::resize runs beside it here.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "apps/tanvo-subject/resample.hpp"

namespace {

std::vector<std::uint8_t> noise(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 3);
    std::uint32_t seed = 1;
    for (auto& b : px) {
        seed = seed * 1664525u + 1013904223u;
        b = std::uint8_t(seed >> 24);
    }
    return px;
}

void fit_4000x3000(benchmark::State& state) {
    const auto px = noise(4000, 3000);
    std::vector<float> out(std::size_t(1024) * 1024 * 3);
    for (auto _ : state) {
        subjectfinder::fit({px.data(), 4000, 3000}, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(fit_4000x3000)->Unit(benchmark::kMillisecond);

void resample_4000x3000_to_512(benchmark::State& state) {
    const auto px = noise(4000, 3000);
    std::vector<float> out(std::size_t(512) * 512 * 3);
    for (auto _ : state) {
        subjectfinder::resample({px.data(), 4000, 3000}, 512, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(resample_4000x3000_to_512)->Unit(benchmark::kMillisecond);

}  // namespace
