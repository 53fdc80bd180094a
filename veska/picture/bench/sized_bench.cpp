// Decoding a large picture for a small size: row by row into the size shown beside the
// whole picture decoded and then shrunk (what a caller asking for full size pays). Both
// sides take the same bytes, an 11585² PNG or QOI of two flat halves, and give the same
// fitted picture; each pair reports both times and the ratio sized / whole.
#include <benchmark/benchmark.h>

#include <chrono>

#include "veska/picture/image.hpp"
#include "veska/picture/sized.hpp"
#include "veska/picture/tests/made.hpp"

namespace {

using veska::picture_test::Bytes;

const Bytes& sample(bool qoi) {
    static const Bytes png = veska::picture_test::halves_png(11585, 11585, 8);
    static const Bytes q = veska::picture_test::halves_qoi(11585, 11585);
    return qoi ? q : png;
}

double seconds_of(auto&& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void sized_beside_whole(benchmark::State& state, bool qoi, int side) {
    const Bytes& data = sample(qoi);
    const char* mime = qoi ? "image/qoi" : "image/png";
    double sized = 0, whole = 0;
    for (auto _ : state) {
        veska::Image a, b;
        sized += seconds_of([&] { veska::picture_decode_sized(mime, data, side, &a); });
        whole += seconds_of([&] {
            veska::picture_decode(mime, data, &b);
            veska::fit_rgba(&b.pixels, &b.width, &b.height, side);
        });
        if (a.width != b.width || a.height != b.height) state.SkipWithError("the two sides differ in size");
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["sized_ms"] = sized / n * 1000;
    state.counters["whole_ms"] = whole / n * 1000;
    state.counters["ratio"] = sized / whole;
    state.SetLabel(std::string(qoi ? "QOI" : "PNG") + " 11585² at " + std::to_string(side) +
                   ": picture_decode_sized / picture_decode+fit_rgba");
}

BENCHMARK_CAPTURE(sized_beside_whole, png_256, false, 256)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sized_beside_whole, png_4096, false, 4096)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sized_beside_whole, qoi_256, true, 256)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
