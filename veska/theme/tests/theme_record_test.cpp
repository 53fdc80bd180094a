/*
 * Checks theme data without an engine or a window: how optional button colours merge over a
 * complete base, how whole themes compare, and how a text style's family and a spacing value
 * resolve to what is finally used.
 */
#include <gtest/gtest.h>

#include "veska/theme/theme.hpp"

using namespace veska;

TEST(ThemeRecord, ButtonColorsLook) {
    Button_Look_Colors base{{0.1f, 0.2f, 0.3f, 1}, {0.2f, 0.2f, 0.2f, 1}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}, 1,
                            Shadow_Style{Vec2{0, 2}, 6, {0, 0, 0, 0.3f}}};
    EXPECT_EQ(button_colors_look(Button_Colors{}, base), base);
    Button_Colors all{Color{1, 0, 0, 1}, Color{0, 1, 0, 1}, Color{0, 0, 1, 1}, Color{1, 1, 0, 1}, 3.0f,
                      Shadow_Style{Vec2{1, 1}, 2, {0, 0, 0, 1}}};
    Button_Look_Colors got = button_colors_look(all, base);
    EXPECT_EQ(got, (Button_Look_Colors{*all.fill, *all.fill_bottom, *all.ink, *all.border, 3, *all.shadow}));
    // Present zeros are used as zeros, not replaced by the defaults.
    Button_Colors zero;
    // Fill and border width are set and the rest stays absent, so the result mixes both sources:
    // the ink still comes from base.
    zero.fill = Color{0, 0, 0, 0};
    zero.border_width = 0.0f;
    got = button_colors_look(zero, base);
    EXPECT_EQ(got.fill, (Color{0, 0, 0, 0}));
    EXPECT_EQ(got.border_width, 0);
    EXPECT_EQ(got.ink, base.ink);
}

TEST(ThemeRecord, StylesStartAbsentAndCompareByValue) {
    Theme a, b;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a.button.radius.has_value());
    EXPECT_FALSE(a.field.text.size.has_value());
    EXPECT_EQ(a.dark, a.mode != Theme_Mode::Light);
    b.list_row.hint.keycap_text.family = "Inter";
    EXPECT_FALSE(a == b);
    b = a;
    // b was made equal to a just above, so this radius is the sole difference between them.
    b.card.radius = 0.0f;  // present zero differs from absent
    EXPECT_FALSE(a == b);
}

TEST(ThemeRecord, TextStyleFamily) {
    Theme t;
    EXPECT_EQ(text_style_family(t, t.type.body), "");  // the engine's default UI family
    t.font_family = "Noto Sans";
    EXPECT_EQ(text_style_family(t, t.type.body), "Noto Sans");
    // The style's own family wins over the theme-wide one, which body falls back to.
    t.type.title.family = "DejaVu Serif";
    EXPECT_EQ(text_style_family(t, t.type.title), "DejaVu Serif");
    // A token is looked up in the theme's scale; a plain number passes through unchanged.
    EXPECT_EQ(space_size(t.space, Space{Space_Token::md}), 12);
    EXPECT_EQ(space_size(t.space, Space{5.0f}), 5);
}
