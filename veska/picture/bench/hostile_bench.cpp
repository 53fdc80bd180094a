// What the hostile pictures cost in this build: each file made to cost far more than its
// size, through the entry point that reads it (the hub, a size asked, the frame stepper or
// the SVG renderer), and the fault reproducers the fuzz drivers keep. Each row reports the
// processor time and the most memory the process held at once above what it held before
// (its peak resident set, reset before each row). Not beside a peer: these are the bounds
// the pictures are held to, under 1 s and 256 MB each. Each row's label says what was asked
// for, as the toolkit's callers ask: the whole picture (the hub: an animation, or a still
// whose every pixel the caller keeps, so its output alone is width × height × 4 bytes), a
// largest side (thumbnails and the viewer at its window's size), or a drawing's size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "testkit/cost.hpp"
#include "testkit/fuzz.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/frames.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/sized.hpp"
#include "veska/picture/svg/svg.hpp"
#include "veska/picture/tests/made.hpp"

namespace {

using namespace veska;
using namespace veska::picture_test;

// A row: its name, and what makes its input (untimed) and returns the work to time.
using Work = std::function<void()>;
struct Hostile {
    std::string name;
    std::string asked;
    std::function<Work()> make;
};

Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

void hub(const Bytes& data) {
    Image img;
    benchmark::DoNotOptimize(picture_decode(image_sniff(data), data, &img));
}

std::string svg_blur(int side, const char* view, const char* deviation) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(side) + "' height='" +
           std::to_string(side) + "' viewBox='0 0 " + view + " " + view +
           "'><filter id='f'><feGaussianBlur stdDeviation='" + deviation +
           "'/></filter><rect width='100%' height='100%' fill='#f00' filter='url(#f)'/></svg>";
}

std::vector<Hostile> cases() {
    std::vector<Hostile> out;
    auto add = [&](std::string name, std::string asked, std::function<Work()> make) {
        out.push_back({std::move(name), std::move(asked), std::move(make)});
    };
    const std::string whole = "asked: the whole picture";
    auto place = [](int k) { return std::pair{2 * (k * 37 % 1024), 2 * (k * 101 % 2048)}; };
    for (int count : {2'000, 20'000})
        add("webp " + std::to_string(count) + " one-pixel frames cleared away on 2048x4096", whole, [=] {
            std::vector<Webp_Frame> frames;
            for (int k = 0; k < count; ++k) {
                const auto [x, y] = place(k);
                frames.push_back({.x = x, .y = y, .argb = 0xFF00FF00, .dispose = true});
            }
            return Work([webp = webp_animation(2048, 4096, frames)] { hub(webp); });
        });
    add("apng 2000 one-pixel frames put back on 2048x4096, stepped", "asked: each frame in turn", [=] {
        return Work([apng = apng_of_dots(2048, 4096, 2'000, 2, place)] {
            Frame_Steps s;
            int delay = 0;
            if (frames_begin(&s, apng))
                for (int k = 0; k < 2'000 && frames_step(&s, &delay); ++k) {
                }
        });
    });
    add("gif 10000 frames of 128x96 (30 MB)", whole, [] { return Work([gif = many_frames_gif()] { hub(gif); }); });
    auto drawing = [&](std::string name, std::string svg) {
        add(std::move(name), "asked: the drawing at its own size",
            [svg = std::move(svg)] { return Work([data = bytes_of(svg)] { hub(data); }); });
    };
    drawing("svg fan-out of 10^5 squares, one colour", fanned_squares("", "#f00"));
    for (int stops : {10, 100})
        drawing("svg fan-out of 10^5 squares, a gradient of " + std::to_string(stops) + " stops",
                fanned_squares(gradient_of_stops(stops), "url(#g)"));
    drawing("svg one square, a gradient of 20000 stops",
            "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64' viewBox='0 0 1 1'>" +
                gradient_of_stops(20'000) + "<rect width='1' height='1' fill='url(#g)'/></svg>");
    drawing("svg 4096x4096 blurred, through the hub", svg_blur(4096, "4096", "64"));
    add("svg viewBox of 10^9 blurred, drawn at 4096", "asked: drawn at 4096x4096", [] {
        return Work([svg = svg_blur(4096, "1e9", "1e7")] { benchmark::DoNotOptimize(svg_render(svg, 4096, 4096)); });
    });
    add("svg 4096x4096 blurred, at 1024 asked", "asked: a largest side of 1024", [] {
        return Work([svg = bytes_of(svg_blur(4096, "4096", "64"))] {
            Image img;
            benchmark::DoNotOptimize(picture_decode_sized("image/svg+xml", svg, 1024, &img));
        });
    });
    for (int depth : {8, 16}) {
        const std::string what =
            "png " + std::to_string(depth) + "-bit 11585x11585 (" + (depth == 8 ? "0.5" : "1.0") + " MB)";
        add(what + ", whole", whole + " (537 MB of RGBA8 by definition)",
            [=] { return Work([png = halves_png(11585, 11585, depth)] { hub(png); }); });
        add(what + ", at 4096 asked", "asked: a largest side of 4096", [=] {
            return Work([png = halves_png(11585, 11585, depth)] {
                Image img;
                benchmark::DoNotOptimize(picture_decode_sized("image/png", png, 4096, &img));
            });
        });
    }
    for (const char* folder : {"webp", "picture", "jpeg", "gif", "svg"})
        for (const auto& f : testkit::fuzz_files(std::string("veska/picture/fuzz/repro/") + folder)) {
            const Bytes data = bytes_of(f.bytes);
            const std::string name = std::string("repro ") + folder + "/" + f.path.filename().string();
            if (std::string_view(folder) == "svg")
                add(name + ", drawn at 512", "asked: drawn at 512x512", [data] {
                    return Work([data] {
                        benchmark::DoNotOptimize(svg_render(
                            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), 512, 512));
                    });
                });
            else
                add(name, whole, [data] { return Work([data] { hub(data); }); });
        }
    return out;
}

void measure(benchmark::State& state, const Hostile& h) {
    const Work run = h.make();
    double cpu = 0, peak = 0;
    for (auto _ : state) {
        testkit::resident_peak_reset();
        const std::int64_t before = testkit::resident().now;
        const auto t0 = testkit::thread_cpu_time();
        run();
        cpu = std::chrono::duration<double>(testkit::thread_cpu_time() - t0).count();
        peak = static_cast<double>(testkit::resident().peak - before) / (1 << 20);
    }
    state.counters["cpu_ms"] = cpu * 1000;
    state.counters["peak_MB"] = peak;
    state.SetLabel(h.asked);
}

[[maybe_unused]] const bool registered = [] {
    for (Hostile& h : cases())
        benchmark::RegisterBenchmark(("hostile/" + h.name).c_str(), measure, h)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
