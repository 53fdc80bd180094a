// Adjustment layers: the colour maths at known answers, the tone curve's tangents, the
// table cache, and adjustment layers drawn in the composite on the CPU host.
#include <gtest/gtest.h>

#include <random>

#include "apps/imagecore/testing/doc_fixture.hpp"

using namespace imagecore;
using namespace imagecore::testing;

namespace {

Adjust with_curve(std::initializer_list<std::array<float, 2>> points) {
    Adjust a = adjust_start(Adjust_Kind::Curves);
    std::size_t n = 0;
    for (auto p : points) a.curve[0][n++] = p;
    a.curve_n[0] = std::uint8_t(n);
    return a;
}

TEST(Adjust_Maths, NeutralSettingsLeaveColoursAlone) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    for (Adjust_Kind k : {Adjust_Kind::None, Adjust_Kind::Brightness_Contrast, Adjust_Kind::Levels,
                          Adjust_Kind::Curves, Adjust_Kind::Exposure, Adjust_Kind::Hue_Saturation,
                          Adjust_Kind::Vibrance, Adjust_Kind::Colour_Balance, Adjust_Kind::Channel_Mixer}) {
        SCOPED_TRACE(int(k));
        Adjust a = adjust_start(k);
        for (int i = 0; i < 200; ++i) {
            std::array<float, 3> c{u(rng), u(rng), u(rng)};
            auto o = adjust_is_1d(k) ? std::array{adjust_channel(a, 0, c[0]), adjust_channel(a, 1, c[1]),
                                                  adjust_channel(a, 2, c[2])}
                                     : adjust_colour(a, c);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(o[j], c[j], 1e-5f);
        }
    }
}

TEST(Adjust_Maths, KnownAnswers) {
    Adjust post = adjust_start(Adjust_Kind::Posterize);
    post.steps = 2;
    EXPECT_EQ(adjust_channel(post, 0, 0.49f), 0.0f);
    EXPECT_EQ(adjust_channel(post, 0, 0.5f), 1.0f);  // halves away from zero
    post.steps = 1000;  // as 255
    EXPECT_FLOAT_EQ(adjust_channel(post, 1, 0.503f), 128.0f / 254.0f);

    Adjust thr = adjust_start(Adjust_Kind::Threshold);
    EXPECT_EQ(adjust_colour(thr, {0.5f, 0.5f, 0.5f})[0], 0.0f);  // 127.5 is below 128
    const float g = 128.0f / 255.0f;
    EXPECT_EQ(adjust_colour(thr, {g, g, g})[0], 1.0f);

    Adjust inv = adjust_start(Adjust_Kind::Invert);
    EXPECT_FLOAT_EQ(adjust_channel(inv, 2, 0.25f), 0.75f);

    Adjust lv = adjust_start(Adjust_Kind::Levels);
    lv.levels[1] = {0.2f, 0.6f, 1, 0, 1};  // red row, then the composite row halves the output
    lv.levels[0] = {0, 1, 1, 0, 0.5f};
    EXPECT_FLOAT_EQ(adjust_channel(lv, 0, 0.4f), 0.25f);
    EXPECT_FLOAT_EQ(adjust_channel(lv, 1, 0.4f), 0.2f);

    Adjust ex = adjust_start(Adjust_Kind::Exposure);
    ex.exposure = 1;
    EXPECT_FLOAT_EQ(adjust_channel(ex, 0, 0.25f), 0.5f);
    EXPECT_EQ(adjust_channel(ex, 0, 0.75f), 1.0f);

    auto [h, s, l] = hsl_of(1, 0, 0);
    EXPECT_FLOAT_EQ(h, 0);
    EXPECT_FLOAT_EQ(s, 1);
    EXPECT_FLOAT_EQ(l, 0.5f);
    EXPECT_FLOAT_EQ(hsl_of(0, 0, 1)[0], 240);
    EXPECT_FLOAT_EQ(hsl_of(1, 0, 1)[0], 300);

    Adjust hs = adjust_start(Adjust_Kind::Hue_Saturation);
    hs.hue = 120;  // red turns green
    auto o = adjust_colour(hs, {1, 0, 0});
    EXPECT_NEAR(o[0], 0, 1e-5f);
    EXPECT_NEAR(o[1], 1, 1e-5f);
    EXPECT_NEAR(o[2], 0, 1e-5f);

    Adjust bw = adjust_start(Adjust_Kind::Black_White);
    EXPECT_NEAR(adjust_colour(bw, {1, 0, 0})[1], 0.4f, 1e-5f);  // the reds weight
    EXPECT_NEAR(adjust_colour(bw, {0, 0, 1})[0], 0.2f, 1e-5f);  // the blues weight

    Adjust gm = adjust_start(Adjust_Kind::Gradient_Map);
    gm.map_from = {1, 0, 0}, gm.map_to = {0, 0, 1};
    o = adjust_colour(gm, {1, 1, 1});
    EXPECT_NEAR(o[0], 0, 1e-5f);
    EXPECT_NEAR(o[2], 1, 1e-5f);

    Adjust mx = adjust_start(Adjust_Kind::Channel_Mixer);
    mx.mixer[0] = {0, 0, 100, 10};
    mx.monochrome = true;
    o = adjust_colour(mx, {0.9f, 0.1f, 0.3f});
    for (float v : o) EXPECT_NEAR(v, 0.4f, 1e-5f);
}

TEST(Adjust_Curve, TangentsEndsAndIdentity) {
    Adjust a = with_curve({{0, 0}, {0.5f, 0.8f}, {1, 1}});
    const float e = 1e-3f;
    EXPECT_NEAR(curve_at(a, 0, e) / e, 1.6f, 0.01f);
    EXPECT_NEAR((1 - curve_at(a, 0, 1 - e)) / e, 0.4f, 0.01f);
    EXPECT_NEAR((curve_at(a, 0, 0.5f + e) - curve_at(a, 0, 0.5f - e)) / (2 * e), 1.0f, 0.01f);
    EXPECT_FLOAT_EQ(curve_at(a, 0, 0.5f), 0.8f);

    Adjust peak = with_curve({{0, 0}, {0.5f, 1}, {1, 0}});
    EXPECT_NEAR(curve_at(peak, 0, 0.5f + e), 1.0f, 1e-4f);  // flat at a local peak

    Adjust ends = with_curve({{0.2f, 0.3f}, {0.8f, 0.6f}});
    EXPECT_EQ(curve_at(ends, 0, 0.1f), 0.3f);
    EXPECT_EQ(curve_at(ends, 0, 0.9f), 0.6f);

    for (std::uint8_t n : {0, 1}) {
        Adjust id = with_curve({{0.5f, 0.9f}});
        id.curve_n[0] = n;
        EXPECT_EQ(curve_at(id, 0, 0.3f), 0.3f);
    }
}

TEST(Adjust_Numbers, RoundTripAndStoredCountsAreHeld) {
    Adjust a = adjust_start(Adjust_Kind::Photo_Filter);
    a.balance[2][1] = -40, a.colorize = true, a.curve_n[2] = 7, a.map_to = {0.1f, 0.2f, 0.3f}, a.steps = 9;
    auto n = adjust_numbers(a);
    EXPECT_EQ(adjust_from_numbers(a.kind, n), a);
    n[150] = 40;  // the first curve count, far past the 16 points held
    EXPECT_EQ(adjust_from_numbers(a.kind, n).curve_n[0], 16);
    EXPECT_EQ(adjust_from_numbers(Adjust_Kind::Levels, {}), adjust_start(Adjust_Kind::Levels));
}

struct Adjust_Doc : ::testing::Test {
    veska::Canvas_Host host;
    Doc_Ptr doc = doc_blank(&host, 16, 8);
    std::uint32_t base = 0, adj = 0;
    void SetUp() override {
        ASSERT_TRUE(doc);
        base = add_pixels(*doc, 0, {1, 0, 0, 1}, {0, 0, 8, 8});
        add_pixels(*doc, 0, {0, 0, 1, 1}, {8, 0, 8, 8});
        auto id = layer_add(*doc, Layer_Kind::Adjustment, "Invert");
        ASSERT_TRUE(id);
        adj = *id;
        set(adjust_start(Adjust_Kind::Invert));
    }
    void set(const Adjust& a) {
        Props p = layer(*doc, adj)->props;
        p.adjust = a;
        layer_set(*doc, adj, p, "Adjust", 0);
        doc->dirty = doc_rect(*doc);
        composite_update(*doc);
    }
    std::array<int, 4> at(std::int64_t x) { return texel8(host, doc->composite, x, 4); }
    // A layer's properties changed as one step, and the composite drawn again.
    template <class F>
    void change(std::uint32_t id, F f) {
        Props p = layer(*doc, id)->props;
        f(p);
        layer_set(*doc, id, p, "Change", 0);
        doc->dirty = doc_rect(*doc);
        composite_update(*doc);
    }
};

TEST_F(Adjust_Doc, AnAdjustmentRecoloursWhatIsBelowAndHidingItBringsThePictureBack) {
    EXPECT_EQ(at(2), (std::array{0, 255, 255, 255}));
    EXPECT_EQ(at(12), (std::array{255, 255, 0, 255}));
    Props p = layer(*doc, adj)->props;
    p.visible = false;
    layer_set(*doc, adj, p, "Hide", 0);
    doc->dirty = doc_rect(*doc);
    composite_update(*doc);
    EXPECT_EQ(at(2), (std::array{255, 0, 0, 255}));
    EXPECT_EQ(at(12), (std::array{0, 0, 255, 255}));
}

TEST_F(Adjust_Doc, AClippedAdjustmentRecoloursOnlyWhatItsBaseCovers) {
    // The base is the blue layer over the right half; the red left half lies outside it.
    change(adj, [](Props& p) { p.clip = true; });
    EXPECT_EQ(at(2), (std::array{255, 0, 0, 255}));
    EXPECT_EQ(at(12), (std::array{255, 255, 0, 255}));
    // A hidden base hides its run with it; an adjustment's own mask narrows it further.
    const std::uint32_t blue = doc->stack[std::size_t(stack_index(*doc, adj)) - 1].id;
    ASSERT_TRUE(mask_add(*doc, adj));
    veska::canvas_fill(&host, layer(*doc, adj)->mask, 12, 0, 4, 8, {0, 0, 0, 1});
    doc->dirty = doc_rect(*doc);
    composite_update(*doc);
    EXPECT_EQ(at(10), (std::array{255, 255, 0, 255}));
    EXPECT_EQ(at(13), (std::array{0, 0, 255, 255}));
    change(blue, [](Props& p) { p.visible = false; });
    EXPECT_EQ(at(2), (std::array{255, 0, 0, 255}));
    EXPECT_EQ(at(12), (std::array{0, 0, 0, 0}));
}

TEST_F(Adjust_Doc, TheTableIsKeptUntilTheSettingsChangeAndItsShapeFollowsTheKind) {
    const veska::Canvas first = layer(*doc, adj)->table;
    ASSERT_NE(first, 0u);
    EXPECT_EQ(host.entries[first - 1].size, (std::array<std::int64_t, 2>{1024, 1}));
    doc->dirty = doc_rect(*doc);
    composite_update(*doc);
    EXPECT_EQ(layer(*doc, adj)->table, first);

    Adjust hs = adjust_start(Adjust_Kind::Hue_Saturation);
    hs.hue = 120;
    set(hs);
    const veska::Canvas t = layer(*doc, adj)->table;
    ASSERT_NE(t, 0u);
    EXPECT_EQ(host.entries[t - 1].size, (std::array<std::int64_t, 2>{1089, 33}));
    EXPECT_TRUE(layer(*doc, adj)->table_3d);
    auto red = at(2), blue = at(12);  // red to green, blue to red
    EXPECT_LE(red[0], 2);
    EXPECT_GE(red[1], 253);
    EXPECT_LE(red[2], 2);
    EXPECT_GE(blue[0], 253);
    EXPECT_LE(blue[1], 2);
    EXPECT_LE(blue[2], 2);

    // A Black & White tint changed while the tint is off rebuilds the table to the same grey.
    set(adjust_start(Adjust_Kind::Black_White));
    auto grey = at(2);
    Adjust bw = adjust_start(Adjust_Kind::Black_White);
    bw.tint = {0, 1, 0};
    set(bw);
    EXPECT_EQ(layer(*doc, adj)->table_for, bw);
    EXPECT_EQ(at(2), grey);
    EXPECT_EQ(grey[0], 102);  // the reds weight, 40 %
}

TEST_F(Adjust_Doc, OpacityAndMaskBlendTheAdjustmentBack) {
    Props p = layer(*doc, adj)->props;
    p.opacity = 0.5f;
    layer_set(*doc, adj, p, "Opacity", 0);
    doc->dirty = doc_rect(*doc);
    composite_update(*doc);
    auto half = at(2);
    EXPECT_NEAR(half[0], 128, 1);
    EXPECT_NEAR(half[1], 128, 1);

    p.opacity = 1;
    layer_set(*doc, adj, p, "Opacity", 0);
    ASSERT_TRUE(mask_add(*doc, adj));
    veska::canvas_fill(&host, layer(*doc, adj)->mask, 0, 0, 8, 8, {0, 0, 0, 1});  // hides the left half
    doc->dirty = doc_rect(*doc);
    composite_update(*doc);
    EXPECT_EQ(at(2), (std::array{255, 0, 0, 255}));
    EXPECT_EQ(at(12), (std::array{255, 255, 0, 255}));
}

}  // namespace
