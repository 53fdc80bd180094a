// GPU canvases on lavapipe against the reference path: the same seeded operations on a
// host with the renderer and on one without must give the same texels (within one step
// of 8 bits), over every blend mode, paint, filter and transform; and the queue's own
// rules (page shapes, scratch pages, strokes, reads of destroyed canvases).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include "gpu/internal.hpp"
#include "veska/run/mailbox.hpp"
#include "veska/run/runtime.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/surface/canvas_texel.hpp"
#include "veska/testing/helpers.hpp"
#include "veska/widgets/widgets.hpp"

using namespace veska;
using F = gpu::Canvas_Format;
using B = gpu::Blend_Mode;
using S = gpu::Color_Space;

namespace {

// Most canvases here are 24 texels square, and the lookups by y * side + x in the tests fit just
// those of that width.
constexpr std::int64_t side = 24;

// Fixture that runs each operation on two hosts: gpu_host, which has the renderer, and ref, which
// has none and works in plain memory. Tests pass one handle number to both, so canvases shared by
// the two must be created and destroyed in the same order on each. The generator has a fixed seed,
// so every run sees the same texels.
struct Gpu_Diff : testing::Test {
    // Must stay above r, which is bound to it: members are initialised in the order they are
    // declared.
    std::unique_ptr<gpu::Renderer> owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& r = *owner;
    Canvas_Host gpu_host, ref;
    std::mt19937 rng{1234};

    void SetUp() override {
        // Set before init runs, so that it is in place when the renderer starts. TearDown expects
        // the count of validation errors to be zero.
        setenv("VESKA_VALIDATE", "1", 1);
        auto ok = gpu::init(r, {});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // renderer that did not start.
        ASSERT_TRUE(ok) << ok.error();
        ASSERT_TRUE(gpu::target_add_offscreen(r, {8, 8}, false)) << r.last_error;
        gpu_host.r = &r;
    }
    void TearDown() override {
        // The canvas queue goes first, then the pages of canvases still alive, and the device
        // last, since the first two steps still need it.
        gpu::canvas_shutdown(r);
        for (Canvas_Entry& e : gpu_host.entries)
            if (e.used && e.page != gpu::no_page) gpu::atlas_destroy(r, e.page);
        gpu::destroy(r);
        // Read after destroy, so errors raised by the teardown itself count too. The renderer
        // object lives on in owner until the fixture is destroyed.
        EXPECT_EQ(r.validation_errors, 0);
    }

    // A canvas on both hosts with the same random texels (alphas spread over 0..1).
    Canvas twin(std::int64_t w, std::int64_t h, F f = F::RGBA8, S s = S::sRGB, bool random = true) {
        // Both creations must give the same handle, or a later call with that number would touch
        // different canvases on the two hosts.
        Canvas a = canvas_create(&gpu_host, w, h, f, s), b = canvas_create(&ref, w, h, f, s);
        EXPECT_EQ(a, b);
        EXPECT_NE(a, 0u);
        if (!random) return a;
        std::vector<std::uint8_t> bytes(std::size_t(w * h) * gpu::texel_bytes(f));
        if (f == F::RGBA32F) {
            for (std::size_t i = 0; i < bytes.size(); i += 4) {
                // Random bytes could form NaN or huge floats, which no tolerance can compare, so
                // float channels are drawn from 0 to 1 in steps of 0.001: a remainder of 250 gives
                // 0.25.
                float v = float(rng() % 1001) / 1000.0f;
                std::memcpy(&bytes[i], &v, 4);
            }
        } else {
            // In the integer formats any byte pattern is a valid value, also when two bytes form
            // one 16-bit channel.
            for (auto& v : bytes) v = std::uint8_t(rng());
        }
        EXPECT_TRUE(canvas_write(&gpu_host, a, 0, 0, w, h, bytes));
        EXPECT_TRUE(canvas_write(&ref, b, 0, 0, w, h, bytes));
        return a;
    }

    // Reads a whole canvas of the GPU host back: flush, wait for the fence, take.
    std::vector<std::uint8_t> gpu_pixels(Canvas c) {
        // Handles count from 1 and entries from 0; handle 0 stands for a failed creation.
        const Canvas_Entry& e = gpu_host.entries[c - 1];
        // The read joins the queue behind the operations already there, so it sees their results.
        // Its id finds the answer later.
        std::uint32_t id = canvas_host_read(gpu_host, c, 0, 0, e.size[0], e.size[1]);
        std::uint64_t batch = 0;
        EXPECT_TRUE(gpu::canvas_flush(r, batch)) << r.last_error;
        gpu::Canvas_Batch* b = gpu::canvas_batch_find(r, batch);
        if (!b) return {};
        // Waits at most 20 seconds, given in nanoseconds, so a hung queue fails the test instead
        // of blocking it. The wait must come before the take, which retires the batch and its
        // fence.
        EXPECT_EQ(r.vk.vkWaitForFences(r.device, 1, &b->fence, VK_TRUE, 20'000'000'000ull), VK_SUCCESS);
        canvas_host_take(gpu_host, batch);
        for (Canvas_Done& d : gpu_host.done)
            if (d.id == id) {
                EXPECT_TRUE(d.read.ok);
                // Moved out before the clear below, because d refers into the list that is
                // emptied. The clear also drops any other answers, so one call leaves nothing for
                // the next.
                auto px = std::move(d.read.pixels);
                gpu_host.done.clear();
                return px;
            }
        ADD_FAILURE() << "read " << id << " not answered";
        return {};
    }

    // Texels where the two paths differ by more than `tol` (in 1/255 for the integer
    // formats), unless `near_edge` says the reference sits on a discontinuity there.
    template <class Near>
    int mismatches(Canvas c, float tol, Near near_edge) {
        const Canvas_Entry& e = ref.entries[c - 1];
        std::vector<std::uint8_t> got = gpu_pixels(c);
        std::size_t b = gpu::texel_bytes(e.format);
        EXPECT_EQ(got.size(), e.pixels.size());
        // The loop below walks both buffers with one index, so a short or missing read must stop
        // here. The -1 can never be taken for a count of zero.
        if (got.size() != e.pixels.size()) return -1;
        int bad = 0;
        for (std::int64_t i = 0; i < e.size[0] * e.size[1]; ++i) {
            // Both sides are decoded to floats, so one tolerance serves all formats. Index 50 on a
            // canvas 24 wide is texel (2, 2).
            Texel g = canvas_decode(e.format, got.data() + std::size_t(i) * b);
            Texel w = canvas_decode(e.format, e.pixels.data() + std::size_t(i) * b);
            float worst = 0;
            for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(g[k] - w[k]));
            // The extra 1e-6 absorbs float rounding: 129/255 minus 128/255 can come out slightly
            // above 1/255.
            if (worst <= tol + 1e-6f) continue;
            // Asked only after the tolerance has failed, and given the decoded GPU texel, so the
            // caller can test whether a tiny change of input explains that very value.
            if (near_edge(i % e.size[0], i / e.size[0], g)) continue;
            // Each mismatch is counted, but just the first three are printed, so a broken mode
            // does not flood the log.
            if (++bad <= 3)
                ADD_FAILURE() << "texel " << i % e.size[0] << "," << i / e.size[0] << ": gpu " << g[0] << " " << g[1]
                              << " " << g[2] << " " << g[3] << ", reference " << w[0] << " " << w[1] << " " << w[2]
                              << " " << w[3];
        }
        return bad;
    }
    // The strict form: one step of 8 bits unless told otherwise, and no texel is excused as lying
    // on a jump.
    int mismatches(Canvas c, float tol = 1.0f / 255) {
        return mismatches(c, tol, [](std::int64_t, std::int64_t, Texel) { return false; });
    }
};

bool close(Texel a, Texel b, float tol) {
    for (int k = 0; k < 4; ++k)
        if (std::abs(a[k] - b[k]) > tol) return false;
    return true;
}

// Where a mode jumps (Hard_Mix at cb + cs = 1, ties of Darker_Color, the Dissolve
// threshold…), float rounding may put the two paths on different sides: a texel is on an
// edge when inputs nudged by 1e-4 give what the GPU gave.
bool blend_edge(B mode, std::uint32_t x, std::uint32_t y, std::uint32_t seed, Texel cb, Texel cs, float opacity,
                bool linear, S ds, S ss, F f, Texel got) {
    // Tries 27 combinations of nudges to destination, source and opacity, including no nudge at
    // all. With Hard_Mix at 0.5 and 0.5 the sum is exactly 1 and gives 1; lowering one side by
    // 1e-4 makes it 0.9999 and gives 0, so either answer from the GPU is accepted.
    for (float db : {-1e-4f, 0.0f, 1e-4f})
        for (float dsrc : {-1e-4f, 0.0f, 1e-4f})
            for (float dop : {-1e-4f, 0.0f, 1e-4f}) {
                Texel b = cb, s = cs;
                // One nudge moves all four channels alike, alpha included, which keeps the search
                // small.
                for (int k = 0; k < 4; ++k) b[k] += db, s[k] += dsrc;
                Texel o = blend_texel(mode, x, y, seed, b, s, opacity + dop, linear, ds, ss);
                // The candidate goes through the canvas format and back, so it carries the same
                // rounding as the texel read from the GPU.
                auto enc = canvas_encode(f, o);
                if (close(canvas_decode(f, enc.data()), got, 1.0f / 255 + 1e-6f)) return true;
            }
    // No nudged input explains the GPU's value, so the difference counts as a real mismatch.
    return false;
}

// Runs each mode three times: on stored sRGB values, in linear light with source and destination
// in different colour spaces, and on 16-bit texels in the Linear space.
TEST_F(Gpu_Diff, EveryBlendModeMatchesTheReference) {
    struct Run {
        bool linear;
        S ds, ss;
        F f;
    } runs[] = {{false, S::sRGB, S::sRGB, F::RGBA8},
                {true, S::sRGB, S::Adobe_RGB, F::RGBA8},
                {false, S::Linear, S::Linear, F::RGBA16}};
    for (const Run& run : runs)
        for (std::uint32_t m = 0; m < gpu::blend_mode_count; ++m) {
            SCOPED_TRACE("mode " + std::to_string(m) + (run.linear ? " linear" : "") + " format " +
                         std::to_string(int(run.f)));
            // The generator runs on between modes, so each mode and run gets fresh random texels.
            Canvas src = twin(side, side, run.f, run.ss), dst = twin(side, side, run.f, run.ds);
            Canvas mask = twin(side, side, F::R8);
            // A copy, because the blend overwrites the destination and blend_edge needs the texel
            // as it was before.
            std::vector<std::uint8_t> before = ref.entries[dst - 1].pixels;
            float opacity = 0.8f;
            // Gives each mode its own noise pattern, the same on both hosts. It must also reach
            // blend_edge, or the Dissolve texels there would be judged by another pattern.
            std::uint32_t seed = m * 31;
            // Source (2, 3) onto destination (1, 0): the mask is addressed in source texels.
            for (Canvas_Host* h : {&gpu_host, &ref})
                ASSERT_TRUE(canvas_blend(h, src, 2, 3, 20, 18, dst, 1, 0, B(m), opacity, mask, seed, run.linear));
            std::size_t b = gpu::texel_bytes(run.f);
            auto texel = [&](const std::vector<std::uint8_t>& px, F f, std::int64_t x, std::int64_t y) {
                return canvas_decode(f, px.data() + std::size_t(y * side + x) * gpu::texel_bytes(f));
            };
            int bad = mismatches(dst, 1.0f / 255, [&](std::int64_t x, std::int64_t y, Texel got) {
                // The blend writes x 1 to 20 and y 0 to 17. Texels outside get no excuse, so a
                // write past the rectangle fails the test.
                if (x < 1 || x >= 21 || y >= 18) return false;
                // Undoes the offset between the rectangles: destination (1, 0) was fed from source
                // (2, 3), so x grows by 1 and y by 3. The mask on the next line uses the same
                // position.
                Texel cs = texel(ref.entries[src - 1].pixels, run.f, x + 1, y + 3);
                float mk = texel(ref.entries[mask - 1].pixels, F::R8, x + 1, y + 3)[0];
                return blend_edge(B(m), std::uint32_t(x), std::uint32_t(y), seed, texel(before, run.f, x, y), cs,
                                  opacity * mk, run.linear, run.ds, run.ss, run.f, got);
            });
            (void)b;
            EXPECT_EQ(bad, 0);
            // Freeing the same slots on both hosts keeps the handles of the next iteration equal.
            for (Canvas_Host* h : {&gpu_host, &ref})
                for (Canvas c : {src, dst, mask}) canvas_destroy(h, c);
        }
}

// The modes are a plain one, a separable one, a noisy one, one that mixes channels and one that
// jumps; each is painted and then used for erasing.
TEST_F(Gpu_Diff, PaintingAndErasingMatchTheReference) {
    for (B mode : {B::Normal, B::Multiply, B::Dissolve, B::Color, B::Hard_Mix})
        for (bool erase : {false, true}) {
            SCOPED_TRACE("mode " + std::to_string(int(mode)) + (erase ? " erasing" : ""));
            Canvas c = twin(side, side), mask = twin(side, side, F::R16);
            std::vector<std::uint8_t> before = ref.entries[c - 1].pixels;
            std::array<float, 4> color{0.9f, 0.4f, 0.1f, 0.7f};
            // The rectangle covers x 3 to 19 and y 2 to 20. Unlike the source mask of a blend,
            // this mask is addressed in the canvas's own texels, so no offset is needed below.
            for (Canvas_Host* h : {&gpu_host, &ref}) canvas_paint(h, c, 3, 2, 17, 19, color, 0.9f, mode, mask, erase);
            int bad = mismatches(c, 1.0f / 255, [&](std::int64_t x, std::int64_t y, Texel got) {
                // Erasing scales alpha and has no jump to excuse, so it is held to the plain
                // tolerance, as are texels left of or above the rectangle.
                if (erase || x < 3 || y < 2) return false;
                Texel cb = canvas_decode(F::RGBA8, before.data() + std::size_t(y * side + x) * 4);
                float mk =
                    canvas_decode(F::R16, ref.entries[mask - 1].pixels.data() + std::size_t(y * side + x) * 2)[0];
                // canvas_paint takes no seed, so the edge check uses 0. The mask multiplies the
                // opacity: 0.9 through a mask of 0.5 acts as 0.45.
                return blend_edge(mode, std::uint32_t(x), std::uint32_t(y), 0, cb, color, 0.9f * mk, false, S::sRGB,
                                  S::sRGB, F::RGBA8, got);
            });
            EXPECT_EQ(bad, 0);
            for (Canvas_Host* h : {&gpu_host, &ref})
                for (Canvas k : {c, mask}) canvas_destroy(h, k);
        }
}

TEST_F(Gpu_Diff, EveryFilterMatchesTheReference) {
    using K = gpu::Filter_Kind;
    // The lookup table is 25 by 5: five tiles of 5 by 5, one for each step of the third colour
    // axis. Both tables hold random values, so a wrong index or interpolation shows at once. They
    // outlive the loop over the cases.
    Canvas curve = twin(16, 1, F::RGBA32F), lut = twin(25, 5, F::RGBA8);
    struct Case {
        const char* name;
        gpu::Filter f;
        F from, to;
        S ss, ds;
        // The handle of the same table whose GPU page stands in f.table. The handle is passed to
        // both hosts.
        Canvas table;
    };
    gpu::Filter mix{.kind = K::Matrix, .linear = true};
    // Each row makes one output channel from four weights and an offset. The first row turns white
    // into 0.5 + 0.3 + 0.2 + 0.05 = 1.05, so the clamp at 1 is exercised too.
    mix.colors = {
        {{0.5f, 0.3f, 0.2f, 0, 0.05f}, {0, 1.1f, 0, 0, -0.02f}, {0.1f, 0, 0.8f, 0.1f, 0}, {0, 0, 0, 0.9f, 0.1f}}};
    std::vector<Case> cases = {
        {"matrix", mix, F::RGBA8, F::RGBA8, S::sRGB, S::sRGB, 0},
        {"curves",
         {.kind = K::Curves, .table = gpu_host.entries[curve - 1].page},
         F::RGBA8,
         F::RGBA16,
         S::sRGB,
         S::sRGB,
         curve},
        {"convert", {.kind = K::Convert}, F::RGBA16, F::RGBA8, S::Display_P3, S::Adobe_RGB, 0},
        {"lut",
         {.kind = K::Lut, .table = gpu_host.entries[lut - 1].page, .linear = true},
         F::RGBA8,
         F::RGBA8,
         S::sRGB,
         S::Display_P3,
         lut},
        {"blur", {.kind = K::Blur, .sigma = 1.7f}, F::RGBA8, F::RGBA8, S::sRGB, S::sRGB, 0},
        {"linear blur",
         {.kind = K::Blur, .sigma = 0.6f, .linear = true},
         F::RGBA16,
         F::RGBA8,
         S::Adobe_RGB,
         S::sRGB,
         0},
        {"sharpen",
         {.kind = K::Sharpen, .sigma = 1.2f, .amount = 0.8f, .threshold = 0.02f},
         F::RGBA8,
         F::RGBA8,
         S::sRGB,
         S::sRGB,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 15 by 14 texels land at (6, 8) and end at (21, 22), which leaves a border on each
        // side that must stay unchanged.
        Canvas src = twin(side, side, c.from, c.ss), dst = twin(side, side, c.to, c.ds);
        // At the source's top-left corner, so the blur's region is clamped there.
        for (Canvas_Host* h : {&gpu_host, &ref})
            ASSERT_TRUE(canvas_filter_run(h, src, 0, 1, 15, 14, dst, 6, 8, c.f, c.table));
        // The sharpen threshold is a step: texels whose difference sits on it may fall either way.
        EXPECT_LE(mismatches(dst, 1.0f / 255), c.f.kind == K::Sharpen ? 2 : 0);
        for (Canvas_Host* h : {&gpu_host, &ref})
            for (Canvas k : {src, dst}) canvas_destroy(h, k);
    }
}

TEST_F(Gpu_Diff, TransformsMatchTheReferenceWithEveryKernel) {
    const float a = 0.35f, sc = 1.3f;
    // Matrices are stored by columns, with the translation in elements 6 and 7. This one turns by
    // 0.35 radians and scales by 1.3: point (1, 0) goes to about (10.59, -1.76).
    std::array<float, 9> turn{
        sc * std::cos(a), sc * std::sin(a), 0, -sc * std::sin(a), sc * std::cos(a), 0, 9.37f, -2.21f, 1};
    // Each destination texel spans about 3.2 by 3.7 source texels, so this covers reduction, where
    // turn covers enlargement.
    std::array<float, 9> shrink{0.31f, 0, 0, 0, 0.27f, 0, 3.1f, 4.3f, 1};
    // Elements 2 and 5 make the divisor vary with position: at (21, 21) it is 1 + 0.084 + 0.042 =
    // 1.126, so a path that skipped the division would be visibly off.
    std::array<float, 9> projective{0.9f, 0.05f, 0.004f, -0.1f, 1.1f, 0.002f, 2.3f, 1.7f, 1};
    for (auto [name, m] : {std::pair{"turn", turn}, {"shrink", shrink}, {"projective", projective}})
        for (Resample k : {Resample::Nearest, Resample::Bilinear, Resample::Bicubic, Resample::Lanczos3}) {
            SCOPED_TRACE(std::string(name) + " kernel " + std::to_string(int(k)));
            // The mask has the destination's size, not the source's.
            Canvas src = twin(side, side), dst = twin(32, 28), mask = twin(32, 28, F::R8);
            for (Canvas_Host* h : {&gpu_host, &ref})
                ASSERT_TRUE(canvas_transform(h, src, 2, 1, 19, 20, dst, m, k, mask, 0.85f));
            // Two steps instead of one, since resampling adds rounding in both the positions and
            // the kernel weights.
            EXPECT_EQ(mismatches(dst, 2.0f / 255), 0);
            for (Canvas_Host* h : {&gpu_host, &ref})
                for (Canvas c : {src, dst, mask}) canvas_destroy(h, c);
        }
}

// Each operation reads texels written by an earlier one, so the final canvases match just when the
// queue keeps its order.
TEST_F(Gpu_Diff, FillsWritesAndCopiesAcrossFormatsMatchTheReference) {
    Canvas a = twin(side, side), b = twin(side, side, F::R16), c = twin(side, side, F::RGBA32F);
    for (Canvas_Host* h : {&gpu_host, &ref}) {
        canvas_fill(h, a, 2, 2, 5, 7, {0.25f, 0.5f, 0.75f, 1});
        canvas_fill(h, a, 4, 4, 5, 5, {1, 0, 0, 0.5f});  // over the first: queue order holds
        // A one-channel canvas keeps red alone, so the copy back into a on the next line yields
        // red with green and blue at 0 and full alpha.
        ASSERT_TRUE(canvas_copy(h, a, 0, 0, 10, 10, b, 3, 3));
        ASSERT_TRUE(canvas_copy(h, b, 0, 0, 12, 12, a, 12, 12));
        // Allowed because the rectangles are apart: x 12 to 17 is read and x 0 to 5 is written.
        ASSERT_TRUE(canvas_copy(h, a, 12, 12, 6, 6, a, 0, 18)) << "within one canvas";
        ASSERT_TRUE(canvas_copy(h, a, 0, 0, 8, 8, c, 1, 1));
    }
    EXPECT_EQ(mismatches(a), 0);
    // Held to one step of 16 bits, so a detour through 8 bits on the way into this canvas would
    // fail.
    EXPECT_EQ(mismatches(b, 1.0f / 65535), 0);
    EXPECT_EQ(mismatches(c, 1e-6f), 0);
}

TEST_F(Gpu_Diff, PagesComeInTheDevicesFormatsWithTheirMips) {
    EXPECT_EQ(r.canvas_formats & 0x1f, 0x1f) << "lavapipe has all five";
    gpu::Page one = gpu::canvas_make(r, {1, 1}, F::RGBA8, S::sRGB, false, true);
    gpu::Page big = gpu::canvas_make(r, {1000, 600}, F::RGBA8, S::sRGB, false, true);
    ASSERT_NE(gpu::canvas_page(r, one), nullptr);
    EXPECT_EQ(gpu::canvas_page(r, one)->levels, 1u);
    // A full mip chain halves the longer side down to 1: 1000 takes nine halvings, rounded down,
    // which makes ten levels.
    EXPECT_EQ(gpu::canvas_page(r, big)->levels, 10u);
    // Clears one format's bit to play a device without it. Each test has its own renderer, so it
    // need not be set again.
    r.canvas_formats &= std::uint8_t(~(1u << unsigned(F::R16)));
    EXPECT_EQ(canvas_create(&gpu_host, 4, 4, F::R16), 0u) << "a format the device cannot blit";
    // Scratch pages only grow.
    gpu::Page_State* s = gpu::canvas_scratch(r, F::RGBA8, {200, 400}, 0);
    ASSERT_NE(s, nullptr);
    // The new page takes the larger of each side, 300 from this request and 400 from the earlier
    // one, so neither user finds it too small.
    s = gpu::canvas_scratch(r, F::RGBA8, {300, 100}, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, (std::array<std::uint32_t, 2>{300, 400}));
    // Pages made straight on the renderer belong to no canvas entry, so the loop in TearDown would
    // not find them.
    gpu::atlas_destroy(r, one);
    gpu::atlas_destroy(r, big);
}

TEST_F(Gpu_Diff, StrokesClearTheirRectangleAndDabsOutsideQueueNothing) {
    Canvas c = canvas_create(&gpu_host, 32, 32, F::R8);
    gpu::Page page = gpu_host.entries[c - 1].page;
    std::vector<gpu::Stroke_Segment> segs{{{4, 4}, {28, 4}, 2, 2}, {{4, 20}, {28, 20}, 3, 3}};
    // Two runs over the same rectangle, each drawing one segment. As each run clears first, just
    // the second segment may remain.
    gpu::canvas_strokes(r, page, segs, std::vector<gpu::Stroke_Run>{{0, 0, 32, 32, 0, 1}, {0, 0, 32, 32, 1, 1}});
    ASSERT_EQ(r.canvas_ops.size(), 3u) << "the clear and one op per run";
    EXPECT_FALSE(r.canvas_ops[1].own);
    EXPECT_TRUE(r.canvas_ops[2].own) << "the last op owns the shared buffer";
    std::vector<std::uint8_t> px = gpu_pixels(c);
    ASSERT_EQ(px.size(), 32u * 32);
    EXPECT_EQ(px[4 * 32 + 16], 0) << "the second run cleared the first";
    EXPECT_EQ(px[20 * 32 + 16], 255);
    EXPECT_EQ(px[10 * 32 + 16], 0);
    // A request for a staging buffer raises one of these two counters, so their sum tells how many
    // were asked for, whether new or from the pool.
    std::uint64_t made = r.staging.made, reused = r.staging.reused;
    std::vector<gpu::Dab> far{{{-100, -100}, 3, 1, 1, 0}};
    gpu::canvas_dabs(r, page, far, {});
    // gpu_pixels has already flushed the strokes, so an operation found here could come from the
    // far dab alone.
    EXPECT_TRUE(r.canvas_ops.empty());
    EXPECT_EQ(r.staging.made + r.staging.reused, made + reused + 1);
    EXPECT_FALSE(r.staging.free.empty()) << "its buffer went back to the pool";
    std::vector<gpu::Dab> near{{{16, 16}, 5, 1, 1, 0}};
    gpu::canvas_dabs(r, page, near, {});
    px = gpu_pixels(c);
    EXPECT_EQ(px[16 * 32 + 16], 255);
    // Texel 25 lies 9 away from the dab's centre, well past its radius of 5.
    EXPECT_EQ(px[16 * 32 + 25], 0);
}

TEST_F(Gpu_Diff, StrokesPaintAndEraseAsTheReferenceDoes) {
    Canvas c = twin(64, 40);
    // Scales by 1.5 and moves by (3, -2): point (4, 4) lands at (9, 4).
    const std::array<float, 9> m{1.5f, 0, 0, 0, 1.5f, 0, 3, -2, 1};
    using P = std::vector<Stroke_Point>;
    std::vector<Canvas_Stroke> paint;
    paint.push_back({P{{{4, 4}, 2}, {{12, 9}, 6}, {{30, 5}, 3}, {{36, 20}, 8}}, {0.2f, 0.7f, 0.9f, 0.8f}, false});
    paint.push_back({P{{{20, 18}, 5}}, {1, 0.5f, 0, 1}, true});
    paint.push_back({P{{{-30, -30}, 4}, {{-10, -10}, 4}}, {1, 1, 1, 1}, false});  // off the canvas
    std::vector<Canvas_Stroke> rub;
    rub.push_back({P{{{8, 20}, 6}, {{40, 6}, 2}}, {0, 0, 0, 0.6f}, false});
    for (Canvas_Host* h : {&gpu_host, &ref}) {
        // The rubbing stroke crosses what was just painted, so painting must come first on both
        // hosts for the erasure to show.
        canvas_strokes(h, c, paint, m, false);
        canvas_strokes(h, c, rub, m, true);
    }
    EXPECT_EQ(mismatches(c, 2.0f / 255), 0);
}

TEST_F(Gpu_Diff, DabsBuildUpCoverageAsTheReferenceDoes) {
    // Hard and soft dabs overlapping each other and the canvas edge, on a coverage canvas
    // that already holds some coverage.
    Canvas c = twin(side, side, F::RGBA16, S::sRGB, false);
    for (Canvas_Host* h : {&gpu_host, &ref}) canvas_fill(h, c, 0, 0, 10, side, {0.25f, 0.25f, 0.25f, 0.25f});
    // The first two dabs overlap, their centres about 4.4 apart. The third hangs over the left and
    // lower edges, and the last is narrower than a texel.
    std::vector<gpu::Dab> dabs{{{8.3f, 9.7f}, 6, 1, 1, 0},
                               {{12.5f, 11.0f}, 7.5f, 0.3f, 0.6f, 0},
                               {{1.0f, 22.0f}, 4, 0, 0.8f, 0},
                               {{20, 20}, 0.5f, 1, 1, 0}};
    for (Canvas_Host* h : {&gpu_host, &ref}) canvas_dabs(h, c, dabs);
    EXPECT_EQ(mismatches(c, 2.0f / 255), 0);
    const Texel centre = canvas_decode(F::RGBA16, &ref.entries[c - 1].pixels[std::size_t(9 * side + 8) * 8]);
    EXPECT_NEAR(centre[0], 1.0f, 1e-3f) << "a hard dab covers its centre fully";
    // Texel (22, 2) lies right of the ten filled columns and out of reach of each dab, so it must
    // be exactly zero.
    const Texel far = canvas_decode(F::RGBA16, &ref.entries[c - 1].pixels[std::size_t(2 * side + 22) * 8]);
    EXPECT_EQ(far[0], 0.0f);
}

TEST_F(Gpu_Diff, ReadsOfCanvasesDestroyedBeforeTheFlushAreAnsweredAsFailed) {
    App_Core app;
    Runtime rt;
    rt.app = &app;
    rt.renderer = &r;
    rt.mailbox = std::make_shared<Mailbox>();
    // This host belongs to the hand-built runtime and is not gpu_host, so TearDown does not see
    // its canvases; canvases_shutdown below must release them while the renderer still lives.
    Canvas_Host* h = canvas_host_for(rt);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->r, &r);
    Canvas c = canvas_create(h, 4, 4), d = canvas_create(h, 4, 4);
    canvas_read_ask(*h, c, 0, 0, 4, 4, {}, 0);
    canvas_read_ask(*h, d, 3, 3, 2, 2, {}, 0);  // outside: answered at once
    canvas_read_ask(*h, d, 0, 0, 2, 2, {}, 0);
    ASSERT_EQ(h->asks.size(), 3u);
    // Copied out before canvases_step, which works through the asks.
    std::uint32_t of_c = h->asks[0].id, outside = h->asks[1].id, of_d = h->asks[2].id;
    EXPECT_TRUE(of_c != outside && outside != of_d && of_c != of_d) << "one counter for every read";
    // Destroyed between the ask and the flush. The read of c must still be answered, as a failure,
    // or whoever asked would wait forever; the read of d must not suffer from it.
    canvas_destroy(h, c);
    canvases_step(rt);
    ASSERT_EQ(r.canvas_batches.size(), 1u);
    const std::uint64_t batch = r.canvas_batches[0].id;
    // The batch is taken when its waiter's mail comes, as the loop does: taken before, its
    // fence would go while the waiter thread still waits on it.
    bool mailed = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !mailed && std::chrono::steady_clock::now() < end;) {
        for (const Mail& m : mailbox_take(*rt.mailbox)) {
            // Mail of other kinds is passed over by the null test, and a canvas batch other than
            // ours does not end the wait.
            const Canvas_Mail* c = mail_item<Canvas_Mail>(m);
            mailed = mailed || (c && c->batch == batch);
        }
        if (!mailed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(mailed) << "the waiter posts the batch's mail once its fence signals";
    canvas_host_take(*h, batch);
    std::vector<std::pair<std::uint32_t, bool>> answers;
    for (const Canvas_Done& dn : h->done) answers.emplace_back(dn.id, dn.read.ok);
    // Makes the check independent of the order in which answers arrive. The expected list relies
    // on ids rising in the order of asking.
    std::ranges::sort(answers);
    EXPECT_EQ(answers, (std::vector<std::pair<std::uint32_t, bool>>{{of_c, false}, {outside, false}, {of_d, true}}));
    canvases_shutdown(rt);
}

TEST_F(Gpu_Diff, ApplicationShadersRunOverTheirRectangle) {
    static constexpr std::uint32_t invert[] = {
#include "veska/tests/invert_frag.inc"
    };
    Gpu g{&gpu_host};
    EXPECT_EQ(shader_create(Gpu{&ref}, invert), gpu::Shader{}) << "no shaders on the reference path";
    // Five words are just the header of a SPIR-V module, with no instruction after it.
    EXPECT_EQ(shader_create(g, std::span(invert).first(5)), gpu::Shader{});
    std::vector<std::uint32_t> swapped(std::begin(invert), std::end(invert));
    swapped[0] = 0x03022307u;
    EXPECT_EQ(shader_create(g, swapped), gpu::Shader{}) << "the magic number in the other byte order";
    // A compute entry point "main" is refused before Vulkan sees the code.
    const std::uint32_t compute[] = {0x07230203u, 0x00010000u, 0, 2, 0, (5u << 16) | 15, 5, 1, 0x6e69616du, 0};
    const std::string said = r.last_error;
    EXPECT_EQ(shader_create(g, compute), gpu::Shader{});
    EXPECT_EQ(r.last_error, said) << "and nothing is said";
    gpu::Shader sh = shader_create(g, invert);
    ASSERT_NE(sh, gpu::Shader{}) << r.last_error;
    EXPECT_EQ(r.shaders[std::uint32_t(sh) - 1].entry, "main");
    // The input exists on both hosts, so its texels can be read from ref without asking the GPU.
    // The output needs the GPU host alone.
    Canvas in = twin(side, side), out = canvas_create(&gpu_host, side, side);
    std::array<std::uint8_t, 16> tint{};
    float half = 0.5f;
    // Four floats of 4 bytes each, so green starts at byte 4; the other three stay 0.
    std::memcpy(tint.data() + 4, &half, 4);  // tint.g
    std::array<Canvas, 1> inputs{in};
    EXPECT_FALSE(canvas_shader(g, sh, out, 10, 5, std::array<Canvas, 1>{out}, tint)) << "its own input";
    EXPECT_FALSE(canvas_shader(g, sh, out, 10, 5, std::array<Canvas, 7>{}, tint));
    EXPECT_FALSE(canvas_shader(g, sh, out, 10, 5, inputs, std::vector<std::uint8_t>(113)));
    // A width of 25 on a canvas of 24 is refused whole, not clipped.
    EXPECT_FALSE(canvas_shader(g, sh, out, side + 1, 5, inputs, tint));
    ASSERT_TRUE(canvas_shader(g, sh, out, 10, 5, inputs, tint));
    std::vector<std::uint8_t> got = gpu_pixels(out);
    const std::vector<std::uint8_t>& src = ref.entries[in - 1].pixels;
    ASSERT_EQ(got.size(), src.size());
    // Checks the four corners of the 10 by 5 rectangle, where an offset by one texel would show.
    for (std::int64_t y : {0, 4})
        for (std::int64_t x : {0, 9}) {
            std::size_t i = std::size_t(y * side + x) * 4;
            EXPECT_EQ(got[i], 255 - src[i]);
            // An odd byte halves to a value midway between two steps, such as 101 to 50.5, and may
            // round either way.
            EXPECT_NEAR(got[i + 1], src[i + 1] / 2.0, 0.51);
            EXPECT_EQ(got[i + 2], 10) << "the rectangle's width";
            EXPECT_EQ(got[i + 3], src[i + 3]);
        }
    EXPECT_EQ(got[std::size_t(5 * side) * 4 + 3], 0) << "outside the rectangle nothing is drawn";
    shader_destroy(g, sh);
    // The handle is dead after the destroy and must be refused, although the other arguments are
    // unchanged.
    EXPECT_FALSE(canvas_shader(g, sh, out, 10, 5, inputs, tint));
}

TEST_F(Gpu_Diff, ACanvasIsDrawnOnScreenFromItsPage) {
    // The canvas step and a frame of the same turn: the frame samples the flushed page.
    Canvas c = canvas_create(&gpu_host, 4, 4);
    canvas_fill(&gpu_host, c, 0, 0, 4, 4, {1, 0, 0, 1});
    std::uint64_t batch = 0;
    // Submitted without waiting for its fence: the frame below must see the fill by the order of
    // submission alone.
    gpu::canvas_flush(r, batch);
    auto t = gpu::target_add_offscreen(r, {16, 16}, false);
    ASSERT_TRUE(t);
    // The 4 by 4 canvas is stretched over x and y 4 to 11, so (8, 8) lies inside it and (1, 1)
    // shows the clear colour.
    gpu::Cmd img = gpu::Image{
        .rect = {4, 4, 8, 8}, .uv = {0, 0, 1, 1}, .page = gpu_host.entries[c - 1].page, .color = {1, 1, 1, 1}};
    ASSERT_EQ(gpu::render(r, *t, std::span(&img, 1), {0, 0, 0, 1}, {}), gpu::Render_Result::OK) << r.last_error;
    auto px = gpu::target_read(r, *t);
    ASSERT_TRUE(px) << px.error();
    auto at = [&](int x, int y) {
        return std::array<int, 3>{(*px)[(y * 16 + x) * 4], (*px)[(y * 16 + x) * 4 + 1], (*px)[(y * 16 + x) * 4 + 2]};
    };
    EXPECT_EQ(at(8, 8), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(at(1, 1), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(Gpu_Diff, ACanvasNodePaintsItsPageInPlace) {
    Canvas c = canvas_create(&gpu_host, 64, 32);
    vt::Ui ui;
    Node n{};
    build_begin(ui);
    n = canvas(ui, Gpu{&gpu_host}, c, {.height = 16, .fit = Image_Fit::Stretch, .pixelated = true});
    build_finish(ui);
    // Just the height is given, so the width follows from the canvas's shape: 16 * 64 / 32 = 32.
    EXPECT_EQ(vt::at(ui, n).custom()->size, (Vec2{32, 16}));
    Layer out;
    // Set by hand because the node's paint function is called directly on the next line, without a
    // paint pass around it.
    ui.tree.paint_opacity = 1;
    vt::at(ui, n).custom()->paint(ui.tree, n, vt::at(ui, n), out);
    ASSERT_EQ(out.cmds.size(), 1u);
    const auto& d = std::get<Draw_Canvas>(out.cmds[0]);
    // The command names the canvas's own page, so drawing the node needs no copy of its texels.
    EXPECT_EQ(d.page, std::uint32_t(gpu_host.entries[c - 1].page));
    EXPECT_EQ(d.size, (std::array<std::int64_t, 2>{64, 32}));
    EXPECT_EQ(d.pixels, gpu::Pixels::Hard);
    EXPECT_EQ(d.fit, Image_Fit::Stretch);
}

}  // namespace
