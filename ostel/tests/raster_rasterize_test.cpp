// The scanline rasteriser and the vertical hint map on small hand-made outlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "ostel/raster/raster.hpp"

using namespace ostel;
using namespace ostel::raster;

namespace {

struct Pt {
    int x, y;
    bool on = true;
};

parse::Outline outline(const std::vector<std::vector<Pt>>& contours) {
    parse::Outline o;
    bool first = true;
    for (const auto& c : contours) {
        for (const Pt& p : c) {
            o.points.push_back({p.x, p.y, p.on});
            if (first) o.x_min = o.x_max = std::int16_t(p.x), o.y_min = o.y_max = std::int16_t(p.y), first = false;
            o.x_min = std::min<std::int16_t>(o.x_min, std::int16_t(p.x));
            o.x_max = std::max<std::int16_t>(o.x_max, std::int16_t(p.x));
            o.y_min = std::min<std::int16_t>(o.y_min, std::int16_t(p.y));
            o.y_max = std::max<std::int16_t>(o.y_max, std::int16_t(p.y));
        }
        o.contour_ends.push_back(std::uint16_t(o.points.size() - 1));
    }
    return o;
}

std::vector<Pt> square(int x0, int y0, int x1, int y1, bool clockwise = true) {
    if (clockwise) return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Raster_Result run(const parse::Outline& o, float size, int phase = 0, const Hint_Map* map = nullptr,
                  std::uint16_t upem = 1000) {
    std::pmr::vector<Edge> edges;
    return rasterize(o, upem, edges, std::uint8_t(phase), std::pmr::get_default_resource(), size, map);
}

int px(const Raster_Result& r, int x, int y) {
    return r.bitmap.pixels[std::size_t(y * r.bitmap.width + x)];
}

double total(const Raster_Result& r) {
    return std::accumulate(r.bitmap.pixels.begin(), r.bitmap.pixels.end(), 0.0) / 255.0;
}

}  // namespace

TEST(RasterRasterize, FilledSquare) {
    const auto o = outline({square(0, 0, 1000, 1000)});
    Raster_Result r = run(o, 10);
    ASSERT_EQ(r.error, Font_Error::None);
    EXPECT_EQ(r.bitmap.width, 10);
    EXPECT_EQ(r.bitmap.height, 10);
    EXPECT_EQ(r.bearing_x, 0);
    EXPECT_EQ(r.bearing_y, -10);
    for (std::uint8_t v : r.bitmap.pixels) ASSERT_EQ(v, 255);
    // Either winding direction fills.
    Raster_Result ccw = run(outline({square(0, 0, 1000, 1000, false)}), 10);
    EXPECT_EQ(ccw.bitmap.pixels, r.bitmap.pixels);
}

TEST(RasterRasterize, QuarterPixelPhases) {
    const auto o = outline({square(0, 0, 1000, 1000)});
    // phase: expected width, first and last column coverage.
    const struct {
        int phase, width, first, last;
    } cases[] = {{0, 10, 255, 255}, {1, 11, 191, 64}, {2, 11, 128, 128}, {3, 11, 64, 191}, {4, 10, 255, 255}};
    for (const auto& c : cases) {
        Raster_Result r = run(o, 10, c.phase);
        ASSERT_EQ(r.error, Font_Error::None);
        ASSERT_EQ(r.bitmap.width, c.width) << "phase " << c.phase;
        EXPECT_EQ(r.bearing_x, 0);
        for (int y = 0; y < 10; ++y) {
            EXPECT_EQ(px(r, 0, y), c.first) << "phase " << c.phase;
            EXPECT_EQ(px(r, c.width - 1, y), c.last) << "phase " << c.phase;
            for (int x = 1; x < c.width - 1; ++x) ASSERT_EQ(px(r, x, y), 255);
        }
    }
}

TEST(RasterRasterize, NonZeroWindingOverlapAndHole) {
    // Two overlapping squares of the same direction: the overlap is full, not more.
    Raster_Result both = run(outline({square(0, 0, 600, 1000), square(400, 0, 1000, 1000)}), 10);
    for (std::uint8_t v : both.bitmap.pixels) ASSERT_EQ(v, 255);
    // An opposite square inside cuts a hole of 4 x 4 pixels.
    Raster_Result hole = run(outline({square(0, 0, 1000, 1000), square(300, 300, 700, 700, false)}), 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool in = x >= 3 && x < 7 && y >= 3 && y < 7;
            ASSERT_EQ(px(hole, x, y), in ? 0 : 255) << x << "," << y;
        }
}

TEST(RasterRasterize, BlankAndFailingOutlines) {
    const auto flat = outline({square(0, 0, 1000, 40)});  // 0.4 px tall, box rounds to one row
    EXPECT_EQ(run(flat, 10).bitmap.height, 1);
    parse::Outline line = outline({{{0, 0}, {1000, 0}}});  // zero height box
    Raster_Result r = run(line, 10);
    EXPECT_EQ(r.error, Font_Error::None);
    EXPECT_EQ(r.bitmap.width, 0);
    EXPECT_TRUE(r.bitmap.pixels.empty());
    EXPECT_EQ(r.bearing_x, 0);
    EXPECT_EQ(r.bearing_y, 0);
    EXPECT_EQ(run(parse::Outline{}, 10).error, Font_Error::None);

    const auto sq = outline({square(0, 0, 1000, 1000)});
    EXPECT_EQ(run(sq, 0).error, Font_Error::Malformed);
    EXPECT_EQ(run(sq, -3).error, Font_Error::Malformed);
    EXPECT_EQ(run(sq, NAN).error, Font_Error::Malformed);
    EXPECT_EQ(run(sq, INFINITY).error, Font_Error::Malformed);
    EXPECT_EQ(run(sq, 10, 0, nullptr, 0).error, Font_Error::Malformed);
    Raster_Result tall = run(sq, 5000);
    EXPECT_EQ(tall.error, Font_Error::Out_Of_Memory);
    EXPECT_TRUE(tall.bitmap.pixels.empty());
    const auto bar = outline({square(0, 0, 200, 1000)});
    Raster_Result limit = run(bar, 4096);
    EXPECT_EQ(limit.error, Font_Error::None);
    EXPECT_EQ(limit.bitmap.height, 4096);
    EXPECT_EQ(run(bar, 4097).error, Font_Error::Out_Of_Memory);
}

TEST(RasterRasterize, ContoursDegenerateAndOutOfBox) {
    // A one-point contour and a two-point contour cover nothing; the square beside them is drawn.
    auto o = outline({{{500, 500}}, {{0, 0}, {1000, 1000}}, square(0, 0, 1000, 1000)});
    Raster_Result r = run(o, 10);
    for (std::uint8_t v : r.bitmap.pixels) ASSERT_EQ(v, 255);
    // A contour end past the points is dropped, the rest drawn.
    o.contour_ends.push_back(999);
    EXPECT_EQ(run(o, 10).bitmap.pixels, r.bitmap.pixels);
    // Points beyond the stored box are cut off: the box alone sizes the bitmap.
    auto wide = outline({square(-500, 0, 1500, 1000)});
    wide.x_min = 0, wide.x_max = 1000;
    Raster_Result cut = run(wide, 10);
    EXPECT_EQ(cut.bitmap.width, 10);
    for (std::uint8_t v : cut.bitmap.pixels) ASSERT_EQ(v, 255);
}

TEST(RasterRasterize, QuadraticContours) {
    // Four control points on a square make a closed curve through the side midpoints
    // (a rounded diamond); a contour that starts with a control point closes on its first on-curve point.
    const auto ring = outline({{{0, 0, false}, {0, 1000, false}, {1000, 1000, false}, {1000, 0, false}}});
    const auto shifted = outline({{{0, 1000, false},
                                   {500, 1000},
                                   {1000, 1000, false},
                                   {1000, 500},
                                   {1000, 0, false},
                                   {500, 0},
                                   {0, 0, false},
                                   {0, 500}}});
    Raster_Result a = run(ring, 100), b = run(shifted, 100);
    ASSERT_EQ(a.error, Font_Error::None);
    ASSERT_EQ(a.bitmap.width, 100);
    EXPECT_EQ(a.bitmap.pixels, b.bitmap.pixels);
    // The midpoint diamond (half the square) plus four parabola segments of 1/12 each: 5/6.
    EXPECT_NEAR(total(a), 10000.0 * 5 / 6, 60);
    EXPECT_EQ(px(a, 50, 50), 255);
    EXPECT_EQ(px(a, 0, 0), 0);
    EXPECT_EQ(px(a, 99, 99), 0);
}

TEST(RasterHint, SnapTable) {
    Hint_Metrics m;
    m.descender = -210, m.round_bottom = -12, m.baseline = 0, m.x_height = 520, m.round_x_height = 543.1f;
    m.cap_height = 700, m.round_cap_height = 754, m.ascender = 760, m.valid = true;
    const Hint_Map h = hint_snap_for_size(m, 1000, 13);
    ASSERT_TRUE(h.valid);
    // x-height 6.76 px snaps to 7.
    EXPECT_FLOAT_EQ(h.pairs[3][0], 6.76f);
    EXPECT_EQ(h.pairs[3][1], 7);
    // Round x-height 0.3 px over collapses onto it; round cap 0.702 px over lands one pixel above.
    EXPECT_EQ(h.pairs[4][1], 7);
    EXPECT_EQ(h.pairs[5][1], 9);   // 9.1
    EXPECT_EQ(h.pairs[6][1], 10);  // 9.802: 0.702 over
    EXPECT_EQ(h.pairs[1][1], 0);   // 0.156 under the baseline
    EXPECT_EQ(h.pairs[0][1], -3);  // -2.73
    EXPECT_EQ(h.pairs[7][1], 10);  // 9.88
    // Mapping: lines land on their targets, values between move linearly, outside by the end shifts.
    EXPECT_FLOAT_EQ(hint_apply(h, 6.76f), 7);
    EXPECT_FLOAT_EQ(hint_apply(h, 0), 0);
    EXPECT_NEAR(hint_apply(h, 3.38f), 3.5f, 1e-5);
    EXPECT_NEAR(hint_apply(h, -5), -5 + 2.73f - 3, 1e-5);
    EXPECT_NEAR(hint_apply(h, 12), 12 - 9.88f + 10, 1e-5);
    // Overshoot of exactly half a pixel rounds away from zero.
    Hint_Metrics half = m;
    half.round_bottom = -50;
    EXPECT_EQ(hint_snap_for_size(half, 1000, 10).pairs[1][1], -1);

    EXPECT_FALSE(hint_snap_for_size(m, 0, 13).valid);
    EXPECT_FALSE(hint_snap_for_size(m, 1000, 0).valid);
    m.valid = false;
    EXPECT_FALSE(hint_snap_for_size(m, 1000, 13).valid);
}

TEST(RasterHint, MapMovesTheBitmap) {
    Hint_Metrics m;
    m.descender = -200, m.round_bottom = -10, m.x_height = 520, m.round_x_height = 530, m.cap_height = 700;
    m.round_cap_height = 710, m.ascender = 750, m.valid = true;
    const auto o = outline({square(0, 0, 1000, 520)});  // 6.76 px tall at 13 px
    Hint_Map h = hint_snap_for_size(m, 1000, 13);
    Raster_Result plain = run(o, 13), hinted = run(o, 13, 0, &h);
    EXPECT_EQ(plain.bearing_y, -7);
    EXPECT_EQ(hinted.bearing_y, -7);
    // Unhinted, the top row is 0.76 covered; hinted, the top snaps to the row's edge.
    EXPECT_EQ(px(plain, 5, 0), 194);
    EXPECT_EQ(px(hinted, 5, 0), 255);
    // A map that is not valid changes nothing.
    h.valid = false;
    EXPECT_EQ(run(o, 13, 0, &h).bitmap.pixels, plain.bitmap.pixels);
}

TEST(RasterRasterize, EveryWidthCoversItsAreaAndLeavesNothingBehind) {
    // Right triangles 1 to 40 px wide and 8 px tall, whose long side reaches the box's
    // right edge in the bottom row: each covers exactly half its box, however its row ends
    // (in runs of sixteen, in fours or one to three past them). Drawn in one order and then
    // the other, every bitmap is the same: nothing a glyph leaves in the rasteriser's own
    // storage shows in the next.
    auto triangle = [](int w) { return outline({{{0, 0}, {0, 800}, {w * 100, 0}}}); };
    std::vector<Raster_Result> first;
    for (int w = 1; w <= 40; ++w) {
        first.push_back(run(triangle(w), 10));
        const Raster_Result& r = first.back();
        ASSERT_EQ(r.bitmap.width, w);
        ASSERT_EQ(r.bitmap.height, 8);
        EXPECT_NEAR(total(r), w * 4.0, 0.016 * w + 0.02) << w;  // each pixel rounds to 1/255
        // The bottom row's first pixel is almost full, the top row's last one nearly empty.
        EXPECT_GE(px(r, 0, 7), 200) << w;
        EXPECT_LE(px(r, w - 1, 0), 40) << w;
    }
    for (int w = 40; w >= 1; --w)
        EXPECT_EQ(run(triangle(w), 10).bitmap.pixels, first[std::size_t(w - 1)].bitmap.pixels) << w;
}

namespace {

// Non-zero winding of straight contours (pixel coordinates, y down) at a point.
int winding(const std::vector<std::array<double, 4>>& edges, double x, double y) {
    int n = 0;
    for (const auto& [x0, y0, x1, y1] : edges) {
        const double side = (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0);
        if (y0 <= y && y < y1 && side > 0) ++n;
        if (y1 <= y && y < y0 && side < 0) --n;
    }
    return n;
}

// Whether a segment comes within margin of the pixel's square (clipped to it, Liang-Barsky).
bool crosses(const std::array<double, 4>& e, int px_x, int px_y, double margin) {
    const double lo[2] = {px_x - margin, px_y - margin}, hi[2] = {px_x + 1 + margin, px_y + 1 + margin};
    const double p0[2] = {e[0], e[1]}, d[2] = {e[2] - e[0], e[3] - e[1]};
    double t0 = 0, t1 = 1;
    for (int a = 0; a < 2; ++a) {
        if (d[a] == 0) {
            if (p0[a] < lo[a] || p0[a] > hi[a]) return false;
            continue;
        }
        double ta = (lo[a] - p0[a]) / d[a], tb = (hi[a] - p0[a]) / d[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta), t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

}  // namespace

TEST(RasterRasterize, WideShapesWithHolesAndOverlapsMatchTheirWinding) {
    // Shapes over a thousand pixels wide, whose rows hold long runs inside and outside the
    // outline between the edges, with holes, overlapping contours, a self-crossing star
    // and shallow edges that cross many cells in one row. A pixel no edge comes near takes
    // the winding at its centre exactly (full or empty). One edges cross takes its winding
    // summed over its area, clamped to full (where two contours overlap within a pixel that
    // also holds a hole, the overlap counts twice), as 16 x 16 samples measure it, within a
    // sixteenth for each edge.
    const struct {
        const char* name;
        std::vector<std::vector<Pt>> contours;
        float size;  // per 1000 units
    } cases[] = {
        {"rectangles, a hole and an overlap",
         {square(0, 0, 1700, 90), square(130, 23, 1510, 61, false), square(700, 11, 977, 80),
          square(1590, 5, 1650, 85)},
         731},
        {"diamonds, a hole and shallow edges",
         {{{0, 45}, {800, 90}, {1600, 45}, {800, 0}},
          {{400, 45}, {800, 25}, {1200, 45}, {800, 65}},
          {{100, 10}, {1500, 30}, {1500, 12}}},
         777},
        {"self-crossing star", {{{0, 300}, {1500, 300}, {300, 0}, {750, 500}, {1200, 0}}}, 853},
        {"narrow, inside one block", {square(0, 0, 9, 900), {{2, 100}, {8, 700}, {5, 800}}}, 900},
    };
    for (const auto& c : cases) {
        const parse::Outline o = outline(c.contours);
        const Raster_Result r = run(o, c.size);
        ASSERT_EQ(r.error, Font_Error::None) << c.name;
        const double s = c.size / 1000.0;
        std::vector<std::array<double, 4>> edges;
        for (const auto& contour : c.contours)
            for (std::size_t i = 0; i < contour.size(); ++i) {
                const Pt a = contour[i], b = contour[(i + 1) % contour.size()];
                edges.push_back(
                    {a.x * s - r.bearing_x, -a.y * s - r.bearing_y, b.x * s - r.bearing_x, -b.y * s - r.bearing_y});
            }
        int crossed = 0, clear = 0;
        for (int y = 0; y < r.bitmap.height; ++y)
            for (int x = 0; x < r.bitmap.width; ++x) {
                int near = 0;
                for (const auto& e : edges) near += crosses(e, x, y, 0.01);
                if (near == 0) {
                    ++clear;
                    ASSERT_EQ(px(r, x, y), winding(edges, x + 0.5, y + 0.5) != 0 ? 255 : 0)
                        << c.name << " at " << x << "," << y;
                    continue;
                }
                ++crossed;
                int sum = 0;
                for (int sy = 0; sy < 16; ++sy)
                    for (int sx = 0; sx < 16; ++sx) sum += winding(edges, x + (sx + 0.5) / 16, y + (sy + 0.5) / 16);
                // Each edge through the pixel moves the sampled area by up to a row of samples.
                ASSERT_NEAR(px(r, x, y), std::min(std::abs(sum) / 256.0, 1.0) * 255, 16.0 * near + 4)
                    << c.name << " at " << x << "," << y;
            }
        EXPECT_GT(clear, crossed) << c.name;
    }
}
