// The classic theme from appearance.conf: the style each setting picks, the accent and
// text scale as written, and glass with and without reduced transparency.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/tanvotheme/theme.hpp"
#include "veska/theme/theme_seed.hpp"

using namespace tanvotheme;

namespace {

float lightness(morrin::Color c) {
    return veska::oklch_of(c).l;
}

TEST(Tanvotheme, StylesFromTheSettings) {
    // The rows also fix how settings combine: a theme line wins over a later dark line, an unknown
    // theme name gives the default style, and a carriage return before the line end is not part of
    // the value.
    struct Case {
        const char* text;
        Style style;
        float bg_lightness;
    } cases[] = {
        {"", Style::Default, 0.305f},
        {"dark = True\n", Style::Light, 0.96f},
        {"dark = 1\n", Style::Default, 0.305f},
        {"theme = dark\ndark = 0\n", Style::Dark, 0.215f},
        {"dark = 0\ntheme = sepia\n", Style::Default, 0.305f},
        {"theme = high-contrast\n", Style::High_Contrast, 0.04f},
        {"theme = light\r\n", Style::Light, 0.96f},
    };
    for (const auto& k : cases) {
        Appearance a = parse(k.text);
        EXPECT_EQ(a.style, k.style) << k.text;
        // The tolerance is far smaller than the gaps between the styles' backgrounds, the closest
        // being 0.215 and 0.305, so the lightness alone tells them apart.
        EXPECT_NEAR(lightness(theme_of(a).bg), k.bg_lightness, 0.004) << k.text;
    }
}

TEST(Tanvotheme, AccentAndTextScaleAsWritten) {
    Appearance none = parse("");
    // The default accent in linear light: these are the channels of sRGB 0x4CBF73.
    EXPECT_NEAR(none.accent[0], 0.07227186f, 1e-5);
    EXPECT_NEAR(none.accent[1], 0.5209957f, 1e-5);
    EXPECT_NEAR(none.accent[2], 0.1714411f, 1e-5);
    // A "#" is the accent's own, never the start of a remark.
    for (const char* text : {"accent = #3366CC\n", "accent=3366cc\n", "accent = #3366cc\n"})
        EXPECT_EQ(parse(text).accent, veska::rgb(0x3366cc)) << text;
    EXPECT_EQ(parse("accent = #3366CC\naccent = 12345\naccent = #1234567\n").accent, veska::rgb(0x3366cc))
        << "a value of five or seven digits leaves the earlier accent";
    morrin::Theme t = theme_of(parse(""));
    EXPECT_NEAR(lightness(t.accent), 0.66f, 0.01);
    EXPECT_EQ((std::array{t.text_xs, t.text_sm, t.text_md, t.text_lg, t.text_xl, t.text_2xl}),
              (std::array<float, 6>{11, 13, 14, 18, 24, 36}));
    // The four smaller sizes are multiplied, as in 11 × 1.5 = 16.5, while the two display sizes
    // stay at 24 and 36.
    t = theme_of(parse("font_scale = 1.5\n"));
    EXPECT_EQ((std::array{t.text_xs, t.text_sm, t.text_md, t.text_lg, t.text_xl, t.text_2xl}),
              (std::array<float, 6>{16.5f, 19.5f, 21, 27, 24, 36}));
    // ui_scale sets the text scale as well, and 5 is held to 2. The next two lines show that a
    // tiny number and a word both give 1.
    EXPECT_EQ(parse("ui_scale = 5\n").text_scale, 2);
    EXPECT_EQ(parse("font_scale = 0.05\n").text_scale, 1);
    EXPECT_EQ(parse("font_scale = big\n").text_scale, 1);
    // A grey accent has no chroma: the accent and its text are greys.
    t = theme_of(parse("accent = 808080\n"));
    EXPECT_NEAR(t.accent[0], t.accent[2], 1e-3);
    EXPECT_NEAR(t.on_accent[0], t.on_accent[1], 1e-3);
}

TEST(Tanvotheme, GlassTurnsOpaqueWhenAsked) {
    morrin::Color white{1, 1, 1, 1};
    // glass takes no theme, yet its answer changes between the two calls here. Each theme must
    // therefore be built before the glass call that is meant to follow its transparency setting.
    morrin::Theme t = theme_of(parse(""));
    EXPECT_EQ(glass(white, 0.14f), (morrin::Color{1, 1, 1, 0.14f}));
    t = theme_of(parse("reduce_transparency = yes\n"));
    morrin::Color g = glass(white, 0.14f);
    EXPECT_EQ(g[3], 1);
    // The requested alpha becomes a blend over the background: a background channel of 0.1 would
    // give 0.14 + 0.086 = 0.226.
    EXPECT_NEAR(g[0], 0.14f + 0.86f * t.bg[0], 1e-5);
}

TEST(Tanvotheme, ReadsTheUsersFile) {
    // XDG_CONFIG_HOME must be set before this runs, and the test writes and then deletes
    // appearance.conf under it.
    std::filesystem::path dir = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "tanvo";
    ASSERT_EQ(appearance_path(), (dir / "appearance.conf").string());
    std::filesystem::create_directories(dir);
    // The temporary stream is closed when the statement ends, so load sees the full text. The
    // first line checks that a remark is skipped although "#" also begins the accent's value.
    std::ofstream(dir / "appearance.conf") << "# written by the settings program\ntheme = dark\naccent = #4cbf73\n";
    Appearance a = load();
    EXPECT_EQ(a.style, Style::Dark);
    EXPECT_EQ(a.accent, veska::rgb(0x4cbf73));
    std::filesystem::remove(dir / "appearance.conf");
    // The second load has to look at the disk again, since a kept result would still say dark.
    EXPECT_EQ(load().style, Style::Default) << "no file: the default style";
}

}  // namespace
