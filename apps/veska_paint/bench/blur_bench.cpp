// The layer filters on a 4096 × 4096 RGBA16 layer, on the CPU host and on lavapipe:
// Gaussian Blur of radius 50 (sigma 25) and Box Blur of radius 100, each as filter_run
// does it for Apply, and the histogram of the Levels panel (the layer read back, then
// counted). Beside them, on the same 16-bit picture: `vips gaussblur 25`, `vips resize`
// by 1/201 (a box average over 201 × 201 cells, one sample a cell: less work than a box
// blur, the nearest vips tool) and `vips hist_find`. The vips tools are timed as whole
// processes from a vips native file, which loads by mapping. Not in CI:
// ./dev bench veska_paint_blur_bench.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "apps/imagecore/imagecore.hpp"
#include "apps/veska_paint/core/adjust_msg.hpp"
#include "gpu/internal.hpp"
#include "sys/spawn/spawn.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr std::int64_t side = 4096;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// RGBA16 samples of a photo-like picture: soft light, a hard-edged disc, texture, grain.
std::vector<std::uint8_t> picture() {
    std::vector<std::uint8_t> px(std::size_t(side) * side * 8);
    std::uint32_t noise = 12345;
    for (std::int64_t y = 0; y < side; ++y)
        for (std::int64_t x = 0; x < side; ++x) {
            const float u = float(x) / side, v = float(y) / side;
            const float light = 0.35f + 0.4f * std::sin(3.1f * u) * std::cos(2.3f * v);
            const bool disc = std::hypot(u - 0.4f, v - 0.5f) < 0.2f;
            const float texture = 0.05f * std::sin(float(x) * 0.21f + std::sin(float(y) * 0.07f) * 4);
            std::uint8_t* p = &px[std::size_t(y * side + x) * 8];
            for (int c = 0; c < 4; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const float grain = (float(noise >> 8) / float(1 << 24) - 0.5f) * 0.04f;
                float value = disc ? 0.8f - 0.25f * float(c) + grain : light * (0.8f + 0.15f * float(c)) + texture + grain;
                if (c == 3) value = 1;
                const auto s = std::uint16_t(std::clamp(value, 0.0f, 1.0f) * 65535 + 0.5f);
                std::memcpy(p + c * 2, &s, 2);
            }
        }
    return px;
}

struct Times {
    double gauss = -1, box = -1, histo = -1;
    std::uint32_t counted = 0;  // pixels in the composite channel's histogram
};

// `settle` waits for the queued work (the GPU's batch); nothing on the CPU host.
template <class Settle>
Times measure(const char* where, veska::Canvas_Host& host, const std::vector<std::uint8_t>& px, Settle settle) {
    Times t;
    imagecore::Doc_Ptr d = imagecore::doc_blank(&host, side, side, gpu::Canvas_Format::RGBA16);
    if (!d) return t;
    auto id = imagecore::layer_make(*d, imagecore::Layer_Kind::Pixels, "Photo");
    if (!id) return t;
    const veska::Canvas src = imagecore::layer(*d, *id)->canvas;
    const veska::Canvas dst = veska::canvas_create(&host, side, side, gpu::Canvas_Format::RGBA16);
    if (!dst || !veska::canvas_write(&host, src, 0, 0, side, side, px)) return t;
    settle();
    const imagecore::Rect all{0, 0, side, side};
    auto run = [&](imagecore::Filter_Effect kind, float radius) {
        imagecore::Filter_Settings f{.kind = kind, .radius = radius};
        const auto t0 = Clock::now();
        const bool ok = imagecore::filter_run(*d, src, dst, all, f);
        settle();
        const double ms = ok ? ms_since(t0) : -1;
        // Progress: the CPU host's blurs take minutes.
        std::fprintf(stderr, "veska_paint_blur_bench: %s %s %.1f ms\n", where,
                     imagecore::FILTER_NAMES[std::size_t(kind)].data(), ms);
        return ms;
    };
    t.gauss = run(imagecore::Filter_Effect::Gaussian_Blur, 50);
    t.box = run(imagecore::Filter_Effect::Box_Blur, 100);

    const auto t0 = Clock::now();
    const std::uint32_t read = veska::canvas_host_read(host, src, 0, 0, side, side);
    settle();
    for (veska::Canvas_Done& done : host.done)
        if (done.id == read && done.read.ok) {
            auto counts = veska_paint::histo_count(done.read.pixels, gpu::Canvas_Format::RGBA16);
            t.histo = ms_since(t0);
            for (std::size_t i = 768; i < counts.size(); ++i) t.counted += counts[i];
        }
    host.done.clear();
    veska::canvas_destroy(&host, dst);
    return t;
}

// One vips run to the end; its time in milliseconds, or -1 when it failed.
double vips(std::vector<std::string> words) {
    words.insert(words.begin(), "vips");
    spawn::Options o{.argv = words, .out = spawn::Output::Null, .err = spawn::Output::Capture};
    const auto t0 = Clock::now();
    auto ran = spawn::run(o, std::chrono::minutes(10));
    const double ms = ms_since(t0);
    if (!ran || !ran->exit.exited || ran->exit.code != 0) {
        std::fprintf(stderr, "veska_paint_blur_bench: vips %s failed%s%s\n", words[1].c_str(), ran ? ": " : "",
                     ran ? ran->err.c_str() : "");
        return -1;
    }
    return ms;
}

double ratio(double ours, double theirs) { return ours > 0 && theirs > 0 ? ours / theirs : 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]).starts_with("--benchmark_list_tests")) return 0;  // one program, no list
    const auto px = picture();

    veska::Canvas_Host cpu_host;
    const Times cpu = measure("CPU host", cpu_host, px, [] {});

    Times lava;
    auto r = std::make_unique<gpu::Renderer>();
    if (gpu::init(*r, {}) && gpu::target_add_offscreen(*r, {8, 8}, false)) {
        veska::Canvas_Host gh;
        gh.r = r.get();
        lava = measure("lavapipe", gh, px, [&] {
            std::uint64_t batch = 0;
            if (!gpu::canvas_flush(*r, batch)) return;
            if (gpu::Canvas_Batch* b = gpu::canvas_batch_find(*r, batch))
                r->vk.vkWaitForFences(r->device, 1, &b->fence, VK_TRUE, 600'000'000'000ull);
            veska::canvas_host_take(gh, batch);
        });
        for (veska::Canvas_Entry& e : gh.entries)
            if (e.used && e.page != gpu::no_page) gpu::atlas_destroy(*r, e.page);
        gpu::canvas_shutdown(*r);
    }
    gpu::destroy(*r);

    std::error_code ec;
    const fs::path dir = fs::temp_directory_path() / ("blur-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir, ec);
    const std::string raw = (dir / "in.raw").string(), in = (dir / "in.v").string(), out = (dir / "out.v").string();
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size()));
    double v_gauss = -1, v_resize = -1, v_hist = -1;
    if (vips({"rawload", raw, in, std::to_string(side), std::to_string(side), "4", "--format", "ushort"}) >= 0) {
        fs::remove(raw, ec);
        v_gauss = vips({"gaussblur", in, out, "25"});
        v_resize = vips({"resize", in, out, std::to_string(1.0 / 201)});
        v_hist = vips({"hist_find", in, out});
    }
    fs::remove_all(dir, ec);

    std::printf("veska_paint_blur_bench: a %jd x %jd RGBA16 layer, one run each; vips times include its process start\n",
                std::intmax_t(side), std::intmax_t(side));
    std::printf("  %-34s %10s %10s %10s   %s\n", "", "CPU host", "lavapipe", "vips", "CPU/vips  lavapipe/vips  CPU/lavapipe");
    auto row = [](const char* name, double c, double l, double v) {
        std::printf("  %-34s %7.1f ms %7.1f ms %7.1f ms   %8.2f %14.2f %13.2f\n", name, c, l, v, ratio(c, v), ratio(l, v),
                    ratio(c, l));
    };
    row("Gaussian Blur r 50 / gaussblur 25", cpu.gauss, lava.gauss, v_gauss);
    row("Box Blur r 100 / resize 1/201", cpu.box, lava.box, v_resize);
    row("histogram readback / hist_find", cpu.histo, lava.histo, v_hist);
    std::printf("  pixels counted: CPU host %u, lavapipe %u (of %jd)\n", cpu.counted, lava.counted,
                std::intmax_t(side * side));
    return 0;
}
