// canvas_blend over 2048 × 2048 RGBA8 texels in Multiply at opacity 0.8: the GPU path on
// the software driver (queue, flush, wait for the fence), the CPU reference path, and
// pixman compositing the same texels with its own multiply on one thread. Each side blends
// the whole square once per iteration. The software driver runs first with one rasteriser
// thread, the like-for-like figure beside pixman and the reference path (both one thread),
// then with as many as it takes by itself; the ratios against pixman are printed at the end.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "gpu/internal.hpp"
#include "veska/surface/canvas.hpp"

namespace {

constexpr std::int64_t side = 2048;

std::vector<std::uint8_t> noise(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> px(std::size_t(side * side * 4));
    for (auto& b : px) b = std::uint8_t(rng());
    return px;
}

// The ratios, once every benchmark has run.
struct Ratios {
    std::map<std::string, double> seconds;  // per blend of the square, by side
    ~Ratios() {
        auto& s = seconds;
        if (!s.contains("pixman")) return;
        for (const char* name : {"lavapipe, 1 thread", "lavapipe, its own thread count", "reference"})
            if (s.contains(name))
                std::printf("canvas_blend 2048x2048 multiply: %s takes %.2fx the time of pixman\n", name,
                            s[name] / s["pixman"]);
        std::fflush(stdout);  // before a leak checker's exit can drop the buffer
    }
} ratios;

void record(const benchmark::State& state, const char* name, double total) {
    if (state.iterations() > 0) ratios.seconds[name] = total / double(state.iterations());
}

// Argument: the software driver's rasteriser threads (0: as many as it takes). The driver
// reads the count when a device is made, and each run makes its own.
void canvas_blend_gpu(benchmark::State& state) {
    gpu::Renderer r;
    setenv("VESKA_VALIDATE", "0", 1);
    const bool one_thread = state.range(0) == 1;
    if (one_thread)
        setenv("LP_NUM_THREADS", "1", 1);
    else
        unsetenv("LP_NUM_THREADS");
    if (!gpu::init(r, {}) || !gpu::target_add_offscreen(r, {8, 8}, false)) {
        state.SkipWithError("no Vulkan");
        gpu::destroy(r);
        return;
    }
    veska::Canvas_Host host;
    host.r = &r;
    veska::Canvas s = veska::canvas_create(&host, side, side), d = veska::canvas_create(&host, side, side);
    veska::canvas_write(&host, s, 0, 0, side, side, noise(1));
    veska::canvas_write(&host, d, 0, 0, side, side, noise(2));
    std::uint64_t batch = 0;
    gpu::canvas_flush(r, batch);
    r.vk.vkDeviceWaitIdle(r.device);
    auto blend = [&] {
        veska::canvas_blend(&host, s, 0, 0, side, side, d, 0, 0, gpu::Blend_Mode::Multiply, 0.8f, 0, 0, false);
        gpu::canvas_flush(r, batch);
        if (gpu::Canvas_Batch* b = gpu::canvas_batch_find(r, batch))
            r.vk.vkWaitForFences(r.device, 1, &b->fence, VK_TRUE, UINT64_MAX);
    };
    blend();  // untimed: the first blend makes its pipeline
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        blend();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    record(state, one_thread ? "lavapipe, 1 thread" : "lavapipe, its own thread count", total);
    state.SetLabel(one_thread ? "software driver on one rasteriser thread, as pixman"
                              : "software driver on its own thread count (not like for like with pixman)");
    gpu::canvas_shutdown(r);
    gpu::destroy(r);
    unsetenv("LP_NUM_THREADS");
}
BENCHMARK(canvas_blend_gpu)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void canvas_blend_cpu(benchmark::State& state) {
    veska::Canvas_Host host;
    veska::Canvas s = veska::canvas_create(&host, side, side), d = veska::canvas_create(&host, side, side);
    veska::canvas_write(&host, s, 0, 0, side, side, noise(1));
    veska::canvas_write(&host, d, 0, 0, side, side, noise(2));
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        veska::canvas_blend(&host, s, 0, 0, side, side, d, 0, 0, gpu::Blend_Mode::Multiply, 0.8f, 0, 0, false);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    record(state, "reference", total);
}
BENCHMARK(canvas_blend_cpu)->Unit(benchmark::kMillisecond)->UseRealTime();

// pixman works on premultiplied texels; the opacity is a solid mask of 0.8.
void canvas_blend_pixman(benchmark::State& state) {
    auto sp = noise(1), dp = noise(2);
    auto premultiply = [](std::vector<std::uint8_t>& px) {
        for (std::size_t i = 0; i < px.size(); i += 4)
            for (int k = 0; k < 3; ++k) px[i + k] = std::uint8_t(px[i + k] * px[i + 3] / 255);
    };
    premultiply(sp);
    premultiply(dp);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8b8g8r8, side, side, reinterpret_cast<std::uint32_t*>(sp.data()), side * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, side, side, reinterpret_cast<std::uint32_t*>(dp.data()), side * 4);
    pixman_color_t c{0, 0, 0, 0xcccc};
    pixman_image_t* mask = pixman_image_create_solid_fill(&c);
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        pixman_image_composite32(PIXMAN_OP_MULTIPLY, src, mask, dst, 0, 0, 0, 0, 0, 0, side, side);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    record(state, "pixman", total);
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
BENCHMARK(canvas_blend_pixman)->Unit(benchmark::kMillisecond)->UseRealTime();


}  // namespace
