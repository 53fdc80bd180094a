// Colour helpers in OKLab/OKLCH and WCAG contrast, and whole themes from one seed colour.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "veska/theme/theme.hpp"

namespace veska {

struct Oklch {
    float l = 0, c = 0, h = 0;  // lightness 0..1, chroma, hue in degrees 0..360
};

// The sRGB transfer function: encoded 0..1 to linear light and back (clamped to 0..1).
float srgb_decode(float x);
float srgb_encode(float x);
// sRGB 0xRRGGBB decoded to linear light, with the given alpha.
Color rgb(std::uint32_t hex, float alpha = 1);
Oklch oklch_of(Color c);
// "#rrggbb", "rrggbb" or "rgb" (white space trimmed) to linear light; nothing otherwise.
std::optional<Color> color_parse_hex(std::string_view text);
// OKLCH to linear sRGB; chroma shrinks until the colour is in gamut, then channels clamp.
Color oklch(float l, float c, float h, float alpha = 1);
// The same colour with each linear channel clamped to 0..1 instead of the chroma reduced.
Color oklch_clamped(float l, float c, float h, float alpha = 1);
// The sRGB code "#rrggbb" of a linear colour (channels clamped to 0..1, alpha ignored).
std::string color_hex(Color c);
float relative_luminance(Color c);
float contrast_ratio(Color a, Color b);
// fg moved in OKLCH lightness, away from bg, until the pair reaches `ratio`.
Color ensure_contrast(Color fg, Color bg, float ratio);
// ensure_contrast, and when that cannot reach the ratio (fg already at its extreme on a
// mid-tone bg), the repair started from the opposite extreme when it does better.
Color ensure_contrast_flip(Color fg, Color bg, float ratio);

// The alpha at which ink over glass changes perceived luminance as ink at `base_alpha`
// does over a reference backdrop (with an under-layer at `reference_under_alpha`).
float glass_token_alpha(std::array<float, 3> ink, float base_alpha, Color tint, std::array<float, 3> under = {},
                        float under_alpha = 0, float reference_under_alpha = 0);

Theme theme_from_seed(Color seed, Theme_Mode mode, Theme_Contrast contrast, std::string_view name = {});

// Slots: bg, surface, surface_variant, surface_high, on_bg, on_surface, on_surface_muted,
// outline, accent, on_primary, accent_text; each used only when its alpha is above 0.
using Theme_Palette = std::array<Color, 11>;
Theme theme_from_palette(const Theme_Palette& palette, Theme_Mode mode, Theme_Contrast contrast,
                         std::string_view name = {});
// A theme for content on a ground colour (such as video on black or a white page), with
// `ink` for text and `accent` for the primary roles (none: the base's seed, else ink); an
// accent given with alpha above 0 also becomes the seed.
Theme theme_on_ground(const Theme& base, Color ground, Color ink, std::string_view name = "Videos on black",
                      std::optional<Color> accent = std::nullopt);
// Refreshes elevation, materials and fills from the colour roles.
void theme_settle(Theme& t, bool high_contrast, bool solid);
// Parts of the builder shared with the palette builders; colour roles must be set.
void theme_states(Theme& t);
void theme_materials(Theme& t);
void code_colors(Theme& t);

}  // namespace veska
