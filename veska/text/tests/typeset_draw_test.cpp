// Typeset text drawn into pictures: outlines against FreeType's unhinted renders (a
// test-only oracle) in a TrueType and a CFF face, the area, colour glyphs blended over
// clear and opaque pixels, and the highlight rectangles of byte ranges.
#include <ft2build.h>
#include FT_DRIVER_H
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ostel/parse/font.hpp"
#include "veska/picture/image.hpp"
#include "veska/testing/font_folder.hpp"
#include "veska/testing/typeset_rig.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/text/typeset.hpp"

using namespace veska;

namespace {

struct Typeset_Drawing : veska_test::Typeset_Rig {
    veska_test::Font_Folder folder{
        "typeset-draw", {"dejavu/DejaVuSans.ttf", "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"}};
};

Image blank(int w, int h, std::uint8_t fill = 0) {
    Image im;
    im.width = w;
    im.height = h;
    im.pixels.assign(std::size_t(w) * std::size_t(h) * 4, fill);
    return im;
}

// FreeType's unhinted coverage of every glyph at its position, the larger where they overlap.
std::vector<int> freetype_cover(const Typeset& ts, std::span<const std::uint8_t> bytes, int w, int h) {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&lib);
    FT_Bool no_darkening = 1;  // plain outlines, as glyf faces get them
    FT_Property_Set(lib, "cff", "no-stem-darkening", &no_darkening);
    FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face);
    std::vector<int> out(std::size_t(w) * std::size_t(h), 0);
    for (const Typeset_Glyph& g : ts.glyphs) {
        if (g.blank) continue;
        const float size = g.scale * float(g.font->units_per_em);
        FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72);
        const float fx = std::floor(g.pos[0]), fy = std::floor(g.pos[1]);
        FT_Vector delta{FT_Pos(std::lround((g.pos[0] - fx) * 64)), FT_Pos(-std::lround((g.pos[1] - fy) * 64))};
        FT_Set_Transform(face, nullptr, &delta);
        if (FT_Load_Glyph(face, g.id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) continue;
        const FT_Bitmap& b = face->glyph->bitmap;
        for (int y = 0; y < int(b.rows); ++y)
            for (int x = 0; x < int(b.width); ++x) {
                const int px = int(fx) + face->glyph->bitmap_left + x, py = int(fy) - face->glyph->bitmap_top + y;
                if (px < 0 || py < 0 || px >= w || py >= h) continue;
                int& v = out[std::size_t(py) * std::size_t(w) + std::size_t(px)];
                v = std::max(v, int(b.buffer[y * b.pitch + x]));  // overlaps as the mask keeps them
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return out;
}

std::vector<std::uint8_t> file_bytes(const char* path) {
    std::pmr::vector<std::uint8_t> b;
    EXPECT_EQ(read_font_file(path, b), Read_Error::None) << path;
    return {b.begin(), b.end()};
}

}  // namespace

TEST_F(Typeset_Drawing, OutlinesMatchFreeType) {
    struct Case {
        const char* family;
        const char* path;
        double within;  // of the ink: the text library flattens CFF curves in font units, which
                        // FreeType draws as curves
    };
    for (const Case c : {Case{"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0.02},
                         Case{"Nimbus Sans", "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0.05}}) {
        const Typeset ts = set("Hag & Qé, 8%", {.family = c.family, .size = 27.5f, .tracking = 13});
        ASSERT_EQ(ts.family, c.family);
        for (const Typeset_Glyph& g : ts.glyphs)
            EXPECT_EQ(g.font, ts.glyphs[0].font) << c.family << " " << g.start;  // no fallback
        const int w = int(std::ceil(ts.size[0])) + 12, h = int(std::ceil(ts.size[1])) + 12;
        Image im = blank(w, h);
        typeset_draw(ts, &im, {5.25f, 4.5f}, {1, 1, 1, 1});
        Typeset moved = set("Hag & Qé, 8%", {.family = c.family, .size = 27.5f, .tracking = 13});
        for (Typeset_Glyph& g : moved.glyphs) g.pos = {g.pos[0] + 5.25f, g.pos[1] + 4.5f};
        const std::vector<int> ref = freetype_cover(moved, file_bytes(c.path), w, h);
        double diff = 0, ink = 0;
        for (int i = 0; i < w * h; ++i) {
            diff += std::abs(int(im.pixels[std::size_t(i) * 4 + 3]) - ref[std::size_t(i)]);
            ink += ref[std::size_t(i)];
        }
        ASSERT_GT(ink, 255 * 200) << c.family;  // something was drawn
        EXPECT_LT(diff / ink, c.within) << c.family;
        int off_white = 0;  // white in linear light stays white where the cover is full
        for (std::size_t i = 0; i < im.pixels.size(); i += 4)
            off_white += im.pixels[i + 3] == 255 && im.pixels[i] != 255;
        EXPECT_EQ(off_white, 0);
        EXPECT_GT(im.touched, 0u);
    }
}

TEST_F(Typeset_Drawing, Area) {
    Typeset ts;
    ts.ink = {10.2f, 5.7f, 20, 10};
    auto a = typeset_area(ts, {0, 0}, {100, 100}, {});
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (std::array<int, 4>{9, 4, 32, 17}));
    a = typeset_area(ts, {12, 0}, {10, 8}, {1, 0});
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (std::array<int, 4>{12, 4, 22, 8}));
    EXPECT_FALSE(typeset_area(ts, {50, 50}, {10, 10}, {}));
    // Only spaces: no ink, no area, nothing drawn.
    const Typeset spaces = set("   ", {.size = 16});
    EXPECT_FALSE(typeset_area(spaces, {0, 0}, {100, 100}, {}));
    Image im = blank(40, 40);
    typeset_draw(spaces, &im, {}, {1, 1, 1, 1});
    EXPECT_EQ(im.touched, 0u);
}

TEST_F(Typeset_Drawing, ColourGlyphs) {
    const Typeset ts = set("\U0001F600", {.size = 32});
    ASSERT_EQ(ts.glyphs.size(), 1u);
    ASSERT_TRUE(ts.glyphs[0].color);
    const int w = int(std::ceil(ts.size[0])) + 4, h = int(std::ceil(ts.size[1])) + 4;
    // Over transparent pixels the glyph's own colour and alpha; over opaque ones alpha stays.
    Image clear = blank(w, h), solid = blank(w, h, 255);
    typeset_draw(ts, &clear, {2, 2}, {0, 0, 0, 1});
    typeset_draw(ts, &solid, {2, 2}, {0, 0, 0, 1});
    int opaque = 0, coloured = 0;
    for (std::size_t i = 0; i < clear.pixels.size(); i += 4) {
        opaque += clear.pixels[i + 3] == 255;
        coloured +=
            clear.pixels[i + 3] > 0 && clear.pixels[i] > 128 && clear.pixels[i + 1] > 100 && clear.pixels[i + 2] < 100;
        EXPECT_EQ(solid.pixels[i + 3], 255);
    }
    EXPECT_GT(opaque, 100);
    EXPECT_GT(coloured, 100);  // the yellow face, not the drawing colour
    EXPECT_LT(clear.dirty[0], clear.dirty[2]);
}

TEST_F(Typeset_Drawing, HighlightRectangles) {
    const Typeset ts = set("ab cd\nef", {.family = "DejaVu Sans", .size = 20});
    ASSERT_EQ(ts.lines.size(), 2u);
    auto rects = typeset_rects(ts, 4, 1, std::pmr::get_default_resource());  // either order
    ASSERT_EQ(rects.size(), 1u);                                             // b, the space and c meet
    EXPECT_FLOAT_EQ(rects[0].x, ts.glyphs[1].x0);
    EXPECT_FLOAT_EQ(rects[0].x + rects[0].w, ts.glyphs[3].x1);
    EXPECT_EQ(rects[0].y, ts.lines[0].rect.y);
    EXPECT_EQ(rects[0].h, ts.lines[0].rect.h);
    // Across the break: a rectangle on each line, in line order.
    rects = typeset_rects(ts, 4, 7, std::pmr::get_default_resource());
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_LT(rects[0].y, rects[1].y);
    EXPECT_TRUE(typeset_rects(ts, 3, 3, std::pmr::get_default_resource()).empty());
    EXPECT_TRUE(typeset_rects(ts, 100, 200, std::pmr::get_default_resource()).empty());

    // Part of a ligature of three graphemes: a third of it, from its left or right edge.
    Typeset lig;
    lig.text = "ffi";
    lig.lines.push_back({0, 3, {0, 0, 30, 20}, 15, false});
    lig.spans.push_back({0, 1});
    lig.glyphs.push_back({.x0 = 0, .x1 = 30, .start = 0, .end = 3});
    auto r = typeset_rects(lig, 1, 2, std::pmr::get_default_resource());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].x, 10, 1e-4);
    EXPECT_NEAR(r[0].w, 10, 1e-4);
    lig.glyphs[0].rtl = true;
    r = typeset_rects(lig, 0, 1, std::pmr::get_default_resource());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].x, 20, 1e-4);
    // Clusters whose boxes meet within 0.01 px merge; a wider gap keeps them apart.
    Typeset two;
    two.text = "ab";
    two.lines.push_back({0, 2, {0, 0, 20, 20}, 15, false});
    two.spans.push_back({0, 2});
    two.glyphs.push_back({.x0 = 0, .x1 = 10, .start = 0, .end = 1});
    two.glyphs.push_back({.x0 = 10.005f, .x1 = 20, .start = 1, .end = 2});
    EXPECT_EQ(typeset_rects(two, 0, 2, std::pmr::get_default_resource()).size(), 1u);
    two.glyphs[1].x0 = 10.5f;
    EXPECT_EQ(typeset_rects(two, 0, 2, std::pmr::get_default_resource()).size(), 2u);
}
