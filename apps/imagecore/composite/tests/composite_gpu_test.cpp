// The composite on lavapipe against the CPU host: the same random stacks (groups, clipping
// runs, masks, modes, opacity, hidden layers) drawn on a host with the renderer and on one
// without agree within one step of 8 bits, whole and after a dirty update. Any validation
// message fails the test.
#include <gtest/gtest.h>

#include <random>

#include "apps/imagecore/testing/doc_fixture.hpp"
#include "veska/testing/gpu_rig.hpp"

using namespace imagecore;
using namespace imagecore::testing;

namespace {

struct Composite_Gpu : veska_test::Gpu_Rig {};

TEST_F(Composite_Gpu, RandomStacksMatchTheCpuHost) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        Doc_Ptr on_gpu = doc_blank(&gpu_host, 48, 32), on_cpu = doc_blank(&cpu_host, 48, 32);
        ASSERT_TRUE(on_gpu && on_cpu);
        std::mt19937 a(seed), b(seed);
        // Modes that jump (Hard Mix, Darker and Lighter Colour) turn a rounding step of
        // the backdrop into a whole change; they are compared on their own by the toolkit.
        random_stack(*on_gpu, a, 12, true);
        random_stack(*on_cpu, b, 12, true);
        for (Document* d : {on_gpu.get(), on_cpu.get()}) {
            d->dirty = doc_rect(*d);
            composite_update(*d);
        }
        EXPECT_LE(worst(read(on_gpu->composite), pixels(cpu_host, on_cpu->composite)), 1) << "seed " << seed;
        // A change in one layer, redrawn over its rectangle only.
        const std::size_t pick = seed % on_cpu->stack.size();
        for (Document* d : {on_gpu.get(), on_cpu.get()}) {
            if (veska::Canvas c = layer(*d, d->stack[pick].id)->canvas)
                veska::canvas_fill(d->host, c, 5, 3, 20, 12, {0.9f, 0.1f, 0.6f, 0.8f});
            doc_dirty(*d, {5, 3, 20, 12});
            composite_update(*d);
        }
        EXPECT_LE(worst(read(on_gpu->composite), pixels(cpu_host, on_cpu->composite)), 1)
            << "seed " << seed << " after a dirty update";
        on_gpu.reset();
        on_cpu.reset();
    }
}

// Every adjustment kind but Threshold (whose table steps from black to white within one
// grid cell, so a rounding step of the input is a whole change) over a random stack, drawn
// through its table on lavapipe and on the CPU host, agrees within two steps of 8 bits.
TEST_F(Composite_Gpu, AdjustmentLayersMatchTheCpuHost) {
    for (std::uint8_t k = 1; k < adjust_kinds; ++k) {
        if (Adjust_Kind(k) == Adjust_Kind::Threshold) continue;
        SCOPED_TRACE(ADJUST_NAMES[k]);
        Doc_Ptr on_gpu = doc_blank(&gpu_host, 40, 24), on_cpu = doc_blank(&cpu_host, 40, 24);
        ASSERT_TRUE(on_gpu && on_cpu);
        Adjust a = adjust_start(Adjust_Kind(k));
        a.brightness = 60, a.contrast = 30, a.levels[1] = {0.1f, 0.8f, 1.4f, 0.05f, 0.9f}, a.exposure = 0.7f;
        a.curve[2][1] = {0.4f, 0.7f}, a.curve[2][2] = {1, 0.9f}, a.curve_n[2] = 3;
        a.hue = 50, a.saturation = 30, a.lightness = -20, a.vibrance = 40, a.balance[1] = {30, -20, 50};
        a.mixer[1] = {30, 50, 20, 5}, a.map_from = {0.2f, 0, 0.4f}, a.steps = 5, a.density = 60;
        std::uint32_t adjust_id = 0;
        for (Document* d : {on_gpu.get(), on_cpu.get()}) {
            std::mt19937 rng(k);
            random_stack(*d, rng, 6, true);
            for (const Stack_Entry& e : d->stack)  // the new layer goes above the topmost outside any group
                if (e.parent == 0) d->active = e.id;
            auto id = layer_add(*d, Layer_Kind::Adjustment, ADJUST_NAMES[k]);
            ASSERT_TRUE(id);
            adjust_id = *id;
            Props p = layer(*d, *id)->props;
            p.adjust = a;
            p.opacity = 0.8f;
            p.visible = true;
            layer_set(*d, *id, p, ADJUST_NAMES[k], 0);
            d->dirty = doc_rect(*d);
            composite_update(*d);
        }
        EXPECT_LE(worst(read(on_gpu->composite), pixels(cpu_host, on_cpu->composite)), 2);
        EXPECT_NE(layer(*on_gpu, adjust_id)->table, 0u);
        EXPECT_NE(layer(*on_cpu, adjust_id)->table, 0u);
    }
}

}  // namespace

// Whole-picture changes on lavapipe give the CPU host's pixels: a turn, a new canvas size
// and resizes far down and up, each for every layer. The resizes read a bordered copy that
// must outlive the turn's queued work, else the layers come out empty.
TEST_F(Composite_Gpu, WholePictureChangesMatchTheCpuHost) {
    struct Case {
        const char* what;
        bool (*change)(Document&);
    };
    const Case cases[] = {
        {"turn", [](Document& d) { return doc_turn(d, Turn::Right); }},
        {"canvas", [](Document& d) { return canvas_size(d, 500, 150, Anchor::Bottom, std::array<float, 4>{0, 1, 0, 1}); }},
        {"smooth down", [](Document& d) { return doc_resize(d, 8, 4, Resample::Smooth); }},
        {"sharp down", [](Document& d) { return doc_resize(d, 37, 21, Resample::Sharp); }},
        {"smooth up", [](Document& d) { return doc_resize(d, 803, 390, Resample::Smooth); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Doc_Ptr on_gpu = doc_blank(&gpu_host, 400, 200), on_cpu = doc_blank(&cpu_host, 400, 200);
        ASSERT_TRUE(on_gpu && on_cpu);
        for (Document* d : {on_gpu.get(), on_cpu.get()}) {
            add_pixels(*d, 0, {1, 0, 0, 1}, {0, 0, 200, 200});
            veska::canvas_fill(d->host, layer(*d, d->stack[0].id)->canvas, 200, 0, 200, 200, {0, 0, 1, 1});
            add_pixels(*d, 0, {1, 1, 1, 0.5f}, {50, 50, 100, 20});
            ASSERT_TRUE(c.change(*d));
        }
        ASSERT_EQ(on_gpu->size, on_cpu->size);
        for (std::size_t i = 0; i < on_cpu->stack.size(); ++i) {
            const auto want = pixels(cpu_host, layer(*on_cpu, on_cpu->stack[i].id)->canvas);
            const auto got = read(layer(*on_gpu, on_gpu->stack[i].id)->canvas);
            EXPECT_LE(worst(got, want), 2) << "layer " << i;
            if (i == 0) EXPECT_EQ(got[3], 255) << "the bottom layer stays opaque";
        }
    }
}
