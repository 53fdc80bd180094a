// The theme inside a page box: a white page with dark ink whatever the window's look,
// and the window's accent made readable on it.
#include <gtest/gtest.h>

#include "apps/veska_documents/core/state.hpp"
#include "veska/theme/theme_seed.hpp"

using namespace veska_documents;
using veska::Color;

// Runs paper_theme over five window themes grown from one blue seed, which differ in mode,
// contrast and in whether the primary colour and the seed are kept. Each case blanks what it
// lacks, derives the paper theme and checks that the ground is white, the mode light, the contrast
// setting carried over, and the text and accent readable by contrast ratio. The accent expected is
// the primary, else the seed, else plain ink.
TEST(Paper_Theme, IsAWhitePageWithDarkInkAndTheWindowsAccentForEveryLook) {
    const Color blue = veska::rgb(0x3b82f6), none{0, 0, 0, 0};
    struct Case {
        const char* what;
        veska::Theme_Mode mode;
        veska::Theme_Contrast contrast;
        bool primary, seed;  // whether the window theme keeps each
    } cases[] = {
        {"light window", veska::Theme_Mode::Light, veska::Theme_Contrast::Normal, true, true},
        {"dark window", veska::Theme_Mode::Dark, veska::Theme_Contrast::Normal, true, true},
        {"dim, high contrast", veska::Theme_Mode::Dim, veska::Theme_Contrast::High, true, true},
        {"dark, seed only", veska::Theme_Mode::Dark, veska::Theme_Contrast::Normal, false, true},
        {"dark, no accent", veska::Theme_Mode::Dark, veska::Theme_Contrast::Normal, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        veska::Theme window = veska::theme_from_seed(blue, c.mode, c.contrast);
        // Read before the next line may blank it, since the hue check further down needs the
        // untouched primary.
        const Color window_primary = window.color.primary;
        // An alpha of 0 stands for an absent colour, which is what paper_theme tests before it
        // falls back.
        if (!c.primary) window.color.primary = none;
        if (!c.seed) window.seed = none;
        const veska::Theme p = paper_theme(window);
        EXPECT_EQ(p.name, "paper");
        EXPECT_EQ(p.color.bg, (Color{1, 1, 1, 1}));
        EXPECT_FALSE(p.dark);
        EXPECT_EQ(p.mode, veska::Theme_Mode::Light);
        EXPECT_EQ(p.contrast, c.contrast);
        const float body = c.contrast == veska::Theme_Contrast::High ? 10 : 7;
        EXPECT_GE(veska::contrast_ratio(p.color.on_surface, p.color.surface), body - 1e-3f);
        EXPECT_LT(veska::oklch_of(p.color.on_surface).l, 0.3f) << "ink, not the window's light text";
        EXPECT_GE(veska::contrast_ratio(p.color.primary, p.color.surface), 4.5f - 1e-3f);
        EXPECT_GE(veska::contrast_ratio(p.color.on_primary, p.color.primary), 4.5f - 1e-3f);
        if (c.primary || c.seed) {
            // The accent keeps the window's hue (moved in lightness only to read on white).
            const Color from = c.primary ? window_primary : blue;
            EXPECT_NEAR(veska::oklch_of(p.color.primary).h, veska::oklch_of(from).h, 8);
            EXPECT_EQ(p.seed, from);
        } else {
            // A grey has no hue worth comparing, so its chroma is checked instead.
            EXPECT_LT(veska::oklch_of(p.color.primary).c, 0.01f) << "no accent: ink";
        }
    }
}
