// Decoding a large picture for a small size: row by row into the size shown beside the
// whole picture decoded and then shrunk (what a caller asking for full size pays). Both
// sides take the same bytes, an 11585² PNG or QOI of two flat halves, and give the same
// fitted picture; each pair reports both times and the ratio sized / whole. A progressive
// JPEG photo the same way beside the library's decode at its scale.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "testkit/testkit.hpp"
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

namespace {

// A photo-like progressive JPEG of 8000² (a plasma upscaled from 1000² with noise over it, as
// cjpeg writes it): at full chroma, or at 4:2:0.
const Bytes& progressive_photo(bool full_chroma) {
    static Bytes pictures[2];
    Bytes& p = pictures[full_chroma];
    if (p.empty()) {
        testkit::Temp_Dir dir;
        const std::string ppm = (dir.path / "photo.ppm").string(), jpeg = (dir.path / "photo.jpg").string();
        testkit::run({"magick", "-seed", "5", "-size", "1000x1000", "plasma:", "-resize", "8000x8000", "-attenuate",
                      "0.5", "+noise", "Gaussian", ppm});
        testkit::run(
            {"cjpeg", "-progressive", "-quality", "85", "-sample", full_chroma ? "1x1" : "2x2", "-outfile", jpeg, ppm});
        std::ifstream in(jpeg, std::ios::binary);
        p.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return p;
}

// libjpeg-turbo's decode at the smallest of its scales whose larger side reaches `side` (5/8 of
// 8000² for 4096), fitted by the shrinker: what the hub did before, in 462 MB.
void library_fitted(const Bytes& data, int side, veska::Image* out) {
    tjhandle tj = tj3Init(TJINIT_DECOMPRESS);
    tj3DecompressHeader(tj, data.data(), data.size());
    const int w = tj3Get(tj, TJPARAM_JPEGWIDTH), h = tj3Get(tj, TJPARAM_JPEGHEIGHT);
    int count = 0;
    const tjscalingfactor* factors = tj3GetScalingFactors(&count);
    tjscalingfactor chosen{1, 1};
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num <= f.denom && std::max(TJSCALED(w, f), TJSCALED(h, f)) >= side &&
            TJSCALED(w, f) < TJSCALED(w, chosen))
            chosen = f;
    }
    tj3SetScalingFactor(tj, chosen);
    out->width = TJSCALED(w, chosen), out->height = TJSCALED(h, chosen);
    out->pixels.resize(static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 4);
    tj3Decompress8(tj, data.data(), data.size(), out->pixels.data(), 0, TJPF_RGBA);
    tj3Destroy(tj);
    veska::fit_rgba(&out->pixels, &out->width, &out->height, side);
}

// The toolkit's progressive decoder at 4096 beside the library's progressive decode at its
// scale for 4096, fitted by `fit_rgba`.
void progressive_beside_library(benchmark::State& state, bool full_chroma) {
    const Bytes& data = progressive_photo(full_chroma);
    if (data.empty()) {
        state.SkipWithError("no photo: magick and cjpeg make it");
        return;
    }
    double sized = 0, library = 0;
    for (auto _ : state) {
        veska::Image a, b;
        sized += seconds_of([&] { veska::picture_decode_sized("image/jpeg", data, 4096, &a); });
        library += seconds_of([&] { library_fitted(data, 4096, &b); });
        if (a.width != b.width || a.height != b.height) state.SkipWithError("the two sides differ in size");
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["sized_ms"] = sized / n * 1000;
    state.counters["library_ms"] = library / n * 1000;
    state.counters["ratio"] = sized / library;
    state.SetLabel(std::string("progressive JPEG 8000² ") + (full_chroma ? "4:4:4" : "4:2:0") +
                   " at 4096: picture_decode_sized / libjpeg-turbo at its scale + fit_rgba");
}

BENCHMARK_CAPTURE(progressive_beside_library, photo_444, true)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(progressive_beside_library, photo_420, false)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
