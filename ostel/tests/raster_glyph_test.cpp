// Glyph images: plain glyphs of real fonts, quarter-pixel phases, hinting, and COLR version 0
// colour glyphs from a small fixture font.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "ostel/parse/font.hpp"
#include "ostel/raster/glyph.hpp"
#include "ostel/raster/raster.hpp"
#include "ostel/tests/parse_support.hpp"
#include "testkit/cost.hpp"

namespace raster_glyph_test {

using namespace ostel;
using namespace parse_test;

namespace {

struct Loaded {
    std::vector<std::uint8_t> bytes;
    Font font;
    explicit Loaded(std::vector<std::uint8_t> b) : bytes(std::move(b)) {
        auto f = font_load(bytes);
        EXPECT_TRUE(f.has_value());
        if (f) font = std::move(*f);
    }
    ~Loaded() { font_destroy(&font); }
};

struct Atlas_Guard {
    raster::Atlas a = raster::atlas_make(1024, 1024);
    ~Atlas_Guard() { raster::atlas_destroy(a); }
};

// The slot's pixels read back from its page: one byte (alpha) or four (RGBA) per pixel.
std::vector<std::uint8_t> read_slot(const raster::Atlas& a, const raster::Atlas_Slot& s) {
    const auto& page = s.is_color ? a.pages_color[s.page_index] : a.pages_alpha[s.page_index];
    const int bpp = s.is_color ? 4 : 1;
    const int x0 = int(std::lround(s.uv_rect[0] * page.width)), y0 = int(std::lround(s.uv_rect[1] * page.height));
    std::vector<std::uint8_t> out;
    for (int y = 0; y < s.px_size[1]; ++y)
        for (int x = 0; x < s.px_size[0] * bpp; ++x)
            out.push_back(page.pixels[std::size_t(y0 + y) * page.width * bpp + std::size_t(x0) * bpp + x]);
    return out;
}

std::vector<std::pair<int, int>> box(int x0, int y0, int x1, int y1) {
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

// Glyphs: 1 base (layers 2 and 3, half-transparent red), 4 base (black layer 2, blue layer 3),
// 5 base whose layers run past the table, 6 base with no layers; 2 and 3 overlapping halves.
std::vector<std::uint8_t> colr_font() {
    Font_Parts p;
    p.num_glyphs = p.n_metrics = 7;
    p.glyphs = {{},
                simple_glyph({box(0, 0, 1000, 1000)}),
                simple_glyph({box(0, 0, 600, 1000)}),
                simple_glyph({box(400, 0, 1000, 1000)}),
                simple_glyph({box(0, 0, 1000, 1000)}),
                simple_glyph({box(0, 0, 1000, 1000)}),
                simple_glyph({box(0, 0, 1000, 1000)})};
    Buf colr;
    colr.u16(0).u16(4).u32(14).u32(14 + 4 * 6).u16(4);
    colr.u16(1).u16(0).u16(2).u16(4).u16(2).u16(2).u16(5).u16(3).u16(9).u16(6).u16(0).u16(0);
    colr.u16(2).u16(0).u16(3).u16(0).u16(2).u16(0xFFFF).u16(3).u16(1);
    Buf cpal;
    cpal.u16(0).u16(2).u16(1).u16(2).u32(14).u16(0);
    cpal.bytes({0, 0, 255, 128}).bytes({255, 0, 0, 255});  // B, G, R, A: half red, opaque blue
    p.extra = {{"COLR", colr.b}, {"CPAL", cpal.b}};
    auto tables = font_tables(p);
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
    return sfnt(0x00010000, tables);
}

// Glyph 1 is drawn by a COLR version 1 paint graph: glyph 2's square filled with a sweep
// gradient around (525, 525) from 0 to pi, red at its start and blue at its end.
std::vector<std::uint8_t> sweep_font() {
    Font_Parts p;
    p.glyphs = {{}, simple_glyph({box(0, 0, 1000, 1000)}), simple_glyph({box(0, 0, 1000, 1000)})};
    Buf colr;
    colr.u16(1).u16(1).u32(34).u32(0).u16(0).u32(40).u32(0).u32(0).u32(0).u32(0);
    colr.u16(1).u16(0).u16(0);                                // version 0 record, no layers
    colr.u32(1).u16(1).u32(10);                               // base glyph list: glyph 1 -> paint at 50
    colr.u8(10).u24(6).u16(2);                                // PaintGlyph 2
    colr.u8(8).u24(12).i16(525).i16(525).u16(0).u16(0x4000);  // PaintSweepGradient, 0 to 1 (times pi)
    colr.u8(0).u16(2).u16(0).u16(0).u16(0x4000).u16(0x4000).u16(1).u16(0x4000);
    Buf cpal;
    cpal.u16(0).u16(2).u16(1).u16(2).u32(14).u16(0);
    cpal.bytes({0, 0, 255, 255}).bytes({255, 0, 0, 255});
    p.extra = {{"COLR", colr.b}, {"CPAL", cpal.b}};
    auto tables = font_tables(p);
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
    return sfnt(0x00010000, tables);
}

}  // namespace

TEST(RasterGlyph, PlainGlyphsAndBlanks) {
    Loaded f(read_file(dejavu));
    Atlas_Guard g;
    raster::Atlas_Slot slot;
    const std::uint16_t a = font_glyph_index(f.font, U'a');
    ASSERT_EQ(raster_glyph(f.font, a, 0, g.a, false, &slot, 16), Font_Error::None);
    EXPECT_FALSE(slot.is_color);
    EXPECT_GT(slot.px_size[0], 5);
    // The atlas holds exactly what the rasteriser made, at the bearing it gave.
    parse::Outline o;
    std::pmr::vector<raster::Edge> edges;
    ASSERT_EQ(font_glyph_outline(f.font, a, &o), Font_Error::None);
    raster::Raster_Result r =
        raster::rasterize(o, f.font.units_per_em, edges, 0, std::pmr::get_default_resource(), 16, nullptr);
    EXPECT_EQ(slot.bearing[0], float(r.bearing_x));
    EXPECT_EQ(slot.bearing[1], float(r.bearing_y));
    EXPECT_EQ(read_slot(g.a, slot), std::vector<std::uint8_t>(r.bitmap.pixels.begin(), r.bitmap.pixels.end()));
    parse::outline_destroy(o);

    const struct {
        std::uint16_t glyph;
        float size;
        Font_Error want;
    } blanks[] = {{font_glyph_index(f.font, U' '), 16, Font_Error::None},
                  {a, 0, Font_Error::Malformed},
                  {a, -1, Font_Error::Malformed},
                  {a, 1000001, Font_Error::Malformed},
                  {a, 5000, Font_Error::Malformed},  // above the rasteriser's limit
                  {f.font.num_glyphs, 16, Font_Error::Not_Found}};
    for (const auto& c : blanks) {
        slot.px_size = {9, 9};
        EXPECT_EQ(raster_glyph(f.font, c.glyph, 0, g.a, true, &slot, c.size), c.want) << c.size;
        EXPECT_EQ(slot.px_size[0], 0);
        EXPECT_EQ(slot.uv_rect[2], 0);
    }
    // A glyph larger than a page is refused.
    EXPECT_EQ(raster_glyph(f.font, font_glyph_index(f.font, U'W'), 0, g.a, false, &slot, 1500), Font_Error::Malformed);
}

// The coverage is made in its place on the page: once a page has room, a glyph costs no
// allocation of its own at any size (only the page's list of shelves grows now and then),
// and what lands on the page is the rasteriser's bitmap.
TEST(RasterGlyph, GlyphsGoStraightIntoTheirPageWithoutAllocating) {
    Loaded f(read_file(dejavu));
    Atlas_Guard g;
    const std::u32string text = U"The quick brown fox jumps over the lazy dog";
    parse::Outline o;
    std::pmr::vector<raster::Edge> edges;
    for (float size : {12.0f, 48.0f, 96.0f}) {
        raster::Atlas_Slot slot;
        // A first pass makes the page and grows the scratch the second reuses.
        for (char32_t c : text)
            ASSERT_EQ(raster_glyph(f.font, font_glyph_index(f.font, c), 0, g.a, true, &slot, size), Font_Error::None);
        const std::int64_t before = testkit::heap_allocations();
        const std::size_t pages = g.a.pages_alpha.size();
        for (char32_t c : text)
            ASSERT_EQ(raster_glyph(f.font, font_glyph_index(f.font, c), 1, g.a, true, &slot, size), Font_Error::None);
        if (testkit::heap_meter_available() && g.a.pages_alpha.size() == pages) {
            EXPECT_LE(testkit::heap_allocations() - before, 2) << size << " px, " << text.size() << " glyphs";
        }
        // The last glyph's pixels are what the rasteriser makes of it alone.
        const std::uint16_t last = font_glyph_index(f.font, text.back());
        ASSERT_EQ(font_glyph_outline(f.font, last, &o), Font_Error::None);
        const raster::Hint_Map map = raster::hint_snap_for_size(f.font._hint_metrics, f.font.units_per_em, size);
        raster::Raster_Result r = raster::rasterize(o, f.font.units_per_em, edges, 1, std::pmr::get_default_resource(),
                                                    size, map.valid ? &map : nullptr);
        EXPECT_EQ(read_slot(g.a, slot), std::vector<std::uint8_t>(r.bitmap.pixels.begin(), r.bitmap.pixels.end()))
            << size;
        raster::atlas_destroy(g.a);
        g.a = raster::atlas_make(1024, 1024);
    }
    parse::outline_destroy(o);
}

TEST(RasterGlyph, QuarterPixelPhasesMoveTheInk) {
    Loaded f(read_file(dejavu));
    Atlas_Guard g;
    // DejaVu's "l" is one rectangle, x 193 to 377 of 2048: each column's coverage is its overlap.
    const std::uint16_t l = font_glyph_index(f.font, U'l');
    const double s = 20.0 / 2048, x0 = 193 * s, x1 = 377 * s;
    for (int phase = 0; phase < 4; ++phase) {
        raster::Atlas_Slot slot;
        ASSERT_EQ(raster_glyph(f.font, l, std::uint8_t(phase), g.a, true, &slot, 20), Font_Error::None);
        const double lo = x0 + phase * 0.25, hi = x1 + phase * 0.25;
        EXPECT_EQ(slot.bearing[0], std::floor(lo)) << "phase " << phase;
        EXPECT_EQ(slot.px_size[0], int(std::ceil(hi) - std::floor(lo))) << "phase " << phase;
        const auto px = read_slot(g.a, slot);
        const int mid = slot.px_size[1] / 2;
        for (int c = 0; c < slot.px_size[0]; ++c) {
            const double col = slot.bearing[0] + c;
            const double want = 255 * std::max(0.0, std::min(hi, col + 1) - std::max(lo, col));
            EXPECT_NEAR(px[std::size_t(mid * slot.px_size[0] + c)], want, 1.0) << "phase " << phase << " column " << c;
        }
    }
}

TEST(RasterGlyph, HintingSnapsTheXHeight) {
    Loaded f(read_file(dejavu));
    ASSERT_TRUE(f.font._hint_metrics.valid);
    Atlas_Guard g;
    const std::uint16_t x = font_glyph_index(f.font, U'x');
    // DejaVu's x-height is 1120/2048 em: 7.11 px at 13 px, snapped to 7.
    const raster::Hint_Map map = raster::hint_snap_for_size(f.font._hint_metrics, f.font.units_per_em, 13);
    EXPECT_NEAR(map.pairs[3][0], 7.11, 0.01);
    EXPECT_EQ(map.pairs[3][1], 7);
    raster::Atlas_Slot plain, hinted;
    ASSERT_EQ(raster_glyph(f.font, x, 0, g.a, false, &plain, 13), Font_Error::None);
    ASSERT_EQ(raster_glyph(f.font, x, 0, g.a, true, &hinted, 13), Font_Error::None);
    EXPECT_EQ(plain.bearing[1], -8);
    EXPECT_EQ(hinted.bearing[1], -7);
    EXPECT_EQ(plain.bearing[1] + plain.px_size[1], 0);
    EXPECT_EQ(hinted.bearing[1] + hinted.px_size[1], 0);
    // Unhinted, the top row holds a tenth of a pixel of ink; hinted, the arms' ends fill it.
    auto top_row = [&](const raster::Atlas_Slot& s) {
        const auto px = read_slot(g.a, s);
        return *std::max_element(px.begin(), px.begin() + s.px_size[0]);
    };
    EXPECT_LE(top_row(plain), 64);
    EXPECT_GE(top_row(hinted), 200);
}

TEST(RasterGlyph, ColrVersion0Layers) {
    Loaded f(colr_font());
    ASSERT_TRUE(f.font._has_colr);
    Atlas_Guard g;
    raster::Atlas_Slot s;
    ASSERT_EQ(raster_glyph(f.font, 1, 2, g.a, true, &s, 10), Font_Error::None);
    ASSERT_TRUE(s.is_color);
    EXPECT_EQ(s.px_size[0], 10);
    EXPECT_EQ(s.px_size[1], 10);
    EXPECT_EQ(s.bearing[0], 0);
    EXPECT_EQ(s.bearing[1], -10);
    auto px = read_slot(g.a, s);
    auto at = [&](int x, int y) {
        const std::size_t i = std::size_t(y * 10 + x) * 4;
        return std::array<int, 4>{px[i], px[i + 1], px[i + 2], px[i + 3]};
    };
    // Half-transparent red alone, then over itself: alpha 1 - (1 - a)^2.
    EXPECT_EQ(at(0, 0), (std::array<int, 4>{255, 0, 0, 128}));
    EXPECT_EQ(at(5, 9), (std::array<int, 4>{255, 0, 0, 192}));
    EXPECT_EQ(at(9, 3), (std::array<int, 4>{255, 0, 0, 128}));

    // Palette index 0xFFFF is opaque black; opaque blue covers it.
    ASSERT_EQ(raster_glyph(f.font, 4, 0, g.a, true, &s, 10), Font_Error::None);
    px = read_slot(g.a, s);
    EXPECT_EQ(at(0, 0), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(at(5, 0), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(at(9, 9), (std::array<int, 4>{0, 0, 255, 255}));

    // Layers past the table; no layers at all; a glyph without a record is a plain outline.
    s.px_size = {1, 1};
    EXPECT_EQ(raster_glyph(f.font, 5, 0, g.a, true, &s, 10), Font_Error::Malformed);
    EXPECT_EQ(s.px_size[0], 0);
    s.px_size = {1, 1};
    EXPECT_EQ(raster_glyph(f.font, 6, 0, g.a, true, &s, 10), Font_Error::None);
    EXPECT_EQ(s.px_size[0], 0);
    ASSERT_EQ(raster_glyph(f.font, 2, 0, g.a, true, &s, 10), Font_Error::None);
    EXPECT_FALSE(s.is_color);
    EXPECT_EQ(s.px_size[0], 6);

    // 600 px fits a 1024 page; 1100 px does not.
    EXPECT_EQ(raster_glyph(f.font, 4, 0, g.a, false, &s, 600), Font_Error::None);
    EXPECT_EQ(s.px_size[0], 600);
    EXPECT_EQ(raster_glyph(f.font, 4, 0, g.a, false, &s, 1100), Font_Error::Malformed);
    EXPECT_EQ(s.px_size[0], 0);
}

TEST(RasterGlyph, ColrVersion1SweepGradient) {
    Loaded f(sweep_font());
    ASSERT_TRUE(f.font._has_colr);
    Atlas_Guard g;
    raster::Atlas_Slot s;
    ASSERT_EQ(raster_glyph(f.font, 1, 3, g.a, true, &s, 20), Font_Error::None);
    ASSERT_TRUE(s.is_color);
    ASSERT_EQ(s.px_size[0], 20);
    EXPECT_EQ(s.bearing[1], -20);
    const auto px = read_slot(g.a, s);
    auto at = [&](int x, int y) {
        const std::size_t i = std::size_t(y * 20 + x) * 4;
        return std::array<int, 4>{px[i], px[i + 1], px[i + 2], px[i + 3]};
    };
    // The centre is (10.5, -10.5) in glyph pixels: canvas column 10, row 9.
    EXPECT_EQ(at(15, 9), (std::array<int, 4>{255, 0, 0, 255}));     // straight right: the start
    EXPECT_EQ(at(10, 15), (std::array<int, 4>{128, 0, 128, 255}));  // straight below (y down): halfway
    EXPECT_EQ(at(10, 3), (std::array<int, 4>{255, 0, 0, 255}));     // above: before the start, padded
    EXPECT_NEAR(at(4, 10)[2] + at(4, 10)[0], 255, 1);               // left and a little below: near the end
    EXPECT_GT(at(4, 10)[2], 230);
}

TEST(RasterGlyph, InterpolateStops) {
    // Palette: entry 0 red, entry 1 blue with alpha 128.
    Buf cpal;
    cpal.u16(0).u16(2).u16(1).u16(2).u32(14).u16(0).bytes({0, 0, 255, 255}).bytes({255, 0, 0, 128});
    auto c = parse::new_cpal(cpal.view());
    ASSERT_TRUE(c);
    using S = parse::Color_Stop;
    const std::vector<S> two = {{0.25f, 0, 1}, {0.75f, 1, 1}};
    const std::vector<S> faded = {{0, 0, 0.5f}, {1, 0xFFFF, 1}};
    const struct {
        const std::vector<S>* stops;
        float t;
        raster::Rgba want;
    } cases[] = {{&two, 0, {255, 0, 0, 255}}, {&two, 0.25f, {255, 0, 0, 255}}, {&two, 0.5f, {128, 0, 128, 192}},
                 {&two, 1, {0, 0, 255, 128}}, {&faded, 0, {255, 0, 0, 128}},   {&faded, 1, {0, 0, 0, 255}}};
    for (const auto& k : cases) EXPECT_EQ(raster::interpolate_stops(*k.stops, k.t, *c), k.want) << k.t;
    EXPECT_EQ(raster::interpolate_stops({}, 0.5f, *c), raster::Rgba{});
}

// A small font of 16 units per em whose glyphs reach 1000 to 1900 units: every glyph asks
// for a bitmap of over a thousand pixels a side at 16 pixels per em.
TEST(RasterGlyph, HugeGlyphsAreBlankAndCheap) {
    Font_Parts p;
    p.units_per_em = 16;
    p.num_glyphs = p.n_metrics = 4;
    p.glyphs = {{},
                simple_glyph({box(0, 0, 1000, 1900)}),
                simple_glyph({box(-900, -900, 1000, 8)}),
                simple_glyph({box(0, 0, 128, 128)})};
    Loaded f(font_file(p));
    Atlas_Guard g;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 20; ++round)
        for (std::uint16_t glyph : {std::uint16_t(1), std::uint16_t(2)}) {
            raster::Atlas_Slot slot;
            slot.px_size = {9, 9};
            EXPECT_EQ(raster_glyph(f.font, glyph, 0, g.a, true, &slot, 16), Font_Error::None);
            EXPECT_EQ(slot.px_size[0], 0);
            EXPECT_EQ(slot.px_size[1], 0);
        }
    // Forty refusals cost no rasterising: far below a single huge bitmap's time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // A glyph eight ems wide is still drawn at that size.
    raster::Atlas_Slot wide;
    ASSERT_EQ(raster_glyph(f.font, 3, 0, g.a, false, &wide, 16), Font_Error::None);
    EXPECT_EQ(wide.px_size[0], 128);
}

}  // namespace raster_glyph_test
