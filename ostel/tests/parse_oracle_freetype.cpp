// The font reader against FreeType over the fonts of the build root: character maps,
// advances, TrueType points, CFF outline areas and variable instances.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "ostel/parse/font.hpp"
#include "ostel/tests/parse_support.hpp"
#include "ostel/tests/shape_support.hpp"
#include "testkit/testkit.hpp"

using namespace ostel;
using namespace parse_test;

namespace {

// Owns a FreeType library and the first face of a font in memory. FreeType reads from the given
// bytes without copying them, so they must outlive this object. If the font cannot be opened, face
// stays null.
struct Ft {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    Ft(const std::vector<std::uint8_t>& bytes) {
        FT_Init_FreeType(&lib);
        FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face);
    }
    ~Ft() {
        // A face belongs to its library, so it is released first.
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    // Unscaled, unhinted loading gives whole font units, which can be compared directly with the
    // reader's numbers.
    bool load(unsigned glyph) { return FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0; }
};

// Signed area of an outline: straight sides, and quadratic pieces (a control point between
// on-curve points, consecutive controls meeting at their midpoint) through the exact area
// of a parabola segment, two thirds of its control triangle.
double polygon_area(const parse::Outline& o) {
    // Sums twice the signed area through cross products of successive points; the returns halve
    // it.
    double a = 0;
    std::size_t start = 0;
    for (std::uint16_t end : o.contour_ends) {
        // Stops at a contour whose end lies past the points or before its start, keeping the area
        // so far.
        if (end >= o.points.size() || end < start) break;
        const std::size_t n = std::size_t(end) + 1 - start;
        // Wraps around the contour, so index n is its first point again.
        auto at = [&](std::size_t i) { return o.points[start + i % n]; };
        std::size_t f = 0;
        while (f < n && !at(f).on_curve) ++f;
        if (f == n) return a / 2;  // no on-curve point: not in the fonts compared here
        double px = at(f).x, py = at(f).y;
        // Runs from the on-curve point at f to k = n, the same point again, which closes the
        // contour.
        for (std::size_t k = 1; k <= n; ++k) {
            const auto q = at(f + k);
            if (q.on_curve) {
                a += px * q.y - double(q.x) * py;
                px = q.x, py = q.y;
                continue;
            }
            const auto nx = at(f + k + 1);
            const double ex = nx.on_curve ? nx.x : (double(q.x) + nx.x) / 2;
            const double ey = nx.on_curve ? nx.y : (double(q.y) + nx.y) / 2;
            a += px * ey - ex * py;
            // The cross product is twice the control triangle, so two thirds of it is twice the
            // segment's area, in step with a. From (0, 0) over control (1, 1) to (2, 0) it is -2,
            // which adds -4/3: an area of 2/3, run clockwise.
            a += 2.0 / 3.0 * ((q.x - px) * (ey - py) - (q.y - py) * (ex - px));
            px = ex, py = ey;
            if (nx.on_curve) ++k;
        }
        start = std::size_t(end) + 1;
    }
    return a / 2;
}

// Area of a FreeType outline with its cubic curves finely flattened.
double ft_area(const FT_Outline& ol) {
    // Holds the pen position and twice the signed area so far, with the same sign convention as
    // polygon_area.
    struct Acc {
        double a = 0, x = 0, y = 0;
        void to(double nx, double ny) {
            a += x * ny - nx * y;
            x = nx, y = ny;
        }
    } acc;
    // Zeroed shift and delta leave the coordinates as they are. The callbacks return 0, since
    // another value would stop the walk.
    FT_Outline_Funcs f{};
    f.move_to = [](const FT_Vector* p, void* u) {
        auto* s = static_cast<Acc*>(u);
        s->x = double(p->x), s->y = double(p->y);
        return 0;
    };
    f.line_to = [](const FT_Vector* p, void* u) {
        static_cast<Acc*>(u)->to(double(p->x), double(p->y));
        return 0;
    };
    f.conic_to = [](const FT_Vector* c, const FT_Vector* p, void* u) {
        auto* s = static_cast<Acc*>(u);
        const double x0 = s->x, y0 = s->y;
        // The curve becomes 64 chords. Its start is kept in x0 and y0 because to moves the pen at
        // each step.
        for (int i = 1; i <= 64; ++i) {
            const double t = i / 64.0, m = 1 - t;
            s->to(m * m * x0 + 2 * m * t * double(c->x) + t * t * double(p->x),
                  m * m * y0 + 2 * m * t * double(c->y) + t * t * double(p->y));
        }
        return 0;
    };
    f.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* p, void* u) {
        auto* s = static_cast<Acc*>(u);
        const double x0 = s->x, y0 = s->y;
        for (int i = 1; i <= 64; ++i) {
            const double t = i / 64.0, m = 1 - t;
            s->to(m * m * m * x0 + 3 * m * m * t * double(c1->x) + 3 * m * t * t * double(c2->x) + t * t * t * double(p->x),
                  m * m * m * y0 + 3 * m * m * t * double(c1->y) + 3 * m * t * t * double(c2->y) + t * t * t * double(p->y));
        }
        return 0;
    };
    // Contours close back to their start.
    FT_Outline copy = ol;
    double total = 0;
    using Index = std::remove_pointer_t<decltype(ol.contours)>;
    Index start = 0;
    // Contours are walked one at a time, through a copy whose arrays point into ol, so that each
    // starts a fresh sum and is closed on its own.
    for (int c = 0; c < ol.n_contours; ++c) {
        copy.n_contours = 1;
        copy.points = ol.points + start;
        copy.tags = ol.tags + start;
        // Contour ends count from the outline's first point, and the copy needs them from its own.
        // A contour from 10 to 13 has local end 3 and 4 points.
        Index end_local = Index(ol.contours[c] - start);
        copy.contours = &end_local;
        copy.n_points = decltype(copy.n_points)(end_local + 1);
        acc = Acc{};
        FT_Outline_Decompose(&copy, &f, &acc);
        // If the walk already came back to the first point, this adds x * y - x * y = 0.
        acc.to(double(copy.points[0].x), double(copy.points[0].y));
        total += acc.a;
        start = Index(ol.contours[c] + 1);
    }
    return total / 2;
}

// A composite glyph whose components, at any level, carry a scale or matrix.
bool composite_scaled(const Font& f, std::uint16_t g, int depth = 0) {
    const auto& off = f._loca.offsets;
    // The offsets hold one more entry than there are glyphs, and equal neighbours mean an empty
    // glyph. The depth limit ends a chain of components that leads back to itself.
    if (depth > 16 || g + 1u >= off.size() || off[g + 1] <= off[g]) return false;
    const auto d = f._glyf.data.subspan(off[g], off[g + 1] - off[g]);
    // A contour count of -1, read here as 0xFFFF, marks a composite; its components start after
    // the 10-byte glyph header.
    if (d.size() < 10 || ((d[0] << 8) | d[1]) != 0xFFFF) return false;
    for (std::size_t p = 10; p + 4 <= d.size();) {
        const unsigned flags = (d[p] << 8) | d[p + 1], child = (d[p + 2] << 8) | d[p + 3];
        // 0x08, 0x40 and 0x80 are the flags for one scale, two scales and a 2x2 matrix.
        if (flags & 0xC8) return true;
        if (composite_scaled(f, std::uint16_t(child), depth + 1)) return true;
        // Flag 1 makes the two arguments 16-bit, 4 bytes in place of 2. Scale bytes need no
        // skipping, since a component that has them has returned above.
        p += 4 + ((flags & 1) ? 4 : 2);
        // 0x20 says that another component follows.
        if (!(flags & 0x20)) break;
    }
    return false;
}

}  // namespace

TEST(ParseOracle, CharacterMapsMatchFreeType) {
    for (const char* path : {dejavu, dejavu_mono, inter, urw_cff, jetbrains,
                             "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
                             "/usr/share/fonts/truetype/noto/NotoSansMath-Regular.ttf"}) {
        ostel_test::Loaded_Font l(path);
        ASSERT_NE(l.font.units_per_em, 0) << path;
        Ft ft(l.bytes);
        ASSERT_TRUE(ft.face) << path;
        FT_UInt gi = 0;
        std::size_t checked = 0;
        // FreeType steps through the mapped characters and sets gi to 0 at the end, so this loop
        // checks mappings and not gaps.
        for (FT_ULong cp = FT_Get_First_Char(ft.face, &gi); gi != 0; cp = FT_Get_Next_Char(ft.face, cp, &gi)) {
            ASSERT_EQ(font_glyph_index(l.font, std::uint32_t(cp)), gi) << path << " U+" << std::hex << cp;
            ++checked;
        }
        // Catches a face with no usable character map, for which the loop would pass without
        // checking anything.
        EXPECT_GT(checked, 50u) << path;
        // Control, private-use and noncharacter code points, where both must give the same glyph
        // or the same 0.
        for (std::uint32_t cp : {0x0u, 0x10FFFFu, 0xFFFFu, 0xE000u})
            EXPECT_EQ(font_glyph_index(l.font, cp), FT_Get_Char_Index(ft.face, cp)) << path;
        // Every code point of the planes past the first, mapped or not (searched block by block).
        for (std::uint32_t cp = 0x10000; cp < 0x30000; ++cp)
            if (font_glyph_index(l.font, cp) != FT_Get_Char_Index(ft.face, cp)) {
                // Reports the first difference and goes on with the next font, instead of printing
                // up to 131072 lines.
                ADD_FAILURE() << path << " U+" << std::hex << cp;
                break;
            }
    }
}

TEST(ParseOracle, AdvancesAndTrueTypePointsMatchFreeType) {
    for (const char* path : {dejavu, dejavu_mono, jetbrains, "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"}) {
        ostel_test::Loaded_Font l(path);
        ASSERT_NE(l.font.units_per_em, 0) << path;
        Ft ft(l.bytes);
        parse::Outline o;
        for (unsigned g = 0; g < l.font.num_glyphs; ++g) {
            ASSERT_TRUE(ft.load(g));
            ASSERT_EQ(parse::hmtx_glyph_metric(l.font._hmtx, std::uint16_t(g)).advance, ft.face->glyph->advance.x)
                << path << " glyph " << g;
            // The same outline is refilled for each glyph and destroyed once after the loop.
            ASSERT_EQ(font_glyph_outline(l.font, std::uint16_t(g), &o), Font_Error::None) << path << " glyph " << g;
            const FT_Outline& fo = ft.face->glyph->outline;
            ASSERT_EQ(o.points.size(), std::size_t(fo.n_points)) << path << " glyph " << g;
            ASSERT_EQ(o.contour_ends.size(), std::size_t(fo.n_contours)) << path << " glyph " << g;
            // Scaled components truncate here where FreeType rounds: one unit apart at most.
            const long slack = composite_scaled(l.font, std::uint16_t(g)) ? 1 : 0;
            // FreeType moves a glyph whose box does not start at its hmtx side bearing.
            const long shift = o.x_min - parse::hmtx_glyph_metric(l.font._hmtx, std::uint16_t(g)).left_side_bearing;
            for (int i = 0; i < fo.n_points; ++i) {
                // With x_min 50 and side bearing 40 the shift is 10, so a point at 60 here is at
                // 50 in FreeType. Vertical positions are not moved.
                ASSERT_LE(std::labs(o.points[i].x - shift - fo.points[i].x), slack) << path << " glyph " << g << " point " << i;
                ASSERT_LE(std::labs(o.points[i].y - fo.points[i].y), slack) << path << " glyph " << g << " point " << i;
                ASSERT_EQ(o.points[i].on_curve, (fo.tags[i] & 1) != 0) << path << " glyph " << g;
            }
            for (int c = 0; c < fo.n_contours; ++c) ASSERT_EQ(o.contour_ends[c], fo.contours[c]);
        }
        parse::outline_destroy(o);
    }
}

TEST(ParseOracle, CffOutlineAreasMatchFreeType) {
    for (const char* path : {urw_cff, "/usr/share/fonts/opentype/urw-base35/C059-Roman.otf",
                             "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf"}) {
        ostel_test::Loaded_Font l(path);
        ASSERT_NE(l.font.units_per_em, 0) << path;
        ASSERT_TRUE(l.font._has_cff) << path;
        Ft ft(l.bytes);
        parse::Outline o;
        for (unsigned g = 0; g < l.font.num_glyphs; ++g) {
            ASSERT_TRUE(ft.load(g));
            ASSERT_EQ(font_glyph_outline(l.font, std::uint16_t(g), &o), Font_Error::None) << path << " glyph " << g;
            const FT_Outline& fo = ft.face->glyph->outline;
            ASSERT_EQ(o.contour_ends.size(), std::size_t(fo.n_contours)) << path << " glyph " << g;
            // FreeType keeps the cubic curves where this outline holds quadratic pieces, so points
            // cannot be paired and areas are compared instead. They are signed, so a reversed
            // contour shows. For an area of 100000 and 40 points the tolerance is 1000 + 80.
            const double want = ft_area(fo), got = polygon_area(o);
            // Flattening within half a unit plus truncation to whole units.
            EXPECT_NEAR(got, want, 0.01 * std::fabs(want) + 2.0 * o.points.size()) << path << " glyph " << g;
            FT_BBox box;
            // These are the bounds of the curve itself, without control points that stick out
            // beyond it.
            FT_Outline_Get_BBox(const_cast<FT_Outline*>(&fo), &box);
            if (fo.n_points > 0) {
                EXPECT_NEAR(o.y_max, box.yMax, 1.0 + 0.01 * std::fabs(double(box.yMax))) << path << " glyph " << g;
                EXPECT_NEAR(o.x_min, box.xMin, 1.0 + 0.01 * std::fabs(double(box.xMin))) << path << " glyph " << g;
            }
        }
        parse::outline_destroy(o);
    }
}

TEST(ParseOracle, VariableInstancesMatchFreeType) {
    ostel_test::Loaded_Font l(inter);
        ASSERT_NE(l.font.units_per_em, 0) << inter;
    ASSERT_TRUE(l.font._has_fvar && l.font._has_gvar);
    Ft ft(l.bytes);
    for (float weight : {100.0f, 400.0f, 650.0f, 900.0f}) {
        ASSERT_EQ(font_set_variation(l.font, parse::make_tag("wght"), weight), Font_Error::None);
        FT_MM_Var* mm = nullptr;
        ASSERT_EQ(FT_Get_MM_Var(ft.face, &mm), 0);
        std::vector<FT_Fixed> coords(mm->num_axis);
        // Design coordinates are 16.16, so 650 becomes 42598400. The other axes stay at their
        // defaults, matching the reader, where wght alone is set.
        for (unsigned a = 0; a < mm->num_axis; ++a) {
            coords[a] = mm->axis[a].def;
            if (mm->axis[a].tag == FT_MAKE_TAG('w', 'g', 'h', 't')) coords[a] = FT_Fixed(weight * 65536);
        }
        FT_Set_Var_Design_Coordinates(ft.face, mm->num_axis, coords.data());
        FT_Done_MM_Var(ft.lib, mm);
        parse::Outline o;
        for (char32_t c : U"AaBgOo0&@ßŁЖ") {
            const std::uint16_t g = font_glyph_index(l.font, c);
            ASSERT_NE(g, 0);
            ASSERT_TRUE(ft.load(g));
            ASSERT_EQ(font_glyph_outline(l.font, g, &o), Font_Error::None);
            const FT_Outline& fo = ft.face->glyph->outline;
            ASSERT_EQ(o.points.size(), std::size_t(fo.n_points));
            for (int i = 0; i < fo.n_points; ++i) {
                EXPECT_NEAR(o.points[i].x, fo.points[i].x, 1) << weight << " glyph " << g << " point " << i;
                EXPECT_NEAR(o.points[i].y, fo.points[i].y, 1) << weight << " glyph " << g << " point " << i;
            }
            // The hmtx advance belongs to the default instance; HVAR adds the change for the
            // current axis values.
            const int adv = parse::hmtx_glyph_metric(l.font._hmtx, g).advance +
                            (l.font._has_hvar ? parse::hvar_advance_delta(l.font._hvar, g, l.font._axis_values) : 0);
            EXPECT_NEAR(adv, ft.face->glyph->advance.x, 1) << weight << " glyph " << g;
        }
        // Every glyph's box is its varied points' own, whatever their count (none: all zero).
        for (std::uint32_t g = 0; g < l.font.num_glyphs; ++g) {
            ASSERT_EQ(font_glyph_outline(l.font, std::uint16_t(g), &o), Font_Error::None) << weight << " glyph " << g;
            // The box starts inside out, so the first point sets all four sides. A glyph without
            // points would keep these extremes, hence the reset below.
            std::array<int, 4> box = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            for (const parse::Outline_Point& p : o.points)
                box = {std::min(box[0], p.x), std::min(box[1], p.y), std::max(box[2], p.x), std::max(box[3], p.y)};
            if (o.points.empty()) box = {};
            ASSERT_EQ((std::array<int, 4>{o.x_min, o.y_min, o.x_max, o.y_max}), box)
                << weight << " glyph " << g << ", " << o.points.size() << " points";
        }
        parse::outline_destroy(o);
    }
    // Values outside the axis are refused, not clamped. NaN is tested apart because comparisons
    // with it are false, so it can slip through a plain range test.
    EXPECT_EQ(font_set_variation(l.font, parse::make_tag("wght"), 50.0f), Font_Error::Out_Of_Range);
    EXPECT_EQ(font_set_variation(l.font, parse::make_tag("wght"), NAN), Font_Error::Out_Of_Range);
    EXPECT_EQ(font_set_variation(l.font, parse::make_tag("wdth"), 100.0f), Font_Error::Not_Found);
}

TEST(ParseOracle, Cff2ConversionDrawsTheSameGlyphs) {
    // fontTools rewrites the CFF table as CFF2: 32-bit INDEX counts, an FDArray, no widths.
    testkit::Temp_Dir dir;
    const std::string out = (dir.path / "cff2.otf").string();
    // Needs python3 with fontTools. The paths are passed as arguments, so they need no quoting
    // inside the script.
    const testkit::Run_Result r = testkit::run(
        {"python3", "-c",
         "import sys\nfrom fontTools.ttLib import TTFont\nfrom fontTools.cffLib.CFFToCFF2 import convertCFFToCFF2\n"
         "f = TTFont(sys.argv[1])\nconvertCFFToCFF2(f)\nf.save(sys.argv[2])\n",
         urw_cff, out});
    ASSERT_EQ(r.status, 0) << r.output;
    // The original and the converted font hold the same glyphs in the same order, so outlines can
    // be compared by glyph id.
    ostel_test::Loaded_Font v1(urw_cff), v2(out.c_str());
    ASSERT_TRUE(v1.font._has_cff);
    ASSERT_TRUE(v2.font._has_cff2);
    ASSERT_EQ(v2.font._cff2.num_glyphs, v1.font._cff.num_glyphs);
    Ft ft(v2.bytes);
    parse::Outline a, b;
    for (unsigned g = 0; g < v1.font.num_glyphs; ++g) {
        ASSERT_EQ(font_glyph_outline(v1.font, std::uint16_t(g), &a), Font_Error::None);
        ASSERT_EQ(font_glyph_outline(v2.font, std::uint16_t(g), &b), Font_Error::None) << g;
        // One reader draws both fonts, so the points must be equal with no tolerance.
        ASSERT_EQ(a.points.size(), b.points.size()) << g;
        for (std::size_t i = 0; i < a.points.size(); ++i) {
            ASSERT_EQ(a.points[i].x, b.points[i].x) << g;
            ASSERT_EQ(a.points[i].y, b.points[i].y) << g;
        }
        ASSERT_EQ(a.contour_ends, b.contour_ends) << g;
        ASSERT_TRUE(ft.load(g));
        // FreeType's own reading of the CFF2 font is the independent check: a mistake common to
        // both of the reader's paths would pass the comparison above.
        EXPECT_NEAR(polygon_area(b), ft_area(ft.face->glyph->outline),
                    0.01 * std::fabs(ft_area(ft.face->glyph->outline)) + 2.0 * b.points.size())
            << g;
    }
    parse::outline_destroy(a);
    parse::outline_destroy(b);
}
