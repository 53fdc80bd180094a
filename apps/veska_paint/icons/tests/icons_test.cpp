// The program's drawn icons: sizes by scale, the cache, and ink only where each icon's
// lines are.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_paint/icons/icons.hpp"

using namespace veska_paint;

namespace icons_test {
namespace {

constexpr std::array<float, 4> white{1, 1, 1, 1};

// The three scales give sides of 20, 30 and 40 pixels. The image's size is asserted before the
// loops, because they index its pixels by s.
TEST(Icons, EveryIconHasInkInsideItsLinesAndNoneOutsideAtEachScale) {
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        for (std::size_t k = 0; k < icon_count; ++k) {
            const veska::Image* img = paint_icon(Icon_Kind(k), scale, white);
            ASSERT_NE(img, nullptr);
            const int s = int(std::floor(scale * 20 + 0.5f));
            ASSERT_EQ(img->width, s);
            ASSERT_EQ(img->pixels.size(), std::size_t(s * s * 4));
            const auto e = icon_extent(Icon_Kind(k));
            const float u = float(s) / 24;
            // One pixel of smoothing either side of the lines' own area.
            const float x0 = e[0] * u - 1, y0 = e[1] * u - 1, x1 = e[2] * u + 1, y1 = e[3] * u + 1;
            int inside = 0, outside = 0;
            for (int y = 0; y < s; ++y)
                for (int x = 0; x < s; ++x) {
                    // The fourth byte of a pixel is its alpha; a pixel with none counts as no ink.
                    if (img->pixels[std::size_t((y * s + x) * 4 + 3)] == 0) continue;
                    // Pixel x spans x to x + 1, so it counts as inside as soon as it overlaps the
                    // widened area.
                    const bool in = x + 1 > x0 && x < x1 && y + 1 > y0 && y < y1;
                    (in ? inside : outside) += 1;
                }
            // More inked pixels than one full row would hold, so a stray dot does not pass.
            EXPECT_GT(inside, s) << "icon " << k << " at " << scale;
            EXPECT_EQ(outside, 0) << "icon " << k << " at " << scale;
        }
    }
}

TEST(Icons, TheCacheKeepsOnePicturePerKindColourAndScale) {
    veska::Image* a = paint_icon(Icon_Kind::Brush, 1, white);
    EXPECT_EQ(paint_icon(Icon_Kind::Brush, 1, white), a);
    veska::Image* red = paint_icon(Icon_Kind::Brush, 1, {1, 0, 0, 1});
    EXPECT_NE(red, a);
    EXPECT_EQ(paint_icon(Icon_Kind::Brush, 1.25f, white)->width, 25);
    EXPECT_EQ(paint_icon(Icon_Kind::Brush, 2, white)->width, 40);
    EXPECT_EQ(paint_icon(Icon_Kind::Brush, 0.02f, white)->pixels.size(), 0u) << "a size of 0 draws nothing";
    EXPECT_EQ(paint_icon(Icon_Kind::Brush, NAN, white)->pixels.size(), 0u);
    // 19 equals icon_count, the first value past the enumerators.
    EXPECT_EQ(paint_icon(Icon_Kind(19), 1, white), nullptr);
}

TEST(Icons, TheAdjustmentDiscIsFilledOnTheRightOnly) {
    const veska::Image* img = paint_icon(Icon_Kind::Adjustment, 2, white);
    auto alpha = [&](float ux, float uy) {
        // Grid position to pixel at side 40: 16 gives 26, 8 gives 13 and 3.5 gives 5. The circle's
        // stroke spans 2.5 to 4.5 units there, about pixels 4.2 to 7.5, so pixel 5 is fully
        // covered.
        const int x = int(ux * 40 / 24), y = int(uy * 40 / 24);
        return img->pixels[std::size_t((y * 40 + x) * 4 + 3)];
    };
    EXPECT_EQ(alpha(16, 12), 255);
    EXPECT_EQ(alpha(8, 12), 0);
    EXPECT_EQ(alpha(3.5f, 12), 255) << "the outline is the whole circle";
}

}  // namespace

}  // namespace icons_test
