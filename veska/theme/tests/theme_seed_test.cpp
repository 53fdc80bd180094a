/*
 * Checks the colour conversions, the contrast repair and the themes built on them. The order goes
 * from the bottom up: OKLCH conversion against reference numbers, then ensure_contrast, then whole
 * themes made from a seed, from a palette and for a given ground. Colours hold linear channels
 * plus alpha. Contrast is measured by the two helpers here and not by the library, so a mistake in
 * its formula can't confirm itself; many limits are loosened by 1e-4 for float rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "veska/theme/theme_seed.hpp"

using namespace veska;

namespace {

// WCAG contrast computed here on its own, from sRGB-decoded linear channels.
double luminance(const Color& c) {
    // The weights apply to linear light, so nothing is decoded here: rgb() has already turned 0x80
    // into about 0.216. Alpha is ignored.
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}
double wcag(const Color& a, const Color& b) {
    double x = luminance(a), y = luminance(b);
    // The lighter colour goes on top, so the arguments may come in either order. The ratio runs
    // from 1 for equal colours to 1.05 / 0.05 = 21 for black on white.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

}  // namespace

TEST(Oklch, reference_vectors) {
    struct Case {
        std::uint32_t hex;
        float l, c, h;
    };
    // Published OKLCH values of the sRGB primaries and a few others.
    for (auto v : {Case{0xff0000, 0.627955f, 0.257683f, 29.2339f}, Case{0x00ff00, 0.866440f, 0.294827f, 142.4953f},
                   Case{0x0000ff, 0.452014f, 0.313214f, 264.052f}, Case{0xffffff, 1.0f, 0, -1},
                   Case{0x000000, 0, 0, -1}, Case{0xffff00, 0.967983f, 0.211006f, 109.7692f}}) {
        auto o = oklch_of(rgb(v.hex));
        EXPECT_NEAR(o.l, v.l, 2e-4) << std::hex << v.hex;
        EXPECT_NEAR(o.c, v.c, 2e-4) << std::hex << v.hex;
        // White and black have no hue and carry -1 in the table, so theirs is not compared.
        if (v.h >= 0) {
            EXPECT_NEAR(o.h, v.h, 0.02) << std::hex << v.hex;
        }
        // The way back uses the computed values, not the table's, so an error in either direction
        // shows. Alpha 0.5 must come through as it went in.
        auto back = oklch(o.l, o.c, o.h, 0.5f);
        auto want = rgb(v.hex, 0.5f);
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(back[k], want[k], 1e-3) << std::hex << v.hex;
    }
    EXPECT_NEAR(rgb(0x808080)[0], 0.21586, 1e-4);
    // Out-of-gamut requests come back inside it.
    auto wild = oklch(0.7f, 0.5f, 200);
    // Chroma 0.5 is far above the 0.313 of pure blue, the strongest colour in the table above, so
    // the request can't be met as asked.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(wild[k] >= 0 && wild[k] <= 1);
}

TEST(Oklch, clamped_keeps_the_chroma_asked_for_and_clamps_each_channel) {
    // Inside the gamut both ways agree.
    const Color in = oklch(0.27f, 0.07f, 250), in_clamped = oklch_clamped(0.27f, 0.07f, 250, 1);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(in_clamped[k], in[k], 1e-6);
    // A pale blue outside it: its blue channel is held at 1 and red lower than the reduced
    // colour's, where `oklch` would give up chroma to stay inside.
    const Color out = oklch_clamped(0.955f, 0.2f, 250, 0.5f), reduced = oklch(0.955f, 0.2f, 250);
    // Exact equality is right here, since the channel is cut off at the bound and not scaled
    // towards it.
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_LT(out[0], reduced[0]);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(out[k] >= 0 && out[k] <= 1);
    EXPECT_EQ(out[3], 0.5f);
}

TEST(Ensure_Contrast, keeps_passing_pairs_and_gives_up_to_black_or_white) {
    Color fg = rgb(0x112233, 0.7f), bg = rgb(0xffffff);
    auto same = ensure_contrast(fg, bg, 4.5f);
    // Comparing bytes demands the very same colour back: a passing pair must not take a trip
    // through OKLCH, which could shift the last digits.
    EXPECT_EQ(std::memcmp(&same, &fg, sizeof fg), 0);
    Color grey = rgb(0x777777);
    // On this grey white reaches about 4.5 and black about 4.7, so 10 is out of reach. Each colour
    // then ends at the extreme on its own side, the lighter 0x99 at white and the darker 0x55 at
    // black, with its alpha kept.
    auto up = ensure_contrast(rgb(0x999999, 0.5f), grey, 10);
    auto down = ensure_contrast(rgb(0x555555, 0.25f), grey, 10);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(up[k], 1, 1e-6);
        EXPECT_NEAR(down[k], 0, 1e-6);
    }
    EXPECT_EQ(up[3], 0.5f);
    EXPECT_EQ(down[3], 0.25f);
    // This grey starts at about 3.5:1 on white and has to darken. The upper limit below catches a
    // jump straight to black, which would also pass 4.5.
    auto moved = ensure_contrast(rgb(0x888888), rgb(0xffffff), 4.5f);
    EXPECT_GE(wcag(moved, rgb(0xffffff)), 4.5);
    EXPECT_LT(wcag(moved, rgb(0xffffff)), 4.7) << "the passing lightness closest to the original";
}

TEST(Theme_From_Seed, every_contrast_pair_holds) {
    // Eight seeds, three modes and two contrasts make 48 themes. A grey, a near black and a near
    // white are among the seeds, as these would vanish on some grounds if used unchanged.
    for (auto seed : {0x3b82f6u, 0x808080u, 0xff0000u, 0xffff00u, 0x00ff88u, 0x101010u, 0xf0f0f0u, 0x9c27b0u}) {
        for (auto mode : {Theme_Mode::Light, Theme_Mode::Dim, Theme_Mode::Dark}) {
            for (auto contrast : {Theme_Contrast::Normal, Theme_Contrast::High}) {
                auto t = theme_from_seed(rgb(seed), mode, contrast, "");
                bool high = contrast == Theme_Contrast::High;
                auto& c = t.color;
                struct Pair {
                    const char* what;
                    Color a, b;
                    double ratio;
                };
                // High contrast raises the demand for on_bg, on_surface, muted and outline; the
                // other pairs keep one ratio in both settings.
                for (auto p :
                     {Pair{"on_bg", c.on_bg, c.bg, high ? 10.0 : 7.0},
                      Pair{"on_surface", c.on_surface, c.surface, high ? 10.0 : 7.0},
                      Pair{"muted", c.on_surface_muted, c.surface_variant, high ? 7.0 : 4.5},
                      Pair{"on_primary", c.on_primary, c.primary, 4.5}, Pair{"on_danger", c.on_danger, c.danger, 4.5},
                      Pair{"on_primary_container", c.on_primary_container, c.primary_container, 4.5},
                      Pair{"on_secondary", c.on_secondary, c.secondary, 4.5},
                      Pair{"primary", c.primary, c.surface, 4.5}, Pair{"danger", c.danger, c.surface, 3},
                      Pair{"focus", c.focus_ring, c.bg, 3}, Pair{"outline", c.outline, c.surface, high ? 3 : 1.35}}) {
                    EXPECT_GE(wcag(p.a, p.b), p.ratio - 1e-4)
                        << p.what << " seed " << std::hex << seed << " mode " << int(mode) << " high " << high;
                }
                EXPECT_EQ(t.name, "Custom");
                EXPECT_EQ(t.dark, mode != Theme_Mode::Light);
                EXPECT_EQ(c.accent_text, c.primary);
                EXPECT_GT(t.state.press, t.state.hover);
                EXPECT_EQ(t.glass, high ? Glass_Level::Solid : Glass_Level::Frosted);
                for (auto& m : t.material) {
                    // Opaque tints are demanded of High contrast alone, matching its Solid glass.
                    // In Normal the loop ends at once with nothing checked.
                    if (!high) break;
                    for (auto* x : {&m.popover, &m.sidebar, &m.sheet, &m.panel, &m.window}) EXPECT_EQ(x->tint[3], 1);
                }
                EXPECT_GT(c.fill[3], 0);
                EXPECT_GT(c.fill_strong[3], c.fill[3] * 0.5f);
            }
        }
    }
}

TEST(Theme_From_Seed, grey_seeds_give_untinted_themes) {
    auto grey = theme_from_seed(rgb(0x808080), Theme_Mode::Dark, Theme_Contrast::Normal, "Grey");
    EXPECT_EQ(grey.name, "Grey");
    EXPECT_LT(oklch_of(grey.color.bg).c, 1e-3);
    EXPECT_LT(oklch_of(grey.color.primary_container).c, 1e-3);
    // With no accent hue the code colours sit around hue 262 (type at 262 - 70).
    EXPECT_NEAR(oklch_of(grey.color.code.type).h, 192, 3);
    auto full = theme_from_seed(oklch(0.6f, 0.1f, 30), Theme_Mode::Light, Theme_Contrast::Normal);
    auto half = theme_from_seed(oklch(0.6f, 0.01f, 30), Theme_Mode::Light, Theme_Contrast::Normal);
    // Chroma 0.01 is half way to fully chromatic: half the container's 0.05.
    EXPECT_NEAR(oklch_of(half.color.primary_container).c, 0.025, 1e-3);
    // If 0.01 is half way, the full tint is reached at chroma 0.02 and a seed of 0.1 is well past
    // it. The limit shows that it exceeds the half one's 0.025.
    EXPECT_GT(oklch_of(full.color.primary_container).c, 0.03);
}

TEST(Theme_From_Palette, replaces_roles_and_repairs_contrast) {
    Theme_Palette p{};
    // As the checks below show, slot 0 is the background, 1 the surface, 5 the text on it, 7 the
    // source of the outline variant and 8 the accent. The slots left at zero count as not given.
    p[0] = rgb(0x202020);
    p[1] = rgb(0x2a2a2a);
    p[5] = rgb(0x303030);  // unreadable text on the surface: repaired
    p[7] = rgb(0x606060);
    p[8] = rgb(0x3366ff);
    auto t = theme_from_palette(p, Theme_Mode::Dark, Theme_Contrast::Normal, "P");
    EXPECT_EQ(t.color.bg, p[0]);
    EXPECT_EQ(t.color.surface, p[1]);
    // The ring is the accent after repair against the background, not the raw p[8], so it is
    // compared with the repaired colour.
    EXPECT_EQ(t.color.focus_ring, ensure_contrast(p[8], p[0], 3));
    EXPECT_GE(wcag(t.color.on_surface, t.color.surface), 7 - 1e-4);
    EXPECT_GE(wcag(t.color.accent_text, t.color.surface), 4.5 - 1e-4);
    EXPECT_GE(wcag(t.color.on_primary, t.color.primary), 4.5 - 1e-4);
    EXPECT_NEAR(oklch_of(t.color.outline_variant).l, oklch_of(p[7]).l - 0.07f, 2e-3) << "towards the darker surface";
    auto high = theme_from_palette(p, Theme_Mode::Dark, Theme_Contrast::High, "P");
    // High contrast uses the accent in p[8] as a seed and lets go of the palette's own surfaces
    // and text, so all colours equal those of a seeded theme.
    EXPECT_EQ(high.color, theme_from_seed(p[8], Theme_Mode::Dark, Theme_Contrast::High, "P").color);
}

TEST(Theme_On_Ground, video_on_black) {
    auto base = theme_from_seed(rgb(0x3b82f6), Theme_Mode::Light, Theme_Contrast::Normal);
    auto t = theme_on_ground(base, rgb(0x000000), rgb(0xffffff));
    // No name was passed, so this is the default one.
    EXPECT_EQ(t.name, "Videos on black");
    // The base is a light theme, yet the result is dark: the mode follows the ground and not the
    // base.
    EXPECT_EQ(t.mode, Theme_Mode::Dark);
    EXPECT_TRUE(t.dark);
    EXPECT_GT(oklch_of(t.color.surface).l, 0.04f);
    EXPECT_GE(wcag(t.color.on_surface, t.color.surface), 7 - 1e-4);
    EXPECT_GE(wcag(t.color.primary, t.color.surface), 4.5 - 1e-4);
}

TEST(Theme_From_Palette, an_empty_palette_is_the_default_seed_repaired) {
    auto t = theme_from_palette(Theme_Palette{}, Theme_Mode::Dim, Theme_Contrast::Normal, "E");
    auto seeded = theme_from_seed({0.04f, 0.22f, 0.9f, 1}, Theme_Mode::Dim, Theme_Contrast::Normal, "E");
    // These roles match the seeded theme exactly. Text and accent roles are not in the list
    // because the palette path repairs them again, as accent_text shows below.
    for (auto role : {&Color_Roles::bg, &Color_Roles::surface, &Color_Roles::surface_variant, &Color_Roles::surface_high,
                      &Color_Roles::outline_variant, &Color_Roles::secondary, &Color_Roles::primary_container,
                      &Color_Roles::selection, &Color_Roles::scrim})
        EXPECT_EQ(t.color.*role, seeded.color.*role);
    EXPECT_EQ(t.seed, seeded.seed);
    EXPECT_EQ(t.color.accent_text, ensure_contrast(seeded.color.primary, seeded.color.surface, 4.5f));
    EXPECT_GE(wcag(t.color.on_bg, t.color.bg), 7 - 1e-4);
    EXPECT_EQ(t.glass, Glass_Level::Frosted);
}

// Text on a mid grey reaches 7:1 neither way: it flips to the other extreme only when
// that one does strictly better.
TEST(Theme_From_Palette, unreachable_text_flips_only_when_that_is_better) {
    struct Case {
        float ground;  // linear luminance of the grey background
        bool light_text;
    } cases[] = {{0.17f, true}, {0.19f, false}};
    // Black and white contrast equally at a luminance of about 0.179, and the two grounds lie on
    // either side of it. At 0.17 white gives 1.05 / 0.22 = 4.77 and black 0.22 / 0.05 = 4.4, so
    // the dark text flips to light. At 0.19 it is 4.375 against 4.8, so it stays dark.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ground);
        Theme_Palette p{};
        p[0] = {c.ground, c.ground, c.ground, 1};
        p[4] = rgb(0x202020);  // dark text
        auto t = theme_from_palette(p, Theme_Mode::Dim, Theme_Contrast::Normal, "G");
        EXPECT_EQ(oklch_of(t.color.on_bg).l > 0.5f, c.light_text);
        float black = wcag({0, 0, 0, 1}, p[0]), white = wcag({1, 1, 1, 1}, p[0]);
        // Flipped or not, the text must end at about the best ratio this ground allows.
        EXPECT_NEAR(wcag(t.color.on_bg, p[0]), std::max(black, white), 0.05f);
    }
}

TEST(Theme_On_Ground, surfaces_step_away_from_the_ground) {
    auto base = theme_from_seed(rgb(0x3b82f6), Theme_Mode::Light, Theme_Contrast::Normal);
    auto black = theme_on_ground(base, {0, 0, 0, 1}, {1, 1, 1, 1});
    EXPECT_EQ(black.mode, Theme_Mode::Dark);
    // Black has lightness 0, so the lightness of each surface here is its step alone.
    EXPECT_NEAR(oklch_of(black.color.surface).l, 0.045f, 2e-3f);
    EXPECT_NEAR(oklch_of(black.color.surface_variant).l, 0.075f, 2e-3f);
    EXPECT_NEAR(oklch_of(black.color.surface_high).l, 0.11f, 2e-3f);
    auto white = theme_on_ground(base, {1, 1, 1, 1}, {0, 0, 0, 1});
    EXPECT_EQ(white.mode, Theme_Mode::Light);
    EXPECT_FALSE(white.dark);
    // White leaves no room above it, so the surfaces step down instead, surface_high the furthest.
    EXPECT_LT(oklch_of(white.color.surface).l, oklch_of(white.color.bg).l);
    EXPECT_LT(oklch_of(white.color.surface_high).l, oklch_of(white.color.surface).l);
    // A lightness of 0.3 lies between the two grounds above and gives the mode between theirs.
    auto mid = theme_on_ground(base, oklch(0.3f, 0, 0), {1, 1, 1, 1});
    EXPECT_EQ(mid.mode, Theme_Mode::Dim);
}

TEST(Theme_On_Ground, an_accent_given_leads_and_becomes_the_seed) {
    auto base = theme_from_seed(rgb(0x3b82f6), Theme_Mode::Dark, Theme_Contrast::Normal);
    const Color light = rgb(0x86efac);  // a dark look's light accent, darkened for white
    auto t = theme_on_ground(base, {1, 1, 1, 1}, {0, 0, 0, 1}, "paper", light);
    EXPECT_EQ(t.name, "paper");
    // The seed keeps the accent as given, although primary has to be darkened: this green has only
    // about 1.4:1 on white.
    EXPECT_EQ(t.seed, light);
    EXPECT_NEAR(oklch_of(t.color.primary).h, oklch_of(light).h, 8);
    EXPECT_GE(wcag(t.color.primary, t.color.surface), 4.5 - 1e-4);
    EXPECT_GE(wcag(t.color.on_primary, t.color.primary), 4.5 - 1e-4) << "its text against it as it ends";
    auto seeded = theme_on_ground(base, {1, 1, 1, 1}, {0, 0, 0, 1});
    EXPECT_EQ(seeded.seed, base.seed) << "without one, the base's seed stays";
    EXPECT_NEAR(oklch_of(seeded.color.primary).h, oklch_of(base.seed).h, 8);
}
