// The code colour themes: the desktop's own, Rerorozido in a light and a dark set, and ten
// fixed palettes, each made into a whole theme for the window from the desktop theme the
// user has (its fonts, spacing and motion kept), with the contrast of text and code
// colours fixed against the surfaces they are drawn on.
#include <algorithm>
#include <array>

#include "apps/veska_code/state.hpp"
#include "veska/theme/theme_seed.hpp"

namespace veska_code {

namespace {

// Columns: background, text, accent, current line, gutter, current gutter line, then the
// nine code colours keyword, type, string, number, constant, attribute, operator,
// punctuation and comment. Rows 0 and 1 are not read.
using Palette = std::array<std::uint32_t, 15>;
// The row is picked by the theme's enum value, so the order here must match Code_Theme and
// CODE_THEME_IDS, which is indexed by the same value. A value of 12 or more makes at() throw.
constexpr std::array<Palette, 12> PALETTES = {{
    {},
    {},
    {0x282c34, 0xabb2bf, 0x61afef, 0x2c313c, 0x4b5263, 0xabb2bf, 0xc678dd, 0xe5c07b, 0x98c379, 0xd19a66, 0xd19a66,
     0xe06c75, 0x56b6c2, 0xabb2bf, 0x7f848e},
    {0x282a36, 0xf8f8f2, 0xbd93f9, 0x343746, 0x6272a4, 0xf8f8f2, 0xff79c6, 0x8be9fd, 0xf1fa8c, 0xbd93f9, 0xbd93f9,
     0x50fa7b, 0xff79c6, 0xf8f8f2, 0x6272a4},
    {0x2e3440, 0xd8dee9, 0x88c0d0, 0x3b4252, 0x4c566a, 0xd8dee9, 0x81a1c1, 0x8fbcbb, 0xa3be8c, 0xb48ead, 0xb48ead,
     0x88c0d0, 0x81a1c1, 0xeceff4, 0x616e88},
    {0x1a1b26, 0xc0caf5, 0x7aa2f7, 0x292e42, 0x3b4261, 0xa9b1d6, 0xbb9af7, 0x2ac3de, 0x9ece6a, 0xff9e64, 0xff9e64,
     0x7aa2f7, 0x89ddff, 0xa9b1d6, 0x565f89},
    {0x1e1e2e, 0xcdd6f4, 0xcba6f7, 0x2a2b3c, 0x6c7086, 0xb4befe, 0xcba6f7, 0xf9e2af, 0xa6e3a1, 0xfab387, 0xfab387,
     0x89b4fa, 0x89dceb, 0x9399b2, 0x9399b2},
    {0x282828, 0xebdbb2, 0x83a598, 0x32302f, 0x7c6f64, 0xebdbb2, 0xfb4934, 0xfabd2f, 0xb8bb26, 0xd3869b, 0xd3869b,
     0x83a598, 0xfe8019, 0xa89984, 0x928374},
    {0x002b36, 0x839496, 0x268bd2, 0x073642, 0x586e75, 0x93a1a1, 0x859900, 0xb58900, 0x2aa198, 0xd33682, 0xcb4b16,
     0x268bd2, 0x859900, 0x839496, 0x586e75},
    {0xeff1f5, 0x4c4f69, 0x8839ef, 0xe6e9ef, 0x8c8fa1, 0x4c4f69, 0x8839ef, 0xdf8e1d, 0x40a02b, 0xfe640b, 0xfe640b,
     0x1e66f5, 0x04a5e5, 0x7c7f93, 0x7c7f93},
    {0xfbf1c7, 0x3c3836, 0x076678, 0xf2e5bc, 0xa89984, 0x3c3836, 0x9d0006, 0xb57614, 0x79740e, 0x8f3f71, 0x8f3f71,
     0x076678, 0xaf3a03, 0x7c6f64, 0x928374},
    {0xfdf6e3, 0x657b83, 0x268bd2, 0xeee8d5, 0x93a1a1, 0x586e75, 0x859900, 0xb58900, 0x2aa198, 0xd33682, 0xcb4b16,
     0x268bd2, 0x859900, 0x657b83, 0x93a1a1},
}};
// These two follow the desktop's dark flag, while a row of PALETTES keeps its own lightness on a
// light and a dark desktop alike.
constexpr Palette REROROZIDO_LIGHT = {0xffffff, 0x1d1d1f, 0x007aff, 0xecf3fe, 0xa7a7ab, 0x1d1d1f, 0xad3da4, 0x703daa,
                                      0xd12f1b, 0x272ad8, 0x272ad8, 0x947100, 0x3c3c43, 0x3c3c43, 0x707f8c};
constexpr Palette REROROZIDO_DARK = {0x1e1e22, 0xe5e5ea, 0x0a84ff, 0x2a2c33, 0x6e6e73, 0xe5e5ea, 0xff7ab2, 0xdabaff,
                                     0xff8170, 0xd9c97c, 0xd9c97c, 0xffa14f, 0xc7c7cc, 0xa1a1a6, 0x7f8c98};

using veska::Color;

// a + t·(b − a) on all four components.
Color mix(Color a, Color b, float t) {
    // Alpha is mixed along with the colour. With t = 0 the result is a, with t = 1 it is b, so
    // mix(fg, bg, 0.86) is 14% text colour over 86% background.
    Color out;
    for (std::size_t i = 0; i < 4; ++i) out[i] = a[i] + t * (b[i] - a[i]);
    return out;
}

// The colour comes in by value, so the caller's keeps its own alpha.
Color with_alpha(Color c, float a) {
    c[3] = a;
    return c;
}

}  // namespace

// Returns true when out holds a theme of its own. On false, out is a plain copy of the desktop's
// theme. The roles are filled from the palette first, then states and contrast are worked out from
// them, and the code colours go in last.
bool code_theme_make(const veska::Theme& desktop, Code_Theme which, veska::Theme& out) {
    out = desktop;
    // A high contrast desktop wins over the chosen palette.
    if (which == Code_Theme::Tanvo || desktop.contrast == veska::Theme_Contrast::High) return false;
    const Palette& p = which == Code_Theme::Rerorozido ? (desktop.dark ? REROROZIDO_DARK : REROROZIDO_LIGHT)
                                                       : PALETTES.at(std::size_t(which));
    std::array<Color, 15> c;
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = veska::rgb(p[i]);
    const Color bg = c[0], fg = c[1], accent = c[2];
    veska::Theme& t = out;
    // The view puts a theme on a window only when its name differs from the last one asked for, so
    // the name joins both sources: a change of palette or of desktop theme gives a new one.
    t.name = std::string(CODE_THEME_IDS[std::size_t(which)]) + "+" + desktop.name;
    // Lightness of the background alone decides the mode: 0.5 and up is Light, 0.22 up to 0.5 is
    // Dim, below that Dark. White has 1 and is Light; 0x282c34 has about 0.29, so it is Dim and
    // also counts as dark.
    const veska::Oklch o = veska::oklch_of(bg);
    t.dark = o.l < 0.5f;
    t.mode = o.l >= 0.5f ? veska::Theme_Mode::Light : o.l >= 0.22f ? veska::Theme_Mode::Dim : veska::Theme_Mode::Dark;
    t.seed = accent;
    // Raised surfaces get lighter unless the background is within 0.08 of white, where there is no
    // room left and they get darker. White gives a surface of 1 - 0.045 = 0.955; a lightness of
    // 0.29 gives 0.335.
    const float s = 1 - o.l >= 0.08f ? 1.0f : -1.0f;
    auto lift = [&](float by) { return veska::oklch(std::clamp(o.l + by * s, 0.0f, 1.0f), o.c, o.h, 1); };
    veska::Color_Roles& r = t.color;
    r.bg = bg;
    r.surface = lift(0.045f);
    r.surface_variant = lift(0.075f);
    r.surface_high = lift(0.11f);
    r.on_bg = r.on_surface = fg;
    r.on_surface_muted = mix(fg, bg, 0.42f);
    r.primary = accent;
    // Text on the accent is whichever of the palette's text and background stands out more from
    // it; a tie goes to the background.
    r.on_primary = veska::contrast_ratio(fg, accent) > veska::contrast_ratio(bg, accent) ? fg : bg;
    r.primary_container = mix(accent, bg, 0.8f);
    r.on_primary_container = mix(accent, fg, 0.45f);
    r.secondary = mix(fg, bg, 0.86f);
    r.on_secondary = fg;
    r.outline = mix(fg, bg, 0.62f);
    r.outline_variant = mix(fg, bg, 0.78f);
    r.focus_ring = accent;
    r.selection = with_alpha(accent, 0.3f);
    // Both work on the whole theme, so the roles have to be in place by now. The syntax colours
    // written further down replace what is in the theme after code_colors.
    veska::theme_states(t);
    veska::code_colors(t);
    using veska::ensure_contrast;
    // Main text is held to a ratio of 7 and the rest to 4.5, each against the surface named in its
    // own call.
    r.on_bg = ensure_contrast(r.on_bg, r.bg, 7);
    r.on_surface = ensure_contrast(r.on_surface, r.surface, 7);
    r.on_surface_muted = ensure_contrast(r.on_surface_muted, r.surface_variant, 4.5f);
    r.on_primary = ensure_contrast(r.on_primary, r.primary, 4.5f);
    r.on_primary_container = ensure_contrast(r.on_primary_container, r.primary_container, 4.5f);
    r.on_secondary = ensure_contrast(r.on_secondary, r.secondary, 4.5f);
    // The primary doubles as the accent's text colour, so it has to be readable on a surface. The
    // local accent stays as the palette has it and still serves the match colour.
    r.primary = r.accent_text = ensure_contrast(r.primary, r.surface, 4.5f);
    // The primary just moved: its text is fixed again against it, from the other end of
    // lightness when the near one cannot get there.
    r.on_primary = veska::ensure_contrast_flip(r.on_primary, r.primary, 4.5f);
    // The palettes have no column for danger, warning and success, so these are only adjusted to
    // stand out from the new surface.
    r.danger = ensure_contrast(r.danger, r.surface, 3);
    r.on_danger = veska::ensure_contrast_flip(r.on_danger, r.danger, 4.5f);
    r.warning = ensure_contrast(r.warning, r.surface, 3);
    r.success = ensure_contrast(r.success, r.surface, 3);
    r.focus_ring = ensure_contrast(r.focus_ring, r.bg, 3);
    r.outline = ensure_contrast(r.outline, r.surface, 1.35f);
    veska::theme_settle(t, false, desktop.glass == veska::Glass_Level::Solid);
    veska::Code_Colors& code = r.code;
    // The order is that of the palette's columns from 6 on: i = 0 reads the keyword from c[6], i =
    // 8 the comment from c[14]. A new entry must go in at the same place in both.
    Color* syntax[] = {&code.keyword, &code.type,      &code.string,    &code.number, &code.constant,
                       &code.attribute, &code.operator_, &code.punct, &code.comment};
    for (std::size_t i = 0; i < std::size(syntax); ++i)
        *syntax[i] = ensure_contrast(ensure_contrast(c[6 + i], r.bg, 4.5f), r.surface_variant, 4.5f);
    code.current_line = c[3];
    // Other line numbers need only a ratio of 3, the caret line's 4.5, so the current one can
    // stand out.
    code.gutter = ensure_contrast(c[4], r.surface_variant, 3);
    code.gutter_current = ensure_contrast(c[5], r.surface_variant, 4.5f);
    code.match = with_alpha(accent, 0.35f);
    // The radii are only ever raised: a small radius of 5 becomes 7, one of 12 stays 12.
    if (which == Code_Theme::Rerorozido) {
        veska::Radii& rad = t.radius;
        rad.xs = std::max(rad.xs, 4.0f);
        rad.sm = std::max(rad.sm, 7.0f);
        rad.md = std::max(rad.md, 10.0f);
        rad.lg = std::max(rad.lg, 14.0f);
        rad.xl = std::max(rad.xl, 20.0f);
    }
    return true;
}

// The look is made from the theme just stored and from s.code_theme, so that choice must be set
// before the call. The flag tells the view whether to use code_look or the desktop's theme.
void appearance_apply(State& s, veska::Theme desktop) {
    s.theme = std::move(desktop);
    s.theme_key = s.theme.name;
    s.code_look_own = code_theme_make(s.theme, s.code_theme, s.code_look);
}

}  // namespace veska_code
