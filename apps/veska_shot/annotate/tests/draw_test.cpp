// Annotations baked into pictures: arrow heads of the width's size, Step digits dark or
// light by the disc's colour, the highlighter's 40 %, and the tool pictures' sizes and cache.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/veska_shot/annotate/annotate.hpp"
#include "apps/veska_shot/overlay/overlay.hpp"
#include "apps/veska_shot/overlay/toolbar.hpp"
#include "veska/testing/typeset_rig.hpp"
#include "veska/theme/theme_seed.hpp"

namespace {

using namespace veska_shot;

// The arrow lies level, so a column of the picture cuts straight across the shaft or the head, and
// the tip is at x = 200.
Annot arrow(float width) {
    Annot a;
    a.kind = Tool::Arrow;
    a.points = {{100, 100}, {200, 100}};
    a.width = width;
    a.color = palette[0];
    return a;
}

// Pixels of the picture's column at desktop x with more than half coverage.
int covered_down(const Annot& a, float x) {
    // Desktop units become picture pixels by taking off the picture's left edge and multiplying by
    // its scale. The column is not checked against the width, so x must lie inside the picture.
    const int col = int((x - a.rect.x) * a.scale);
    int n = 0;
    for (int y = 0; y < a.image.height; ++y)
        if (a.image.pixels[(std::size_t(y) * std::size_t(a.image.width) + std::size_t(col)) * 4 + 3] > 127) ++n;
    return n;
}

TEST(Shot_Draw, ArrowHeadsGrowWithTheWidth) {
    struct Case {
        float width, scale;
        // Width 2 at scales 1 and 2 gives the same 16, since the head's length is in units and not
        // in pixels.
        float head;  // logical length
    } cases[] = {{2, 1, 16}, {8, 1, 32}, {2, 2, 16}};
    for (const Case& c : cases) {
        Annot a = arrow(c.width);
        annot_bake(a, c.scale, nullptr);
        ASSERT_GT(a.image.width, 0);
        const float base = 200 - c.head;
        // One unit past the base the head is 1.2 × (head − 1) / head … of the base's width.
        const float across = 1.2f * c.head * (c.head - 1.5f) / c.head * c.scale;
        EXPECT_NEAR(covered_down(a, base + 1.5f), across, 1.5f * c.scale) << c.width << " at " << c.scale;
        EXPECT_NEAR(covered_down(a, base - 4), c.width * c.scale, 1.5f) << "the shaft before the head";
        EXPECT_EQ(covered_down(a, 201.5f), 0) << "nothing past the tip";
    }
    Annot tiny = arrow(2);
    // The ends are now half a unit apart (0.4 across, 0.3 down), too short for an arrow; every
    // alpha must stay 0.
    tiny.points[1] = {100.4f, 100.3f};
    annot_bake(tiny, 1, nullptr);
    for (std::size_t i = 3; i < tiny.image.pixels.size(); i += 4) ASSERT_EQ(tiny.image.pixels[i], 0) << "nothing drawn";
}

struct Shot_Step_Digits : veska_test::Typeset_Rig {};

TEST_F(Shot_Step_Digits, DarkOnLightDiscsAndWhiteOnDarkOnes) {
    struct Case {
        int colour;
        bool dark_digits;
    } cases[] = {{2, true}, {6, true}, {4, false}, {0, false}, {7, false}};
    for (const Case& c : cases) {
        Annot a;
        a.kind = Tool::Step;
        a.points = {{50, 50}};
        a.color = palette[std::size_t(c.colour)];
        a.size = 22;
        a.step = 7;
        annot_bake(a, 2, t.get());
        ASSERT_EQ(a.image.width, 66);
        int white = 0, dark = 0;
        for (std::size_t i = 0; i + 3 < a.image.pixels.size(); i += 4) {
            const auto* p = &a.image.pixels[i];
            // Only nearly opaque pixels are judged, which keeps the soft rim of the disc out of
            // both counts.
            if (p[3] < 250) continue;
            // Pixels between the two limits, such as a coloured disc or the blended edges of
            // digits, count as neither white nor dark.
            if (p[0] > 235 && p[1] > 235 && p[2] > 235) ++white;
            if (p[0] < 40 && p[1] < 40 && p[2] < 40) ++dark;
        }
        if (c.dark_digits) {
            EXPECT_GT(dark, 20) << c.colour;
            // White pixels are allowed on colour 6, where only the presence of dark digits is
            // checked.
            if (c.colour != 6) {
                EXPECT_EQ(white, 0) << c.colour;
            }
        } else {
            EXPECT_GT(white, 20) << c.colour;
            // Colour 7 may hold dark pixels beside its white digits, so only the white ones are
            // checked there.
            if (c.colour != 7) {
                EXPECT_EQ(dark, 0) << c.colour;
            }
        }
    }
}

TEST_F(Shot_Step_Digits, TextIsBakedAtTheScaleAndFailsWithoutFonts) {
    Annot a;
    a.kind = Tool::Text;
    a.points = {{10, 10}};
    a.text = "Hi";
    a.size = 22;
    a.color = palette[4];
    annot_bake(a, 2, t.get());
    EXPECT_FALSE(a.failed);
    EXPECT_GT(a.image.width, 20);
    // The picture is in pixels and the rect in units, so they differ by the scale of 2, give or
    // take a pixel of rounding.
    EXPECT_NEAR(float(a.image.width), a.rect.w * 2, 1);
    // The annotation already holds a good picture here, so the checks below also show that a
    // failed bake drops the old one.
    a.stale = true;
    annot_bake(a, 1, nullptr);
    EXPECT_TRUE(a.failed);
    EXPECT_EQ(a.image.width, 0);
}

TEST(Shot_Draw, TheHighlighterIsFortyPercentOfItsColour) {
    State s = init();
    // At scale 1 on a 100 × 100 screen, units and pixels are the same numbers.
    s.screens.push_back({"A", {0, 0, 100, 100}, 1, {}, 0});
    s.screens[0].still = {100, 100, std::vector<std::uint8_t>(100 * 100 * 4, 0)};
    for (std::size_t i = 0; i < s.screens[0].still.px.size(); i += 4)
        s.screens[0].still.px[i] = 20, s.screens[0].still.px[i + 1] = 200, s.screens[0].still.px[i + 2] = 90,
        s.screens[0].still.px[i + 3] = 255;
    s.sel = {0, 0, 100, 100};
    s.has_sel = true;
    s.colour = 2;  // Yellow #FFC53D
    s.tool = Tool::Mark;
    draw_start(s, {20, 20});
    // The stroke's end is set by hand, which relies on draw_start leaving two points in s.live.
    // The stroke then runs through (40, 40), the point measured below.
    s.live.points[1] = {60, 60};
    draw_end(s);
    ASSERT_EQ(s.annots.size(), 1u);
    annot_bake(s.annots[0], 1, nullptr);
    const Annot& a = s.annots[0];
    const int cx = int(40 - a.rect.x), cy = int(40 - a.rect.y);
    const std::uint8_t* p = &a.image.pixels[(std::size_t(cy) * std::size_t(a.image.width) + std::size_t(cx)) * 4];
    // The colour is stored at full strength, not multiplied by alpha; the 40 % is in the alpha
    // byte alone, 0.4 × 255 = 102.
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0xC5);
    EXPECT_EQ(p[2], 0x3D);
    EXPECT_NEAR(p[3], 102, 1) << "0.4 of full";
    const compipc::Picture out = picture(s);
    const double al = p[3] / 255.0;
    const std::array<int, 3> base{20, 200, 90}, ink{0xFF, 0xC5, 0x3D};
    // Ink over backdrop, rounded by adding 0.5 and truncating. With alpha 102, red is 255 × 0.4 +
    // 20 × 0.6 = 114, green 198.8 becomes 199 and blue 78.4 becomes 78.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(out.at(40, 40)[std::size_t(c)],
                  int(std::trunc(ink[std::size_t(c)] * al + base[std::size_t(c)] * (1 - al) + 0.5)));
    EXPECT_EQ(out.at(10, 10), (std::array<int, 4>{20, 200, 90, 255})) << "outside it";
}

TEST(Shot_Draw, ToolPicturesAreSizedByTheScaleAndKept) {
    Icon_Cache cache;
    const std::array<float, 4> ink{0.2f, 0.5f, 0.3f, 1};
    struct Case {
        float scale;
        // The side is 20 units times the scale, so 1.25 gives 25 pixels.
        int side;
    } cases[] = {{1, 20}, {1.5f, 30}, {1.25f, 25}, {2, 40}};
    for (const Case& c : cases) {
        veska::Image* a = icon(cache, Icon_Kind::Pen, c.scale, ink);
        EXPECT_EQ(a->width, c.side);
        EXPECT_EQ(a->height, c.side);
        int inked = 0;
        for (std::size_t i = 3; i < a->pixels.size(); i += 4) inked += a->pixels[i] > 0;
        EXPECT_GT(inked, c.side) << "something is drawn";
    }
    veska::Image* fill = icon(cache, Icon_Kind::Fill, 2, ink);
    // A redraw would overwrite this byte, so finding 77 again proves that the cached pixels were
    // handed back.
    fill->pixels[0] = 77;  // marks this drawing
    EXPECT_EQ(icon(cache, Icon_Kind::Fill, 2, ink), fill);
    EXPECT_EQ(fill->pixels[0], 77) << "the same picture, not drawn again";
    icon(cache, Icon_Kind::Arrow, 2, {1, 1, 1, 1});
    EXPECT_EQ(cache.pics[std::size_t(Icon_Kind::Fill)].width, 0) << "another colour drops every picture";
    EXPECT_EQ(cache.pics[std::size_t(Icon_Kind::Arrow)].width, 40);
    // NaN is unequal even to itself, so the second call takes the same ink for a new colour and
    // drops the arrow just drawn.
    const float nan = std::nanf("");
    icon(cache, Icon_Kind::Arrow, 2, {nan, 1, 1, 1});
    icon(cache, Icon_Kind::Text, 2, {nan, 1, 1, 1});
    EXPECT_EQ(cache.pics[std::size_t(Icon_Kind::Arrow)].width, 0) << "a NaN never matches";
}

}  // namespace
