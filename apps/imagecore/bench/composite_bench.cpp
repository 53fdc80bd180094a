// Compositing a 4096 × 4096 RGBA8 stack of 16 layers in the separable blend modes: the
// whole picture and a 512 × 512 dirty update, on the CPU host and on lavapipe, in one run
// each, with their ratio (./dev bench imagecore_composite_bench; not in CI).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "apps/imagecore/imagecore.hpp"
#include "gpu/internal.hpp"

namespace {

using namespace imagecore;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t side = 4096;
constexpr gpu::Blend_Mode separable[] = {
    gpu::Blend_Mode::Normal,       gpu::Blend_Mode::Multiply,    gpu::Blend_Mode::Screen,
    gpu::Blend_Mode::Overlay,      gpu::Blend_Mode::Darken,      gpu::Blend_Mode::Lighten,
    gpu::Blend_Mode::Color_Dodge,  gpu::Blend_Mode::Color_Burn,  gpu::Blend_Mode::Hard_Light,
    gpu::Blend_Mode::Soft_Light,   gpu::Blend_Mode::Difference,  gpu::Blend_Mode::Exclusion,
    gpu::Blend_Mode::Linear_Dodge, gpu::Blend_Mode::Linear_Burn, gpu::Blend_Mode::Subtract,
    gpu::Blend_Mode::Divide};

Doc_Ptr stack_of_16(veska::Canvas_Host* host) {
    Doc_Ptr d = doc_blank(host, side, side);
    if (!d) return d;
    for (int i = 0; i < 16; ++i) {
        auto id = layer_make(*d, Layer_Kind::Pixels, "Layer");
        if (!id) return nullptr;
        Layer& l = *layer(*d, *id);
        const float v = float(i) / 16;
        veska::canvas_fill(host, l.canvas, 0, 0, side, side, {v, 1 - v, 0.5f, 0.6f + v / 4});
        l.props.mode = separable[i];
        l.props.opacity = 0.8f;
        d->stack.push_back({*id, 0});
    }
    return d;
}

struct Times {
    double full_ms = 0, dirty_ms = 0;
};

// `settle` waits for queued work (the GPU's batch); nothing on the CPU host.
template <class Settle>
Times measure(Document& d, Settle settle) {
    settle();
    Times t;
    auto t0 = Clock::now();
    d.dirty = doc_rect(d);
    composite_update(d);
    settle();
    t.full_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t0 = Clock::now();
    doc_dirty(d, {1024, 1024, 512, 512});
    composite_update(d);
    settle();
    t.dirty_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return t;
}

void BM_Composite(benchmark::State& state) {
    Times cpu, lava;
    for (auto _ : state) {
        veska::Canvas_Host host;
        Doc_Ptr d = stack_of_16(&host);
        if (!d) {
            state.SkipWithError("no CPU document");
            return;
        }
        cpu = measure(*d, [] {});
        auto r = std::make_unique<gpu::Renderer>();
        if (!gpu::init(*r, {}) || !gpu::target_add_offscreen(*r, {8, 8}, false)) {
            state.SkipWithError("no renderer");
            return;
        }
        {
            veska::Canvas_Host gh;
            gh.r = r.get();
            Doc_Ptr g = stack_of_16(&gh);
            if (!g) {
                state.SkipWithError("no GPU document");
                return;
            }
            lava = measure(*g, [&] {
                std::uint64_t batch = 0;
                if (!gpu::canvas_flush(*r, batch)) return;
                if (gpu::Canvas_Batch* b = gpu::canvas_batch_find(*r, batch))
                    r->vk.vkWaitForFences(r->device, 1, &b->fence, VK_TRUE, 600'000'000'000ull);
                veska::canvas_host_take(gh, batch);
            });
            g.reset();
            for (veska::Canvas_Entry& e : gh.entries)
                if (e.used && e.page != gpu::no_page) gpu::atlas_destroy(*r, e.page);
        }
        gpu::canvas_shutdown(*r);
        gpu::destroy(*r);
    }
    state.counters["cpu_full_ms"] = cpu.full_ms;
    state.counters["cpu_dirty_ms"] = cpu.dirty_ms;
    state.counters["lavapipe_full_ms"] = lava.full_ms;
    state.counters["lavapipe_dirty_ms"] = lava.dirty_ms;
    state.counters["full_cpu_over_lavapipe"] = lava.full_ms > 0 ? cpu.full_ms / lava.full_ms : 0;
    state.counters["dirty_over_full_cpu"] = cpu.full_ms > 0 ? cpu.dirty_ms / cpu.full_ms : 0;
}
BENCHMARK(BM_Composite)->Iterations(1)->Unit(benchmark::kMillisecond);

// What the update step's compositing costs for a message that changed nothing (a pointer
// sample): the dirty rectangle is empty, so nothing is drawn.
void BM_Composite_Nothing_Dirty(benchmark::State& state) {
    veska::Canvas_Host host;
    Doc_Ptr d = doc_blank(&host, side, side);
    for (auto _ : state) composite_update(*d);
}
BENCHMARK(BM_Composite_Nothing_Dirty);

}  // namespace
