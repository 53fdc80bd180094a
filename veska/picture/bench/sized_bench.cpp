// Decoding a large picture for a small size: row by row into the size shown beside the
// whole picture decoded and then shrunk (what a caller asking for full size pays). Both
// sides take the same bytes, an 11585² PNG or QOI of two flat halves, and give the same
// fitted picture; each pair reports both times and the ratio sized / whole. A progressive
// JPEG photo the same way beside the library's decode at its scale.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/jpeg_progressive.hpp"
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

namespace {

// The processor time of this thread alone, which others running beside it don't change.
double thread_seconds_of(auto&& work) {
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
}

// Photo-like progressive JPEGs of ordinary sizes (a plasma upscaled from an eighth of the size
// with noise over it, written by cjpeg at quality 85), at 4:2:0 or at full chroma.
const Bytes& ordinary_photo(int width, int height, bool full_chroma) {
    static std::vector<std::pair<std::string, Bytes>> made;
    const std::string key = std::to_string(width) + "x" + std::to_string(height) + (full_chroma ? "f" : "h");
    for (const auto& [k, v] : made)
        if (k == key) return v;
    testkit::Temp_Dir dir;
    const std::string ppm = (dir.path / "photo.ppm").string(), jpeg = (dir.path / "photo.jpg").string();
    testkit::run({"magick", "-seed", "7", "-size", std::to_string(width / 8) + "x" + std::to_string(height / 8),
                  "plasma:", "-resize", key.substr(0, key.size() - 1) + "!", "-attenuate", "0.5", "+noise", "Gaussian",
                  ppm});
    testkit::run(
        {"cjpeg", "-progressive", "-quality", "85", "-sample", full_chroma ? "1x1" : "2x2", "-outfile", jpeg, ppm});
    std::ifstream in(jpeg, std::ios::binary);
    made.emplace_back(key, Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    return made.back().second;
}

// The toolkit's progressive decoder at full size (asked for the picture's own largest side)
// beside libjpeg-turbo's decode of the same bytes at full size into RGBA, one thread each, in
// this thread's processor time; the two pictures are compared byte for byte.
void progressive_full_size(benchmark::State& state, int width, int height, bool full_chroma) {
    const Bytes& data = ordinary_photo(width, height, full_chroma);
    if (data.empty()) {
        state.SkipWithError("no photo: magick and cjpeg make it");
        return;
    }
    double toolkit = 0, library = 0;
    for (auto _ : state) {
        std::optional<veska::Image> a;
        veska::Image b;
        bool handled = false;
        toolkit += thread_seconds_of([&] {
            a = veska::jpeg_progressive_fitted(data, std::max(width, height), 1, veska::image_pixels_max, &handled);
        });
        library += thread_seconds_of([&] {
            tjhandle tj = tj3Init(TJINIT_DECOMPRESS);
            tj3DecompressHeader(tj, data.data(), data.size());
            b.width = tj3Get(tj, TJPARAM_JPEGWIDTH), b.height = tj3Get(tj, TJPARAM_JPEGHEIGHT);
            b.pixels.resize(static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height) * 4);
            tj3Decompress8(tj, data.data(), data.size(), b.pixels.data(), 0, TJPF_RGBA);
            tj3Destroy(tj);
        });
        if (!a || a->width != b.width || a->height != b.height || a->pixels != b.pixels)
            state.SkipWithError("the two sides give different pictures");
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["toolkit_ms"] = toolkit / n * 1000;
    state.counters["library_ms"] = library / n * 1000;
    state.counters["ratio"] = toolkit / library;
    state.SetLabel("progressive JPEG " + std::to_string(width) + "x" + std::to_string(height) +
                   (full_chroma ? " 4:4:4" : " 4:2:0") +
                   " at full size to RGBA: jpeg_progressive_fitted / libjpeg-turbo tj3Decompress8");
}

BENCHMARK_CAPTURE(progressive_full_size, p1600_420, 1600, 1200, false)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(progressive_full_size, p1600_444, 1600, 1200, true)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(progressive_full_size, p4000_420, 4000, 3000, false)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(progressive_full_size, p4000_444, 4000, 3000, true)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
