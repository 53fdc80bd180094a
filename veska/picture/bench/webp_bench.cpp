// WebP decoding beside libwebp: both decode the same 1920 × 1080 files, lossy and lossless,
// into RGBA. Each pair reports the time of each side and the ratio ours / libwebp.
#include <benchmark/benchmark.h>
#include <webp/decode.h>

#include <chrono>
#include <fstream>

#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A photograph-like 1080p picture encoded by cwebp with the given options.
const Bytes& sample(bool lossless) {
    // Indexed by the flag: 0 holds the lossy file, 1 the lossless. A slot left empty by a failed
    // run is tried again at the next call.
    static Bytes files[2];
    Bytes& out = files[lossless];
    if (!out.empty()) return out;
    // Static, so the source PNG made by the first call is still there for the second, and both
    // encodings start from the same pixels.
    static testkit::Temp_Dir dir;
    const std::string png = (dir.path / "src.png").string();
    const std::string webp = (dir.path / (lossless ? "l.webp" : "q.webp")).string();
    if (!std::filesystem::exists(png))
        testkit::run({"magick", "-size", "1920x1080", "plasma:", "-seed", "5", "-blur", "0x2", png}, {},
                     std::chrono::seconds(120));
    std::vector<std::string> enc{"cwebp", "-quiet"};
    if (lossless) enc.push_back("-lossless");
    enc.insert(enc.end(), {png, "-o", webp});
    testkit::run(enc, {}, std::chrono::seconds(300));
    // If either tool made no file, the stream doesn't open and `out` stays empty, which
    // `webp_decode_pair` checks for.
    std::ifstream in(webp, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), {});
    return out;
}

// The mean time of one call over `n` calls in a row.
double seconds_of(auto&& work, int n) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
}

void webp_decode_pair(benchmark::State& state, bool lossless) {
    // Fetched before the timing loop, so making the file isn't measured.
    const Bytes& file = sample(lossless);
    if (file.empty()) {
        state.SkipWithError("cwebp or magick is missing");
        return;
    }
    auto ours = [&] { benchmark::DoNotOptimize(veska::webp_decode(file)); };
    auto theirs = [&] {
        int w = 0, h = 0;
        std::uint8_t* px = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
        benchmark::DoNotOptimize(px);
        // The pixel buffer belongs to libwebp's allocator, so it goes back through `WebPFree`,
        // within the timed work.
        WebPFree(px);
    };
    double a = 0, b = 0;
    for (auto _ : state) {
        // Assigned, not summed: the counters show the last iteration's means, while the
        // benchmark's own time covers all six decodes of an iteration.
        a = seconds_of(ours, 3);
        b = seconds_of(theirs, 3);
    }
    state.counters["ours_ms"] = a * 1000;
    state.counters["libwebp_ms"] = b * 1000;
    // Below 1 when ours is faster: 10 ms against 20 ms gives 0.5.
    state.counters["ratio"] = a / b;
    state.SetLabel(lossless ? "lossless 1080p: webp_decode / WebPDecodeRGBA"
                            : "lossy 1080p: webp_decode / WebPDecodeRGBA");
}

BENCHMARK_CAPTURE(webp_decode_pair, lossy, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(webp_decode_pair, lossless, true)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
