// The layer filters on a 4096 × 4096 RGBA16 layer, on the CPU host and on lavapipe:
// Gaussian Blur of radius 50 (sigma 25) and Box Blur of radius 100, each as filter_run
// does it for Apply, and the histogram of the Levels panel (the layer read back, then
// counted). Beside them, on the same 16-bit picture: libvips' gaussblur of sigma 25, its
// resize by 1/201 (a box average over 201 × 201 cells, one sample a cell: less work than a
// box blur, the nearest vips operation) and hist_find, in this process: each from the
// picture in memory to its result in memory, with vips' operation cache off, on one thread
// (as the CPU host draws) and on as many as the machine has (as lavapipe draws). Not
// in CI: ./dev bench veska_paint_blur_bench.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Without vips' old names (its `Rect` would rename imagecore's).
#define VIPS_DISABLE_COMPAT 1
#include <vips/vips.h>

#include "apps/imagecore/imagecore.hpp"
#include "apps/veska_paint/core/adjust_msg.hpp"
#include "gpu/internal.hpp"

namespace {

using Clock = std::chrono::steady_clock;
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

// One libvips operation on the picture, from memory to its result in memory; its time in
// milliseconds, or -1 when it failed.
template <class Op>
double vips_ms(const char* name, const std::vector<std::uint8_t>& px, Op op) {
    VipsImage* in = vips_image_new_from_memory(px.data(), px.size(), int(side), int(side), 4, VIPS_FORMAT_USHORT);
    if (!in) return -1;
    VipsImage* out = nullptr;
    const auto t0 = Clock::now();
    std::size_t size = 0;
    void* result = op(in, &out) == 0 ? vips_image_write_to_memory(out, &size) : nullptr;
    const double ms = ms_since(t0);
    g_free(result);
    if (out) g_object_unref(out);
    g_object_unref(in);
    if (!result) {
        std::fprintf(stderr, "veska_paint_blur_bench: vips %s failed: %s\n", name, vips_error_buffer());
        vips_error_clear();
        return -1;
    }
    return ms;
}

struct Vips_Times {
    double gauss = -1, resize = -1, histo = -1;
};

Vips_Times vips_times(const std::vector<std::uint8_t>& px, int threads) {
    vips_concurrency_set(threads);
    Vips_Times t;
    t.gauss = vips_ms("gaussblur", px, [](VipsImage* in, VipsImage** out) { return vips_gaussblur(in, out, 25.0, nullptr); });
    t.resize = vips_ms("resize", px, [](VipsImage* in, VipsImage** out) { return vips_resize(in, out, 1.0 / 201, nullptr); });
    t.histo = vips_ms("hist_find", px, [](VipsImage* in, VipsImage** out) { return vips_hist_find(in, out, nullptr); });
    return t;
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

    if (VIPS_INIT(argv[0]) != 0) {
        std::fprintf(stderr, "veska_paint_blur_bench: no libvips\n");
        return 1;
    }
    vips_cache_set_max(0);  // each operation computed anew
    // vips keeps a concurrency once set: the machine's threads are named.
    const int all_threads = int(std::max(1u, std::thread::hardware_concurrency()));
    const Vips_Times one = vips_times(px, 1), all = vips_times(px, all_threads);

    std::printf("veska_paint_blur_bench: a %jd x %jd RGBA16 layer in memory, one run each; libvips in this process, "
                "memory to memory, on 1 thread and on %d\n",
                std::intmax_t(side), std::intmax_t(side), all_threads);
    std::printf("  %-34s %10s %10s %10s %10s   %s\n", "", "CPU host", "vips 1", "lavapipe", "vips all",
                "CPU/vips_1  lavapipe/vips_all  CPU/lavapipe");
    auto row = [](const char* name, double c, double v1, double l, double va) {
        std::printf("  %-34s %7.1f ms %7.1f ms %7.1f ms %7.1f ms   %10.2f %17.2f %13.2f\n", name, c, v1, l, va,
                    ratio(c, v1), ratio(l, va), ratio(c, l));
    };
    row("Gaussian Blur r 50 / gaussblur 25", cpu.gauss, one.gauss, lava.gauss, all.gauss);
    row("Box Blur r 100 / resize 1/201", cpu.box, one.resize, lava.box, all.resize);
    row("histogram readback / hist_find", cpu.histo, one.histo, lava.histo, all.histo);
    std::printf("  pixels counted: CPU host %u, lavapipe %u (of %jd)\n", cpu.counted, lava.counted,
                std::intmax_t(side * side));
    vips_shutdown();
    return 0;
}
