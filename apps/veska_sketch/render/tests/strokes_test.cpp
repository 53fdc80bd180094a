// Strokes onto canvases on the CPU reference path: a dot's disc, widths from pressure,
// what counts as erasing, batches of painting and erasing equal to one by one, the view
// rectangle, screen-constant widths, and the smoothed curve through every sample.
#include <gtest/gtest.h>

#include "apps/veska_sketch/core/state.hpp"

using namespace veska_sketch;

namespace {

// One drawing unit is one canvas pixel here, so the expected pixels can be read from the sample
// positions.
constexpr std::array<float, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
// Wide enough that no stroke in these tests is culled unless a test passes its own view.
constexpr Vec2f all_min{-1e6f, -1e6f}, all_max{1e6f, 1e6f};

struct Sketch_Strokes : testing::Test {
    veska::Canvas_Host host;
    veska::Canvas make(int w = 64, int h = 48) {
        veska::Canvas c = veska::canvas_create(&host, w, h);
        EXPECT_NE(c, 0u);
        return c;
    }
    std::array<int, 4> px(veska::Canvas c, int x, int y) {
        const veska::Canvas_Entry& e = host.entries[c - 1];
        const std::uint8_t* p = e.pixels.data() + (std::size_t(y) * std::size_t(e.size[0]) + std::size_t(x)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    int draw(veska::Canvas c, std::span<const Stroke> strokes, float zoom = 1, float scale = 1) {
        return strokes_into(&host, c, strokes, identity, zoom, all_min, all_max, scale);
    }
};

// Pressure is 1 throughout, so each stroke has its full width whatever its kind.
Stroke line(std::vector<Vec2f> at, Color color = {0, 0, 1, 1}, float width = 6, Brush_Kind kind = Brush_Kind::Pencil) {
    Stroke st{.color = color, .width = width, .kind = kind};
    for (Vec2f p : at) st.samples.push_back({p, 1});
    return st;
}

}  // namespace

// The sample sits at the centre of pixel (20, 20) with a radius of 5. Pixel (24, 20) is 4 away and
// filled; (24, 24) is about 5.7 away and stays empty, so the shape is round.
TEST_F(Sketch_Strokes, OneSampleIsAFilledDiscOfItsWidth) {
    veska::Canvas c = make();
    Stroke dot = line({{20.5f, 20.5f}}, {1, 0, 0, 1}, 10);
    EXPECT_EQ(draw(c, std::span(&dot, 1)), 1);
    EXPECT_EQ(px(c, 20, 20), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(px(c, 24, 20)[3], 255) << "4 from the centre, inside the radius of 5";
    EXPECT_EQ(px(c, 26, 20)[3], 0) << "past the edge";
    EXPECT_EQ(px(c, 24, 24)[3], 0) << "the corner of its square is not drawn";
    // Two identical samples draw the same disc.
    veska::Canvas d = make();
    // The segment has length 0 and gets a single step, so the same point is drawn twice.
    Stroke twice = line({{20.5f, 20.5f}, {20.5f, 20.5f}}, {1, 0, 0, 1}, 10);
    draw(d, std::span(&twice, 1));
    EXPECT_EQ(host.entries[c - 1].pixels, host.entries[d - 1].pixels);
}

TEST(Sketch_Pressure, WidthsFromPressureCurveAndKind) {
    using K = Brush_Kind;
    using P = Pressure_Curve;
    // The width is a share of the base of 10. Pencil with the Soft curve at 0.25 gives sqrt(0.25)
    // = 0.5 and 0.6 + 0.4 * 0.5 = 0.8. The value 7 tests the clamp, and the 9s test unknown curves
    // and kinds.
    struct Case {
        K kind;
        P curve;
        float pressure, width;
    } cases[] = {
        {K::Brush, P::Firm, 0, 0.15f},        {K::Pencil, P::Firm, 0, 0.6f},   {K::Pencil, P::Normal, 0.5f, 0.8f},
        {K::Brush, P::Normal, 0.5f, 0.3625f}, {K::Highlighter, P::Firm, 0, 1}, {K::Eraser, P::Soft, 0.1f, 1},
        {K::Pencil, P::Soft, 0.25f, 0.8f},    {K::Pencil, P::Normal, 7, 1},    {K::Pencil, P(9), 0.5f, 0.8f},
        {K(9), P::Normal, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        Stroke st{.kind = c.kind, .pressure_curve = c.curve};
        EXPECT_NEAR(sample_width(st, {{0, 0}, c.pressure}, 10), 10 * c.width, 1e-5f)
            << int(c.kind) << " " << int(c.curve) << " " << c.pressure;
    }
}

TEST_F(Sketch_Strokes, ExactlyTheEraserColourErases) {
    veska::Canvas c = make();
    veska::canvas_fill(&host, c, 0, 0, 64, 48, {1, 1, 1, 1});
    Stroke rub = line({{10, 10}, {30, 10}}, ERASER_COLOR);
    draw(c, std::span(&rub, 1));
    EXPECT_EQ(px(c, 20, 10)[3], 0) << "a pencil in the eraser colour erases";
    EXPECT_EQ(px(c, 20, 10)[0], 255) << "and keeps the colour channels";
    // Alpha has no tolerance, unlike the other channels, so 0.99 is enough to make the stroke
    // paint.
    Color dark = ERASER_COLOR;
    dark[3] = 0.99f;
    Stroke paint = line({{10, 30}, {30, 30}}, dark);
    draw(c, std::span(&paint, 1));
    EXPECT_EQ(px(c, 20, 30)[3], 255);
    EXPECT_LT(px(c, 20, 30)[0], 40) << "alpha 0.99 paints in the dark colour";
    Stroke eraser = line({{10, 40}, {30, 40}}, {1, 0, 0, 1}, 6, Brush_Kind::Eraser);
    draw(c, std::span(&eraser, 1));
    EXPECT_EQ(px(c, 20, 40)[3], 0) << "the Eraser kind erases whatever its colour";
}

// The modes alternate so that strokes_into has to flush at each change. A stroke moved across a
// change would leave different pixels than drawing them singly.
TEST_F(Sketch_Strokes, AlternatingPaintAndEraseEqualsDrawingThemOneByOne) {
    std::vector<Stroke> run = {
        line({{5, 5}, {50, 40}}, {0.8f, 0.1f, 0.1f, 1}, 8),
        line({{5, 40}, {50, 5}}, ERASER_COLOR, 5),
        line({{30, 2}, {30, 45}}, {0.1f, 0.6f, 0.2f, 0.7f}, 6, Brush_Kind::Highlighter),
        line({{2, 24}, {60, 24}}, {0, 0, 0, 1}, 4, Brush_Kind::Eraser),
        line({{20, 20}}, {0.2f, 0.2f, 0.9f, 1}, 12),
    };
    veska::Canvas all = make(), each = make();
    EXPECT_EQ(draw(all, run), 5);
    for (const Stroke& st : run) draw(each, std::span(&st, 1));
    EXPECT_EQ(host.entries[all - 1].pixels, host.entries[each - 1].pixels);
    // On the first line and clear of the two erasing ones, so the comparison above was not between
    // two empty canvases.
    EXPECT_GT(px(all, 40, 32)[3], 0);
}

TEST_F(Sketch_Strokes, TheViewRectangleAndScreenConstantWidths) {
    veska::Canvas c = make();
    Stroke far = line({{500, 500}, {600, 600}});
    // Even with its half width of 3 the stroke begins at 497, far beyond the view's edge at 64.
    EXPECT_EQ(strokes_into(&host, c, std::span(&far, 1), identity, 1, {0, 0}, {64, 48}, 1), 0);
    Stroke touching = line({{67, 10}});  // its half width of 3 reaches x = 64
    EXPECT_EQ(strokes_into(&host, c, std::span(&touching, 1), identity, 1, {0, 0}, {64, 48}, 1), 1);
    Stroke none{.width = 4};
    EXPECT_EQ(draw(c, std::span(&none, 1)), 0);
    // Screen-constant: canvas pixels with a scale, drawing units at the zoom without one.
    Stroke fixed = line({{0, 0}}, {1, 1, 1, 1}, 4);
    fixed.kind = Brush_Kind::Highlighter;
    fixed.screen_constant = true;
    // A Highlighter ignores pressure, so the base comes through unchanged: 4 * 2 = 8 canvas pixels
    // at scale 2, and 4 / 2 = 2 drawing units at zoom 2.
    EXPECT_EQ(stroke_points(fixed, 4 * 2.0f, true, 3, all_min, all_max).at(0).width, 8);
    EXPECT_EQ(stroke_points(fixed, 4 / 2.0f, false, 2, all_min, all_max).at(0).width, 2);
}

TEST(Sketch_Smoothing, TheCurvePassesThroughEverySample) {
    Stroke st = line({{0, 0}, {30, 0}, {30, 30}, {0.5f, 0.5f}});
    std::vector<veska::Stroke_Point> pts = stroke_points(st, 6, false, 1, all_min, all_max);
    // 10, 10 and ceil(41.7 / 3) = 14 steps, each sample once.
    ASSERT_EQ(pts.size(), 35u);
    // With 10, 10 and 14 steps after the first point, the samples land on indexes 0, 10, 20 and
    // 34.
    EXPECT_EQ(pts[0].pos, st.samples[0].pos);
    EXPECT_EQ(pts[10].pos, st.samples[1].pos);
    EXPECT_EQ(pts[20].pos, st.samples[2].pos);
    EXPECT_EQ(pts[34].pos, st.samples[3].pos);
    // Index 5 is the middle of the first segment, where the pull of the third sample takes y to
    // -1.875.
    EXPECT_LT(pts[5].pos[1], -1) << "the curve swings out before the corner";
    // A segment off the view is not subdivided; zoomed out, few steps.
    EXPECT_EQ(stroke_points(st, 6, false, 1, {100, 100}, {200, 200}).size(), 4u);
    // The longest segment gives 41.7 * 0.05 / 3, about 0.7, which rounds up to a single step.
    EXPECT_EQ(stroke_points(st, 6, false, 0.05f, all_min, all_max).size(), 4u);
    // A length of 1000 would ask for 334 steps; the limit of 32 and the first point make 33.
    EXPECT_EQ(stroke_points(line({{0, 0}, {1000, 0}}), 6, false, 1, all_min, all_max).size(), 33u) << "at most 32";
}
