/*
 * Checks how vector paths become pixels, against values worked out by hand from the geometry. The
 * cases follow the pipeline: path data is flattened to points, polygons are added to a raster as
 * edges, a fill turns the edges into coverage, and strokes and the path and paint calls build on
 * that. A raster writes into storage that the small fixtures own, so a case adds its pieces first,
 * calls the fill, and only then reads a pixel. Cases share no state; each builds its own paths and
 * buffers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "veska/picture/svg/path.hpp"

using namespace veska;

namespace {

// A raster over float coverage, 0 to 1 per pixel. The raster writes into cov, so cov is declared
// before r and must not be resized or moved to other storage while r is in use.
struct Plane {
    int w, h;
    std::vector<float> cov;
    Svg_Raster r;
    Plane(int width, int height) : w(width), h(height), cov(static_cast<std::size_t>(width * height), 0.0f) {
        r = plane_raster_make(w, h, cov);
    }
    float at(int x, int y) const { return cov[static_cast<std::size_t>(y * w + x)]; }
};

// A mask together with the bytes it views: m.alpha refers to bytes, so a change to bytes after
// construction is seen through m. The reader at() takes coordinates inside the mask, not offset by
// its origin.
struct Owned_Mask {
    std::vector<std::uint8_t> bytes;
    Mask m;
    Owned_Mask(int x, int y, int w, int h, std::uint8_t fill = 0) : bytes(static_cast<std::size_t>(w * h), fill) {
        m = Mask{.origin = {x, y}, .size = {w, h}, .alpha = bytes};
    }
    int at(int x, int y) const { return bytes[static_cast<std::size_t>(y * m.size[0] + x)]; }
};

// The covered area in pixels: a full pixel counts 1 and a half covered one about 0.5, so the sum
// can be compared with the area of the ideal shape.
float total(const Owned_Mask& m) {
    float t = 0;
    for (auto b : m.bytes) t += static_cast<float>(b) / 255;
    return t;
}

}  // namespace

TEST(PathFlatten, CubicsAndArcs) {
    Path p{.tolerance = 0.05f};
    svg_path_cubic(&p, {0, 0}, {0, 0}, {0, 0});
    ASSERT_EQ(p.subpaths.size(), 1u);
    EXPECT_EQ(p.subpaths[0].points.size(), 2u) << "coincident points give only the end point";
    // Tolerance is left at its default here, unlike the paths around it, and the curve collapses
    // to its start and end.
    Path zero;
    svg_path_cubic(&zero, {10, 0}, {10, 10}, {0, 10});
    EXPECT_EQ(zero.subpaths[0].points.size(), 2u) << "a path without tolerance does not subdivide";

    Path c{.tolerance = 0.05f};
    svg_path_cubic(&c, {0, 100}, {100, 100}, {100, 0});
    const auto& pts = c.subpaths[0].points;
    EXPECT_GT(pts.size(), 10u);
    EXPECT_EQ(pts.back(), (Path_Point{100, 0}));
    // The last point is not smooth because whatever follows may turn a corner there; points inside
    // the curve are smooth, which makes a stroke join them round.
    EXPECT_EQ(c.subpaths[0].smooth.back(), 0);
    EXPECT_EQ(c.subpaths[0].smooth[1], 1);
    Path finer{.tolerance = 0.0125f};
    svg_path_cubic(&finer, {0, 100}, {100, 100}, {100, 0});
    // The error of a flattened curve falls with the square of the piece length, so a quarter of
    // the tolerance (0.05 to 0.0125) needs twice the pieces. One is subtracted because n points
    // make n - 1 pieces.
    EXPECT_NEAR(static_cast<float>(finer.subpaths[0].points.size() - 1) / static_cast<float>(pts.size() - 1), 2.0f,
                0.1f);

    Path a{.tolerance = 0.05f, .current = {5, 5}};
    svg_path_arc(&a, false, true, 3, 3, 0, {5, 5});
    EXPECT_TRUE(a.subpaths.empty()) << "an arc to the current point adds nothing";
    svg_path_arc(&a, false, true, 0, 3, 0, {9, 5});
    EXPECT_EQ(a.subpaths[0].points.back(), (Path_Point{9, 5}));
    EXPECT_EQ(a.subpaths[0].points.size(), 2u) << "zero radius: a line";

    // Too-small radii: a half ellipse through both points; every point on the circle.
    Path h{.tolerance = 0.01f};
    // Radii of 1 cannot span a chord of 10, so they are scaled up to 5, which puts the centre at
    // (5, 0).
    svg_path_arc(&h, false, true, 1, 1, 0, {10, 0});
    for (auto pt : h.subpaths[0].points) EXPECT_NEAR(std::hypot(pt[0] - 5, pt[1]), 5.0f, 0.02f);
    // A half turn is two pieces: exactly one interior point carries the seam's smooth flag... and curve points.
    int seams = 0;
    // The first and last points are skipped, since they are the arc's ends and not seams.
    for (std::size_t i = 1; i + 1 < h.subpaths[0].points.size(); ++i) seams += h.subpaths[0].smooth[i] == 0;
    EXPECT_EQ(seams, 0) << "seams inside one arc are smooth";
    EXPECT_EQ(h.subpaths[0].smooth.back(), 0);
}

TEST(PathFlatten, IconOutlines) {
    // Further pairs after a move are lines, so 3 4 is a line to (3, 4); after a relative m they
    // are relative too, giving (1 + 2, 1 + 2) below.
    auto one = svg_flatten("M1 2 3 4", 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].points, (std::vector<Path_Point>{{1, 2}, {3, 4}}));
    EXPECT_EQ(svg_flatten("m1 1 2 2", 1)[0].points[1], (Path_Point{3, 3}));
    // The stray 5 after Z adds nothing, and closing stores the start point again as the last one.
    auto closed = svg_flatten("M0 0L10 10Z5", 1);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_TRUE(closed[0].closed);
    EXPECT_EQ(closed[0].points.back(), (Path_Point{0, 0}));
    // The # mark fills only the subpath it precedes; the one after it stays a stroke.
    auto fills = svg_flatten("#M0 0h4v4zM8 8h1", 2);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_TRUE(fills[0].filled);
    EXPECT_FALSE(fills[1].filled);
    EXPECT_EQ(fills[0].points[1], (Path_Point{8, 0})) << "scaled";
    // After the bar a relative move counts from the origin again: m9 13 lands on (9, 13), not on
    // (21, 29) as it would from the end of the first piece.
    auto pieces = svg_flatten("M12 10v6 | m9 13h6", 1);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[1].points, (std::vector<Path_Point>{{9, 13}, {15, 13}}));
    // A command cut off before its numbers is dropped and what came before it is kept.
    auto cut = svg_flatten("M0 0 L", 1);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].points.size(), 1u);
    auto dots = svg_flatten("M0 0.5.5 1", 1);  // 0.5.5 is two numbers
    ASSERT_EQ(dots[0].points.size(), 2u);
    EXPECT_EQ(dots[0].points[1], (Path_Point{0.5f, 1}));
    // Arc flags are single digits that need no separator: 114 4 reads as flags 1 and 1, then the
    // end point 4 4.
    auto arc = svg_flatten("M0 0a2 2 0 114 4", 1);
    ASSERT_EQ(arc.size(), 1u);
    EXPECT_EQ(arc[0].points.back(), (Path_Point{4, 4}));
    EXPECT_GE(arc[0].points.size(), 5u);
    EXPECT_TRUE(svg_flatten("5 5", 1).empty());
    auto bez = svg_flatten("M0 0C0 10 10 10 10 0", 1);
    EXPECT_GE(bez[0].points.size(), 4u);
    EXPECT_LE(bez[0].points.size(), 49u);
}

TEST(Raster, QuarterOffsetSquare) {
    Plane p(3, 3);
    svg_raster_piece(&p.r, {}, std::vector<Path_Point>{{0.25f, 0.25f}, {1.25f, 0.25f}, {1.25f, 1.25f}, {0.25f, 1.25f}});
    svg_raster_fill(&p.r, false);
    // The unit square starts a quarter in, so it covers 0.75 × 0.75 of the first pixel, 0.25 ×
    // 0.75 of its neighbours and 0.25 × 0.25 of the diagonal one.
    EXPECT_FLOAT_EQ(p.at(0, 0), 0.5625f);
    EXPECT_FLOAT_EQ(p.at(1, 0), 0.1875f);
    EXPECT_FLOAT_EQ(p.at(0, 1), 0.1875f);
    EXPECT_FLOAT_EQ(p.at(1, 1), 0.0625f);
    // Bounds are left, top, right, bottom, with the right and bottom ends excluded.
    EXPECT_EQ(p.r.bounds, (std::array<int, 4>{0, 0, 2, 2}));
}

TEST(Raster, PentagramRules) {
    std::vector<Path_Point> star;
    for (int i = 0; i < 5; ++i) {
        // Stepping by two visits the corners in the order 0, 2, 4, 1, 3, so the outline crosses
        // itself; the quarter turn taken off puts the first corner at the top, (50, 10).
        float a = static_cast<float>(i * 2 % 5) * 2 * 3.1415927f / 5 - 3.1415927f / 2;
        star.push_back({50 + 40 * std::cos(a), 50 + 40 * std::sin(a)});
    }
    Path path;
    path.subpaths.push_back(Subpath{.points = star, .smooth = std::vector<std::uint8_t>(5, 0), .closed = true});
    for (bool evenodd : {false, true}) {
        Plane p(100, 100);
        svg_raster_path(&p.r, path, {});
        svg_raster_fill(&p.r, evenodd);
        // The outline winds twice around the centre: nonzero fills it, even-odd leaves a hole.
        EXPECT_FLOAT_EQ(p.at(50, 50), evenodd ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(p.at(50, 14), 1.0f) << "a point of the star";
    }
}

TEST(Raster, AliasedAndClamping) {
    Owned_Mask m(0, 0, 6, 3);
    // The last argument turns antialiasing off, so a pixel is 255 or 0 by its centre. Column 2,
    // covered for 0.4 of its width, gives 0.
    Svg_Raster r = mask_raster_make(&m.m, Mask_Op::Add, false);
    // From x -4 to 2.4: columns 0 and 1 have their centres inside, nothing leaks left.
    svg_raster_piece(&r, {}, std::vector<Path_Point>{{-4, 0}, {2.4f, 0}, {2.4f, 3}, {-4, 3}});
    svg_raster_fill(&r, false);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(m.at(0, y), 255);
        EXPECT_EQ(m.at(1, y), 255);
        EXPECT_EQ(m.at(2, y), 0);
    }
    Plane off(4, 4);
    svg_raster_piece(&off.r, {}, std::vector<Path_Point>{{10, 10}, {12, 10}, {12, 12}});
    svg_raster_fill(&off.r, false);
    EXPECT_EQ(off.r.bounds, (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(Raster, MaskOps) {
    Path outside;
    // This square lies wholly outside the 4 × 4 masks, so its coverage is 0 everywhere. Add keeps
    // the old 200, while Intersect and Replace must clear even the pixels the path never reaches.
    path_rect(&outside, {50, 50}, {3, 3});
    Owned_Mask add(0, 0, 4, 4, 200), inter(0, 0, 4, 4, 200), repl(0, 0, 4, 4, 200);
    path_fill(outside, &add.m, Mask_Op::Add);
    path_fill(outside, &inter.m, Mask_Op::Intersect);
    path_fill(outside, &repl.m, Mask_Op::Replace);
    EXPECT_EQ(add.at(2, 2), 200);
    EXPECT_EQ(inter.at(2, 2), 0);
    EXPECT_EQ(repl.at(2, 2), 0);

    Path full;
    path_rect(&full, {0, 0}, {4, 4});
    Owned_Mask sub(0, 0, 4, 4, 200);
    path_fill(full, &sub.m, Mask_Op::Subtract);
    EXPECT_EQ(sub.at(1, 1), 0);
    Path half;
    path_rect(&half, {0, 0}, {0.5f, 4});
    Owned_Mask keep(0, 0, 4, 4, 200);
    path_fill(half, &keep.m, Mask_Op::Add);
    EXPECT_EQ(keep.at(0, 0), 200) << "max(200, 128)";
}

TEST(Raster, PiecesOfEitherOrientationMatch) {
    std::vector<Path_Point> cw{{1, 1}, {3, 1}, {3, 3}, {1, 3}}, ccw{{1, 3}, {3, 3}, {3, 1}, {1, 1}};
    Plane a(4, 4), b(4, 4);
    svg_raster_piece(&a.r, {}, cw);
    svg_raster_piece(&b.r, {}, ccw);
    ASSERT_EQ(a.r.edges.size(), b.r.edges.size());
    std::vector<int> wa, wb;
    for (auto& e : a.r.edges) wa.push_back(e.winding);
    for (auto& e : b.r.edges) wb.push_back(e.winding);
    // Only the set of windings matters here, not the order in which the edges were added.
    std::sort(wa.begin(), wa.end());
    std::sort(wb.begin(), wb.end());
    EXPECT_EQ(wa, wb);
}

TEST(Raster, IconRaster) {
    EXPECT_TRUE(svg_raster({}, 0, 5, 1).empty());
    auto line = svg_flatten("M0 4.5H16", 1);
    // The centre of pixel (8, 4) is (8.5, 4.5), exactly on the line; the centre one row up is a
    // whole pixel away and gets nothing.
    auto px = svg_raster(line, 16, 9, 0);
    EXPECT_EQ(px[4 * 16 + 8], 128) << "zero width: 0.5 on the segment";
    EXPECT_EQ(px[3 * 16 + 8], 0);
    auto square = svg_flatten("#M2 2H14V14H2Z", 1);
    auto fill = svg_raster(square, 16, 16, 0);
    EXPECT_EQ(fill[8 * 16 + 8], 255);
    EXPECT_EQ(fill[0], 0);
}

TEST(Stroke, CapsAndWidths) {
    Path seg;
    path_move(&seg, {4, 10});
    path_line(&seg, {16, 10});
    struct Case {
        Line_Cap cap;
        float area;
    } cases[] = {{Line_Cap::Butt, 24}, {Line_Cap::Square, 28}, {Line_Cap::Round, 24 + 3.14159f}};
    for (auto c : cases) {
        Owned_Mask m(0, 0, 24, 20);
        path_stroke(seg, &m.m, 2, Line_Join::Miter, c.cap, {}, 0);
        EXPECT_NEAR(total(m), c.area, 0.3f) << int(c.cap);
    }
    Owned_Mask none(0, 0, 24, 20);
    path_stroke(seg, &none.m, 0, Line_Join::Round, Line_Cap::Round, {}, 0);
    path_stroke(seg, &none.m, -1, Line_Join::Round, Line_Cap::Round, {}, 0);
    EXPECT_EQ(total(none), 0);

    Path thin;
    path_move(&thin, {0, 5.5f});
    path_line(&thin, {10, 5.5f});
    Owned_Mask t(0, 0, 10, 10);
    path_stroke(thin, &t.m, 0.1f, Line_Join::Miter, Line_Cap::Butt, {}, 0);
    // The stroke spans y 5.45 to 5.55, and 2 / 16 × 255 = 31.9 rounds to 32.
    EXPECT_EQ(t.at(5, 5), 32) << "two of sixteen sub-scanlines";
}

TEST(Stroke, JoinsAndLimits) {
    auto square = [](Path* p) { path_rect(p, {5, 5}, {10, 10}); };
    Path sq;
    square(&sq);
    Owned_Mask miter(0, 0, 20, 20), bevel(0, 0, 20, 20);
    path_stroke(sq, &miter.m, 2, Line_Join::Miter, Line_Cap::Butt, {}, 0);
    EXPECT_EQ(miter.at(4, 4), 255) << "sharp corner";
    // The stroke reaches 1 to each side of the 10 × 10 outline: a 12 × 12 square less an 8 × 8
    // hole.
    EXPECT_NEAR(total(miter), 12 * 12 - 8 * 8, 0.3f);
    path_stroke(sq, &bevel.m, 2, Line_Join::Bevel, Line_Cap::Butt, {}, 0);
    // A bevel cuts the corner pixel in half, about 128; a round join would cover about 200, so the
    // limit of 160 tells them apart too.
    EXPECT_LT(bevel.at(4, 4), 160);

    // A 170-degree turn with the miter limit of 4 is bevelled: no long spike.
    Path sharp;
    path_move(&sharp, {2, 10});
    path_line(&sharp, {30, 10});
    path_line(&sharp, {2, 10 + 28 * std::tan(10.0f * 3.1415927f / 180)});
    Owned_Mask s(0, 0, 50, 20);
    path_stroke(sharp, &s.m, 2, Line_Join::Miter, Line_Cap::Butt, {}, 0);
    // Unlimited, the miter would run 1 / sin 5°, about 11.5, past the corner at x = 30; a bevel
    // stays within 1 of it.
    for (int x = 33; x < 50; ++x) EXPECT_EQ(s.at(x, 10), 0) << x;

    // A stroked circle with miter joins has no spikes: flattened points join round.
    Path circle;
    path_ellipse(&circle, {20, 20}, {10, 10});
    Owned_Mask c(0, 0, 40, 40);
    path_stroke(circle, &c.m, 4, Line_Join::Miter, Line_Cap::Butt, {}, 0);
    EXPECT_NEAR(total(c), 3.1415927f * (12 * 12 - 8 * 8), 1.5f);
    EXPECT_EQ(c.at(20, 20), 0);
}

TEST(Stroke, Dashes) {
    // Draws a line from x 0 to 20 with the dashes and returns its pixel row as text, # where more
    // than half covered. The row is 22 wide, so the last two columns show whether anything runs
    // past the end.
    auto covered = [](std::vector<float> dashes, float offset, Line_Cap cap = Line_Cap::Butt) {
        Path line;
        path_move(&line, {0, 5});
        path_line(&line, {20, 5});
        Owned_Mask m(0, 0, 22, 10);
        path_stroke(line, &m.m, 2, Line_Join::Miter, cap, dashes, offset);
        std::string row;
        for (int x = 0; x < 22; ++x) row += m.at(x, 5) > 127 ? '#' : '.';
        return row;
    };
    // An offset of 7 starts 2 into the gap of 5, leaving 3 empty columns before the first dash. An
    // offset of -3 is the same place in the period of 10.
    EXPECT_EQ(covered({5, 5}, 7), "...#####.....#####....");
    EXPECT_EQ(covered({5, 5}, -3), covered({5, 5}, 7));
    EXPECT_EQ(covered({5, 5}, 0), "#####.....#####.......");
    EXPECT_EQ(covered({4}, 0), "####....####....####..") << "an odd list is used twice over";
    EXPECT_EQ(covered({5, -1}, 0), "####################..") << "a negative entry: solid";
    EXPECT_EQ(covered({0, 0}, 0), "####################..") << "a zero sum: solid";
    // Dashes of zero length become discs of radius 1, so the dot at 4 covers columns 3 and 4.
    EXPECT_EQ(covered({0, 4}, 0, Line_Cap::Round), "...##..##..##..##.....")
        << "dots at 4, 8, 12, 16; none at the start";
}

TEST(PathApi, BuildingAndPainting) {
    Path p;
    // A line on an empty path starts from (0, 0), and this call also sets the tolerance that the
    // svg_path calls leave as given.
    path_line(&p, {3, 4});
    EXPECT_EQ(p.tolerance, 0.05f);
    EXPECT_EQ(p.subpaths[0].points[0], (Path_Point{0, 0}));
    Path e;
    path_ellipse(&e, {1, 1}, {0, 3});
    EXPECT_TRUE(e.subpaths.empty());
    Path r;
    path_rect(&r, {0, 0}, {-3, 2});
    EXPECT_EQ(r.subpaths[0].points.size(), 4u);

    Path rect;
    path_rect(&rect, {2, 2}, {10, 10});
    // The mask covers 5 to 15 and the rectangle ends at 12, so local columns and rows 0 to 6 are
    // inside.
    Owned_Mask m(5, 5, 10, 10);
    path_fill(rect, &m.m);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(m.at(x, y), x <= 6 && y <= 6 ? 255 : 0) << x << "," << y;

    Image img = std::move(*image_from_rgba(4, 4, std::vector<std::uint8_t>(64, 0)));
    for (int i = 0; i < 16; ++i) img.pixels[static_cast<std::size_t>(i) * 4 + 3] = 255;  // opaque black
    Owned_Mask full(1, 1, 2, 2, 255);
    image_paint(&img, full.m, {0.5f, 0, 0, 1});
    // The paint colour is linear and the pixels are sRGB: 0.5 is stored as 188, not 128.
    EXPECT_EQ(img.pixels[(1 * 4 + 1) * 4], 188);
    EXPECT_EQ(img.pixels[0], 0);
    EXPECT_EQ(img.dirty, (std::array<int, 4>{1, 1, 3, 3}));
    EXPECT_EQ(img.touched, 1u);

    Image clear = std::move(*image_from_rgba(2, 2, std::vector<std::uint8_t>(16, 0)));
    Owned_Mask half(0, 0, 2, 2, 128);
    // Clears the last pixel's coverage through the bytes that the mask views.
    half.bytes[3] = 0;
    image_paint(&clear, half.m, {1, 1, 1, 1});
    EXPECT_EQ(clear.pixels[3], 128);
    // Colour is not premultiplied: white at half coverage over clear keeps 255 and only alpha
    // becomes 128.
    EXPECT_EQ(clear.pixels[0], 255);
    EXPECT_EQ(clear.pixels[15], 0) << "zero coverage untouched";
    EXPECT_EQ(clear.dirty, (std::array<int, 4>{0, 0, 2, 2}));
}
