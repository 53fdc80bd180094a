// Title-bar buttons, title area, hit regions and the look of the two styles.
#include "comp/server/config.hpp"
#include "comp/protocols/decor_geom.hpp"

#include <gtest/gtest.h>

using namespace comp;

namespace {
Dec_Buttons layout(const char* text) {
    Dec_Buttons b{};
    parse_button_layout(text, b.left, b.right);
    return b;
}
}  // namespace

TEST(CompDecor, ButtonPlacesAndTitleArea) {
    const int w = 600;
    Dec_Buttons d = layout(":minimize,maximize,close");
    EXPECT_EQ(dec_button_pos(d, w, DEC_CLOSE), w - 23) << "the right-most glyph ends 9 pixels in";
    EXPECT_EQ(dec_button_pos(d, w, DEC_MAXIMIZE), w - 45);
    EXPECT_EQ(dec_button_pos(d, w, DEC_MINIMIZE), w - 67);
    EXPECT_EQ(dec_title_area(d, w).x, 0);
    EXPECT_EQ(dec_title_area(d, w).width, w - (22 * 3 + 7));

    Dec_Buttons c = layout(":close");
    EXPECT_EQ(dec_button_pos(c, w, DEC_CLOSE), w - 23);
    EXPECT_EQ(dec_button_pos(c, w, DEC_MINIMIZE), -1);

    Dec_Buttons m = layout("close,minimize:maximize");
    EXPECT_EQ(dec_button_pos(m, w, DEC_CLOSE), 9);
    EXPECT_EQ(dec_button_pos(m, w, DEC_MINIMIZE), 31);
    EXPECT_EQ(dec_button_pos(m, w, DEC_MAXIMIZE), w - 23);
    EXPECT_EQ(dec_title_area(m, w).x, 53);

    // A fixed-size window wants no maximize button: the others close up.
    d.wanted &= ~(1u << DEC_MAXIMIZE);
    EXPECT_EQ(dec_button_pos(d, w, DEC_MAXIMIZE), -1);
    EXPECT_EQ(dec_button_pos(d, w, DEC_MINIMIZE), w - 45);
    EXPECT_EQ(dec_button_pos(d, w, DEC_CLOSE), w - 23);
}

TEST(CompDecor, RegionsOnTheBar) {
    const Dec_Buttons d = layout(":minimize,maximize,close");
    const int w = 600, h = 30;
    struct Case {
        double rx, ry;
        int region;
    };
    const Case cases[] = {
        {300, -15, DEC_TITLEBAR},    {w - 23, -22, DEC_CLOSE},   {w - 10, -9, DEC_CLOSE},
        {w - 23, -23, DEC_TITLEBAR}, {w - 9, -15, DEC_TITLEBAR}, {w - 45, -15, DEC_MAXIMIZE},
        {w - 67, -15, DEC_MINIMIZE}, {300, 0, DEC_NONE},         {300, -31, DEC_NONE},
        {-1, -15, DEC_NONE},         {w, -15, DEC_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(dec_region_at(d, w, h, c.rx, c.ry), c.region) << c.rx << "," << c.ry;
    EXPECT_EQ(dec_region_at(d, w, 24, w - 23, -19), DEC_CLOSE) << "the pellet bar is 24 high";
}

TEST(CompDecor, LookOfBothStyles) {
    const float accent[3] = {76 / 255.f, 191 / 255.f, 115 / 255.f};
    const Dec_Look def = dec_look(1, false, 1.0, accent);
    EXPECT_EQ(def.titlebar_h, 30);
    EXPECT_EQ(def.menu_row_h, 26);
    EXPECT_FLOAT_EQ(def.tb_unfocus[0], 0.21f);
    EXPECT_FLOAT_EQ(def.tb_focus[1], 0.55f * 0.22f + 0.45f * accent[1]);
    const Dec_Look pel = dec_look(0, true, 1.5, accent);
    EXPECT_EQ(pel.titlebar_h, 24);
    EXPECT_STREQ(pel.chrome_font, "Liberation Sans");
    EXPECT_EQ(pel.menu_row_h, 30);
    EXPECT_EQ(pel.menu_pad_x, 12);
    EXPECT_FLOAT_EQ(pel.tb_fg[0], 0x10 / 255.f);
    EXPECT_FLOAT_EQ(pel.shadow_alpha, 0.12f);
    EXPECT_DOUBLE_EQ(pel.menu_font, 13.3 * 1.5);
}

TEST(CompDecor, TitleBarsTurnTranslucentOverGlass) {
    const float c[4] = {0.2f, 0.4f, 0.6f, 1};
    struct Case {
        int level, kind;
        float alpha;
    } cases[] = {{0, 0, 0.48f}, {0, 1, 0.72f}, {0, 2, 0.72f}, {1, 0, 0.55f}, {1, 2, 0.82f}, {2, 1, 0.82f}};
    for (const Case& k : cases) {
        float out[4];
        dec_glass_colour(c, k.level, k.kind, out);
        EXPECT_FLOAT_EQ(out[3], k.alpha) << k.level << " " << k.kind;
        EXPECT_FLOAT_EQ(out[1], 0.4f * k.alpha) << "premultiplied";
    }
}

TEST(CompDecor, TheFocusBorderFlaresOnAPulseAndTurnsOnce9Seconds) {
    struct Case {
        Border_In in;
        bool shown, pulse_over, animating;
        double flare, phase, opacity;
        int margin;
    } cases[] = {
        // A pulse just begun, no border style: full flare, wide room, only the pulse shows.
        {{10'000, 10'000, 480, 9000, false, true, true, true}, true, false, true, 1, 0.125, 1, 38},
        {{10'240, 10'000, 480, 9000, false, true, true, true}, true, false, true, 0.125, 0.125, 0.125, 17},
        {{10'480, 10'000, 480, 9000, false, true, true, true}, false, true, false, 0, 0.125, 0, 14},
        // The pulse switched off meanwhile ends at once.
        {{10'100, 10'000, 480, 9000, false, false, true, true}, false, true, false, 0, 0.125, 0, 14},
        // A turning border: where it stands follows the clock.
        {{4'500, 0, 480, 9000, true, false, true, true}, true, true, true, 0, 0.5, 1, 14},
        {{9'000 * 3 + 2'250, 0, 480, 9000, true, false, true, true}, true, true, true, 0, 0.25, 1, 14},
        {{4'500, 0, 480, 9000, true, false, true, false}, true, true, false, 0, 0.125, 1, 14},  // not turning
        {{4'500, 0, 480, 9000, true, false, false, true}, true, true, false, 0, 0.125, 1, 14},  // animations off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "now " << c.in.now << " border " << c.in.border_on);
        const Border_Look l = border_look(c.in);
        EXPECT_EQ(l.shown, c.shown);
        if (c.in.pulse_t0) {
            EXPECT_EQ(l.pulse_over, c.pulse_over);
        }
        EXPECT_EQ(l.animating, c.animating);
        EXPECT_NEAR(l.flare, c.flare, 1e-9);
        EXPECT_NEAR(l.phase, c.phase, 1e-9);
        EXPECT_NEAR(l.opacity, c.opacity, 1e-9);
        EXPECT_EQ(l.margin, c.margin);
    }
}
