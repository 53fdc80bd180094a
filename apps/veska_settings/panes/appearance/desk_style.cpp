// The desktop-style cards' switch: the chosen style's set brought in, then the look, the
// Super-key tap and the panels read again and running programs told once.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

Cmd desktop_style_set(State& s, deskstyle::Style style) {
    const deskstyle::Paths p = deskstyle::paths(s.appearance_conf, s.compositor_conf, s.conf_dir);
    if (!deskstyle::switch_to(p, style)) return {};
    look_load(s);
    fonts_load(s);
    panels_load(s);
    return look_settle_later(s, true);
}

}  // namespace veska_settings
