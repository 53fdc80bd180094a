#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "ostel/parse/parse.hpp"
#include "ostel/tests/parse_support.hpp"

using namespace ostel::parse;
using namespace parse_test;

namespace {

// glyf and loca built from one byte string per glyph.
struct Glyphs {
    std::vector<std::uint8_t> glyf;
    Loca loca;
    explicit Glyphs(const std::vector<std::vector<std::uint8_t>>& gs) {
        for (const auto& g : gs) {
            loca.offsets.push_back(std::uint32_t(glyf.size()));
            glyf.insert(glyf.end(), g.begin(), g.end());
        }
        loca.offsets.push_back(std::uint32_t(glyf.size()));
    }
    Error outline(std::uint16_t g, Outline& o, int depth = 0) const {
        return glyf_outline_impl(Glyf{Bytes(glyf)}, loca, g, o, depth);
    }
};

struct Comp {
    unsigned glyph;
    int dx, dy;
    unsigned flags = 0x0003;  // word offsets, x/y values
    std::vector<unsigned> f2dot14 = {};
};
std::vector<std::uint8_t> composite(const std::vector<Comp>& cs) {
    Buf b;
    b.i16(-1).i16(0).i16(0).i16(0).i16(0);
    for (std::size_t i = 0; i < cs.size(); ++i) {
        b.u16(cs[i].flags | (i + 1 < cs.size() ? 0x20 : 0)).u16(cs[i].glyph);
        if (cs[i].flags & 1)
            b.i16(cs[i].dx).i16(cs[i].dy);
        else
            b.u8(unsigned(cs[i].dx) & 0xFF).u8(unsigned(cs[i].dy) & 0xFF);
        for (unsigned v : cs[i].f2dot14) b.u16(v);
    }
    return b.b;
}

}  // namespace

TEST(ParseGlyf, LocaForms) {
    const auto short_loca = Buf().u16(0).u16(0x1234).u16(0x1234).b;
    auto l = parse_loca(Bytes(short_loca), Index_To_Loc_Format::Short, 2, std::pmr::get_default_resource());
    ASSERT_TRUE(l);
    EXPECT_EQ(l->offsets, (std::pmr::vector<std::uint32_t>{0, 0x2468, 0x2468}));
    const auto long_loca = Buf().u32(0).u32(70000).b;
    auto ll = parse_loca(Bytes(long_loca), Index_To_Loc_Format::Long, 1, std::pmr::get_default_resource());
    ASSERT_TRUE(ll);
    EXPECT_EQ(ll->offsets[1], 70000u);
    EXPECT_EQ(parse_loca(Bytes(long_loca), Index_To_Loc_Format::Long, 2, std::pmr::get_default_resource()).error(),
              Error::Malformed);
}

TEST(ParseGlyf, SimpleGlyphFlagsAndCoordinates) {
    // Four points: flag 0x09 repeated 3 times (on-curve); then x/y short and same bits.
    Buf g;
    g.i16(1).i16(0).i16(0).i16(10).i16(10).u16(4).u16(0);  // end index 4: five points
    g.u8(0x01 | 0x02 | 0x10 | 0x04 | 0x20)              // point 0: x +5 short, y +7 short
        .u8(0x01 | 0x08).u8(2)                           // points 1..3: long x, long y
        .u8(0x10 | 0x20);                                 // point 4: off-curve, x and y repeat
    g.u8(5).i16(-3).i16(0).i16(300);                      // x: +5, -3, 0, +300, repeat
    g.u8(7).i16(1).i16(-2).i16(0);                        // y: +7, +1, -2, 0, repeat
    Glyphs gs({{}, g.b});
    Outline o;
    ASSERT_EQ(gs.outline(1, o), Error::None);
    ASSERT_EQ(o.points.size(), 5u);
    const int want[5][3] = {{5, 7, 1}, {2, 8, 1}, {2, 6, 1}, {302, 6, 1}, {302, 6, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(o.points[i].x, want[i][0]) << i;
        EXPECT_EQ(o.points[i].y, want[i][1]) << i;
        EXPECT_EQ(o.points[i].on_curve, want[i][2] != 0) << i;
    }
    EXPECT_EQ(o.contour_ends, (std::pmr::vector<std::uint16_t>{4}));
    EXPECT_EQ(o.x_max, 10);
    // A repeat count that runs past the points is refused.
    Buf bad;
    bad.i16(1).i16(0).i16(0).i16(0).i16(0).u16(1).u16(0).u8(0x09).u8(2).u8(0).u8(0);
    Glyphs gb({bad.b});
    EXPECT_EQ(gb.outline(0, o), Error::Malformed);
}

// Glyphs of few and of many points decode alike, whether more of the table follows them or
// not: each point's flag (a byte, a word or no delta on each axis, on or off the curve, one
// flag repeated for a run) gives its place, and a glyph whose deltas are cut short is
// refused though the next glyph's bytes follow.
TEST(ParseGlyf, SimpleGlyphsOfManyPoints) {
    // A point's flag bits and the width of each axis's delta (0: none, 1: a byte, 2: a word);
    // a byte is positive when the axis's same bit (0x10 for x, 0x20 for y) is set.
    struct Kind {
        unsigned bits;
        int x_width, y_width;
    };
    const Kind kinds[] = {{0x02 | 0x10 | 0x04, 1, 1}, {0x00, 2, 2}, {0x10 | 0x04, 0, 1},
                          {0x02 | 0x20, 1, 0},        {0x04, 2, 1}, {0x02 | 0x10 | 0x20, 1, 0}};
    const auto put = [](Buf& b, int width, bool positive, int d, int& c) {
        if (width == 1) {
            const int v = std::abs(d) % 256;
            b.u8(unsigned(v));
            c += positive ? v : -v;
        } else if (width == 2) {
            b.i16(d);
            c += d;
        }
    };
    for (const unsigned n : {7u, 511u, 512u, 513u, 1500u}) {
        std::vector<std::array<int, 3>> want;  // x, y, on the curve
        Buf flags, xs, ys;
        int x = 0, y = 0;
        for (unsigned i = 0; i < n;) {
            const Kind& k = kinds[(i * 7 + i / 5) % std::size(kinds)];
            const unsigned f = k.bits | (i % 3 != 0 ? 0x01 : 0);
            const unsigned run = i % 11 == 0 && i + 3 <= n ? 3 : 1;
            if (run > 1)
                flags.u8(f | 0x08).u8(run - 1);
            else
                flags.u8(f);
            for (unsigned r = 0; r < run; ++r, ++i) {
                put(xs, k.x_width, f & 0x10, int(i % 200) - 100, x);
                put(ys, k.y_width, f & 0x20, int(i % 37) * 50 - 900, y);
                want.push_back({x, y, int(f & 1)});
            }
        }
        Buf g;
        g.i16(1).i16(0).i16(0).i16(0).i16(0).u16(n - 1).u16(0).append(flags.b).append(xs.b).append(ys.b);
        // The glyph with more of the table after it, and as the table's last.
        Glyphs gs({g.b, g.b});
        for (std::uint16_t glyph : {0, 1}) {
            Outline o;
            ASSERT_EQ(gs.outline(glyph, o), Error::None) << n << " points";
            ASSERT_EQ(o.points.size(), n);
            for (unsigned i = 0; i < n; ++i)
                ASSERT_EQ((std::array<int, 3>{o.points[i].x, o.points[i].y, int(o.points[i].on_curve)}), want[i])
                    << n << " points, glyph " << glyph << ", point " << i;
        }
        const std::vector<std::uint8_t> whole = g.b;
        g.b.pop_back();
        Glyphs cut({g.b, whole});
        Outline o;
        EXPECT_EQ(cut.outline(0, o), Error::Malformed) << n << " points";
        EXPECT_EQ(cut.outline(1, o), Error::None) << n << " points";
    }
}

TEST(ParseGlyf, EmptyDecreasingAndMissingGlyphs) {
    Glyphs gs({simple_glyph({{{1, 2}, {3, 4}}}), {}});
    Outline o;
    o.x_min = 77;
    ASSERT_EQ(gs.outline(1, o), Error::None);  // equal loca entries: empty, box untouched
    EXPECT_TRUE(o.points.empty());
    EXPECT_EQ(o.x_min, 77);
    EXPECT_EQ(gs.outline(2, o), Error::Bad_Glyph);
    Glyphs dec = gs;
    dec.loca.offsets[1] = dec.loca.offsets[0] - 0 + 100;
    dec.loca.offsets[2] = 10;
    EXPECT_EQ(dec.outline(1, o), Error::Bad_Glyph);
    Glyphs past = gs;
    past.loca.offsets[2] = 100000;
    EXPECT_EQ(past.outline(1, o), Error::Malformed);
}

TEST(ParseGlyf, CompositeTransforms) {
    struct Case {
        Comp comp;
        std::pair<int, int> point, want;
    } cases[] = {
        {{1, 100, 0, 0x0003 | 0x0008, {0x2000}}, {301, 0}, {250, 0}},  // uniform 0.5, truncated
        {{1, 0, 0, 0x0003 | 0x0080, {0, 0x4000, 0xC000, 0}}, {10, 0}, {0, 10}},
        {{1, -5, 3, 0x0002, {}}, {10, 20}, {5, 23}},  // byte offsets
        {{1, 0, 0, 0x0003 | 0x0040, {0x4000, 0x2000}}, {7, 9}, {7, 4}},
    };
    for (const Case& c : cases) {
        Glyphs gs({composite({c.comp}), simple_glyph({{c.point, {0, 0}}})});
        Outline o;
        ASSERT_EQ(gs.outline(0, o), Error::None);
        EXPECT_EQ(o.points[0].x, c.want.first);
        EXPECT_EQ(o.points[0].y, c.want.second);
    }
    Glyphs matching({composite({{1, 0, 0, 0x0001}}), simple_glyph({{{0, 0}, {1, 1}}})});
    Outline o;
    EXPECT_EQ(matching.outline(0, o), Error::Unsupported);
}

TEST(ParseGlyf, CompositeContourEndsContinue) {
    std::vector<std::pair<int, int>> twelve, eight;
    for (int i = 0; i < 12; ++i) twelve.push_back({i, 0});
    for (int i = 0; i < 8; ++i) eight.push_back({0, i});
    Glyphs gs({composite({{1, 0, 0}, {2, 0, 0}}), simple_glyph({twelve}), simple_glyph({eight})});
    Outline o;
    ASSERT_EQ(gs.outline(0, o), Error::None);
    EXPECT_EQ(o.contour_ends, (std::pmr::vector<std::uint16_t>{11, 19}));
}

TEST(ParseGlyf, NestingDepthAndFanOut) {
    // A chain of 18 composites: glyph k refers to k + 1; glyph 17 is simple.
    std::vector<std::vector<std::uint8_t>> chain;
    for (unsigned k = 0; k < 17; ++k) chain.push_back(composite({{k + 1, 1, 0}}));
    chain.push_back(simple_glyph({{{0, 0}, {1, 1}}}));
    Glyphs gs(chain);
    Outline o;
    EXPECT_EQ(gs.outline(1, o), Error::None);  // 16 levels below the top
    EXPECT_EQ(o.points[0].x, 16);
    outline_clear(o);
    EXPECT_EQ(gs.outline(0, o), Error::Malformed);  // 17 levels below the top
    // A self-reference ends at the depth limit.
    Glyphs loop({composite({{0, 0, 0}})});
    EXPECT_EQ(loop.outline(0, o), Error::Malformed);
    // Sixteen levels each referring four times to the next, ending in empty glyphs: 4^16
    // decodes without a limit. It must end quickly.
    std::vector<std::vector<std::uint8_t>> fan;
    for (unsigned k = 0; k < 16; ++k) fan.push_back(composite({{k + 1, 0, 0}, {k + 1, 0, 0}, {k + 1, 0, 0}, {k + 1, 0, 0}}));
    fan.push_back({});
    Glyphs wide(fan);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(wide.outline(0, o), Error::Malformed);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60)) << "the work budget must end it";
    outline_destroy(o);
}

TEST(ParseGlyf, PointCountLimit) {
    // A glyph whose single contour ends at index 65535 has too many points.
    Buf g;
    g.i16(1).i16(0).i16(0).i16(0).i16(0).u16(65535).u16(0);
    Glyphs gs({g.b});
    Outline o;
    EXPECT_EQ(gs.outline(0, o), Error::Malformed);
    // Appending to an outline whose indices would pass 65535 is refused too.
    o.points.resize(65530);
    Glyphs small({simple_glyph({{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 2}, {3, 3}, {4, 4}}})});
    EXPECT_EQ(small.outline(0, o), Error::Malformed);
}
