// Glass that stays legible: fills and accents over a backdrop, whole themes adapted to a
// surface's or a popup's reading, and what installing a theme does with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "veska/run/runtime.hpp"
#include "veska/surface/glass.hpp"
#include "veska/surface/surface.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/tree.hpp"

using namespace veska;

namespace {

// The shared seed. Fixture themes and the families that clear glass builds come from it, so whole
// roles can be compared for equality instead of by tolerance.
constexpr Color blue{0.04f, 0.22f, 0.9f, 1};

// Contrast ratio of two luminances; max and min make the order of the arguments irrelevant. Black
// against white gives 1.05 / 0.05 = 21, equal luminances give 1.
float lum_contrast(float a, float b) { return (std::max(a, b) + 0.05f) / (std::min(a, b) + 0.05f); }
// Theme colours hold linear light, while glass_over with a false first argument mixes sRGB-encoded
// values, so a tint goes through here first. Alpha is dropped and has to be passed separately.
Rgb encoded(Color c) { return {srgb_encode(c[0]), srgb_encode(c[1]), srgb_encode(c[2])}; }
// Index of the theme's current glass level in its material table. Changing Theme::glass moves it
// to another entry, so set the level before taking a material.
std::size_t level(const Theme& t) { return static_cast<std::size_t>(t.glass); }

// The worst contrast of the theme's body text over the glass tint at `alpha` on either
// backdrop extreme, recomputed from the compositing rule.
float text_worst(const Color_Roles& c, Color tint, float alpha, float lo, float hi) {
    // Starts above any possible ratio (the largest is 21), so the first ink measured replaces it.
    float w = 1e9f;
    for (float b : {lo, hi}) {
        // A backdrop is described by one luminance, so the same encoded grey stands behind the
        // three channels.
        float be = srgb_encode(b);
        Color seen{};
        // Mixes in encoded space, then decodes, because luminance is computed from linear values.
        // White at alpha 0.25 over black mixes to 0.25 encoded, which is only about 0.05 linear.
        for (std::size_t k = 0; k < 3; ++k) seen[k] = srgb_decode(srgb_encode(tint[k]) * alpha + (1 - alpha) * be);
        // Both body inks count, so the result is the weaker of the two on the worse backdrop.
        for (Color ink : {c.on_surface, c.on_bg})
            w = std::min(w, lum_contrast(relative_luminance(ink), relative_luminance(seen)));
    }
    return w;
}

// GoogleTest builds a new fixture for each test, so changes to the tree, its cached themes or its
// popups do not carry over.
struct Glass : ::testing::Test {
    Ui ui;
    // A reference into ui, which must therefore be declared first.
    Tree& t = ui.tree;
    Theme dark = theme_from_seed(blue, Theme_Mode::Dark, Theme_Contrast::Normal);
    Theme light = theme_from_seed(blue, Theme_Mode::Light, Theme_Contrast::Normal);
    // Resets the two repaint flags on the nodes from index 1 up, so that flags found afterwards
    // come from the call under test and not from building the tree.
    void clear_flags() {
        for (std::uint32_t i = 1; i < t.node_count; ++i)
            t.slot(i).clear(Node_Flag::Dirty_Paint), t.slot(i).clear(Node_Flag::Layer_Dirty);
    }
};

}  // namespace

TEST(Glass_Colour, OverAGreyBackdrop) {
    // Linear blending mixes light; encoded blending mixes sRGB values, then decodes them.
    Color a = glass_over(true, {1, 1, 1}, 0.5f, 0);
    // White at half alpha over black: 1 * 0.5 + 0 * 0.5 = 0.5 directly in linear light. The
    // encoded mix below also reaches 0.5, but decoding takes that to about 0.214.
    EXPECT_NEAR(a[0], 0.5f, 1e-5f);
    EXPECT_EQ(a[3], 1);
    Color b = glass_over(false, {1, 1, 1}, 0.5f, 0);
    EXPECT_NEAR(b[1], srgb_decode(0.5f), 1e-5f);
    // Black at 0.25 over a clamped white leaves 0.75 encoded. Without the clamp the backdrop of 2
    // would push the mix above that.
    Color c = glass_over(false, {0, 0, 0}, 0.25f, 2);  // the backdrop is clamped to white
    EXPECT_NEAR(c[2], srgb_decode(0.75f), 1e-5f);
}

TEST(Glass_Colour, AccentsMoveOnlyAsFarAsLegibilityNeeds) {
    // Already legible on both extremes: kept bit for bit.
    Color ink{0.01f, 0.02f, 0.03f, 0.8f};
    // The arguments after the accent are the text it sits beside, the glass tint with its alpha,
    // the contrast to reach, and the darkest and brightest backdrop.
    Color kept = glass_toward(false, ink, {1, 1, 1, 1}, {1, 1, 1}, 0.9f, 4.5f, 0.6f, 1);
    EXPECT_EQ(kept, ink);
    // A light grey beside dark text over a bright backdrop goes darker, keeps its alpha,
    // and reads on both extremes.
    Color grey = oklch(0.8f, 0.05f, 250, 0.7f);
    Color text{0.01f, 0.01f, 0.01f, 1};
    Color moved = glass_toward(false, grey, text, {1, 1, 1}, 0.3f, 4.5f, 0.8f, 0.95f);
    // The text beside the accent picks the direction: dark text sends it darker, light text
    // lighter, as the last case shows.
    EXPECT_LT(oklch_of(moved).l, oklch_of(grey).l);
    EXPECT_EQ(moved[3], 0.7f);
    for (float b : {0.8f, 0.95f})
        EXPECT_GE(lum_contrast(relative_luminance(moved), relative_luminance(glass_over(false, {1, 1, 1}, 0.3f, b))),
                  4.5f);
    // Least moved: a little less lightness change would not read.
    Color further = glass_toward(false, grey, text, {1, 1, 1}, 0.3f, 4.6f, 0.8f, 0.95f);
    EXPECT_LT(oklch_of(further).l, oklch_of(moved).l);
    EXPECT_GT(oklch_of(moved).l, 0.05f);  // not simply black
    // Beside light text a mid grey over dark glass goes lighter.
    Color mid = oklch(0.45f, 0.05f, 250, 1);
    // The mirrored case: white text over black glass, with a backdrop no brighter than 0.05, so
    // lightness has to rise above the starting 0.45.
    EXPECT_GT(oklch_of(glass_toward(false, mid, {1, 1, 1, 1}, {0, 0, 0}, 0.3f, 4.5f, 0, 0.05f)).l, 0.45f);
}

TEST(Glass_Colour, FillAlphaShowsTheLightnessStep) {
    // The last argument is the lightness step wanted and the one before it the fill already
    // present. A step of zero or less must give exactly 0, so nothing is painted.
    EXPECT_EQ(glass_fill_alpha({0.1f, 0.1f, 0.1f}, 0.6f, {1, 1, 1}, 0.3f, 0, 0), 0);
    EXPECT_EQ(glass_fill_alpha({0.1f, 0.1f, 0.1f}, 0.6f, {1, 1, 1}, 0.3f, 0, -1), 0);
    float a = glass_fill_alpha({0.1f, 0.1f, 0.1f}, 0.6f, {1, 1, 1}, 0.3f, 0, 0.05f);
    EXPECT_GT(a, 0);
    EXPECT_LT(a, 0.55f);
    float b = glass_fill_alpha({0.1f, 0.1f, 0.1f}, 0.6f, {1, 1, 1}, 0.3f, 0, 0.1f);
    EXPECT_GT(b, a);  // a bigger step needs more fill
    float c = glass_fill_alpha({0.1f, 0.1f, 0.1f}, 0.6f, {1, 1, 1}, 0.3f, a, 0.05f);
    EXPECT_GE(c, a);  // on top of a fill already there
    // No fill can produce a step of 5, so the answer stops at the 0.55 limit instead of growing to
    // an opaque fill.
    EXPECT_NEAR(glass_fill_alpha({0.1f, 0.1f, 0.1f}, 0.6f, {1, 1, 1}, 0.3f, 0, 5), 0.55f, 1e-3f);
}

// White is the hardest backdrop for the dark theme's light text, so the tint has to rise, and the
// test pins down where it stops.
TEST_F(Glass, APopoverOnWhiteRaisesItsTintUntilTextReads) {
    t.glass.reported = true;
    Theme th = dark;
    // Taken by value, since glass_adapt changes the theme in place and the old alpha is needed for
    // comparison.
    const Material before = th.material[level(th)].popover;
    glass_adapt(t, th, Glass_Role::Popover, true, false, false, {1, 1, 1});
    const Material& after = th.material[level(th)].popover;
    float a = after.tint[3];
    EXPECT_GT(a, before.tint[3]);
    EXPECT_LE(a, 0.98f + 1e-6f);
    // Both ends of the range are 1 because the reading is plain white.
    EXPECT_GE(text_worst(th.color, after.tint, a, 1, 1), 4.5f);
    // The alpha climbs in steps of 0.01, so one step less must still fail. This catches an
    // adaptation that reads well but hides more of the backdrop than needed.
    EXPECT_LT(text_worst(th.color, after.tint, a - 0.01f, 1, 1), 4.5f);  // the first step that reads
    // Body text keeps its colour; legibility is gained from the tint, while muted text and accents
    // may be shifted.
    EXPECT_EQ(th.color.on_surface, dark.color.on_surface);                 // the theme's own roles
    // Muted text reads too, and so do the accents.
    EXPECT_GE(text_worst({.on_bg = th.color.on_surface_muted, .on_surface = th.color.on_surface_muted}, after.tint,
                         a, 1, 1),
              4.5f - 1e-3f);
    // The colour the popover shows on white, at the alpha just chosen. The accents are held
    // against this result and not against the bare tint.
    Color seen = glass_over(false, encoded(after.tint), a, 1);
    for (Color accent : {th.color.primary, th.color.danger, th.color.warning, th.color.success})
        EXPECT_GE(lum_contrast(relative_luminance(accent), relative_luminance(seen)), 4.5f);
}

// Without a reading there are two outcomes: adapt for the whole range from black to white, or
// leave the theme alone because a reading will follow.
TEST_F(Glass, ANoReadingMeansTheWholeRangeUnlessTheSurfaceIsMeasured) {
    Theme measured = dark;
    glass_adapt(t, measured, Glass_Role::Window, true, false, false, backdrop_unknown);
    // If the whole-range result equalled the plain theme, the cases below could not tell adapting
    // from doing nothing.
    ASSERT_FALSE(measured == dark);
    struct Case {
        const char* what;
        Glass_Role role;
        // Whether the surface gets readings at all, and whether to adapt now even though one may
        // still come.
        bool reported, force;
        bool adapted;
    } cases[] = {
        {"window, no reports", Glass_Role::Window, false, false, true},
        {"window, reports still to come", Glass_Role::Window, true, false, false},
        {"window, forced", Glass_Role::Window, true, true, true},
        {"applet, no reports", Glass_Role::Applet, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t.glass.reported = c.reported;
        Theme th = dark;
        // The fourth argument says whether the reading is valid. The mid grey passed here must be
        // ignored; using it would adapt to one grey and miss the whole-range theme.
        glass_adapt(t, th, c.role, false, c.force, false, {0.5f, 0.5f, 0.5f});
        if (c.adapted)
            EXPECT_TRUE(th == measured);
        else
            EXPECT_TRUE(th == dark);
    }
}

TEST_F(Glass, SolidGlassAndUnblurredMaterialsStayAsTheyAre) {
    Theme th = dark;
    th.glass = Glass_Level::Solid;
    // Copied after the level is changed, so the comparison covers only what glass_adapt does.
    Theme kept = th;
    // A valid reading and the force flag are both given, so the solid level alone is what stops
    // the adaptation.
    glass_adapt(t, th, Glass_Role::Popover, true, true, false, {1, 1, 1});
    EXPECT_TRUE(th == kept);
    th = dark;
    // Only the window material loses its blur, and the call below uses the window role: the check
    // is made on the material of the role being adapted.
    th.material[level(th)].window.blur = 0;
    kept = th;
    glass_adapt(t, th, Glass_Role::Window, true, true, false, {1, 1, 1});
    EXPECT_TRUE(th == kept);
}

// At the clear level the backdrop chooses between a dim and a light set of colours from the
// theme's seed, and a glow is set behind the text to match.
TEST_F(Glass, ClearGlassTakesTheSeedFamilyThatReadsBest) {
    t.glass.reported = true;
    Theme seeded_light = theme_from_seed(blue, Theme_Mode::Light, Theme_Contrast::Normal);
    Theme seeded_dim = theme_from_seed(blue, Theme_Mode::Dim, Theme_Contrast::Normal);
    struct Case {
        float backdrop;
        // Refers to a theme declared above, which must outlive the table.
        const Theme& family;
        bool dark;
        Color glow;
    } cases[] = {{0.0f, seeded_dim, true, {0, 0, 0, 0.6f}}, {1.0f, seeded_light, false, {1, 1, 1, 0.75f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backdrop);
        // Starts from the opposite mode, so a theme that merely kept its own colours would fail.
        Theme th = c.dark ? light : dark;  // the theme's own mode does not decide
        th.glass = Glass_Level::Clear;
        glass_adapt(t, th, Glass_Role::Popover, true, false, false, {c.backdrop, c.backdrop, c.backdrop});
        EXPECT_EQ(th.dark, c.dark);
        EXPECT_EQ(th.color.bg, c.family.color.bg);
        EXPECT_EQ(th.color.on_surface, c.family.color.on_surface);
        EXPECT_EQ(th.color.code, c.family.color.code);
        const Glow& g = th.material[level(th)].glow;
        EXPECT_EQ(g.color, c.glow);
        EXPECT_EQ(g.radius, 5);
        EXPECT_EQ(g.passes, 0);
    }
    // The families are kept on the tree together with the seed they were made from, which is how a
    // later call knows whether they still fit.
    EXPECT_TRUE(t.glass_families.made);
    EXPECT_EQ(t.glass_families.seed, blue);
    // A copy, because adapting a theme with another seed overwrites this entry.
    Color_Roles kept = t.glass_families.roles[0];
    Theme other = theme_from_seed({0.8f, 0.1f, 0.1f, 1}, Theme_Mode::Dark, Theme_Contrast::Normal);
    other.glass = Glass_Level::Clear;
    glass_adapt(t, other, Glass_Role::Popover, true, false, false, {1, 1, 1});
    EXPECT_FALSE(t.glass_families.roles[0] == kept);  // made again for another seed
}

TEST_F(Glass, InstallingAGlassThemeAdaptsTheSurfaceOrItsMarkedAreas) {
    // Dark text on a light window over a black backdrop.
    t.glass = {.on = true, .popups = false, .role = Glass_Role::Window, .reported = true, .known = true,
               .backdrop = {0, 0, 0}};
    // The tint alpha the theme asks for; the installed copies are measured against it.
    const float asked = light.material[level(light)].window.tint[3];
    tree_theme(t, light, {});
    // The theme before adaptation is kept beside the adapted one, so adapting again does not start
    // from an already raised tint.
    EXPECT_TRUE(t.theme_base == light);
    EXPECT_GT(t.theme.material[level(light)].window.tint[3], asked);
    // The surface itself is glass here, so the adapted theme is the tree's own and no separate
    // copy is made.
    EXPECT_FALSE(t.glass_theme_ok);
    // Only areas over the backdrop are glass: the surface keeps the theme, they get a copy.
    t.backdrop_marked = true;
    // The mark is read while installing, so the theme must be installed again for it to take
    // effect.
    tree_theme(t, light, {});
    EXPECT_TRUE(t.theme == light);
    ASSERT_TRUE(t.glass_theme_ok);
    EXPECT_GT(t.glass_theme.material[level(light)].window.tint[3], asked);
    // Glass inside the window: its own copy, adapted without a reading; none when solid.
    EXPECT_TRUE(t.in_app_theme_ok);
    EXPECT_FALSE(t.in_app_theme == light);
    // The preference for less transparency overrides the theme's level and makes it solid, which
    // also drops the in-app copy.
    tree_theme(t, light, {.reduce_transparency = true});
    EXPECT_EQ(t.theme.glass, Glass_Level::Solid);
    EXPECT_FALSE(t.in_app_theme_ok);
    EXPECT_TRUE(t.glass_theme == t.theme_base);  // solid glass is not adapted
}

// A reading holds the darkest, middle and brightest luminance. The first one adapts the waiting
// theme, and later ones adapt it again from the theme that was asked for.
TEST_F(Glass, ANewBackdropReadingAdaptsTheThemeAgain) {
    t.glass = {.on = true, .role = Glass_Role::Window, .reported = true};
    tree_theme(t, light, {});
    EXPECT_TRUE(t.theme == light);  // no reading yet: waiting for one
    const float asked = light.material[level(light)].window.tint[3];
    // True means the stored reading changed. It does not promise a new theme, as the part with
    // glass switched off shows.
    EXPECT_TRUE(tree_backdrop(t, {0, 0.01f, 0.02f}));
    float on_black = t.theme.material[level(light)].window.tint[3];
    EXPECT_GT(on_black, asked);
    EXPECT_FALSE(tree_backdrop(t, {0, 0.01f, 0.02f}));  // the same reading changes nothing
    EXPECT_TRUE(tree_backdrop(t, {0.9f, 0.95f, 1}));
    float on_white = t.theme.material[level(light)].window.tint[3];
    // Dark text already reads on light glass over a bright backdrop, so less tint is needed than
    // over black. The tint can come down because each adaptation restarts from the requested
    // theme.
    EXPECT_LT(on_white, on_black);
    EXPECT_TRUE(t.theme_asked == light);
    // A surface that is not glass keeps its reading; its theme is not installed again.
    t.glass.on = false;
    EXPECT_TRUE(tree_backdrop(t, {0, 0, 0}));
    EXPECT_EQ(t.theme.material[level(light)].window.tint[3], on_white);
    // Setting the same state again reports no change and installs nothing.
    EXPECT_TRUE(tree_glass_set(t, t.glass) == false);
    // Edited as a copy: switching t.glass.on directly would leave tree_glass_set nothing to
    // compare and no reason to install.
    Tree_Glass g = t.glass;
    g.on = true;
    EXPECT_TRUE(tree_glass_set(t, g));  // now glass: installed again, adapted to black
    // The reading stored while glass was off is used now. It matches the first tint exactly
    // because the darkest value, 0 in both readings, is what limits dark text.
    EXPECT_EQ(t.theme.material[level(light)].window.tint[3], on_black);
}

// A glow reaches beyond the shapes that cast it, so damage limited to nodes would leave old light
// behind when the theme goes.
TEST_F(Glass, ReplacingAGlowingThemeDamagesTheWholeView) {
    t.viewport = {320, 200};
    Theme glowing = light;
    glowing.glass = Glass_Level::Clear;
    // The test means nothing without a glow in the theme, so it stops here if the clear level has
    // none.
    ASSERT_GT(glowing.material[level(glowing)].glow.radius, 0);
    // Counts damage rectangles equal to the full 320 by 200 viewport; smaller damage is not
    // counted. The list is read anew on each call.
    auto whole = [&] { return std::ranges::count(t.damage, Rect{0, 0, 320, 200}); };
    tree_theme(t, light, {});
    // Drops what the first installation damaged, so the counts belong to the theme changes that
    // follow.
    t.damage.clear();
    tree_theme(t, glowing, {});
    EXPECT_EQ(whole(), 0);  // the theme before had no glow
    tree_theme(t, light, {});
    EXPECT_EQ(whole(), 1);  // what the old glow lit is drawn again
    t.damage.clear();
    tree_theme(t, light, {});
    EXPECT_EQ(whole(), 0);
}

// A popup's theme is made on request and cached per node. A new reading or a newly installed theme
// must drop the cached one, or the popup would keep colours meant for another backdrop.
TEST_F(Glass, PopupThemesWaitForAReadingAndAreCachedUntilItChanges) {
    t.popups_on = true;
    t.glass = {.on = true, .popups = true, .role = Glass_Role::Window, .reported = true};
    tree_theme(t, dark, {});
    auto here = std::source_location::current();
    Node box = node_new(t, Kind_Tag::Box, here), pop = node_new(t, Kind_Tag::Box, here),
         plain = node_new(t, Kind_Tag::Box, here);
    node_insert_before(t, t.overlay, box, no_node);
    node_insert_before(t, box, pop, no_node);
    node_insert_before(t, t.overlay, plain, no_node);
    // The box gets its own layer, so a repaint of the popup inside it should stop at the box and
    // not reach the root.
    set_layer(t, box, true);
    // Until the clock reaches 100 the popup shows the plain theme while it waits for a reading.
    t.popups[pop] = {.glass = true, .wait_until = 100};
    t.popups[plain] = {.glass = false};

    Theme out;
    t.now_ms = 50;
    ASSERT_TRUE(popup_theme(t, pop, out));
    EXPECT_TRUE(out == dark);  // still waiting for its reading
    // The waiting result must not be cached, or the popup would keep the plain theme after the
    // deadline at 100.
    EXPECT_FALSE(t.popup_themes.contains(pop));
    // False means the popup has no glass theme of its own, so the output is not to be used.
    EXPECT_FALSE(popup_theme(t, plain, out));
    t.now_ms = 150;  // waited long enough: the whole range, and kept
    ASSERT_TRUE(popup_theme(t, pop, out));
    Theme whole = dark;
    glass_adapt(t, whole, Glass_Role::Popover, true, false, false, backdrop_unknown);
    EXPECT_TRUE(out == whole);
    EXPECT_TRUE(t.popup_themes.contains(pop));

    // Inserting nodes and making a layer may have set flags already; they are cleared so the
    // checks see only what the reading causes.
    clear_flags();
    // True here means a glass popup has to be themed and painted again, unlike tree_backdrop,
    // where a changed reading alone is enough.
    EXPECT_TRUE(popup_backdrop(t, pop, {0, 0, 0}));
    EXPECT_FALSE(t.popup_themes.contains(pop));
    EXPECT_TRUE(node_has(t, pop, Node_Flag::Dirty_Paint));
    EXPECT_TRUE(node_has(t, box, Node_Flag::Layer_Dirty));  // its own layer, not the root's
    EXPECT_FALSE(node_has(t, t.root, Node_Flag::Layer_Dirty));
    ASSERT_TRUE(popup_theme(t, pop, out));
    // Dark glass on black needs less tint than over the whole range.
    EXPECT_LT(out.material[level(dark)].popover.tint[3], whole.material[level(dark)].popover.tint[3]);
    EXPECT_FALSE(popup_backdrop(t, pop, {0, 0, 0}));  // the same reading again
    // The theme cached by the popup_theme call above survives an identical reading, so repeated
    // reports cost no new adaptation.
    EXPECT_TRUE(t.popup_themes.contains(pop));
    // A reading for a popup that is not glass is kept without a repaint.
    EXPECT_FALSE(popup_backdrop(t, plain, {0.2f, 0.3f, 0.4f}));
    // Stored even though the call returned false, so the return value does not tell whether a
    // reading was kept.
    EXPECT_TRUE(t.popups.find(plain)->known);
    EXPECT_FALSE(popup_backdrop(t, t.root, {1, 1, 1}));  // no place: ignored
    // Installing a theme drops the popups' themes.
    tree_theme(t, light, {});
    EXPECT_TRUE(t.popup_themes.empty());
}

TEST_F(Glass, InstallingKeepsThePreferencesAndScalesFieldText) {
    Theme th = light;
    th.field.text.size = 10;
    th.field.inline_card.text_size = 12;
    // The preference and the last argument multiply: 2 * 1.25 = 2.5, which takes the field text
    // from 10 to 25 and the card text from 12 to 30.
    tree_theme(t, th, {.text_scale = 2, .steady_caret = true, .caret_blink_ms = 700}, 1.25f);
    EXPECT_TRUE(t.a11y.steady_caret);
    EXPECT_EQ(t.a11y.caret_blink_ms, 700);
    EXPECT_FLOAT_EQ(tree_text_scale(t), 2.5f);
    EXPECT_FLOAT_EQ(*t.theme.field.text.size, 25);
    EXPECT_FLOAT_EQ(*t.theme.field.inline_card.text_size, 30);
    // Installing again with the kept preferences gives the same theme.
    Theme before = t.theme;
    // Uses the requested theme, where the size is still 10. Passing the installed theme would
    // scale it a second time, 25 to 62.5.
    tree_theme(t, t.theme_asked);
    EXPECT_TRUE(t.theme == before);
}

// Over any measured backdrop, adapting raises the tint until body text reads at 4.5:1,
// or stops at 0.98; it never lowers the tint.
TEST_F(Glass, AdaptedTextReadsOrTheTintStopsAtItsLimit) {
    t.glass.reported = true;
    const float greys[] = {0, 0.02f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1};
    // Materials without blur are skipped, so this counter proves that at least one combination was
    // really tested.
    int checked = 0;
    for (const Theme* base : {&dark, &light})
        for (Glass_Role role : {Glass_Role::Popover, Glass_Role::Window, Glass_Role::Panel})
            for (float lo : greys)
                for (float hi : greys) {
                    // Only ordered ranges make sense: 36 of the 64 pairs of greys remain,
                    // including those where both ends are the same.
                    if (hi < lo) continue;
                    // Picks the material the role uses. It takes the theme as an argument because
                    // it is applied to the same copy before and after adapting.
                    auto material = [&](Theme& th) -> Material& {
                        Materials& m = th.material[level(th)];
                        return role == Glass_Role::Popover ? m.popover : role == Glass_Role::Window ? m.window : m.panel;
                    };
                    Theme th = *base;
                    const Material before = material(th);
                    if (!(before.blur > 0)) continue;
                    glass_adapt(t, th, role, true, false, false, {lo, (lo + hi) / 2, hi});
                    const Material& after = material(th);
                    float a = after.tint[3];
                    SCOPED_TRACE(testing::Message() << "role " << int(role) << " backdrop " << lo << ".." << hi
                                                    << " alpha " << a);
                    EXPECT_GE(a, before.tint[3]);
                    EXPECT_LE(a, 0.98f + 1e-6f);
                    // At the limit the text may still fail, for example over a range from black to
                    // white, so contrast is required only below it. The small margin keeps
                    // rounding from counting 0.98 as below.
                    if (a < 0.98f - 1e-6f) {
                        EXPECT_GE(text_worst(th.color, after.tint, a, lo, hi), 4.5f);
                    }
                    checked += 1;
                }
    EXPECT_GT(checked, 0);
}

// The tint can be painted in two places: as the clear colour of a plain rectangular surface, or as
// a fill drawn by the frame when corners are rounded or the bar hides. The table fixes which one
// is used, and when the edge line appears.
TEST(Glass_Paint, TheClearColourGlassFillAndEdgeFollowTheDeclaration) {
    namespace pf = platform;
    using C4 = std::array<float, 4>;
    Theme th = theme_from_seed(blue, Theme_Mode::Light, Theme_Contrast::Normal);
    th.glass = Glass_Level::Frosted;
    // Refers to the frosted entry, so the level has to be set on the line before; otherwise the
    // edits would land in another level's materials.
    Materials& m = th.material[level(th)];
    // The panel and window tints differ, so a case that takes the wrong material fails.
    m.panel.tint = {0.1f, 0.2f, 0.3f, 0.6f};
    m.panel.highlight = {1, 1, 1, 0.25f};
    m.window.tint = {0.3f, 0.3f, 0.4f, 0.7f};
    const C4 bg = th.color.bg, panel = m.panel.tint, window = m.window.tint, edge = m.panel.highlight;
    // Without blur from the desktop a translucent tint would show a sharp backdrop through it, so
    // the same colour is expected with alpha 1.
    const C4 panel_opaque{panel[0], panel[1], panel[2], 1}, window_opaque{window[0], window[1], window[2], 1};
    const C4 red{1, 0, 0, 1}, none{};

    // The defaults describe an opaque window without a backdrop. The last three members are the
    // expected results, the others the input.
    struct Case {
        const char* what;
        pf::Surface_Kind kind = pf::Surface_Kind::Window;
        bool transparent = false;
        pf::Backdrop backdrop = pf::Backdrop::None;
        // Separate from the backdrop asked for: a surface can declare blur and not get it, which
        // is where the opaque colours come in.
        bool blur = false;  // the desktop blurs behind it
        float radius = 0;
        Hide_Mode hide = Hide_Mode::Never;
        bool top_flush = false, areas = false;
        // Optional, so that declaring no clear colour differs from declaring a fully transparent
        // one.
        std::optional<C4> declared;
        C4 app{};
        C4 clear{}, fill{}, edge{};
    };
    using K = pf::Surface_Kind;
    constexpr pf::Backdrop blur = pf::Backdrop::Blur;
    const Case cases[] = {
        {.what = "opaque window", .kind = K::Window, .clear = bg, .fill = none, .edge = none},
        {.what = "the application's clear colour stays",
         .kind = K::Window,
         .app = red,
         .clear = red,
         .fill = none,
         .edge = none},
        {.what = "declared clear colour", .kind = K::Window, .declared = red, .clear = red, .fill = none, .edge = none},
        {.what = "transparent, not blurred",
         .kind = K::Window,
         .transparent = true,
         .clear = none,
         .fill = none,
         .edge = none},
        {.what = "blurred window",
         .kind = K::Window,
         .transparent = true,
         .backdrop = blur,
         .blur = true,
         .clear = window,
         .fill = none,
         .edge = none},
        {.what = "glass window the desktop cannot blur",
         .kind = K::Window,
         .transparent = true,
         .backdrop = blur,
         .clear = window_opaque,
         .fill = none,
         .edge = none},
        {.what = "blurred bar",
         .kind = K::Layer,
         .transparent = true,
         .backdrop = blur,
         .blur = true,
         .clear = panel,
         .fill = none,
         .edge = edge},
        {.what = "rounded blurred bar: the frame paints the fill",
         .kind = K::Layer,
         .transparent = true,
         .backdrop = blur,
         .blur = true,
         .radius = 12,
         .clear = none,
         .fill = panel,
         .edge = edge},
        {.what = "hiding bar",
         .kind = K::Layer,
         .transparent = true,
         .backdrop = blur,
         .blur = true,
         .hide = Hide_Mode::Always,
         .clear = none,
         .fill = panel,
         .edge = edge},
        {.what = "rounded bar the desktop cannot blur: an opaque fill",
         .kind = K::Layer,
         .transparent = true,
         .backdrop = blur,
         .radius = 12,
         .clear = none,
         .fill = panel_opaque,
         .edge = none},
        {.what = "bar flush with the top edge",
         .kind = K::Layer,
         .transparent = true,
         .backdrop = blur,
         .blur = true,
         .top_flush = true,
         .clear = panel,
         .fill = none,
         .edge = none},
        {.what = "blur behind marked areas only",
         .kind = K::Layer,
         .transparent = true,
         .backdrop = blur,
         .blur = true,
         .radius = 12,
         .areas = true,
         .clear = none,
         .fill = none,
         .edge = none},
        {.what = "applet",
         .kind = K::Applet,
         .transparent = true,
         .backdrop = blur,
         .blur = true,
         .clear = none,
         .fill = none,
         .edge = none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new context for each case, so no colour or radius remains from the case before.
        Surface_Ctx sc;
        sc.ui = std::make_unique<Ui>();
        tree_theme(sc.ui->tree, th);
        sc.desc.kind = c.kind;
        sc.platform_kind = c.kind;
        sc.desc.transparent = c.transparent;
        sc.frame.transparent = c.transparent;
        sc.desc.backdrop = c.backdrop;
        sc.desc.backdrop_areas = c.areas;
        // One corner is always declared square, so the check below can see whether the frame takes
        // the shape over or resets it.
        sc.desc.shape = {.radius = c.radius, .square = {gpu::Corner::Bottom_Left}};
        sc.desc.hide.mode = c.hide;
        sc.desc.clear = c.declared;
        // Anchoring to the top, left and right is what makes the bar flush, and then no edge line
        // is expected.
        if (c.top_flush) sc.desc.layer.anchors = {pf::Edge::Top, pf::Edge::Left, pf::Edge::Right};
        sc.blur = c.blur;
        sc.frame.app_clear = c.app;
        // The application's own clear colour is passed separately because frame.app_clear is
        // overwritten with the result. Passing it again on the second call gives the same answer.
        glass_paint(sc, c.app);
        EXPECT_EQ(sc.frame.app_clear, c.clear);
        EXPECT_EQ(sc.frame.fill, c.fill);
        EXPECT_EQ(sc.frame.edge_color, c.edge);
        bool filled = c.fill[3] > 0;
        // The shape reaches the frame only together with a fill. The marked-areas case declares a
        // radius of 12 but has no fill, so the frame radius is 0.
        EXPECT_EQ(sc.frame.radius, filled ? c.radius : 0);
        EXPECT_EQ(sc.frame.square.bits, filled ? gpu::Corners{gpu::Corner::Bottom_Left}.bits : 0);
        // Only a change repaints the whole surface.
        sc.frame.repaint_all = false;
        glass_paint(sc, c.app);
        EXPECT_FALSE(sc.frame.repaint_all);
    }
}

TEST(Glass_Paint, ANewThemeRepaintsTheWholeSurfaceInItsColour) {
    Surface_Ctx sc;
    sc.ui = std::make_unique<Ui>();
    Theme light = theme_from_seed(blue, Theme_Mode::Light, Theme_Contrast::Normal);
    Theme dark = theme_from_seed(blue, Theme_Mode::Dark, Theme_Contrast::Normal);
    tree_theme(sc.ui->tree, light);
    // An all-zero colour stands for an application that set none, so the theme's background is
    // used.
    glass_paint(sc, {});
    EXPECT_EQ(sc.frame.app_clear, light.color.bg);
    sc.frame.repaint_all = false;
    tree_theme(sc.ui->tree, dark);
    // Still passes the empty colour, not the light background now in the frame, which would be
    // taken as the application's choice and kept.
    glass_paint(sc, {});
    EXPECT_EQ(sc.frame.app_clear, dark.color.bg);
    EXPECT_TRUE(sc.frame.repaint_all);
}
