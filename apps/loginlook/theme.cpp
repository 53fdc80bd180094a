/*
 * Builds a dark theme from one seed colour, then lays the desktop theme's glass and fonts and a
 * set of translucent whites over it. The overrides have to follow the generation, which returns a
 * whole new theme.
 */
#include "apps/loginlook/loginlook.hpp"

#include "apps/veskatheme/veskatheme.hpp"
#include "veska/theme/theme_seed.hpp"

namespace loginlook {

veska::Theme theme(std::optional<veska::Color> accent) {
    return theme(Theme_Options{.accent = accent});
}

veska::Theme theme(const Theme_Options& o) {
    veska::Theme desk = veskatheme::tanvo_theme();
    // The caller's accent wins, then the desktop's seed if its fourth component is above zero,
    // then the built-in default.
    veska::Color seed = o.accent ? *o.accent : desk.seed[3] > 0 ? desk.seed : default_seed;
    veska::Theme t = veska::theme_from_seed(seed, veska::Theme_Mode::Dark, veska::Theme_Contrast::Normal,
                                            desk.name + std::string(o.suffix));
    t.glass = desk.glass;
    // An empty family name in the desktop theme leaves the generated font in place.
    if (o.desktop_fonts && !desk.font_family.empty()) t.font_family = desk.font_family;
    if (o.desktop_fonts && !desk.mono_family.empty()) t.mono_family = desk.mono_family;
    auto white = [](float a) { return veska::Color{1, 1, 1, a}; };
    t.color.on_bg = white(1);
    t.color.on_surface = white(1);
    t.color.on_surface_muted = white(0.72f);
    t.color.surface_variant = white(0.12f);
    t.color.outline = white(0.26f);
    t.color.outline_variant = white(0.16f);
    t.color.fill = white(0.10f);
    t.color.fill_strong = white(0.18f);
    t.type.body.size = 16;
    t.space[static_cast<std::size_t>(veska::Space_Token::sm)] = 12;
    t.mode = veska::Theme_Mode::Dark;
    t.dark = true;
    t.contrast = veska::Theme_Contrast::Normal;
    return t;
}

}  // namespace loginlook
