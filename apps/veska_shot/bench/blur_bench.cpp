// The Blur annotation's box blur on a 3840 × 2160 selection at scale 2 (7680 × 4320 pixels,
// radius 16, three rounds of a horizontal and a vertical pass) beside ffmpeg's boxblur with
// the same radius and rounds (boxblur=16:3) on the same picture. Our side blurs RGBA in
// memory; ffmpeg's side is one run of the program that reads the raw RGB file, converts it
// to planes, blurs and writes it back, so its time holds that input and output too (reported
// apart as ffmpeg_copy_ms: the same run without the blur). And the time to compose 50 baked
// boxes into that picture against a frame of 16 ms. Not part of the tests: ./dev bench blur.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

#include "apps/veska_shot/annotate/annotate.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int W = 7680, H = 4320;

compipc::Picture test_picture() {
    compipc::Picture p{W, H, std::vector<std::uint8_t>(std::size_t(W) * H * 4, 255)};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::uint8_t* px = &p.px[(std::size_t(y) * W + std::size_t(x)) * 4];
            px[0] = std::uint8_t(x), px[1] = std::uint8_t(y), px[2] = std::uint8_t((x ^ y) & 0xFF);
        }
    return p;
}

double ffmpeg_ms(const std::string& in, const std::string& out, const char* filter) {
    const auto t0 = clock_type::now();
    auto r = spawn::run({.argv = {"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "7680x4320",
                                  "-i", in, "-vf", filter, "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", out},
                         .out = spawn::Output::Null,
                         .err = spawn::Output::Null});
    const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    return r && r->exit.exited && r->exit.code == 0 ? ms : -1;
}

void Blur_Beside_Ffmpeg(benchmark::State& state) {
    const compipc::Picture source = test_picture();
    testkit::Temp_Dir dir{"shot-blur-bench"};
    const std::string in = (dir.path / "in.rgb").string(), out = (dir.path / "out.rgb").string();
    {
        std::ofstream f(in, std::ios::binary);
        for (std::size_t i = 0; i < std::size_t(W) * H; ++i)
            f.write(reinterpret_cast<const char*>(&source.px[i * 4]), 3);
    }
    double ours = 0, theirs = 0, copy = 0;
    int rounds = 0;
    for (auto _ : state) {
        compipc::Picture p = source;
        const auto t0 = clock_type::now();
        veska_shot::blur(p, 16);
        ours += std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
        benchmark::DoNotOptimize(p.px.data());
        const double f = ffmpeg_ms(in, out, "format=gbrp,boxblur=16:3,format=rgb24");
        const double c = ffmpeg_ms(in, out, "format=gbrp,format=rgb24");
        if (f < 0 || c < 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        theirs += f;
        copy += c;
        ++rounds;
    }
    const double n = rounds ? rounds : 1;
    state.counters["ours_ms"] = ours / n;
    state.counters["ffmpeg_ms"] = theirs / n;
    state.counters["ffmpeg_copy_ms"] = copy / n;
    state.counters["ratio"] = ours / theirs;
    state.counters["ratio_blur_only"] = ours / std::max(theirs - copy, 1.0);
}
BENCHMARK(Blur_Beside_Ffmpeg)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// 50 boxes of 200 × 150 units baked at scale 2, spread over the picture, composed in turn.
void Compose_Fifty(benchmark::State& state) {
    std::vector<veska_shot::Annot> annots(50);
    for (int i = 0; i < 50; ++i) {
        veska_shot::Annot& a = annots[std::size_t(i)];
        a.kind = veska_shot::Tool::Box;
        a.width = 4;
        a.color = veska_shot::palette[std::size_t(i % 8)];
        const float x = float(i % 10) * 370, y = float(i / 10) * 400;
        a.points = {{x + 20, y + 20}, {x + 220, y + 170}};
        veska_shot::annot_bake(a, 2, nullptr);
    }
    const compipc::Picture base = test_picture();
    double ms = 0;
    int rounds = 0;
    for (auto _ : state) {
        compipc::Picture p = base;
        const auto t0 = clock_type::now();
        veska_shot::compose(p, {0, 0, 3840, 2160}, annots);
        ms += std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
        benchmark::DoNotOptimize(p.px.data());
        ++rounds;
    }
    state.counters["compose_ms"] = ms / (rounds ? rounds : 1);
    state.counters["of_16ms_frame"] = ms / (rounds ? rounds : 1) / 16;
}
BENCHMARK(Compose_Fifty)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
