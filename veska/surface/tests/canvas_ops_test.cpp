// Canvas operations on the reference path: the texel codec, argument rules, and the
// results of writes, fills, copies, blends, paints, transforms and filters, with pixman
// and Little CMS as outside oracles.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <random>

#include "veska/surface/canvas.hpp"
#include "veska/surface/canvas_texel.hpp"

namespace canvas_ops_test {

using namespace veska;
using F = gpu::Canvas_Format;
using B = gpu::Blend_Mode;

namespace {

// Fixture with one host that has no renderer. Operations then run at once on the bytes in each
// entry, so a test can look at the texels right after a call, with no flush or wait.
struct Ref : testing::Test {
    Canvas_Host host;  // no renderer: the reference path
    Canvas make(std::int64_t w, std::int64_t h, F f = F::RGBA8, gpu::Color_Space s = gpu::Color_Space::sRGB) {
        Canvas c = canvas_create(&host, w, h, f, s);
        EXPECT_NE(c, 0u);
        return c;
    }
    // Handles count from 1 and entries from 0. Handle 0 marks a failed creation and must not be
    // passed here.
    Canvas_Entry& at(Canvas c) { return host.entries[c - 1]; }
    std::vector<std::uint8_t>& px(Canvas c) { return at(c).pixels; }
    Texel texel(Canvas c, std::int64_t x, std::int64_t y) {
        Canvas_Entry& e = at(c);
        // Rows are packed without padding, so texel (x, y) starts at y * width + x texels into the
        // buffer.
        return canvas_decode(e.format, e.pixels.data() + (y * e.size[0] + x) * gpu::texel_bytes(e.format));
    }
    std::array<int, 4> bytes(Canvas c, std::int64_t x, std::int64_t y) {
        // The factor 4 fits RGBA8 alone; for other formats use texel, which asks for the texel
        // size.
        const std::uint8_t* p = px(c).data() + (y * at(c).size[0] + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

TEST(Canvas_Codec, EncodesAndDecodesEveryFormat) {
    // Values are clamped to 0..1, scaled and rounded to nearest: 0.5 * 255 = 127.5 gives 128, and
    // -0.2 gives 0. Sixteen-bit channels are stored low byte first: 0.25 * 65535 = 16383.75 rounds
    // to 0x4000, written as 00 40.
    struct Case {
        F f;
        Texel in;
        std::vector<std::uint8_t> out;
    } cases[] = {
        {F::RGBA8, {-0.2f, 0.5f, 1.7f, 1}, {0, 128, 255, 255}},
        {F::RGBA16, {0.5f, 0, 1, 0.25f}, {0x00, 0x80, 0, 0, 0xff, 0xff, 0x00, 0x40}},
        {F::R8, {0.5f, 1, 1, 1}, {128}},
        {F::R16, {1, 0, 0, 0}, {0xff, 0xff}},
    };
    for (const Case& c : cases) {
        auto t = canvas_encode(c.f, c.in);
        EXPECT_EQ(std::vector<std::uint8_t>(t.begin(), t.begin() + c.out.size()), c.out) << int(c.f);
        // The result has one fixed size for all formats, so the bytes past a smaller texel must be
        // zero and not leftovers.
        EXPECT_TRUE(std::all_of(t.begin() + c.out.size(), t.end(), [](auto b) { return b == 0; }));
    }
    auto f = canvas_encode(F::RGBA32F, {1.7f, -3, 0.25f, 1});
    EXPECT_EQ(canvas_decode(F::RGBA32F, f.data()), (Texel{1.7f, -3, 0.25f, 1})) << "floats are kept unclamped";
    std::uint8_t full[2] = {0xff, 0xff};
    // One-channel formats decode with green and blue at 0 and alpha at 1, so they act as opaque
    // red when used as colour.
    EXPECT_EQ(canvas_decode(F::R16, full), (Texel{1, 0, 0, 1}));
    std::uint8_t v[1] = {51};
    EXPECT_EQ(canvas_decode(F::R8, v), (Texel{0.2f, 0, 0, 1}));
}

TEST_F(Ref, CreateKeepsItsLimitsAndReusesHandlesZeroed) {
    // 32768 is the greatest side allowed; one more, a side of 0, a format value past the last and
    // a missing host each give handle 0.
    EXPECT_NE(canvas_create(&host, 32768, 1, F::R8), 0u);
    EXPECT_EQ(canvas_create(&host, 32769, 1, F::R8), 0u);
    EXPECT_EQ(canvas_create(&host, 4, 0), 0u);
    EXPECT_EQ(canvas_create(&host, 4, 4, F(5)), 0u);
    EXPECT_EQ(canvas_create(nullptr, 4, 4), 0u);
    Canvas a = make(2, 2);
    canvas_fill(&host, a, 0, 0, 2, 2, {1, 1, 1, 1});
    // A new canvas starts at version 1 and each change adds one, so one fill makes it 2.
    EXPECT_EQ(at(a).version, 2u);
    canvas_destroy(&host, a);
    Canvas b = make(2, 2);
    EXPECT_EQ(b, a) << "the lowest free slot";
    // The slot held white texels before. Reuse must clear all 16 bytes and start the version
    // again, or the new owner would see the old picture.
    EXPECT_EQ(px(b), std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(at(b).version, 1u);
}

TEST_F(Ref, RectanglesThatDoNotFitAreRefusedWhole) {
    Canvas c = make(4, 3);
    std::vector<std::uint8_t> one(4, 9);
    // Texel (3, 2) is the last one of a 4 by 3 canvas, so this checks that the bounds are not one
    // too tight.
    EXPECT_TRUE(canvas_write(&host, c, 3, 2, 1, 1, one));
    EXPECT_EQ(bytes(c, 3, 2), (std::array<int, 4>{9, 9, 9, 9}));
    // Taken after the good write, so it shows whether any of the refused calls below counted as a
    // change.
    std::uint64_t v = at(c).version;
    EXPECT_FALSE(canvas_write(&host, c, 4, 0, 1, 1, one));
    EXPECT_FALSE(canvas_write(&host, c, 0, 0, 2, 1, one)) << "one texel short";
    EXPECT_FALSE(canvas_write(&host, c, -1, 0, 1, 1, one));
    // Columns 2 to 4 would pass the edge by one. The fill returns nothing, so the version and
    // texel (2, 0) must show that it was refused and not clipped.
    canvas_fill(&host, c, 2, 0, 3, 1, {1, 0, 0, 1});
    EXPECT_EQ(at(c).version, v) << "nothing changed, nothing counted";
    EXPECT_EQ(bytes(c, 2, 0), (std::array<int, 4>{0, 0, 0, 0}));
}

// A fill covers its rectangle in every format and leaves the texels around it as they were.
TEST_F(Ref, AFillCoversItsRectangleAndNothingAround) {
    for (F f : {F::RGBA8, F::RGBA16, F::R8, F::R16, F::RGBA32F}) {
        SCOPED_TRACE(int(f));
        Canvas c = make(7, 5, f);
        // Not zero in every format: an empty one-channel texel decodes with alpha 1.
        const Texel before = texel(c, 0, 0);
        canvas_fill(&host, c, 2, 1, 4, 3, {0.25f, 0.5f, 0.75f, 1});
        // The colour goes through the format and back, so the comparison can be exact: rounding
        // and dropped channels are already in the expected value.
        const Texel inside = canvas_decode(f, canvas_encode(f, {0.25f, 0.5f, 0.75f, 1}).data());
        for (std::int64_t y = 0; y < 5; ++y)
            for (std::int64_t x = 0; x < 7; ++x) {
                // The right and lower ends are exclusive: x 2 to 5 and y 1 to 3 are inside.
                const bool in = x >= 2 && x < 6 && y >= 1 && y < 4;
                EXPECT_EQ(texel(c, x, y), in ? inside : before) << x << "," << y;
            }
    }
}

TEST_F(Ref, CopiesConvertBetweenFormatsAndRefuseOverlapsWithinACanvas) {
    Canvas wide = make(8, 1, F::RGBA16), rgba = make(8, 1), r8 = make(8, 1, F::R8);
    canvas_fill(&host, wide, 0, 0, 8, 1, {0.5f, 0.25f, 1, 1});
    ASSERT_TRUE(canvas_copy(&host, wide, 0, 0, 2, 1, rgba, 0, 0));
    // Sixteen-bit 0.5 is stored as 32768, which is 127.502 in steps of 8 bits and rounds to 128;
    // 0.25 becomes 63.75 and so 64.
    EXPECT_EQ(bytes(rgba, 0, 0), (std::array<int, 4>{128, 64, 255, 255}));
    ASSERT_TRUE(canvas_copy(&host, rgba, 0, 0, 1, 1, r8, 3, 0));
    EXPECT_EQ(px(r8)[3], 128) << "the red byte";
    ASSERT_TRUE(canvas_copy(&host, r8, 3, 0, 1, 1, rgba, 5, 0));
    // Coming back from one channel, green and blue are 0 and alpha is full; the values lost on the
    // way to R8 do not return.
    EXPECT_EQ(bytes(rgba, 5, 0), (std::array<int, 4>{128, 0, 0, 255}));
    // Columns 0 and 1 go to 2 and 3. The rectangles share an edge but no texel, so no source texel
    // is overwritten before it is read.
    EXPECT_TRUE(canvas_copy(&host, rgba, 0, 0, 2, 1, rgba, 2, 0)) << "touching";
    EXPECT_EQ(bytes(rgba, 3, 0), (std::array<int, 4>{128, 64, 255, 255}));
    // Columns 0 to 1 and 1 to 2 share column 1. The result would depend on the order of copying,
    // so the call is refused.
    EXPECT_FALSE(canvas_copy(&host, rgba, 0, 0, 2, 1, rgba, 1, 0)) << "one texel of overlap";
    EXPECT_FALSE(canvas_copy(&host, rgba, 7, 0, 2, 1, wide, 0, 0));
}

TEST_F(Ref, ALostCanvasRefusesEverythingUntilDestroyed) {
    Canvas c = make(2, 2), d = make(2, 2);
    // Marks the canvases as lost even on a host without a renderer, which lets the rule be tested
    // here.
    canvas_host_gpu_lost(&host);
    std::vector<std::uint8_t> b(16);
    EXPECT_FALSE(canvas_write(&host, c, 0, 0, 1, 1, b));
    EXPECT_FALSE(canvas_copy(&host, c, 0, 0, 1, 1, d, 0, 0));
    EXPECT_TRUE(canvas_write_begin(&host, c, 1, 1).empty());
    // A read of a lost canvas is still answered, as failed, so whoever asked does not wait
    // forever.
    canvas_read_ask(host, c, 0, 0, 1, 1, {}, 0);
    ASSERT_EQ(host.done.size(), 1u);
    EXPECT_FALSE(host.done[0].read.ok);
    // Destroying is the one thing that still works on it. It frees the slot, and the next creation
    // gets the same handle in working order.
    canvas_destroy(&host, c);
    EXPECT_FALSE(at(c).used);
    EXPECT_EQ(make(1, 1), c);
}

TEST(Canvas_Texel, ModesAtTheirEdges) {
    // Chosen where a formula divides by zero or changes branch. Divide takes 0 / 0 as 0 but 0.2 /
    // 0 as 1. Pin_Light with 0.25 is the lesser of 0.9 and 2 * 0.25. Vivid_Light with 0.75 dodges
    // by 2 * 0.75 - 1 = 0.5, so 0.5 / 0.5 = 1.
    struct Case {
        B m;
        float cb, cs, want;
    } cases[] = {
        {B::Color_Burn, 1, 0, 1},       {B::Divide, 0, 0, 0},
        {B::Divide, 0.2f, 0, 1},        {B::Hard_Mix, 0.5f, 0.5f, 1},
        {B::Hard_Mix, 0.5f, 0.49f, 0},  {B::Color_Dodge, 0, 1, 0},
        {B::Overlay, 0.5f, 0.3f, 0.3f}, {B::Pin_Light, 0.9f, 0.25f, 0.5f},
        {B::Subtract, 0.2f, 0.5f, 0},   {B::Vivid_Light, 0.5f, 0.75f, 1},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(blend_sep(c.m, c.cb, c.cs), c.want) << int(c.m);
    auto opaque = [](float r, float g, float b) { return Texel{r, g, b, 1}; };
    // Fixes position and seed at 0 and works on stored sRGB values, so just the mode, the two
    // texels and the opacity vary.
    auto bt = [](B m, Texel cb, Texel cs, float o = 1) {
        return blend_texel(m, 0, 0, 0, cb, cs, o, false, gpu::Color_Space::sRGB, gpu::Color_Space::sRGB);
    };
    // Both colours add up to 1. The comparison is by the sum, not channel by channel, so the tie
    // must not mix the two.
    EXPECT_EQ(bt(B::Darker_Color, opaque(0.2f, 0.3f, 0.5f), opaque(0.5f, 0.3f, 0.2f)), opaque(0.2f, 0.3f, 0.5f))
        << "equal sums keep the destination";
    // A grey source has no hue to give, so the result is grey. Its level is the destination's
    // luminance, 0.24 + 0.118 + 0.044 = 0.402.
    Texel hue = bt(B::Hue, opaque(0.8f, 0.2f, 0.4f), opaque(0.5f, 0.5f, 0.5f));
    float l = 0.3f * 0.8f + 0.59f * 0.2f + 0.11f * 0.4f;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(hue[i], l, 1e-6) << "a grey of the destination's luminance";
    for (int m = 0; m < int(gpu::blend_mode_count); ++m) {
        // Over a fully transparent destination there is nothing to mix with, so each mode must
        // return the source as it is. The destination's hidden colour must not leak in.
        Texel over_clear = bt(B(m), {0.1f, 0.9f, 0.3f, 0}, {0.7f, 0.2f, 0.6f, 0.5f});
        // Dissolve is left out because it takes or drops a source of alpha 0.5 whole instead of
        // keeping its alpha.
        if (B(m) != B::Dissolve) {
            EXPECT_EQ(over_clear, (Texel{0.7f, 0.2f, 0.6f, 0.5f})) << m;
        }
        // At opacity 0 the destination must come back exactly, Dissolve included.
        EXPECT_EQ(bt(B(m), opaque(0.3f, 0.6f, 0.9f), opaque(1, 0, 0), 0), opaque(0.3f, 0.6f, 0.9f)) << m;
    }
    // White is the neutral colour of Multiply, so the destination returns up to float rounding.
    Texel mul = bt(B::Multiply, opaque(0.3f, 0.6f, 0.9f), opaque(1, 1, 1));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(mul[i], (std::array{0.3f, 0.6f, 0.9f})[i], 1e-6);
}

TEST_F(Ref, NormalAtHalfOpacityInStoredValuesAndInLinearLight) {
    for (bool linear : {false, true}) {
        Canvas white = make(1, 1), black = make(1, 1);
        canvas_fill(&host, white, 0, 0, 1, 1, {1, 1, 1, 1});
        canvas_fill(&host, black, 0, 0, 1, 1, {0, 0, 0, 1});
        // Half white over black is 127.5 in stored values and rounds to 128. In linear light the
        // mix is 0.5 of full light, which encodes in sRGB as about 0.735 and gives 188.
        ASSERT_TRUE(canvas_blend(&host, white, 0, 0, 1, 1, black, 0, 0, B::Normal, 0.5f, 0, 0, linear));
        EXPECT_EQ(bytes(black, 0, 0),
                  (std::array<int, 4>{linear ? 188 : 128, linear ? 188 : 128, linear ? 188 : 128, 255}));
    }
}

TEST_F(Ref, BlendRefusesSharedCanvasesAndShortMasks) {
    Canvas s = make(4, 4), d = make(4, 4), m = make(2, 2, F::R8);
    // Refused although the two rectangles do not touch: unlike canvas_copy, a blend never takes
    // one canvas as both source and destination.
    EXPECT_FALSE(canvas_blend(&host, s, 0, 0, 2, 2, s, 2, 2, B::Normal, 1, 0, 0, false));
    // The destination as its own mask would be read while it is being written.
    EXPECT_FALSE(canvas_blend(&host, s, 0, 0, 2, 2, d, 0, 0, B::Normal, 1, d, 0, false));
    // Source columns 1 and 2 need a mask at least 3 wide and this one has 2. Starting at column 0,
    // as below, the same mask is enough.
    EXPECT_FALSE(canvas_blend(&host, s, 1, 0, 2, 2, d, 0, 0, B::Normal, 1, m, 0, false))
        << "the mask is in source texels";
    EXPECT_TRUE(canvas_blend(&host, s, 0, 0, 2, 2, d, 0, 0, B::Normal, 1, m, 0, false));
    // Source and mask are both just read, so sharing a canvas between them does no harm.
    EXPECT_TRUE(canvas_blend(&host, s, 0, 0, 2, 2, d, 0, 0, B::Normal, 1, s, 0, false)) << "the source as its own mask";
}

TEST_F(Ref, DissolveTakesOneSideOrTheOtherTexelByTexel) {
    Canvas s = make(16, 16), d = make(16, 16), d2 = make(16, 16);
    canvas_fill(&host, s, 0, 0, 16, 16, {1, 0, 0, 1});
    canvas_fill(&host, d, 0, 0, 16, 16, {0, 0, 1, 1});
    canvas_fill(&host, d2, 0, 0, 16, 16, {0, 0, 1, 1});
    // Seed 7 for both calls, so the second must repeat the first texel for texel.
    ASSERT_TRUE(canvas_blend(&host, s, 0, 0, 16, 16, d, 0, 0, B::Dissolve, 0.5f, 0, 7, false));
    ASSERT_TRUE(canvas_blend(&host, s, 0, 0, 16, 16, d2, 0, 0, B::Dissolve, 0.5f, 0, 7, false));
    int red = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            auto b = bytes(d, x, y);
            // Each texel is wholly red or wholly blue; a mixed one would mean that the opacity was
            // blended instead of compared with the noise.
            EXPECT_TRUE(b == (std::array<int, 4>{255, 0, 0, 255}) || b == (std::array<int, 4>{0, 0, 255, 255}));
            red += b[0] == 255;
        }
    // About 128 of 256 texels should turn red at opacity 0.5. The bounds of a quarter and three
    // quarters leave room for any reasonable noise.
    EXPECT_GT(red, 64);
    EXPECT_LT(red, 192);
    EXPECT_EQ(px(d), px(d2)) << "the same seed picks the same texels";
}

TEST_F(Ref, PaintAndEraseThroughAMask) {
    // The mask is fresh and therefore zero everywhere, which blocks the paint completely.
    Canvas c = make(4, 1), m = make(4, 1, F::R8);
    canvas_paint(&host, c, 0, 0, 4, 1, {1, 0, 0, 1}, 1, B::Normal, 0, false);
    EXPECT_EQ(bytes(c, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    std::uint64_t v = at(c).version;
    canvas_paint(&host, c, 0, 0, 4, 1, {0, 1, 0, 1}, 1, B::Normal, m, false);
    EXPECT_EQ(bytes(c, 1, 0), (std::array<int, 4>{255, 0, 0, 255})) << "a mask of 0 keeps the texel";
    // The call was valid, so it counts as a change even though no texel moved; just refused calls
    // leave the version alone.
    EXPECT_EQ(at(c).version, v + 1);
    canvas_paint(&host, c, 0, 0, 4, 1, {0, 1, 0, 0}, 1, B::Normal, 0, false);
    EXPECT_EQ(bytes(c, 1, 0), (std::array<int, 4>{255, 0, 0, 255})) << "a transparent colour keeps the texel";
    canvas_paint(&host, c, 0, 0, 4, 1, {0, 0, 0, 1}, 0.5f, B::Normal, 0, true);
    // 255 * 0.5 = 127.5 rounds to 128, while red stays at 255 because colour is stored
    // unmultiplied by alpha.
    EXPECT_EQ(bytes(c, 2, 0), (std::array<int, 4>{255, 0, 0, 128})) << "erasing at half opacity halves alpha";
    canvas_paint(&host, c, 0, 0, 4, 1, {0, 0, 0, 1}, 1, B::Normal, 0, true);
    EXPECT_EQ(bytes(c, 2, 0), (std::array<int, 4>{255, 0, 0, 0})) << "the colour stays";
    v = at(c).version;
    // Two refusals: the canvas as its own mask, then columns 1 to 4 on a canvas 4 wide. Paint
    // returns nothing, so the version is the witness.
    canvas_paint(&host, c, 0, 0, 4, 1, {0, 0, 0, 1}, 1, B::Normal, c, true);
    canvas_paint(&host, c, 1, 0, 4, 1, {0, 0, 0, 1}, 1, B::Normal, 0, true);
    EXPECT_EQ(at(c).version, v) << "refused";
}

TEST_F(Ref, StrokesMaskEachStrokeWholeThenPaintOrErase) {
    Canvas c = make(40, 20);
    const std::array<float, 9> twice{2, 0, 0, 0, 2, 0, 0, 0, 1};
    // A dot of width 4 at (5, 5) through a transform of scale 2: a disc of radius 4 at (10, 10).
    using P = std::vector<Stroke_Point>;
    std::vector<Canvas_Stroke> dot{{P{{{5, 5}, 4}}, {1, 0, 0, 1}, false}};
    canvas_strokes(&host, c, dot, twice, false);
    EXPECT_EQ(bytes(c, 10, 10), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(bytes(c, 12, 10), (std::array<int, 4>{255, 0, 0, 255})) << "inside the radius";
    // The texel's centre is at 15.5, which is 5.5 from the dot's centre at 10 and past the radius
    // of 4 plus half a pixel of soft edge.
    EXPECT_EQ(bytes(c, 15, 10)[3], 0) << "past radius and half a pixel";
    // The mask is drawn into a canvas of the host's own, which holds coverage alone and so needs a
    // single channel.
    EXPECT_EQ(host.entries[host.stroke_cover - 1].format, F::R8);
    // A stroke that runs over itself at half opacity: one mask, so the crossing is no darker.
    Canvas d = make(40, 20);
    std::vector<Canvas_Stroke> zig{{P{{{2, 10}, 4}, {{30, 10}, 4}, {{2, 10}, 4}}, {0, 0, 1, 0.5f}, true}};
    const std::array<float, 9> one{1, 0, 0, 0, 1, 0, 0, 0, 1};
    canvas_strokes(&host, d, zig, one, false);
    // Out and back cover this texel twice. Painted separately, two passes at 0.5 would give 1 -
    // 0.5 * 0.5 = 0.75.
    EXPECT_NEAR(texel(d, 15, 10)[3], 0.5f, 1.5f / 255);
    // Erasing at opacity 0.5 halves the alpha under the mask and keeps the colour.
    std::vector<Canvas_Stroke> rub{{P{{{5, 5}, 4}}, {0, 0, 0, 0.5f}, false}};
    canvas_strokes(&host, c, rub, twice, true);
    std::array<int, 4> half = bytes(c, 10, 10);
    EXPECT_EQ(half[0], 255);
    // The full alpha of 255 times 1 - 0.5 leaves 127.5; the tolerance of 1 accepts either
    // rounding.
    EXPECT_NEAR(half[3], 128, 1);
    // A transform of no scale and an unusable target draw nothing.
    std::vector<std::uint8_t> before = px(c);
    // The upper left 2 by 2 part is all zero, so each stroke would shrink to a point of no width.
    const std::array<float, 9> flat{0, 0, 0, 0, 0, 0, 0, 0, 1};
    canvas_strokes(&host, c, dot, flat, false);
    // Handle 99 was never given out; the call must return quietly and not index past the entries.
    canvas_strokes(&host, 99, dot, twice, false);
    EXPECT_EQ(px(c), before);
}

TEST_F(Ref, TransformsByTheirMatrix) {
    Canvas s = make(4, 2), d = make(12, 4);
    std::vector<std::uint8_t> texels(32);
    // Red runs from 10 to 80 in reading order, so one byte tells which source texel arrived.
    for (std::size_t i = 0; i < 8; ++i) texels[i * 4] = std::uint8_t(10 * (i + 1)), texels[i * 4 + 3] = 255;
    ASSERT_TRUE(canvas_write(&host, s, 0, 0, 4, 2, texels));
    // A translation by (5, 1) moves the texels there.
    ASSERT_TRUE(canvas_transform(&host, s, 0, 0, 4, 2, d, {1, 0, 0, 0, 1, 0, 5, 1, 1}, Resample::Nearest, 0, 1));
    EXPECT_EQ(bytes(d, 5, 1)[0], 10);
    // The last source texel, (3, 1), moves by (5, 1) to (8, 2).
    EXPECT_EQ(bytes(d, 8, 2)[0], 80);
    EXPECT_EQ(bytes(d, 4, 1)[3], 0) << "outside the source rectangle the texel is kept";
    // Scaling by 2 about the origin: texel (6, 2) of the destination comes from (3, 1).
    Canvas d2 = make(12, 4);
    ASSERT_TRUE(canvas_transform(&host, s, 0, 0, 4, 2, d2, {2, 0, 0, 0, 2, 0, 0, 0, 1}, Resample::Nearest, 0, 1));
    // Sampling goes backwards from texel centres: (6.5, 2.5) / 2 = (3.25, 1.25) lies in source
    // texel (3, 1), and so does (7.5, 3.5) / 2 = (3.75, 1.75) for the line below.
    EXPECT_EQ(bytes(d2, 6, 2)[0], 80);
    EXPECT_EQ(bytes(d2, 7, 3)[0], 80);
    // Bilinear by (0.3, 0): interior texels mix 0.7 and 0.3 of their neighbours.
    Canvas d3 = make(4, 2);
    ASSERT_TRUE(canvas_transform(&host, s, 0, 0, 4, 2, d3, {1, 0, 0, 0, 1, 0, 0.3f, 0, 1}, Resample::Bilinear, 0, 1));
    // Moved right by 0.3, texel 2 takes 0.7 of source 30 and 0.3 of its left neighbour 20, which
    // makes 27.
    EXPECT_NEAR(texel(d3, 2, 0)[0], (0.7f * 30 + 0.3f * 20) / 255, 1e-4);
    EXPECT_NEAR(texel(d3, 2, 0)[3], 1, 1e-6);
    std::uint64_t v = at(d).version;
    // A matrix with an empty second column cannot be inverted, so there is no way back to source
    // positions and the call fails.
    EXPECT_FALSE(canvas_transform(&host, s, 0, 0, 4, 2, d, {1, 0, 0, 0, 0, 0, 0, 0, 1}, Resample::Nearest, 0, 1));
    // A valid matrix that misses the destination is a success with nothing to do, unlike the
    // failure above.
    EXPECT_TRUE(canvas_transform(&host, s, 0, 0, 4, 2, d, {1, 0, 0, 0, 1, 0, 100, 0, 1}, Resample::Nearest, 0, 1));
    EXPECT_EQ(at(d).version, v) << "off the destination: nothing changes";
    // Source and destination must be different canvases, or later texels would sample ones already
    // replaced.
    EXPECT_FALSE(canvas_transform(&host, s, 0, 0, 4, 2, s, {1, 0, 0, 0, 1, 0, 0, 0, 1}, Resample::Nearest, 0, 1));
}

TEST_F(Ref, FiltersTexelByTexel) {
    Canvas c = make(3, 1);
    // The last texel is fully transparent, so a filter that divides by alpha meets a zero here.
    std::vector<std::uint8_t> texels{10, 20, 30, 255, 200, 100, 50, 128, 0, 0, 0, 0};
    ASSERT_TRUE(canvas_write(&host, c, 0, 0, 3, 1, texels));
    gpu::Filter id{.kind = gpu::Filter_Kind::Matrix};
    for (int k = 0; k < 4; ++k) id.colors[k][k] = 1;
    // Source and destination are the same canvas and rectangle, which this filter permits.
    ASSERT_TRUE(canvas_filter_run(&host, c, 0, 0, 3, 1, c, 0, 0, id, 0));
    EXPECT_EQ(px(c), texels) << "the identity in place";
    gpu::Filter invert = id;
    invert.colors[0][0] = -1;
    // Element 4 of a row is its offset, so red becomes 1 - red: 200 turns into 55, with the other
    // channels untouched.
    invert.colors[0][4] = 1;
    Canvas out = make(3, 1);
    ASSERT_TRUE(canvas_filter_run(&host, c, 0, 0, 3, 1, out, 0, 0, invert, 0));
    EXPECT_EQ(bytes(out, 1, 0), (std::array<int, 4>{55, 100, 50, 128}));
    Canvas curve = make(2, 1, F::RGBA32F);
    // The table runs from 0 at its first entry to 1 at its second. Interpolated between the two,
    // it returns each input unchanged.
    canvas_fill(&host, curve, 1, 0, 1, 1, {1, 1, 1, 1});
    ASSERT_TRUE(canvas_filter_run(&host, c, 0, 0, 3, 1, out, 0, 0, {.kind = gpu::Filter_Kind::Curves}, curve));
    EXPECT_EQ(px(out), texels) << "a straight curve";
    // A lookup table of n steps is n * n wide and n high: 17 * 17 = 289 by 17 fits, while 3 by 2
    // fits no n.
    Canvas bad = make(3, 2), lut = make(289, 17);
    EXPECT_FALSE(canvas_filter_run(&host, c, 0, 0, 3, 1, out, 0, 0, {.kind = gpu::Filter_Kind::Lut}, bad));
    EXPECT_TRUE(canvas_filter_run(&host, c, 0, 0, 3, 1, out, 0, 0, {.kind = gpu::Filter_Kind::Lut}, lut));
    // The output canvas cannot serve as its own table.
    EXPECT_FALSE(canvas_filter_run(&host, c, 0, 0, 3, 1, out, 0, 0, {.kind = gpu::Filter_Kind::Curves}, out));
}

TEST_F(Ref, BlursWithoutDarkFringesAndSharpensOnlyPastTheThreshold) {
    Canvas c = make(8, 1), out = make(8, 1);
    // The left half stays transparent black, the classic case in which a blur of unweighted colour
    // leaves a dark fringe.
    canvas_fill(&host, c, 4, 0, 4, 1, {1, 0, 0, 1});
    gpu::Filter blur{.kind = gpu::Filter_Kind::Blur, .sigma = 1.5f};
    ASSERT_TRUE(canvas_filter_run(&host, c, 0, 0, 8, 1, out, 0, 0, blur, 0));
    auto edge = bytes(out, 3, 0);
    // Texel 3 was transparent and gains alpha from the red side. Colour is weighted by alpha, so
    // the black neighbours add nothing to it and red stays 255.
    EXPECT_EQ(edge[0], 255) << "red, never darkened by the transparent side";
    EXPECT_GT(edge[3], 0);
    EXPECT_LT(edge[3], 255);
    // A Gaussian divides by sigma, so 0 needs a floor; one this narrow leaves each texel with its
    // own value.
    blur.sigma = 0;
    ASSERT_TRUE(canvas_filter_run(&host, c, 0, 0, 8, 1, out, 0, 0, blur, 0));
    EXPECT_EQ(px(out), px(c)) << "sigma 0 acts as 0.01";
    Canvas g = make(4, 1);
    std::vector<std::uint8_t> grey{100, 100, 100, 255, 140, 140, 140, 200, 90, 90, 90, 255, 160, 160, 160, 255};
    ASSERT_TRUE(canvas_write(&host, g, 0, 0, 4, 1, grey));
    // Values lie in 0..1, so no difference from the blurred image can reach a threshold of 2 and
    // the filter must change nothing.
    gpu::Filter sharpen{.kind = gpu::Filter_Kind::Sharpen, .sigma = 1, .amount = 2, .threshold = 2};
    ASSERT_TRUE(canvas_filter_run(&host, g, 0, 0, 4, 1, out, 0, 0, sharpen, 0));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(bytes(out, x, 0), bytes(g, x, 0));
    sharpen.threshold = 0;
    ASSERT_TRUE(canvas_filter_run(&host, g, 0, 0, 4, 1, out, 0, 0, sharpen, 0));
    // 140 stands between 100 and 90, so it lies above its blurred value and the difference is
    // added on top.
    EXPECT_GT(bytes(out, 1, 0)[0], 140) << "a bright texel between darker ones gets brighter";
    EXPECT_EQ(bytes(out, 1, 0)[3], 200) << "alpha is kept";
}

TEST_F(Ref, ReadsAreAnsweredInALaterTurnUnderOneCounter) {
    Canvas c = make(2, 3, F::R8);
    // Without a renderer the answer is ready at once, but it is queued in host.done and not
    // returned, so callers follow the same path as with a GPU.
    std::uint32_t a = canvas_host_read(host, c, 0, 0, 2, 3);
    std::uint32_t b = canvas_host_read(host, c, 1, 0, 2, 1);
    EXPECT_NE(a, b);
    ASSERT_EQ(host.done.size(), 2u);
    EXPECT_TRUE(host.done[0].read.ok);
    // 2 * 3 texels of one byte each.
    EXPECT_EQ(host.done[0].read.pixels.size(), 6u);
    EXPECT_FALSE(host.done[1].read.ok) << "one texel past the edge";
    // A failed answer still reports the size that was requested, not one cut to the canvas.
    EXPECT_EQ(host.done[1].read.w, 2) << "the rectangle as asked";
}

// pixman's separable and non-separable PDF modes over opaque texels agree with ours.
TEST_F(Ref, AgreesWithPixmanForTheModesItHas) {
    struct Pair {
        B mode;
        pixman_op_t op;
    } pairs[] = {{B::Multiply, PIXMAN_OP_MULTIPLY},         {B::Screen, PIXMAN_OP_SCREEN},
                 {B::Overlay, PIXMAN_OP_OVERLAY},           {B::Darken, PIXMAN_OP_DARKEN},
                 {B::Lighten, PIXMAN_OP_LIGHTEN},           {B::Color_Dodge, PIXMAN_OP_COLOR_DODGE},
                 {B::Color_Burn, PIXMAN_OP_COLOR_BURN},     {B::Hard_Light, PIXMAN_OP_HARD_LIGHT},
                 {B::Soft_Light, PIXMAN_OP_SOFT_LIGHT},     {B::Difference, PIXMAN_OP_DIFFERENCE},
                 {B::Exclusion, PIXMAN_OP_EXCLUSION},       {B::Hue, PIXMAN_OP_HSL_HUE},
                 {B::Saturation, PIXMAN_OP_HSL_SATURATION}, {B::Color, PIXMAN_OP_HSL_COLOR},
                 {B::Luminosity, PIXMAN_OP_HSL_LUMINOSITY}};
    constexpr int n = 32;
    std::mt19937 rng(42);
    std::vector<std::uint32_t> sp(n * n), dp(n * n);
    std::vector<std::uint8_t> sb(n * n * 4), db(n * n * 4);
    for (int i = 0; i < n * n; ++i) {
        std::uint8_t s[3], d[3];
        for (int k = 0; k < 3; ++k) s[k] = std::uint8_t(rng()), d[k] = std::uint8_t(rng());
        // The same colours are kept twice: here as 32-bit words with alpha on top, as pixman reads
        // them, and further down as bytes in R, G, B, A order for the canvas.
        sp[i] = 0xff000000u | s[0] << 16 | s[1] << 8 | s[2];
        dp[i] = 0xff000000u | d[0] << 16 | d[1] << 8 | d[2];
        for (int k = 0; k < 3; ++k) sb[i * 4 + k] = s[k], db[i * 4 + k] = d[k];
        // pixman expects colours multiplied by alpha and canvases store them unmultiplied. At full
        // alpha the two agree, so just the blend formulas are compared.
        sb[i * 4 + 3] = db[i * 4 + 3] = 255;
    }
    for (const Pair& p : pairs) {
        SCOPED_TRACE(int(p.mode));
        // A fresh copy for each mode, because the composite writes its result over the
        // destination.
        std::vector<std::uint32_t> out = dp;
        // The image wraps the vector's memory without copying it, so the vector must outlive the
        // image, and the unref below does not free the texels.
        pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, n, n, sp.data(), n * 4);
        pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, n, n, out.data(), n * 4);
        pixman_image_composite32(p.op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, n, n);
        pixman_image_unref(src);
        pixman_image_unref(dst);
        Canvas s = make(n, n), d = make(n, n);
        ASSERT_TRUE(canvas_write(&host, s, 0, 0, n, n, sb));
        ASSERT_TRUE(canvas_write(&host, d, 0, 0, n, n, db));
        ASSERT_TRUE(canvas_blend(&host, s, 0, 0, n, n, d, 0, 0, p.mode, 1, 0, 0, false));
        int worst = 0;
        // Red sits at bit 16 of the pixman word, green at 8 and blue at 0, which is 16 - 8 * k for
        // channel k.
        for (int i = 0; i < n * n; ++i)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int(px(d)[i * 4 + k]) - int((out[i] >> (16 - 8 * k)) & 0xff)));
        // Both sides round to 8 bits, each by its own arithmetic, so a difference of two steps is
        // accepted.
        EXPECT_LE(worst, 2);
        canvas_destroy(&host, s);
        canvas_destroy(&host, d);
    }
}

cmsHPROFILE rgb_profile(gpu::Color_Space s) {
    // One white point for all the profiles, so adaptation to the profile white cancels out between
    // any two of them and the primaries and curves are what is tested.
    cmsCIExyY white{0.3127, 0.3290, 1};
    cmsCIExyYTRIPLE p;
    if (s == gpu::Color_Space::Display_P3)
        p = {{0.68, 0.32, 1}, {0.265, 0.69, 1}, {0.15, 0.06, 1}};
    else if (s == gpu::Color_Space::Adobe_RGB)
        p = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    else
        p = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* curve;
    if (s == gpu::Color_Space::Adobe_RGB) {
        // Adobe RGB is a pure power curve whose exponent is 563 / 256, slightly below 2.2.
        curve = cmsBuildGamma(nullptr, 2.19921875);
    } else {
        // Type 4 takes the exponent, scale, offset, slope and threshold in this order. Below
        // 0.04045 the curve is the straight line x / 12.92, so 0.04 gives about 0.0031; above it
        // the power applies.
        double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    }
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE out = cmsCreateRGBProfile(&white, &p, curves);
    // One curve serves all three channels, so it is freed once. The profile keeps its own copies,
    // and the caller must close the profile.
    cmsFreeToneCurve(curve);
    return out;
}

// Colour conversion matches Little CMS between matrix-and-curve profiles of the spaces.
TEST_F(Ref, ConvertAgreesWithLittleCms) {
    using S = gpu::Color_Space;
    constexpr int n = 64;
    std::mt19937 rng(7);
    std::vector<float> in(n * 3);
    std::vector<std::uint8_t> texels(n * 16);
    for (int i = 0; i < n; ++i) {
        // Steps of 1/999 reach both 0 and 1 exactly, so the ends of the curves can occur too.
        for (int k = 0; k < 3; ++k) in[i * 3 + k] = float(rng() % 1000) / 999.0f;
        // The canvas needs an alpha and Little CMS gets three floats per colour; alpha 1 keeps it
        // out of the comparison.
        Texel t{in[i * 3], in[i * 3 + 1], in[i * 3 + 2], 1};
        std::memcpy(texels.data() + i * 16, t.data(), 16);
    }
    for (auto [from, to] :
         {std::pair{S::sRGB, S::Display_P3}, {S::sRGB, S::Adobe_RGB}, {S::Display_P3, S::Adobe_RGB}}) {
        SCOPED_TRACE(std::to_string(int(from)) + " to " + std::to_string(int(to)));
        cmsHPROFILE a = rgb_profile(from), b = rgb_profile(to);
        cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_RGB_FLT, b, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0);
        ASSERT_NE(t, nullptr);
        std::vector<float> want(n * 3);
        cmsDoTransform(t, in.data(), want.data(), n);
        // The values are already in want, so the transform and then both profiles can go before
        // the canvas side starts.
        cmsDeleteTransform(t);
        cmsCloseProfile(a);
        cmsCloseProfile(b);
        // Float canvases on both ends, so no rounding to 8 or 16 bits blurs the comparison.
        Canvas s = make(n, 1, F::RGBA32F, from), d = make(n, 1, F::RGBA32F, to);
        ASSERT_TRUE(canvas_write(&host, s, 0, 0, n, 1, texels));
        // The filter is given no matrix: it takes the two spaces from the canvases themselves.
        ASSERT_TRUE(canvas_filter_run(&host, s, 0, 0, n, 1, d, 0, 0, {.kind = gpu::Filter_Kind::Convert}, 0));
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(texel(d, i, 0)[k], want[i * 3 + k], 2e-3) << i;
    }
}

}  // namespace

}  // namespace canvas_ops_test
