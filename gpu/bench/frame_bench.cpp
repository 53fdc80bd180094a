// A 1920×1080 frame of 2,000 quads and 20,000 glyph quads on the software driver:
// CPU time per frame, with the vertex and batch counts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "gpu/internal.hpp"

namespace {

// Both benchmarks use this list. The offsets wrap so that the shapes stay on the frame: a quad
// starts at x 1879 at most and ends at 1919, and the lowest one ends at y 1063.
std::vector<gpu::Cmd> scene(gpu::Page atlas) {
    std::vector<gpu::Cmd> cmds;
    for (int i = 0; i < 2000; ++i) {
        float x = float((i * 37) % 1880), y = float((i * 53) % 1040);
        cmds.push_back(gpu::Quad{.rect = {x, y, 40, 24}, .color = {0.2f, 0.4f, 0.8f, 1}, .radius = 6});
        // The clip opens after quad 0 of each hundred and closes after quad 50, so quads 1 to 50
        // are clipped and 20 pushes meet 20 pops.
        if (i % 100 == 0) cmds.push_back(gpu::Clip_Push{{x, y, 400, 300}});
        if (i % 100 == 50) cmds.push_back(gpu::Clip_Pop{});
    }
    for (int i = 0; i < 20000; ++i) {
        // A row takes 212 glyphs, since 212 × 9 = 1908 nearly fills the wrap at 1910; glyph 19,999
        // falls in row 94 at y 1034.
        float x = float((i * 9) % 1910), y = float((i / 212) * 11 % 1070);
        cmds.push_back(gpu::Glyph{.rect = {x, y, 8, 10}, .uv = {0, 0, 0.01f, 0.01f}, .page = atlas,
                                  .color = {0, 0, 0, 1}});
    }
    return cmds;
}

void frame(benchmark::State& state) {
    gpu::Renderer r;
    if (!gpu::init(r, {})) {
        state.SkipWithError("no Vulkan");
        return;
    }
    auto t = gpu::target_add_offscreen(r, {1920, 1080}, false);
    if (!t) {
        state.SkipWithError("no target");
        gpu::destroy(r);
        return;
    }
    gpu::Page atlas = gpu::atlas_create(r, gpu::Page_Format::Alpha8, {1024, 1024});
    auto cmds = scene(atlas);
    for (auto _ : state) {
        auto res = gpu::render(r, *t, cmds, {1, 1, 1, 1}, {});
        benchmark::DoNotOptimize(res);
    }
    // Read before the renderer that holds both lists is destroyed.
    state.counters["vertices"] = double(r.verts.size());
    state.counters["batches"] = double(r.batches.size());
    gpu::destroy(r);
}
BENCHMARK(frame)->Unit(benchmark::kMillisecond);

void batches_only(benchmark::State& state) {
    gpu::Renderer r;
    // No init is called here; Page{2} is a plain number, not a handle from atlas_create.
    auto cmds = scene(gpu::Page{2});
    for (auto _ : state) gpu::build_batches(r, cmds, {1920, 1080});
    state.counters["vertices"] = double(r.verts.size());
    state.counters["batches"] = double(r.batches.size());
}
BENCHMARK(batches_only)->Unit(benchmark::kMillisecond);

}  // namespace
