// Playing a 300-frame 1920 × 1080 animation, GIF and animated WebP: the viewer's animation
// job (the frame child of picdecode, every frame composed as RGBA and packed against the
// one before) beside `ffmpeg -i FILE -f rawvideo -pix_fmt rgba -` on the same file, which
// writes every composed frame as RGBA. Both sides do the same work: decode and compose each
// frame to RGBA; the viewer also packs it. Printed: the time to the first frame and the
// frames per second of each side, the packed frames' memory beside raw frames, and ratios
// (the viewer over ffmpeg), and the frames each side gave. The pictures are made once by
// ffmpeg from its test pattern.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "apps/picdecode/picdecode.hpp"
#include "apps/picdecode/testing/fixtures.hpp"
#include "apps/tanvo_view/play/play.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/main.hpp"
#include "testkit/testkit.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

struct Run {
    double first_ms = 0, total_ms = 0;
    int frames = 0, announced = 0;
    std::int64_t bytes = 0;  // packed frames (the viewer); raw frames (ffmpeg)
};

double ms_since(clock_type::time_point t0) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

const std::string& picture(bool webp) {
    static testkit::Temp_Dir dir("view-anim-bench");
    static std::string files[2];
    std::string& f = files[webp];
    if (f.empty()) {
        f = (dir.path / (webp ? "anim.webp" : "anim.gif")).string();
        std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc2=size=1920x1080:rate=25", "-frames:v", "300"};
        if (webp)
            argv.insert(argv.end(), {"-c:v", "libwebp_anim", "-lossless", "0", "-quality", "60", "-loop", "0", f});
        else
            argv.insert(argv.end(), {"-loop", "0", f});
        if (std::string e = picdecode::testing::tool(argv); !e.empty()) std::fprintf(stderr, "anim_bench: %s\n", e.c_str());
    }
    return f;
}

Run viewer(const std::string& path) {
    Run r;
    const auto t0 = clock_type::now();
    auto f = picdecode::frames_open(path);
    if (!f) return r;
    tanvo_view::anim_read(*f, path, 1, nullptr, [&](tanvo_view::msg::Anim_Batch&& b) {
        if (r.frames == 0 && !b.frames.empty()) r.first_ms = ms_since(t0);
        r.announced = b.n;
        r.frames += static_cast<int>(b.frames.size());
        for (const auto& fr : b.frames) r.bytes += 4 * static_cast<std::int64_t>(fr.size());
    });
    r.total_ms = ms_since(t0);
    return r;
}

Run ffmpeg(const std::string& path) {
    Run r;
    const auto t0 = clock_type::now();
    // Each decoded frame once (no frames repeated to keep a constant rate).
    auto c = spawn::start({.argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-fps_mode", "passthrough",
                                    "-f", "rawvideo", "-pix_fmt", "rgba", "-"},
                           .out = spawn::Output::Capture,
                           .err = spawn::Output::Null});
    if (!c) return r;
    const std::int64_t frame = 1920LL * 1080 * 4;
    std::vector<char> buf(1 << 20);
    std::int64_t got = 0;
    for (;;) {
        const ssize_t n = ::read(c->out, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
        if (r.first_ms == 0 && got >= frame) r.first_ms = ms_since(t0);
    }
    ::close(c->out);
    int status = 0;
    ::waitpid(c->pid, &status, 0);
    r.total_ms = ms_since(t0);
    r.frames = static_cast<int>(got / frame);
    r.bytes = got;
    return r;
}

Run best[2][2];  // [webp][ffmpeg]

void bench(benchmark::State& state, bool webp, bool use_ffmpeg) {
    const std::string& path = picture(webp);
    for (auto _ : state) {
        Run r = use_ffmpeg ? ffmpeg(path) : viewer(path);
        if (r.frames == 0) {
            state.SkipWithError("no frames");
            return;
        }
        state.SetIterationTime(r.total_ms / 1000);
        Run& b = best[webp][use_ffmpeg];
        if (b.frames == 0 || r.total_ms < b.total_ms) b = r;
    }
}

}  // namespace

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    testkit::allow_nested_sandboxes();
    testkit::isolate_environment();
    benchmark::Initialize(&argc, argv);
    for (bool webp : {false, true})
        for (bool use_ffmpeg : {false, true})
            benchmark::RegisterBenchmark(std::string("playback/") + (webp ? "webp/" : "gif/") +
                                             (use_ffmpeg ? "ffmpeg" : "tanvo-view"),
                                         [=](benchmark::State& s) { bench(s, webp, use_ffmpeg); })
                ->Iterations(3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nEvery frame of a 300-frame 1920 x 1080 animation composed as RGBA (best of three);\n"
                "tanvo-view: the frame child, each frame also packed; ffmpeg: rawvideo rgba to a pipe.\n");
    for (bool webp : {false, true}) {
        const Run& v = best[webp][0];
        const Run& f = best[webp][1];
        if (!v.frames || !f.frames) continue;
        const double vfps = v.frames * 1000.0 / v.total_ms, ffps = f.frames * 1000.0 / f.total_ms;
        const double raw = double(v.frames) * 1920 * 1080 * 4;
        std::printf("%s: frames %d of %d announced / %d\n", webp ? "WebP" : "GIF", v.frames, v.announced, f.frames);
        std::printf("%s: first frame %.0f ms / %.0f ms (ratio %.2f); %.1f / %.1f frames per second (ratio %.2f); "
                    "packed frames %.1f MiB beside %.1f MiB raw (ratio %.3f)\n",
                    webp ? "WebP" : "GIF", v.first_ms, f.first_ms, v.first_ms / f.first_ms, vfps, ffps, vfps / ffps,
                    double(v.bytes) / (1 << 20), raw / (1 << 20), double(v.bytes) / raw);
    }
    benchmark::Shutdown();
    return 0;
}
