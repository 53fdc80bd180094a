// The colour themes: each of the twelve made from a light and a dark desktop theme, the
// contrast of every pair that must be readable, the desktop's own and high contrast left
// alone; and the choice through the dispatcher, kept in settings.conf across a start,
// with the desktop's appearance changing on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <format>
#include <fstream>

#include "apps/veska_code/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/theme/theme_seed.hpp"

namespace veska_code {
namespace {

namespace fs = std::filesystem;
using veska::Color;
using veska::contrast_ratio;

// The loops below turn an index into a theme with Code_Theme(i) and name it with
// CODE_THEME_IDS[i], so the ids must stand in the order of the enumerators.
constexpr std::size_t theme_count = CODE_THEME_IDS.size();

// Makes a desktop theme by writing a one-line appearance.conf into a temporary folder and letting
// tanvo_theme read it through XDG_CONFIG_HOME. The returned theme is built before the locals go,
// and they go in reverse order: the guard first, then the folder it points into.
veska::Theme desktop(std::string_view mode) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard config{"XDG_CONFIG_HOME", dir.path.string()};
    fs::create_directories(dir.path / "tanvo");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before tanvo_theme reads it.
    std::ofstream(dir.path / "tanvo/appearance.conf") << "theme=" << mode << "\n";
    return veskatheme::tanvo_theme();
}

TEST(Code_Editor_Themes, EveryPairIsReadableInEveryTheme) {
    for (std::string_view mode : {"light", "dark"}) {
        const veska::Theme d = desktop(mode);
        // Index 0 is Tanvo, the desktop's own look, for which code_theme_make returns false; the
        // assertion below would stop the test there.
        for (std::size_t i = 1; i < theme_count; ++i) {
            SCOPED_TRACE(std::format("{} on a {} desktop", CODE_THEME_IDS[i], mode));
            veska::Theme t;
            ASSERT_TRUE(code_theme_make(d, Code_Theme(i), t));
            const veska::Color_Roles& r = t.color;
            struct Pair {
                const char* what;
                Color fg, bg;
                // The least contrast for the pair, on a scale from 1 for equal colours to 21 for
                // black on white: 7 for main text, 4.5 for other text, 3 for signals and the
                // gutter, and 1.35 for an outline that need only be visible.
                float ratio;
            } pairs[] = {
                {"text on the background", r.on_bg, r.bg, 7},
                {"text on surfaces", r.on_surface, r.surface, 7},
                {"muted text", r.on_surface_muted, r.surface_variant, 4.5f},
                {"on primary", r.on_primary, r.primary, 4.5f},
                {"on primary container", r.on_primary_container, r.primary_container, 4.5f},
                {"on secondary", r.on_secondary, r.secondary, 4.5f},
                {"primary on surfaces", r.primary, r.surface, 4.5f},
                {"accent text on surfaces", r.accent_text, r.surface, 4.5f},
                {"danger", r.danger, r.surface, 3},
                {"on danger", r.on_danger, r.danger, 4.5f},
                {"warning", r.warning, r.surface, 3},
                {"success", r.success, r.surface, 3},
                {"focus ring", r.focus_ring, r.bg, 3},
                {"outline", r.outline, r.surface, 1.35f},
                {"gutter", r.code.gutter, r.surface_variant, 3},
                {"current gutter line", r.code.gutter_current, r.surface_variant, 4.5f},
            };
            // The small allowance absorbs rounding in the ratio: with a floor of 4.5, a pair at
            // 4.4995 passes and one at 4.49 fails.
            for (const Pair& p : pairs) EXPECT_GE(contrast_ratio(p.fg, p.bg), p.ratio - 1e-3f) << p.what;
            // A failure below reports only the index k, so the order here is the key to it: 0 is
            // the keyword, 8 the comment.
            const Color syntax[] = {r.code.keyword,  r.code.type,      r.code.string, r.code.number, r.code.constant,
                                    r.code.attribute, r.code.operator_, r.code.punct,  r.code.comment};
            for (std::size_t k = 0; k < std::size(syntax); ++k) {
                EXPECT_GE(contrast_ratio(syntax[k], r.bg), 4.5f - 1e-3f) << "code colour " << k << " on the background";
                EXPECT_GE(contrast_ratio(syntax[k], r.surface_variant), 4.5f - 1e-3f) << "code colour " << k;
            }
            // The made theme's name joins both sources, so Nord gives "nord+" followed by the
            // desktop theme's name.
            EXPECT_EQ(t.name, std::format("{}+{}", CODE_THEME_IDS[i], d.name));
            // The desktop's non-colour settings stay.
            EXPECT_EQ(t.space, d.space);
            EXPECT_EQ(t.font_family, d.font_family);
            EXPECT_EQ(t.motion, d.motion);
        }
    }
}

TEST(Code_Editor_Themes, PalettesSetTheBackgroundModeAndSurfaces) {
    const veska::Theme light = desktop("light"), dark = desktop("dark");
    veska::Theme t;
    ASSERT_TRUE(code_theme_make(light, Code_Theme::Nord, t));
    EXPECT_EQ(t.color.bg, veska::rgb(0x2e3440));
    EXPECT_TRUE(t.dark);
    EXPECT_EQ(t.color.code.current_line, veska::rgb(0x3b4252));
    // Surfaces lighter than a dark background, darker than an almost white one.
    for (auto [which, lighter] : {std::pair{Code_Theme::One_Dark, true}, std::pair{Code_Theme::Solarized_Light, false}}) {
        ASSERT_TRUE(code_theme_make(dark, which, t));
        const float bg = veska::relative_luminance(t.color.bg);
        // For One Dark each surface must be strictly lighter than the background. For Solarized
        // Light the comparison must be false, so a surface as light as the background would also
        // pass.
        for (Color s : {t.color.surface, t.color.surface_variant, t.color.surface_high})
            EXPECT_EQ(veska::relative_luminance(s) > bg, lighter) << CODE_THEME_IDS[std::size_t(which)];
        // surface_high lies further from the background than surface: lighter in the dark theme,
        // and no lighter in the light one.
        EXPECT_EQ(veska::relative_luminance(t.color.surface) < veska::relative_luminance(t.color.surface_high),
                  lighter);
    }
    // The desktop is dark here, so both the flag and the mode have to come from the palette and
    // not be carried over.
    ASSERT_TRUE(code_theme_make(dark, Code_Theme::Solarized_Light, t));
    EXPECT_FALSE(t.dark);
    EXPECT_EQ(t.mode, veska::Theme_Mode::Light);
    // Rerorozido takes its set by the desktop's darkness, and rounder corners.
    ASSERT_TRUE(code_theme_make(dark, Code_Theme::Rerorozido, t));
    EXPECT_EQ(t.color.bg, veska::rgb(0x1e1e22));
    EXPECT_TRUE(t.dark);
    EXPECT_GE(t.radius.sm, 7);
    EXPECT_GE(t.radius.xl, 20);
    EXPECT_EQ(t.radius.full, dark.radius.full);
    ASSERT_TRUE(code_theme_make(light, Code_Theme::Rerorozido, t));
    EXPECT_EQ(t.color.bg, veska::rgb(0xffffff));
    EXPECT_FALSE(t.dark);
    EXPECT_EQ(t.mode, veska::Theme_Mode::Light);
    ASSERT_TRUE(code_theme_make(light, Code_Theme::Gruvbox_Dark, t));
    // t still holds Rerorozido's corners from the call before, so equality here needs the radii
    // set anew from the desktop.
    EXPECT_EQ(t.radius, light.radius);
    // A dim comment is lifted off the background.
    ASSERT_TRUE(code_theme_make(light, Code_Theme::Dracula, t));
    EXPECT_NE(t.color.code.comment, veska::rgb(0x6272a4));
    // The background is dark, so more contrast means a higher OKLCH lightness than the palette's
    // own comment colour.
    EXPECT_GT(veska::oklch_of(t.color.code.comment).l, veska::oklch_of(veska::rgb(0x6272a4)).l);
}

// A false result does not mean an untouched output: t must then hold a full copy of the desktop
// theme, which callers can use as it is.
TEST(Code_Editor_Themes, DesktopsOwnAndHighContrastAreCopies) {
    const veska::Theme light = desktop("light"), high = desktop("hc");
    ASSERT_EQ(high.contrast, veska::Theme_Contrast::High);
    veska::Theme t;
    EXPECT_FALSE(code_theme_make(light, Code_Theme::Tanvo, t));
    EXPECT_EQ(t, light);
    for (std::size_t i = 0; i < theme_count; ++i) {
        veska::Theme before = high;
        EXPECT_FALSE(code_theme_make(high, Code_Theme(i), t)) << CODE_THEME_IDS[i];
        EXPECT_EQ(t, high) << CODE_THEME_IDS[i];
        EXPECT_EQ(before, high);
    }
}

// A private set of folders and environment for one State. dir comes first because the guards'
// initialisers use its path, and it is destroyed last, after the guards. Make one before calling
// init and keep it alive as long as the states read or save settings.
struct Private {
    testkit::Temp_Dir dir;
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    testkit::Env_Guard config{"XDG_CONFIG_HOME", (dir.path / "config").string()};
    testkit::Env_Guard fresh{"TANVO_CODE_FRESH", std::string("1")};
    testkit::Env_Guard ols{"TANVO_CODE_OLS", std::string("/nonexistent")};
    // Replaces the file's whole content, so it can be called again for each change. A running
    // State does not notice by itself; the test sends Appearance_Changed afterwards.
    void appearance(std::string_view mode) const {
        fs::create_directories(dir.path / "config/tanvo");
        std::ofstream(dir.path / "config/tanvo/appearance.conf") << "theme=" << mode << "\n";
    }
    // Reads at most 65536 bytes. Before the first save it gives an empty string, which the test
    // uses to show that nothing was written.
    std::string settings() const {
        return files::read_small_file((dir.path / "state/tanvo/code/settings.conf").string(), 1 << 16);
    }
};

TEST(Code_Editor_Themes, ChoiceIsKeptAndFollowsTheDesktop) {
    Private p;
    p.appearance("light");
    // init comes after the appearance is written, so the state starts from the light desktop.
    State s = init();
    EXPECT_EQ(s.code_theme, Code_Theme::Tanvo);
    EXPECT_FALSE(s.code_look_own);
    // The desktop's own theme follows a change to dark.
    p.appearance("dark");
    update(s, msg::Appearance_Changed{});
    EXPECT_TRUE(s.theme.dark);
    EXPECT_FALSE(s.code_look_own);
    EXPECT_EQ(p.settings(), "") << "an appearance change saves nothing";
    // A window id that is no window's still chooses it.
    update(s, msg::Code_Theme_Set{999999, Code_Theme::Nord});
    EXPECT_TRUE(s.code_look_own);
    EXPECT_EQ(s.code_look.color.bg, veska::rgb(0x2e3440));
    // The whole file is compared: choosing a theme also writes the text size, though nobody
    // changed it.
    EXPECT_EQ(p.settings(), "text_size=14.0\ncode_theme=nord\n");
    // Nord stays Nord through a change to light; the desktop theme itself changes.
    const veska::Color nord_keyword = s.code_look.color.code.keyword;
    p.appearance("light");
    update(s, msg::Appearance_Changed{});
    EXPECT_FALSE(s.theme.dark);
    EXPECT_EQ(s.code_look.color.bg, veska::rgb(0x2e3440));
    EXPECT_EQ(s.code_look.color.code.keyword, nord_keyword);
    // Rerorozido switches sets with the desktop.
    update(s, msg::Code_Theme_Set{s.windows[0]->id, Code_Theme::Rerorozido});
    EXPECT_EQ(s.code_look.color.bg, veska::rgb(0xffffff));
    p.appearance("dark");
    update(s, msg::Appearance_Changed{});
    // The choice is the same as before, so the new background shows that an appearance change
    // remakes code_look as well as theme.
    EXPECT_EQ(s.code_look.color.bg, veska::rgb(0x1e1e22));
    // High contrast overrides the choice, which comes back with normal contrast.
    p.appearance("hc");
    update(s, msg::Appearance_Changed{});
    EXPECT_FALSE(s.code_look_own);
    // The choice and its effect are kept apart: code_look_own drops to false while code_theme
    // still remembers Rerorozido.
    EXPECT_EQ(s.code_theme, Code_Theme::Rerorozido);
    p.appearance("dark");
    update(s, msg::Appearance_Changed{});
    EXPECT_TRUE(s.code_look_own);
    // Choosing the theme already chosen writes the file again.
    fs::remove(p.dir.path / "state/tanvo/code/settings.conf");
    // With the file removed first, its return proves a write even though the value did not change.
    update(s, msg::Code_Theme_Set{0, Code_Theme::Rerorozido});
    EXPECT_EQ(p.settings(), "text_size=14.0\ncode_theme=rerorozido\n");
    // The next start has it.
    State again = init();
    EXPECT_EQ(again.code_theme, Code_Theme::Rerorozido);
    EXPECT_TRUE(again.code_look_own);
    // The desktop was last set to dark, so the new state must combine the saved choice with the
    // current appearance to reach Rerorozido's dark set.
    EXPECT_EQ(again.code_look.color.bg, veska::rgb(0x1e1e22));
}

}  // namespace
}  // namespace veska_code
