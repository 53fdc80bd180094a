// Text and shape layers: the text and family fields' cuts, text pixels from a coverage
// mask, the five shapes drawn and stroked, and the areas cleared and dirtied.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "apps/imagecore/files/files.hpp"
#include "apps/imagecore/testing/doc_fixture.hpp"

using namespace imagecore;
using namespace imagecore::testing;

namespace {

// host is declared before doc, so doc is destroyed first, while the host it was given still
// exists.
struct Vector_Layers : ::testing::Test {
    veska::Canvas_Host host;
    Doc_Ptr doc = doc_blank(&host, 64, 64);

    Layer& add(Layer_Kind kind) {
        const std::uint32_t id = *layer_make(*doc, kind, "V");
        doc->stack.push_back({id, 0});
        return *layer(*doc, id);
    }
    // The stroke is off but keeps its width of 2, which still widens the area shape_draw clears
    // and records.
    Layer& shape(Shape_Kind kind, std::array<float, 2> a, std::array<float, 2> b) {
        Layer& l = add(Layer_Kind::Shape);
        l.props.shape = {.kind = kind, .a = a, .b = b, .fill_on = true, .fill = {1, 0, 0, 1},
                         .stroke_on = false, .stroke = {0, 0, 1, 1}, .stroke_w = 2};
        return l;
    }
    std::array<int, 4> at(const Layer& l, std::int64_t x, std::int64_t y) { return texel8(host, l.canvas, x, y); }
    // The bounds of the pixels that are not fully transparent.
    Rect ink(const Layer& l) {
        Rect r;
        for (std::int64_t y = 0; y < doc->size[1]; ++y)
            for (std::int64_t x = 0; x < doc->size[0]; ++x)
                if (at(l, x, y)[3] != 0) r = rect_join(r, {x, y, 1, 1});
        return r;
    }
};

TEST(Text_Fields, TextIsCutAtACharacterBoundaryAndFamilyAtItsCapacity) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t kept;
    } cases[] = {
        {"short", "Hello, w\u00f6rld", 13},
        {"exactly full", std::string(2048, '\xe2'), 2048},  // any content when it fits
        {"3-byte character over the end", std::string(2047, 'a') + "\u20ac", 2047},
        {"4-byte character over the end", std::string(2046, 'a') + "\U0001F600", 2046},
        {"2-byte character ending the capacity", std::string(2046, 'a') + "\u00e9" + "b", 2048},
        {"continuation bytes only", std::string(2050, '\x80'), 0},
    };
    // kept counts bytes. For the 3-byte character, byte 2048 is a continuation byte and the cut
    // steps back to 2047, where the character begins; in the 2-byte case byte 2048 is the b, so
    // the full 2048 bytes stay. Continuation bytes alone give no place to stop before 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Text_Props t;
        text_set(t, c.text);
        EXPECT_EQ(t.n, c.kept);
        EXPECT_EQ(text_of(t), std::string_view(c.text).substr(0, c.kept));
    }
    Text_Props t;
    family_set(t, std::string(70, 'F'));
    EXPECT_EQ(t.family_n, 64);
    EXPECT_EQ(family_of(t), std::string(64, 'F'));
    family_set(t, "Sans");
    EXPECT_EQ(family_of(t), "Sans");
}

TEST_F(Vector_Layers, TextTakesItsColourAtTheMaskCoverageAndClearsWhatItDrewBefore) {
    Layer& l = add(Layer_Kind::Text);
    l.props.text.colour = {0, 1, 0, 0.5f};
    text_set(l.props.text, "x");
    std::vector<std::uint8_t> alpha(10 * 4, 255);
    alpha[0] = 102;  // 0.4 of the colour's alpha
    veska::Mask m{.origin = {60, 10}, .size = {10, 4}, .alpha = alpha};  // hangs over the right edge
    doc->dirty = {};
    text_drawn(*doc, l.id, &m);
    // The mask covers columns 60 to 69 and the picture ends at 63, so 4 of its 10 columns are
    // recorded.
    EXPECT_EQ(l.drawn_rect, (Rect{60, 10, 4, 4}));
    EXPECT_EQ(l.text_drawn, l.props.text);
    EXPECT_FALSE(text_stale(l));
    EXPECT_EQ(at(l, 61, 11), (std::array<int, 4>{0, 255, 0, 128}));  // straight colour, alpha 0.5
    // Coverage 102 / 255 = 0.4 times the colour's alpha 0.5 is 0.2, which is 51 of 255.
    EXPECT_EQ(at(l, 60, 10), (std::array<int, 4>{0, 255, 0, 51}));
    EXPECT_EQ(at(l, 59, 10)[3], 0);

    // Another text elsewhere: the old area is cleared, the union of both dirtied.
    text_set(l.props.text, "y");
    EXPECT_TRUE(text_stale(l));
    veska::Mask m2{.origin = {2, 3}, .size = {10, 4}, .alpha = alpha};
    doc->dirty = {};
    text_drawn(*doc, l.id, &m2);
    EXPECT_EQ(ink(l), (Rect{2, 3, 10, 4}));
    // The old area spans 60 to 64 by 10 to 14 and the new one 2 to 12 by 3 to 7; joined they span
    // 2 to 64 by 3 to 14.
    EXPECT_EQ(doc->dirty, (Rect{2, 3, 62, 11}));

    // No mask, or one of zero size, clears the text and draws nothing.
    for (bool none : {false, true}) {
        // Draws something first in both passes, so that the next call has pixels to clear.
        text_drawn(*doc, l.id, &m2);
        veska::Mask empty{.origin = {5, 5}, .size = {0, 0}, .alpha = {}};
        text_drawn(*doc, l.id, none ? nullptr : &empty);
        EXPECT_TRUE(rect_empty(ink(l))) << none;
        EXPECT_TRUE(rect_empty(l.drawn_rect));
    }

    // A pixel layer is not a text layer.
    std::uint32_t p = add_pixels(*doc, 0, {1, 1, 1, 1}, {0, 0, 64, 64});
    // The mask covers (5, 5), so white there shows that the call returned before clearing or
    // drawing.
    text_drawn(*doc, p, &m2);
    EXPECT_EQ(at(*layer(*doc, p), 5, 5), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST_F(Vector_Layers, ShapesCoverTheirGeometry) {
    struct Case {
        const char* what;
        Shape_Kind kind;
        std::array<float, 2> a, b;
        float radius, stroke_w;
        bool fill_on, stroke_on;
        Rect ink;                                        // what is drawn
        std::vector<std::array<std::int64_t, 2>> clear;  // inside the bounds but not drawn
    } cases[] = {
        {"rectangle", Shape_Kind::Rectangle, {10, 20}, {30, 40}, 0, 2, true, false, {10, 20, 20, 20}, {}},
        {"rectangle, corners swapped", Shape_Kind::Rectangle, {30, 40}, {10, 20}, 0, 2, true, false,
         {10, 20, 20, 20}, {}},
        {"stroked rectangle", Shape_Kind::Rectangle, {10, 20}, {30, 40}, 0, 2, false, true, {9, 19, 22, 22},
         {{20, 30}}},
        {"rounded, radius past half its height", Shape_Kind::Rounded, {10, 20}, {50, 30}, 40, 0, true, false,
         {10, 20, 40, 10}, {{10, 20}, {49, 29}, {10, 29}}},
        {"ellipse", Shape_Kind::Ellipse, {10, 10}, {50, 30}, 0, 0, true, false, {10, 10, 40, 20},
         {{11, 11}, {48, 28}}},
        {"line, stroke switched off", Shape_Kind::Line, {10, 30}, {50, 30}, 0, 4, true, false, {8, 28, 44, 4},
         {}},
        {"line of no width", Shape_Kind::Line, {10, 30}, {50, 30}, 0, 0, true, true, {}, {}},
        {"arrow", Shape_Kind::Arrow, {10, 30}, {50, 30}, 0, 2, false, false, {9, 24, 42, 12}, {{40, 24}}},
        {"arrow of no length", Shape_Kind::Arrow, {30, 30}, {30, 30}, 0, 2, false, false, {29, 29, 2, 2}, {}},
    };
    // The expected bounds follow from the stroke's reach of half its width. A width of 2 turns
    // {10, 20, 20, 20} into {9, 19, 22, 22}. The line of width 4 has round caps, so it spans 8 to
    // 52 by 28 to 32. The arrow's head is 12 long and 12 wide, which gives rows 24 to 36, while
    // the caps give columns 9 to 51; at column 40 the head has narrowed, so (40, 24) is clear.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc = doc_blank(&host, 64, 64);
        Layer& l = shape(c.kind, c.a, c.b);
        l.props.shape.radius = c.radius;
        l.props.shape.stroke_w = c.stroke_w;
        l.props.shape.fill_on = c.fill_on;
        // The line and arrow cases with this off still expect ink, as neither kind looks at the
        // switches.
        l.props.shape.stroke_on = c.stroke_on;
        EXPECT_TRUE(shape_stale(l));
        shape_draw(*doc, l);
        EXPECT_FALSE(shape_stale(l));
        EXPECT_EQ(ink(l), c.ink);
        for (auto p : c.clear) EXPECT_EQ(at(l, p[0], p[1])[3], 0) << p[0] << "," << p[1];
    }
}

TEST_F(Vector_Layers, FillAndStrokeColoursBlendStraight) {
    for (gpu::Canvas_Format f : {gpu::Canvas_Format::RGBA8, gpu::Canvas_Format::RGBA32F}) {
        SCOPED_TRACE(int(f));
        doc = doc_blank(&host, 64, 64, f);
        // Half a pixel of opaque red over nothing is red at half alpha, not dark red.
        Layer& l = shape(Shape_Kind::Rectangle, {10.5f, 10}, {20, 20});
        l.props.shape.stroke_on = true;
        // A width of 2 centres on the edge at x = 20: column 19 is the inner half and column 20
        // the outer.
        l.props.shape.stroke_w = 2;
        l.props.shape.a = {10.5f, 10};
        l.props.shape.stroke = {0, 0, 1, 0.5f};
        l.props.shape.fill_on = true;
        shape_draw(*doc, l);
        auto texel = [&](std::int64_t x, std::int64_t y) {
            const std::size_t bytes = pixel_bytes(f);
            const auto all = pixels(host, l.canvas);
            return texel_get(std::span(all).subspan(std::size_t(y * 64 + x) * bytes, bytes), f);
        };
        // Inside, away from the stroke: the fill.
        EXPECT_NEAR(texel(15, 15)[0], 1, 1e-3);
        EXPECT_NEAR(texel(15, 15)[3], 1, 1e-3);
        // On the right edge, the stroke's outer half over nothing: blue at its own alpha.
        const auto out = texel(20, 15);
        EXPECT_NEAR(out[2], 1, 1e-2);
        EXPECT_NEAR(out[0], 0, 1e-2);
        EXPECT_NEAR(out[3], 0.5f, 0.01f);
        // Its inner half over the red fill: half blue, half red, opaque.
        const auto in = texel(19, 15);
        EXPECT_NEAR(in[0], 0.5f, 0.01f);
        EXPECT_NEAR(in[2], 0.5f, 0.01f);
        EXPECT_NEAR(in[3], 1, 1e-3);
        // The half-covered column of the fill: red at half alpha once the stroke is off.
        l.props.shape.stroke_on = false;
        shape_draw(*doc, l);
        const auto half = texel(10, 15);
        // The fill starts at x = 10.5, so half of column 10 is covered. Full red shows that the
        // colour is divided by the alpha and not darkened by it.
        EXPECT_NEAR(half[0], 1, 1e-2);
        EXPECT_NEAR(half[3], 0.5f, 0.01f);
    }
}

TEST_F(Vector_Layers, MovingAShapeClearsItsOldAreaAndDirtiesOnlyBoth) {
    Layer& l = shape(Shape_Kind::Rectangle, {4, 4}, {10, 10});
    shape_draw(*doc, l);
    // The left edge is 4 - 4 = 0 and the width 6 + 2 * 4 + 1 = 15, the last pixel making up for
    // rounding the left edge down.
    EXPECT_EQ(l.drawn_rect, (Rect{0, 0, 15, 15}));  // the margin is 2 + the stroke width
    l.props.shape.a = {40, 44};
    l.props.shape.b = {46, 50};
    doc->dirty = {};
    shape_draw(*doc, l);
    EXPECT_EQ(ink(l), (Rect{40, 44, 6, 6}));
    // The new area starts at (36, 40) and is 15 by 15, so it ends at (51, 55); joined with the old
    // one from (0, 0) it gives this rectangle.
    EXPECT_EQ(doc->dirty, (Rect{0, 0, 51, 55}));
    // A canvas that is new to the drawing record is cleared whole.
    veska::canvas_fill(&host, l.canvas, 0, 0, 64, 64, {1, 1, 1, 1});
    // With no canvas on record the old rectangle no longer counts; clearing just that would leave
    // the white fill outside it.
    l.drawn_canvas = 0;
    shape_draw(*doc, l);
    EXPECT_EQ(ink(l), (Rect{40, 44, 6, 6}));
}

TEST_F(Vector_Layers, TheCompositeDrawsShapesAgainWhenTheirPropertiesChangeAndAfterUndo) {
    add_pixels(*doc, 0, {1, 1, 1, 1}, {0, 0, 64, 64});
    Layer& l = shape(Shape_Kind::Rectangle, {4, 4}, {10, 10});
    // Nothing here calls shape_draw: the update has to find the stale shape and draw it before
    // compositing.
    composite_update(*doc);
    EXPECT_EQ(texel8(host, doc->composite, 6, 6), (std::array<int, 4>{255, 0, 0, 255}));
    Props p = l.props;
    p.shape.a = {30, 30};
    p.shape.b = {40, 40};
    p.shape.fill = {0, 0, 1, 1};
    layer_set(*doc, l.id, p, "Shape", 0);
    composite_update(*doc);
    EXPECT_EQ(texel8(host, doc->composite, 6, 6), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(texel8(host, doc->composite, 35, 35), (std::array<int, 4>{0, 0, 255, 255}));
    // Undo brings back the old properties, which no longer match the ones last drawn, so the next
    // update has to draw the shape in its first place and clear the second.
    ASSERT_TRUE(undo(*doc));
    composite_update(*doc);
    EXPECT_EQ(texel8(host, doc->composite, 6, 6), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(texel8(host, doc->composite, 35, 35), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST_F(Vector_Layers, GeometryThatIsNoNumberOrHugeDrawsInBoundedTime) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::array<float, 2> a, b;
        float stroke_w;
    } cases[] = {
        {{nan, nan}, {20, 20}, 2}, {{nan, 5}, {nan, 9}, 2}, {{0, 0}, {inf, 20}, 2},
        {{-1e30f, -1e30f}, {1e30f, 1e30f}, 2}, {{10, 10}, {20, 20}, nan}, {{10, 10}, {20, 20}, 1e30f},
    };
    // Two NaN on one axis, an infinite corner or a NaN width give bounds that are not finite, so
    // nothing is drawn. A NaN in one corner takes the other corner's value. Corners at 1e30 are
    // finite and are clamped to the picture, which bounds the pixels to fill.
    for (Shape_Kind kind : {Shape_Kind::Rectangle, Shape_Kind::Rounded, Shape_Kind::Ellipse, Shape_Kind::Line,
                            Shape_Kind::Arrow}) {
        for (const Case& c : cases) {
            Layer& l = shape(kind, c.a, c.b);
            l.props.shape.stroke_w = c.stroke_w;
            l.props.shape.radius = 1e30f;
            const auto start = std::chrono::steady_clock::now();
            shape_draw(*doc, l);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << int(kind);
            // The recorded area must be empty or already lie within the picture; a huge shape
            // records the picture, not its own extent.
            EXPECT_TRUE(rect_empty(doc_clip(*doc, l.drawn_rect)) || doc_clip(*doc, l.drawn_rect) == l.drawn_rect);
        }
    }
}

}  // namespace
