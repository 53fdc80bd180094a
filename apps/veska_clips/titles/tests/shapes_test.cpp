// Drawn marks, the spotlight, colour areas and bubble outlines, checked on their pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_clips/titles/titles.hpp"

using namespace veska_clips;
using videocore::Title;
using videocore::Title_Style;

namespace {

// Most tests here build a small Title, pass it to shape_raster with this frame size and a drawing
// progress from 0 to 1, and examine the alpha and colour bytes of the picture that comes back. The
// later ones skip the pixels: they call shape_of and grow_puffs and check the points of the paths
// against the bubble's geometry. Positions and areas are fractions of the frame and a stroke is a
// fraction of its height, so 0.01 is 7.2 px here. The expected numbers depend on this frame size.
constexpr int W = 1280, H = 720;

// A title in the middle of the frame with a red stroke and white as its outline colour, so that
// stroke and halo can be told apart by the green byte. The outline width is left at its default,
// and a test that wants a halo sets it.
Title mark(Title_Style style, std::array<float, 2> area, float stroke = 0.01f) {
    Title t;
    t.id = 7;
    t.style = style;
    t.pos = {0.5f, 0.5f};
    t.area = area;
    t.stroke = stroke;
    t.color = {1, 0, 0, 1};
    t.outline_color = {1, 1, 1, 1};
    return t;
}

// There is no bounds check, so callers must keep x and y inside the picture.
int alpha(const Title_Picture& p, int x, int y) {
    return p.px[(std::size_t(y) * std::size_t(p.w) + std::size_t(x)) * 4 + 3];
}

// The centre of the ink in a box of the picture (-1 when none).
std::array<double, 2> ink_centre(const Title_Picture& p, int x0, int y0, int x1, int y1) {
    // Each pixel weighs in by its alpha, so soft edges count less than solid ink. The box is
    // half-open: x1 and y1 are not read. Real ink cannot give a negative centre in a box that
    // starts at 0 or later, so callers use the sign to ask whether there is any ink.
    double sx = 0, sy = 0, n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (const int a = alpha(p, x, y); a > 0) {
                sx += x * a;
                sy += y * a;
                n += a;
            }
    return n > 0 ? std::array<double, 2>{sx / n, sy / n} : std::array<double, 2>{-1, -1};
}

// Ink summed over the picture, weighted by distance from its centre along `dir`: the end
// that holds more ink (an arrow's head) shows as the sign.
double lean(const Title_Picture& p, std::array<float, 2> dir) {
    // This is a sum of alpha times the dot product with `dir`. As `dir` is not normalised and the
    // sum grows with the amount of ink, only the sign means something.
    double s = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            s += alpha(p, x, y) * ((x - p.w / 2.0) * dir[0] + (y - p.h / 2.0) * dir[1]);
    return s;
}

}  // namespace

TEST(Shapes, AnArrowsHeadSitsAtTheEndItsVectorPointsTo) {
    // An arrow's area is a signed vector from its start to its tip, with y growing downwards: here
    // 256 px to the left and 144 px up.
    const auto up_left = shape_raster(mark(Title_Style::Arrow, {-0.2f, -0.2f}), W, H, 1);
    const auto down_right = shape_raster(mark(Title_Style::Arrow, {0.2f, 0.2f}), W, H, 1);
    ASSERT_TRUE(up_left && down_right);
    EXPECT_GT(lean(*up_left, {-1, -1}), 0);
    EXPECT_GT(lean(*down_right, {1, 1}), 0);
    // Centred on pos, turned and scaled about the picture's middle, at 1:1.
    EXPECT_FLOAT_EQ(up_left->at[0] + float(up_left->w) / 2, 0.5f * W);
    EXPECT_FLOAT_EQ(up_left->pivot[1], float(up_left->h) / 2);
    EXPECT_EQ(up_left->scale, 1);
}

TEST(Shapes, AShortArrowsHeadShrinksAndNeverOutrunsIt) {
    // 20 px long with a 7.2 px stroke: the 24.5 px head is cut to 20 / 1.4.
    Title t = mark(Title_Style::Arrow, {20.f / W, 0}, 0.01f);
    const auto p = shape_raster(t, W, H, 1);
    ASSERT_TRUE(p);
    // These starting values make a picture without ink give a negative span, which fails the lower
    // bound below. The upper bound is the 20 px length, the 3.6 px cap rounded up to 4, and one
    // pixel for partly covered columns.
    int x0 = p->w, x1 = -1;
    for (int y = 0; y < p->h; ++y)
        for (int x = 0; x < p->w; ++x)
            if (alpha(*p, x, y) > 127) x0 = std::min(x0, x), x1 = std::max(x1, x);
    // The shaft's round cap reaches half a stroke before the start; the head ends at the tip.
    EXPECT_LE(x1 - x0, 20 + 4 + 1);
    EXPECT_GE(x1 - x0, 20);
}

TEST(Shapes, WhileDrawingTheArrowHeadTravelsWithTheTipAndTheShaftComesLater) {
    Title t = mark(Title_Style::Arrow, {0.3f, 0});
    const auto full = shape_raster(t, W, H, 1);
    ASSERT_TRUE(full);
    // The arrow is 0.3 × 1280 = 384 px long, so these cases draw 0, about 0.1, 19.2 and 192 px of
    // it. A tenth of a pixel is still too little to show.
    const struct {
        float p;
        bool ink;
    } cases[] = {{0, false}, {0.0003f, false}, {0.05f, true}, {0.5f, true}};
    for (const auto& c : cases) {
        const auto p = shape_raster(t, W, H, c.p);
        ASSERT_TRUE(p) << c.p;
        EXPECT_EQ(p->w, full->w) << "the picture keeps its size while drawing";
        const auto centre = ink_centre(*p, 0, 0, p->w, p->h);
        EXPECT_EQ(centre[0] >= 0, c.ink) << c.p;
        if (!c.ink) continue;
        // The ink ends at the drawn tip: start + p × length.
        int right = 0;
        for (int y = 0; y < p->h; ++y)
            for (int x = 0; x < p->w; ++x)
                if (alpha(*p, x, y) > 0) right = std::max(right, x);
        // The start lies half the length, 192 px, left of the picture's middle. At c.p = 0.5 the
        // drawn 192 px bring the tip exactly to the middle.
        const float tip = float(p->w) / 2 - 0.15f * W + c.p * 0.3f * W;
        EXPECT_NEAR(right, tip, 2) << c.p;
    }
    // Drawn 1.2 px: the head alone (not 0.6 drawn head lengths + 0.5 px); at 3 px the
    // shaft starts too, so there is ink a pixel after the start.
    const float s0 = float(full->w) / 2 - 0.15f * W;
    // Takes drawn pixels and turns them into progress by dividing by the 384 px length. The two
    // columns read lie 2 and 3 px before the start, within the 3.6 px reach of the shaft's round
    // cap, so ink there shows that the shaft is drawn.
    const auto ink_near_start = [&](float drawn) {
        const auto p = shape_raster(t, W, H, drawn / (0.3f * W));
        int a = 0;
        for (int y = 0; y < p->h; ++y) a += alpha(*p, int(s0) - 2, y) + alpha(*p, int(s0) - 3, y);
        return a;
    };
    EXPECT_EQ(ink_near_start(1.2f), 0) << "no shaft, so no round cap before the start";
    EXPECT_GT(ink_near_start(3), 0) << "the shaft's cap";
}

TEST(Shapes, AHalfDrawnBoxOrCircleRunsClockwiseFromTheTopCentre) {
    for (Title_Style style : {Title_Style::Box, Title_Style::Circle}) {
        const auto p = shape_raster(mark(style, {0.4f, 0.4f}), W, H, 0.5f);
        ASSERT_TRUE(p);
        const int mx = p->w / 2, my = p->h / 2;
        // The right half holds ink, the left half none (the half ends at the bottom centre).
        const auto right = ink_centre(*p, mx + 3, 0, p->w, p->h);
        // The 7.2 px stroke may reach 3.6 px over the centre line where it starts and ends, so the
        // left box stops 6 px short of it.
        const auto left = ink_centre(*p, 0, 0, mx - 6, p->h);
        EXPECT_GT(right[0], mx) << int(style);
        EXPECT_LT(left[0], 0) << int(style);
        // Half an outline from top centre to bottom centre is the same above and below the middle
        // row, so its centre of ink must lie on that row.
        EXPECT_NEAR(right[1], my, 4) << int(style);
        // Nothing at progress 0, a transparent picture of full size.
        const auto none = shape_raster(mark(style, {0.4f, 0.4f}), W, H, 0);
        ASSERT_TRUE(none);
        EXPECT_EQ(none->w, p->w);
        EXPECT_LT(ink_centre(*none, 0, 0, none->w, none->h)[0], 0);
    }
}

TEST(Shapes, AHaloSurroundsTheStrokeInItsColour) {
    Title t = mark(Title_Style::Line, {0.3f, 0}, 0.01f);
    t.outline = 0.5f;  // 3.6 px a side
    const auto p = shape_raster(t, W, H, 1);
    ASSERT_TRUE(p);
    const int cx = p->w / 2, cy = p->h / 2;
    const std::uint8_t* mid = &p->px[(std::size_t(cy) * std::size_t(p->w) + std::size_t(cx)) * 4];
    EXPECT_EQ(mid[0], 255);
    EXPECT_EQ(mid[1], 0);
    // The stroke ends 3.6 px from the middle and the halo 7.2 px from it, so 5 px down is pure
    // halo and 9 px down is clear.
    const std::uint8_t* edge = &p->px[(std::size_t(cy + 5) * std::size_t(p->w) + std::size_t(cx)) * 4];
    EXPECT_EQ(edge[1], 255) << "white halo past the stroke's 3.6 px half-width";
    EXPECT_EQ(edge[3], 255);
    EXPECT_EQ(alpha(*p, cx, cy + 9), 0);
}

TEST(Shapes, StrokePicturesTooSmallOrTooLargeAreRefused) {
    // Three separate reasons for an empty result: a box 5 × 1280 = 6400 px wide, a style that is
    // not a drawn shape, and a frame without width.
    EXPECT_FALSE(shape_raster(mark(Title_Style::Box, {5, 0.1f}), W, H, 1));
    EXPECT_FALSE(shape_raster(mark(Title_Style::Plain, {0.1f, 0.1f}), W, H, 1));
    EXPECT_FALSE(shape_raster(mark(Title_Style::Box, {0.1f, 0.1f}), 0, H, 1));
}

TEST(Shapes, ASpotlightDarkensOutsideItsEllipseByItsAmount) {
    Title t = mark(Title_Style::Spotlight, {0.3f, 0.3f});
    // Half of 255 is 127.5, which rounds to 128, and an amount above 1 gives no more than full
    // black.
    const struct {
        float amount;
        int outside;
    } cases[] = {{0, 0}, {0.5f, 128}, {1, 255}, {2, 255}};
    for (const auto& c : cases) {
        t.amount = c.amount;
        const auto p = shape_raster(t, W, H, 1);
        ASSERT_TRUE(p);
        // 800 × 450 enlarged four times is 3200 × 1800, two and a half frames each way. It reaches
        // 1600 px to either side of pos, so the dark part still covers a 1280 px frame when pos is
        // at its edge.
        EXPECT_EQ(p->w, 800);
        EXPECT_EQ(p->h, 450);
        EXPECT_EQ(p->scale, 4);
        EXPECT_EQ(alpha(*p, p->w / 2, p->h / 2), 0) << c.amount;
        EXPECT_EQ(alpha(*p, 0, 0), c.outside) << c.amount;
        EXPECT_EQ(p->px[0], 0);
        // Placed so that the ellipse's centre is on pos when enlarged four times.
        EXPECT_FLOAT_EQ(p->at[0] + 4 * p->pivot[0], 0.5f * W);
    }
    // The edge is soft over about 3.5 % of the frame height: 6.3 picture pixels.
    t.amount = 1;
    const auto p = shape_raster(t, W, H, 1);
    // The half-width is 0.3 × 1280 / 2 = 192 frame pixels, or 48 in the quarter-size picture. The
    // soft edge spans about 3.15 px to either side of it, so the samples 4 px away lie just past
    // both ends.
    const int rx = int(0.3f * W / 8), cy = p->h / 2, cx = p->w / 2;
    EXPECT_LT(alpha(*p, cx + rx - 4, cy), 30);
    EXPECT_NEAR(alpha(*p, cx + rx, cy), 128, 30);
    EXPECT_GT(alpha(*p, cx + rx + 4, cy), 225);
}

TEST(Shapes, ColourAreasAreMadeAtAQuarterOnlyWhenLarge) {
    Title t = mark(Title_Style::Colour, {0.4f, 0.4f});
    t.color = {1, 0, 0, 1};
    t.box_color = {0, 0, 1, 1};
    // The widths follow from the area: 0.4 × 1280 = 512 at full size, 768 / 4 = 192, 1280 / 4 =
    // 320, and 0.128 px raised to the least width of 2.
    const struct {
        std::array<float, 2> area;
        float scale;
        int w;
    } cases[] = {{{0.4f, 0.4f}, 1, 512}, {{0.6f, 0.5f}, 4, 192}, {{1, 1}, 4, 320}, {{0.0001f, 0.0001f}, 1, 2}};
    for (const auto& c : cases) {
        t.area = c.area;
        const auto p = shape_raster(t, W, H, 1);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->scale, c.scale) << c.area[0];
        EXPECT_EQ(p->w, c.w) << c.area[0];
        EXPECT_FLOAT_EQ(p->at[0] + c.scale * p->pivot[0], 0.5f * W);
    }
}

TEST(Shapes, ColourBlendsRunTheirWay) {
    Title t = mark(Title_Style::Colour, {0.2f, 0.2f});
    t.color = {1, 0, 0, 1};
    // The second colour has alpha 0, so the corner check below shows that alpha is blended along
    // with the colour.
    t.box_color = {0, 0, 1, 0};
    const auto at = [](const Title_Picture& p, int x, int y) {
        return &p.px[(std::size_t(y) * std::size_t(p.w) + std::size_t(x)) * 4];
    };
    t.blend = videocore::Blend::Round;
    auto p = shape_raster(t, W, H, 1);
    ASSERT_TRUE(p);
    const std::uint8_t* mid = at(*p, p->w / 2, p->h / 2);
    EXPECT_GE(mid[0], 253) << "the first colour in the middle";
    EXPECT_LE(at(*p, 0, 0)[0], 3) << "the second in the corners";
    EXPECT_LE(at(*p, 0, 0)[3], 3);
    t.blend = videocore::Blend::Across;
    p = shape_raster(t, W, H, 1);
    EXPECT_GT(at(*p, 0, 5)[0], 250);
    EXPECT_LT(at(*p, p->w - 1, 5)[0], 5);
    // Blending across must not change from row to row, so the top and bottom of one column agree.
    EXPECT_EQ(at(*p, 0, 0)[0], at(*p, 0, p->h - 1)[0]);
    t.blend = videocore::Blend::Down;
    p = shape_raster(t, W, H, 1);
    EXPECT_GT(at(*p, 5, 0)[0], 250);
    EXPECT_LT(at(*p, 5, p->h - 1)[0], 5);
    t.blend = videocore::Blend::None;
    p = shape_raster(t, W, H, 1);
    // Without a blend the first colour fills the whole area, even the far corner where the other
    // blends end in the second.
    EXPECT_EQ(at(*p, p->w - 1, p->h - 1)[0], 255);
}

namespace {

// Places the words' top left corner at (100, 100), which is where the 100 in the expected
// coordinates comes from. Here `unit` stands where the layout code passes the font size in pixels.
// Thought bubbles come back in the second path, the other shapes in the first.
veska::Path path_of(const Title& t, float w, float h, float unit) {
    veska::Path outline, puffs;
    shape_of(outline, puffs, t, w, h, unit, {100, 100});
    return t.shape == videocore::Title_Shape::Thought ? puffs : outline;
}

// Gives least x, least y, greatest x and greatest y of the stored points. An empty path leaves the
// box inside out, from 1e9 to -1e9.
std::array<float, 4> bounds(const veska::Path& p) {
    std::array<float, 4> b{1e9f, 1e9f, -1e9f, -1e9f};
    for (const auto& sp : p.subpaths)
        for (const auto& q : sp.points) {
            b[0] = std::min(b[0], q[0]);
            b[1] = std::min(b[1], q[1]);
            b[2] = std::max(b[2], q[0]);
            b[3] = std::max(b[3], q[1]);
        }
    return b;
}

}  // namespace

TEST(Shapes, ASpeechTailPointingUpIsLeftOutAndItsBaseStaysOffTheCorners) {
    Title t;
    t.shape = videocore::Title_Shape::Speech;
    t.tail = {0, 1};
    const float u = 20, w = 200, h = 40;
    // In numbers: 100 + 20 + 30 + 22 = 172, which is 22 px below the bubble's own lower edge at
    // 150.
    EXPECT_NEAR(bounds(path_of(t, w, h, u))[3], 100 + h / 2 + 0.5f * (h + u) + 1.1f * u, 0.01f);
    t.tail = {0, -1};  // the tip lands inside the bubble: no tail
    EXPECT_NEAR(bounds(path_of(t, w, h, u))[3], 100 + h + 0.5f * u, 0.01f);
    // A tail far to the right keeps its base clear of the rounded corner.
    t.tail = {3, 1};
    const auto pts = path_of(t, w, h, u).subpaths.front().points;
    // The bubble's right edge is at 314 and the corner radius is the smaller of 30 and 16, so the
    // tail's base must end before 298.
    const float r = 100 + w + 0.7f * u, rho = std::min((h + u) / 2, 0.8f * u);
    const auto tip = std::max_element(pts.begin(), pts.end(), [](auto a, auto b) { return a[1] < b[1]; });
    // The lowest point is the tip and its two neighbours are the ends of the base, so both must
    // exist before they are read.
    ASSERT_TRUE(tip != pts.begin() && tip + 1 != pts.end());
    EXPECT_NEAR((*tip)[0], 100 + w / 2 + 0.5f * (r - (100 - 0.7f * u)) * 3, 0.01f);
    EXPECT_LT((*(tip - 1))[0], r - rho) << "the base's right end stays before the corner";
    EXPECT_NEAR((*(tip - 1))[0] - (*(tip + 1))[0], 0.9f * u, 0.01f);
}

TEST(Shapes, TheBurstDependsOnlyOnTheTitleId) {
    Title t;
    t.shape = videocore::Title_Shape::Burst;
    t.id = 41;
    const auto a = path_of(t, 200, 40, 20).subpaths.front().points;
    t.text = "changed words";
    t.pos = {0.2f, 0.9f};
    const auto b = path_of(t, 200, 40, 20).subpaths.front().points;
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.size(), 32u);
    t.id = 42;
    EXPECT_NE(path_of(t, 200, 40, 20).subpaths.front().points, a);
    // Odd points sit on the inner ring, even ones between 1.0625 and 1.4375 of the radii.
    const float Rx = 100 + 1.3f * 20, Ry = 20 + 1.1f * 20;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Dividing by the radii, 126 and 42, turns the ellipse into a unit circle round the words'
        // centre (200, 120), so k is the factor by which a point lies inside or outside it.
        const float k = std::hypot((a[i][0] - 200) / Rx, (a[i][1] - 120) / Ry);
        if (i % 2 == 1)
            EXPECT_NEAR(k, 0.82f, 1e-3f) << i;
        else
            EXPECT_TRUE(k > 1.0625f - 1e-3f && k < 1.4375f + 1e-3f) << i << " " << k;
    }
}

TEST(Shapes, ThoughtPuffsGrowByTheRimAndNoneGivesNothing) {
    Title t;
    t.shape = videocore::Title_Shape::Thought;
    const auto plain = bounds(path_of(t, 200, 40, 20));
    veska::Path grown;
    grow_puffs(grown, t, 200, 40, 20, 3, {100, 100});
    EXPECT_EQ(grown.subpaths.size(), 13u) << "the centre, ten puffs and two tail circles";
    const auto g = bounds(grown);
    // Each circle's radius grows by 3, so both sides of the whole move outwards by 3. The painting
    // code passes its rim width in the same place.
    EXPECT_NEAR(g[0], plain[0] - 3, 0.1f);
    EXPECT_NEAR(g[2], plain[2] + 3, 0.1f);
    t.shape = videocore::Title_Shape::None;
    veska::Path a, b;
    shape_of(a, b, t, 200, 40, 20, {0, 0});
    EXPECT_TRUE(a.subpaths.empty() && b.subpaths.empty());
}
