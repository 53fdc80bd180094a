// The lock theme: always dark, but with the desktop's accent, glass and fonts. The
// desktop's own theme (veskatheme, from appearance.conf and compositor.conf) gives the seed
// and the name that describes every setting it was built from.
#include "apps/veska_locker/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/theme/theme_seed.hpp"

namespace veska_locker {

veska::Theme lock_theme() {
    const veska::Theme desk = veskatheme::tanvo_theme();
    veska::Color seed = desk.seed;
    if (!(seed[3] > 0)) seed = {0.072272f, 0.520996f, 0.171441f, 1};  // the default accent, 4cbf73
    veska::Theme t =
        veska::theme_from_seed(seed, veska::Theme_Mode::Dark, veska::Theme_Contrast::Normal, desk.name + " lock");
    t.glass = desk.glass;
    if (!desk.font_family.empty()) t.font_family = desk.font_family;
    if (!desk.mono_family.empty()) t.mono_family = desk.mono_family;
    auto white = [](float a) { return veska::Color{1, 1, 1, a}; };
    t.color.on_bg = t.color.on_surface = white(1);
    t.color.on_surface_muted = white(0.72f);
    t.color.surface_variant = white(0.12f);
    t.color.fill = white(0.10f);
    t.color.fill_strong = white(0.18f);
    t.color.outline = white(0.26f);
    t.color.outline_variant = white(0.16f);
    t.space[static_cast<std::size_t>(veska::Space_Token::sm)] = 12;
    t.type.body.size = 16;
    return t;
}

}  // namespace veska_locker
