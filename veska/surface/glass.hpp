// Glass that stays legible: the colour arithmetic of translucent fills and accents over
// a measured backdrop, a theme rewritten for a glass surface, and the glass state a tree
// keeps (its own backdrop reading and those of its popup surfaces).
#pragma once

#include <array>
#include <cstdint>

#include "veska/tree/geometry.hpp"
#include "veska/theme/theme.hpp"

namespace veska {

struct Tree;

enum class Glass_Role : std::uint8_t { Panel, Window, Popover, Applet };

// Linear luminance 0..1 of what lies behind a surface.
struct Backdrop_Range {
    float min = 0, avg = 0, max = 0;
    friend bool operator==(const Backdrop_Range&, const Backdrop_Range&) = default;
};
// The range assumed without a reading.
inline constexpr Backdrop_Range backdrop_unknown{0, 0.2f, 1};

struct Tree_Glass {
    bool on = false;      // the surface is blurred glass
    bool popups = false;  // its popups may be glass
    Glass_Role role = Glass_Role::Window;
    bool reported = false;  // the compositor reports backdrop luminance
    bool known = false;     // a backdrop reading is usable
    bool watch = false;     // the surface only measures its backdrop
    // It asks to be glass, but the compositor cannot blur behind it (a software renderer,
    // glass off): it is drawn solid, as with reduced transparency.
    bool unblurred = false;
    Backdrop_Range backdrop;
    friend bool operator==(const Tree_Glass&, const Tree_Glass&) = default;
};

// The colour roles of the theme's seed in Light [0] and Dim [1] mode, made once per seed
// and contrast.
struct Glass_Families {
    Color seed{};
    Theme_Contrast contrast = Theme_Contrast::Normal;
    bool made = false;
    std::array<Color_Roles, 2> roles{};
};

// A popup shown as a surface of its own, as its glass theme needs it.
struct Popup_Place {
    Vec2 origin{};
    bool placed = false;
    bool glass = false;     // drawn as glass
    bool known = false;     // a backdrop reading has arrived
    Backdrop_Range backdrop;
    bool measured = false;  // a report has been received at least once
    double wait_until = 0;  // ms after which it stops waiting for a first reading
};

using Rgb = std::array<float, 3>;

// A tint (sRGB-encoded) at `alpha` over a grey of linear luminance `backdrop`, blended in
// linear light or on encoded values; linear RGB with alpha 1.
Color glass_over(bool linear, Rgb tint, float alpha, float backdrop);
// `colour` moved in OKLCH lightness (away from `reference`'s) by the least amount that
// reaches `min_contrast` over the glass on both backdrop extremes; unchanged when it does.
Color glass_toward(bool linear, Color colour, Color reference, Rgb tint, float alpha, float min_contrast,
                   float backdrop_min, float backdrop_max);
// The alpha at which `fill` over glass (tint at tint_alpha, with the fill already at
// base_alpha) changes OKLCH lightness by `step` over the backdrop; colours linear.
float glass_fill_alpha(Rgb tint, float tint_alpha, Rgb fill, float backdrop, float base_alpha, float step);
// Rewrites the theme for a glass surface of the role over the backdrop: the colour roles
// that read best, a tint opaque enough for 4.5:1 text, muted text, fills, state layers
// and accents. Nothing unless forced, measured, or the surface gets no reports at all.
void glass_adapt(Tree& t, Theme& theme, Glass_Role role, bool known, bool force, bool linear,
                 Backdrop_Range backdrop);

// The glass theme of a popup surface, cached per node once it has a reading (or has
// waited long enough for one); false without glass popups or a glass place for the node.
bool popup_theme(Tree& t, Node n, Theme& out);
// Stores a popup's reading; true when the popup must repaint with a new glass theme.
bool popup_backdrop(Tree& t, Node n, Backdrop_Range backdrop);

// A new glass state for the surface: re-installs the theme when it differs.
bool tree_glass_set(Tree& t, const Tree_Glass& g);
// The surface's own backdrop reading: stored; a glass surface's theme is adapted to it
// again. True when the reading changed.
bool tree_backdrop(Tree& t, Backdrop_Range backdrop);

}  // namespace veska
