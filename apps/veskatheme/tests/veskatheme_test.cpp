/*
 * Each test writes small settings files into a temporary config home, points XDG_CONFIG_HOME at
 * it, then calls tanvo_theme or tanvo_a11y and compares the result with fixed expectations. The
 * environment variable is shared by the whole process, so a Conf_Dir has to stay alive while the
 * settings are read, and its end puts the old value back for the next case. The colour parser is
 * tested directly, without files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veskatheme/veskatheme.hpp"
#include "testkit/testkit.hpp"
#include "veska/theme/theme_seed.hpp"

using namespace veskatheme;
namespace fs = std::filesystem;

namespace {

// A config home that lasts for one scope. An empty string writes no file at all, so such a case
// covers a missing file rather than an empty one. A variable that was unset or empty beforehand
// ends up unset.
struct Conf_Dir {
    testkit::Temp_Dir dir;
    std::string saved;
    Conf_Dir(std::string_view appearance, std::string_view compositor = {}) {
        if (auto* v = std::getenv("XDG_CONFIG_HOME")) saved = v;
        setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
        // An ofstream does not create parent folders, so this has to come before the writes.
        fs::create_directories(dir.path / "tanvo");
        // The stream is a temporary: it is flushed and closed at the end of the statement, before
        // anything reads the file.
        if (!appearance.empty()) std::ofstream(dir.path / "tanvo/appearance.conf") << appearance;
        if (!compositor.empty()) std::ofstream(dir.path / "tanvo/compositor.conf") << compositor;
    }
    // The body of a destructor runs before the members are destroyed, so the variable stops naming
    // the folder before dir goes.
    ~Conf_Dir() { saved.empty() ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", saved.c_str(), 1); }
};

}  // namespace

TEST(Tanvo_Theme, appearance_fixtures_to_theme_fields) {
    struct Case {
        const char* appearance;
        const char* compositor;
        const char* name;
        veska::Theme_Mode mode;
        veska::Theme_Contrast contrast;
        float radius_md;
    };
    using M = veska::Theme_Mode;
    using C = veska::Theme_Contrast;
    for (auto c : {
             Case{"", "", "Tanvo Dim Normal #4cbf73 x1.00 Frosted", M::Dim, C::Normal, 8},
             Case{"dark = no\n", "", "Tanvo Light Normal #4cbf73 x1.00 Frosted", M::Light, C::Normal, 8},
             Case{"dark=yes\n", "", "Tanvo Dim Normal #4cbf73 x1.00 Frosted", M::Dim, C::Normal, 8},
             Case{"theme=dim\ndark=no\n", "", "Tanvo Dim Normal #4cbf73 x1.00 Frosted", M::Dim, C::Normal, 8},
             Case{"theme = hc\n", "", "Tanvo Dark High #4cbf73 x1.00 Frosted", M::Dark, C::High, 8},
             Case{"theme=dark\naccent = #3B82F6\nglass=clear\n", "", "Tanvo Dark Normal #3B82F6 x1.00 Clear", M::Dark,
                  C::Normal, 8},
             Case{"accent=teal\n", "", "Tanvo Dim Normal #4cbf73 x1.00 Frosted", M::Dim, C::Normal, 8},
             Case{"font_scale=3\n", "", "Tanvo Dim Normal #4cbf73 x2.00 Frosted", M::Dim, C::Normal, 8},
             Case{"font_scale=0.5\n", "", "Tanvo Dim Normal #4cbf73 x0.70 Frosted", M::Dim, C::Normal, 8},
             Case{"ui_scale=1.5\nfont_scale=0.05\n", "", "Tanvo Dim Normal #4cbf73 x1.50 Frosted", M::Dim, C::Normal,
                  8},
             Case{"corners=Round\n", "corner_radius = 2\ncorner_radius=20\n",
                  "Tanvo Dim Normal #4cbf73 x1.00 Frosted corners=square", M::Dim, C::Normal, 2},
             Case{"", "corner_radius=7", "Tanvo Dim Normal #4cbf73 x1.00 Frosted corners=slight", M::Dim, C::Normal, 4},
             Case{"", "corner_radius=0xD", "Tanvo Dim Normal #4cbf73 x1.00 Frosted corners=round", M::Dim, C::Normal,
                  11},
             Case{"", "corner_radius=-4", "Tanvo Dim Normal #4cbf73 x1.00 Frosted corners=square", M::Dim, C::Normal,
                  2},
             // compositor.conf is read as the compositor reads it: "#" starts a comment.
             Case{"", "corner_radius = 2   # tight\nanimations = false  # off\n",
                  "Tanvo Dim Normal #4cbf73 x1.00 Frosted still corners=square", M::Dim, C::Normal, 2},
             Case{"corners=slight\n", "animations=0\n", "Tanvo Dim Normal #4cbf73 x1.00 Frosted still corners=slight",
                  M::Dim, C::Normal, 4},
             Case{"reduce_transparency=true\nui_font=Inter \"X\"\nmono_font=Mono\n#accent=ff0000\n", "animations=off\n",
                  "Tanvo Dim Normal #4cbf73 x1.00 Frosted opaque still font=\"Inter \\\"X\\\"\" mono=\"Mono\"", M::Dim,
                  C::Normal, 8},
         }) {
        // Made afresh in each round, so no settings carry over from one case to the next.
        Conf_Dir conf(c.appearance, c.compositor);
        auto t = tanvo_theme();
        EXPECT_EQ(t.name, c.name) << c.appearance;
        EXPECT_EQ(t.mode, c.mode) << c.appearance;
        EXPECT_EQ(t.contrast, c.contrast) << c.appearance;
        // The medium radius is enough to tell the corner styles apart: 2 square, 4 slight, 8
        // rounded, 11 round.
        EXPECT_EQ(t.radius.md, c.radius_md) << c.appearance;
    }
}

// The three-digit accent abc doubles each digit to aabbcc.
TEST(Tanvo_Theme, fields_follow_the_settings) {
    Conf_Dir conf("accent=abc\nglass=solid\nui_font=Inter\ntheme=hc\n");
    auto t = tanvo_theme();
    EXPECT_EQ(t.seed, *veska::color_parse_hex("aabbcc"));
    EXPECT_EQ(t.font_family, "Inter");
    EXPECT_EQ(t.glass, veska::Glass_Level::Solid);
    // A reference built from the same seed, mode and contrast: equal colours show that the font
    // and glass settings leave the palette alone.
    auto plain = veska::theme_from_seed(*veska::color_parse_hex("aabbcc"), veska::Theme_Mode::Dark,
                                        veska::Theme_Contrast::High, t.name);
    EXPECT_EQ(t.color, plain.color);
}

// The argument changes light to dark and leaves dim as it is, whether light came from the theme
// key or from dark=false.
TEST(Tanvo_Theme, dark_flag_turns_only_light_styles_dark) {
    struct Case {
        const char* appearance;
        veska::Theme_Mode plain, dark;
    };
    using M = veska::Theme_Mode;
    const Case cases[] = {{"theme=light\n", M::Light, M::Dark},
                          {"theme=dim\n", M::Dim, M::Dim},
                          {"theme=dark\n", M::Dark, M::Dark},
                          {"dark=false\n", M::Light, M::Dark}};
    for (const Case& c : cases) {
        Conf_Dir conf(c.appearance);
        auto plain = tanvo_theme(false), dark = tanvo_theme(true);
        EXPECT_EQ(plain.mode, c.plain) << c.appearance;
        EXPECT_EQ(dark.mode, c.dark) << c.appearance;
        // Compares two truth values: the names must match exactly when the modes do, so a light
        // theme and its dark variant never share a name.
        EXPECT_EQ(plain.name == dark.name, c.plain == c.dark) << c.appearance;  // the name tells them apart
        EXPECT_EQ(tanvo_theme(false).name, plain.name) << "equal inputs, equal names";
    }
    // Asking for dark must not drop the high contrast that the theme key chose.
    Conf_Dir hc("theme=high_contrast\n");
    EXPECT_EQ(tanvo_theme(true).contrast, veska::Theme_Contrast::High);
}

TEST(Tanvo_Theme, relative_config_home_is_ignored) {
    std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(config_home(), std::string(std::getenv("HOME")) + "/.config");
    // Reached even when the check above fails, because EXPECT_EQ does not leave the test.
    saved.empty() ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

// Motion comes from compositor.conf and is inverted: animations=false means reduce_motion. The
// other two preferences come from appearance.conf, and with neither file present all three take
// their defaults.
TEST(Tanvo_A11y, preferences_from_both_files) {
    {
        Conf_Dir conf("reduce_transparency=yes\nfont_scale=1.25\n", "animations=false\n");
        auto p = tanvo_a11y();
        EXPECT_TRUE(p.reduce_motion);
        EXPECT_TRUE(p.reduce_transparency);
        EXPECT_FLOAT_EQ(p.text_scale, 1.25f);
    }
    {
        Conf_Dir conf("");
        auto p = tanvo_a11y();
        EXPECT_FALSE(p.reduce_motion);
        EXPECT_FALSE(p.reduce_transparency);
        EXPECT_EQ(p.text_scale, 1);
    }
}

// Outer spaces and one leading # are accepted, and f00 is read as ff0000. Four or seven digits, a
// second # and letters beyond f give no value.
TEST(Color_Parse_Hex, forms) {
    EXPECT_EQ(veska::color_parse_hex(" #FFFFFF "), veska::rgb(0xffffff));
    EXPECT_EQ(veska::color_parse_hex("f00"), veska::rgb(0xff0000));
    for (auto bad : {"", "#", "##fff", "ffff", "gggggg", "fffffff"}) EXPECT_FALSE(veska::color_parse_hex(bad)) << bad;
}

// The accent 8a8a8a picks the palette's own grey, so primary is 949494 although the name still
// shows 8a8a8a. With no corner setting this palette is square; corner_radius=10 in the second case
// brings back rounded corners.
TEST(Tanvo_Theme, pellet_palette) {
    {
        Conf_Dir conf("palette=pellet\naccent=8a8a8a\ntheme=dark\n");
        auto t = tanvo_theme();
        EXPECT_EQ(t.name, "Tanvo Dark Normal #8a8a8a x1.00 Frosted corners=square pellet");
        EXPECT_EQ(t.color.primary, veska::rgb(0x949494));
        EXPECT_EQ(t.color.accent_text, veska::rgb(0xffffff));
        EXPECT_EQ(t.color.bg, veska::rgb(0x3b3e3f));
        EXPECT_EQ(t.radius.md, 2);
        EXPECT_GE(veska::contrast_ratio(t.color.on_primary, t.color.primary), 4.5f)
            << "white on the grey accent is repaired";
    }
    {
        Conf_Dir conf("palette=pellet\naccent=ff8800\ntheme=light\n", "corner_radius=10\n");
        auto t = tanvo_theme();
        EXPECT_EQ(t.color.surface, veska::rgb(0xfcfcfc));
        EXPECT_EQ(t.color.selection, veska::rgb(0xff8800, 0.3f));
        EXPECT_EQ(t.color.focus_ring, veska::ensure_contrast(veska::rgb(0xff8800), veska::rgb(0xcecece), 3));
        EXPECT_GE(veska::contrast_ratio(t.color.accent_text, t.color.surface), 4.5f);
        EXPECT_EQ(t.radius.md, 8);
    }
}
