// The rasteriser against FreeType's unhinted rendering of real fonts (FreeType is a test-only oracle).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "ostel/parse/font.hpp"
#include "ostel/raster/raster.hpp"
#include "ostel/tests/parse_support.hpp"

using namespace ostel;

namespace {

// Owns one FreeType library and the face opened from a font held in memory. FreeType reads the
// font from the caller's buffer without copying it, so the bytes must outlive this object. A font
// that fails to open leaves face null, which the test checks before rendering.
struct Ft_Face {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    explicit Ft_Face(const std::vector<std::uint8_t>& bytes) {
        FT_Init_FreeType(&lib);
        FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face);
    }
    // The face belongs to the library, so it has to be released first.
    ~Ft_Face() {
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
};

struct Image {
    int left = 0, top = 0, width = 0, height = 0;  // top: row of the first line, y down
    std::vector<std::uint8_t> px;
    // Takes coordinates relative to the glyph origin, not to the bitmap, so images with different
    // boxes can be read at the same point. Outside the box the coverage is 0.
    int at(int x, int y) const {
        x -= left, y -= top;
        return x >= 0 && y >= 0 && x < width && y < height ? px[std::size_t(y * width + x)] : 0;
    }
};

Image ft_render(FT_Face face, unsigned glyph, float size, int phase) {
    // Sizes are in 1/64 units, so 12.75 becomes 816. At 72 dpi a point is one pixel, which makes
    // size the pixels per em.
    FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72);
    // The shift is in 1/64 pixel too: phase 3 gives 48, three quarters of a pixel to the right.
    // The face keeps the transform, so every call sets it again before loading.
    FT_Vector delta{phase * 16, 0};
    FT_Set_Transform(face, nullptr, &delta);
    Image im;
    // Embedded bitmaps are skipped so that the outline itself is rendered. A failed load returns
    // an empty image.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0) return im;
    const FT_Bitmap& b = face->glyph->bitmap;
    im.left = face->glyph->bitmap_left;
    // FreeType measures the top upwards from the baseline; negating it gives the y-down row that
    // bearing_y uses.
    im.top = -face->glyph->bitmap_top;
    im.width = int(b.width);
    im.height = int(b.rows);
    // Rows are pitch bytes apart, which can be more than the width, so they are copied one by one
    // into a tightly packed buffer.
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) im.px.push_back(b.buffer[y * b.pitch + x]);
    return im;
}

struct Font_Case {
    const char* path;
    const char* name;
};

}  // namespace

TEST(RasterOracle, CoverageMatchesFreeTypeUnhinted) {
    const Font_Case fonts[] = {{parse_test::dejavu, "DejaVu Sans (glyf)"},
                               {parse_test::urw_cff, "Nimbus Sans (CFF)"},
                               {parse_test::inter, "Inter (variable glyf, default)"}};
    const char32_t text[] = U"AaBgQ@&%8ßéWxyz{";
    const float sizes[] = {9, 12.75f, 16, 23.5f, 48, 96, 200};
    for (const Font_Case& fc : fonts) {
        const auto bytes = parse_test::read_file(fc.path);
        ASSERT_FALSE(bytes.empty()) << fc.path;
        auto font = font_load(bytes);
        ASSERT_TRUE(font.has_value()) << fc.name;
        Ft_Face ft(bytes);
        ASSERT_NE(ft.face, nullptr);
        parse::Outline outline;
        std::pmr::vector<raster::Edge> edges;
        int compared = 0;
        double sum_diff = 0, sum_area = 0, worst = 0;
        for (std::size_t i = 0; text[i]; ++i) {
            const std::uint16_t g = font_glyph_index(*font, text[i]);
            // Glyph 0 stands for a missing character. The same index goes to both renderers, so
            // FreeType's own character mapping plays no part.
            ASSERT_NE(g, 0) << fc.name;
            ASSERT_EQ(font_glyph_outline(*font, g, &outline), Font_Error::None);
            for (float size : sizes) {
                // The phase follows the character's position, so each of the four phases is used
                // by four characters, at every size.
                const int phase = int(i % 4);
                raster::Raster_Result r = raster::rasterize(outline, font->units_per_em, edges, std::uint8_t(phase),
                                                            std::pmr::get_default_resource(), size, nullptr);
                ASSERT_EQ(r.error, Font_Error::None);
                const Image ref = ft_render(ft.face, g, size, phase);
                const std::string what = std::string(fc.name) + " glyph " + std::to_string(g) + " size " +
                                         std::to_string(size) + " phase " + std::to_string(phase);
                // Boxes within a pixel on every side.
                EXPECT_LE(std::abs(r.bearing_x - ref.left), 1) << what;
                EXPECT_LE(std::abs(r.bearing_y - ref.top), 1) << what;
                EXPECT_LE(std::abs(r.bearing_x + r.bitmap.width - ref.left - ref.width), 1) << what;
                EXPECT_LE(std::abs(r.bearing_y + r.bitmap.height - ref.top - ref.height), 1) << what;
                // Mean coverage difference over the union of both boxes, in levels of 255.
                const int x0 = std::min(r.bearing_x, ref.left), y0 = std::min(r.bearing_y, ref.top);
                const int x1 = std::max(r.bearing_x + r.bitmap.width, ref.left + ref.width);
                const int y1 = std::max(r.bearing_y + r.bitmap.height, ref.top + ref.height);
                Image ours{r.bearing_x, r.bearing_y, r.bitmap.width, r.bitmap.height,
                           std::vector<std::uint8_t>(r.bitmap.pixels.begin(), r.bitmap.pixels.end())};
                double diff = 0;
                // Ink that only one side has counts in full, because the other reads as 0 there.
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) diff += std::abs(ours.at(x, y) - ref.at(x, y));
                const double area = double(x1 - x0) * (y1 - y0);
                // Both sides cover by area but flatten curves apart: a small glyph is nearly all edge pixels,
                // so a single glyph only has to stay near; the whole sample must be within 2 levels.
                EXPECT_LE(diff / area, 14.0) << what;
                sum_diff += diff;
                sum_area += area;
                worst = std::max(worst, diff / area);
                ++compared;
            }
        }
        // 16 characters at 7 sizes make 112 comparisons for each font.
        EXPECT_EQ(compared, 16 * int(std::size(sizes)));
        // Dividing the sums weights each glyph by its box area, so large sizes count for more than
        // small ones.
        EXPECT_LE(sum_diff / sum_area, 2.0) << fc.name << ", worst glyph " << worst;
        parse::outline_destroy(outline);
        font_destroy(&*font);
    }
}
