// The pixel work: outlines, marks, blurs, pixelation, text and PNG files.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/morrin_shot/paint/raster.hpp"
#include "testkit/testkit.hpp"
#include "veska/picture/image.hpp"

namespace {

using namespace morrin_shot;

// A picture of one colour whose buffer is exactly as long as `empty()` demands.
Picture filled(int w, int h, std::array<std::uint8_t, 4> c) {
    Picture p{.width = w, .height = h};
    p.pixels.resize(std::size_t(w) * std::size_t(h) * 4);
    for (std::size_t i = 0; i < p.pixels.size(); i += 4)
        for (int k = 0; k < 4; ++k) p.pixels[i + std::size_t(k)] = c[std::size_t(k)];
    return p;
}
const std::uint8_t* px(const Picture& p, int x, int y) {
    return p.pixels.data() + (std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4;
}
// The pixels of the picture that are not `c` in R, G, B.
int unlike(const Picture& p, std::array<std::uint8_t, 3> c) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (px(p, x, y)[0] != c[0] || px(p, x, y)[1] != c[1] || px(p, x, y)[2] != c[2]) ++n;
    return n;
}

// Counts the coloured pixels for sizes below, at and above the point where the 3-pixel bands meet,
// and checks that nothing leaks out of the rectangle.
TEST(Morrin_Shot_Raster, OutlinesFillNarrowRectanglesAndLeaveTheInsideOfWideOnes) {
    struct Case {
        int l, t, r, b;
        int set;  // pixels given the colour
    };
    const Case cases[] = {
        {2, 2, 6, 6, 16},          // 4 × 4: filled
        {3, 1, 5, 11, 20},         // 2 × 10: both columns
        {0, 0, 10, 10, 100 - 16},  // 10 × 10: a 3-pixel band round a 4 × 4 hole
        {5, 5, 5, 9, 0},           // empty
    };
    for (const Case& c : cases) {
        // Alpha starts at 0, so a 255 found later can only have been written by the outline.
        Picture p = filled(12, 12, {0, 0, 0, 0});
        raster_outline(p, c.l, c.t, c.r, c.b, {1, 0, 0});
        EXPECT_EQ(unlike(p, {0, 0, 0}), c.set) << c.l << "," << c.t << " " << c.r << "," << c.b;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inside = x >= c.l && x < c.r && y >= c.t && y < c.b;
                if (!inside) {
                    EXPECT_EQ(px(p, x, y)[0], 0) << "outside the rectangle at " << x << "," << y;
                }
                if (px(p, x, y)[0] == 255) {
                    EXPECT_EQ(px(p, x, y)[3], 255);
                }
            }
    }
}

// White at a weight of 0.32 over black is 0.32 in linear light, which encodes to about 0.601 in
// sRGB, and 0.601 · 255 rounds to 153.
TEST(Morrin_Shot_Raster, AWhiteMarkOverBlackGivesAThirdOfWhiteInLinearLight) {
    Picture p = filled(6, 4, {0, 0, 0, 77});
    // Less the origin (10, 20) the mark covers columns 0 to 3; its bottom, 30 − 20 = 10, is cut to
    // the picture's height of 4.
    std::vector<Ov_Annot> marks{{.kind = Ov_Tool::Mark, .x0 = 10, .y0 = 20, .x1 = 14, .y1 = 30, .colour = 0xFFFFFF}};
    bake_annots(p, marks, 10, 20, 28);
    for (int x = 0; x < 6; ++x) {
        const std::uint8_t want = x < 4 ? 153 : 0;
        EXPECT_EQ(px(p, x, 2)[0], want) << x;
        EXPECT_EQ(px(p, x, 2)[2], want) << x;
        EXPECT_EQ(px(p, x, 2)[3], 77) << "alpha untouched";
    }
}

TEST(Morrin_Shot_Raster, BlurKeepsOnePixelAndBlursAThinColumnOnlyAlongIt) {
    // A checkerboard: a 1 × 1 blur leaves its pixel as it is.
    Picture board = filled(8, 8, {0, 0, 0, 255});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if ((x + y) % 2) board.pixels[(std::size_t(y) * 8 + std::size_t(x)) * 4] = 200;
    Picture one = board;
    // In a 1 × 1 rectangle each window holds just that pixel, so the mean is the pixel itself,
    // although its neighbours differ by 200.
    box_blur(one, 3, 3, 4, 4);
    EXPECT_EQ(one.pixels, board.pixels);

    // A column one pixel wide: rows alternate, so a vertical blur evens them out while the
    // columns beside it stay as they were.
    Picture col = filled(3, 40, {0, 0, 0, 255});
    for (int y = 0; y < 40; y += 2)
        for (int x = 0; x < 3; ++x) col.pixels[(std::size_t(y) * 3 + std::size_t(x)) * 4] = 200;
    Picture before = col;
    box_blur(col, 1, 0, 2, 40);
    for (int y = 0; y < 40; ++y) {
        EXPECT_EQ(px(col, 0, y)[0], px(before, 0, y)[0]);
        EXPECT_EQ(px(col, 2, y)[0], px(before, 2, y)[0]);
    }
    // A full 19-row window holds nine or ten rows of 200, so one pass already gives 94.7 or 105.3,
    // within 8 of 100. Rows near the ends have shorter windows and are left out.
    for (int y = 10; y < 30; ++y) EXPECT_NEAR(px(col, 1, y)[0], 100, 8) << y;

    // A rectangle: the result is the same through the annotation.
    Picture a = board, b = board;
    box_blur(a, 1, 2, 7, 6);
    // With the origin (100, 50) this is the rectangle [1, 7) × [2, 6) blurred directly above.
    std::vector<Ov_Annot> blur{{.kind = Ov_Tool::Blur, .x0 = 101, .y0 = 52, .x1 = 107, .y1 = 56}};
    bake_annots(b, blur, 100, 50, 28);
    EXPECT_EQ(a.pixels, b.pixels);
    // Without this the comparison before it would also pass if neither call changed anything.
    EXPECT_NE(a.pixels, board.pixels);
}

// Five columns do not divide by a block of 2, so the last block is one column wide and is averaged
// over its own two pixels. Means are truncated: 10 / 4 is 2 and 50 / 4 is 12.
TEST(Morrin_Shot_Raster, PixelationAveragesEachBlockFromTheCorner) {
    Picture p = filled(5, 2, {0, 0, 0, 255});
    // Only red of the top row is set; the bottom row stays 0 and halves each mean.
    for (int x = 0; x < 5; ++x) p.pixels[std::size_t(x) * 4] = std::uint8_t(x * 10);  // top row 0 10 20 30 40
    pixelate(p, 0, 0, 5, 2, 2);
    // Blocks [0,2) [2,4) [4,5) × two rows: (0+10)/4, (20+30)/4, 40/2.
    const int want[5] = {2, 2, 12, 12, 20};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(px(p, x, 0)[0], want[x]) << x;
        EXPECT_EQ(px(p, x, 1)[0], want[x]) << x;
    }
}

TEST(Morrin_Shot_Raster, TextIsClippedAtThePicturesEdgesNotShifted) {
    ASSERT_TRUE(ensure_font()) << "DejaVu Sans is in the build root";
    const Picture blank = filled(60, 40, {0, 0, 0, 255});
    Picture whole = blank;
    // On a black ground the black shadow does not show, so the pixels counted are the white ink.
    raster_text(whole, 10, 5, {1, 1, 1}, "HH", 24);
    ASSERT_GT(unlike(whole, {0, 0, 0}), 40);
    // The same text 20 pixels further left and 20 lower: what stays inside is the whole
    // text's pixels moved by (−20, 20), no more.
    Picture moved = blank;
    raster_text(moved, -10, 25, {1, 1, 1}, "HH", 24);
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            // Pixel (x, y) of the moved text comes from (x + 20, y − 20) of the whole one. Where
            // that source falls outside, black is expected, which relies on the whole text ending
            // before column 60.
            const int sx = x + 20, sy = y - 20;
            const std::uint8_t want = sx < 60 && sy >= 0 ? px(whole, sx, sy)[0] : 0;
            EXPECT_EQ(px(moved, x, y)[0], want) << x << "," << y;
            inked += px(moved, x, y)[0] != 0;
        }
    // Some ink has to remain and some has to be cut off; otherwise the pixel comparison would
    // prove little about clipping.
    EXPECT_GT(inked, 0);
    EXPECT_LT(inked, unlike(whole, {0, 0, 0}));
    // Nothing for an empty text or a size under 1.
    Picture none = blank;
    raster_text(none, 10, 5, {1, 1, 1}, "", 24);
    raster_text(none, 10, 5, {1, 1, 1}, "HH", 0);
    EXPECT_EQ(none.pixels, blank.pixels);
}

// Both calls pass a current size of 40, so the pictures match only if size 0 is replaced by it and
// drawn like an explicit 40.
TEST(Morrin_Shot_Raster, TextAnnotationsOfSizeZeroTakeTheCurrentSize) {
    ASSERT_TRUE(ensure_font());
    Picture a = filled(120, 60, {0, 0, 0, 255}), b = a;
    std::vector<Ov_Annot> zero{{.kind = Ov_Tool::Text, .x0 = 5, .y0 = 5, .text = "Ab", .colour = 0xF8E71C, .size = 0}};
    std::vector<Ov_Annot> sized{
        {.kind = Ov_Tool::Text, .x0 = 5, .y0 = 5, .text = "Ab", .colour = 0xF8E71C, .size = 40}};
    bake_annots(a, zero, 0, 0, 40);
    bake_annots(b, sized, 0, 0, 40);
    EXPECT_EQ(a.pixels, b.pixels);
    // Rules out that the two pictures match because neither got any text.
    EXPECT_GT(unlike(a, {0, 0, 0}), 100);
}

TEST(Morrin_Shot_Raster, APngRoundTripsThroughPngcheckAndTheDecoder) {
    testkit::Temp_Dir dir;
    Picture p = filled(7, 5, {10, 20, 30, 255});
    // At 7 pixels a row, (1, 1) is pixel 7 + 1 = 8, so its red is byte 32 and its alpha byte 35.
    p.pixels[4 * 8 + 0] = 250;  // (1, 1)
    // A partly transparent pixel shows that alpha survives the round trip and that the colour
    // under it comes back unscaled.
    p.pixels[4 * 8 + 3] = 128;
    const std::string path = (dir.path / "a.png").string();
    ASSERT_TRUE(write_png(p, path));
    // An outside tool judges the file, so an error shared by the encoder and the decoder would not
    // go unnoticed. The `pngcheck` program has to be installed where the test runs.
    auto check = testkit::run({"pngcheck", path});
    EXPECT_EQ(check.status, 0) << check.output;
    Picture back = read_picture(path);
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 5);
    EXPECT_EQ(back.pixels, p.pixels);
    EXPECT_FALSE(write_png(Picture{}, (dir.path / "empty.png").string()));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "empty.png"));
    // A link planted at the path is not read through.
    std::filesystem::create_symlink(path, dir.path / "link.png");
    // The link leads to a readable PNG, so an empty picture here comes from refusing the link and
    // not from bad data.
    EXPECT_TRUE(read_picture((dir.path / "link.png").string()).empty());
}

}  // namespace
