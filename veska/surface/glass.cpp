// Legible glass: fills, accents and whole themes adapted to the backdrop behind a surface.
#include "veska/surface/glass.hpp"

#include <algorithm>
#include <cmath>

#include "veska/surface/theme_pick.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

float lum(Color c) { return relative_luminance(c); }
// Contrast ratio of two relative luminances, the same in either argument order. It runs from 1 for
// equal values to 21 for white on black: (1 + 0.05) / (0 + 0.05).
float lum_contrast(float a, float b) { return (std::max(a, b) + 0.05f) / (std::min(a, b) + 0.05f); }
Rgb rgb_of(Color c) { return {c[0], c[1], c[2]}; }
// Drops the alpha. `glass_over` and `glass_toward` take their tint in this sRGB-encoded form,
// while theme colours are held linear.
Rgb encoded(Color c) { return {srgb_encode(c[0]), srgb_encode(c[1]), srgb_encode(c[2])}; }
Color mix(Color a, Color b, float t) {
    Color out{};
    for (std::size_t k = 0; k < 4; ++k) out[k] = a[k] + (b[k] - a[k]) * t;
    return out;
}
float lightness(Color c) { return oklch_of(c).l; }

// The glass as a (premultiplied colour, alpha) pair seen over a grey backdrop.
Color fill_seen(Rgb colour, float alpha, float backdrop) {
    float b = srgb_encode(std::clamp(backdrop, 0.0f, 1.0f));
    Color out{0, 0, 0, 1};
    for (std::size_t k = 0; k < 3; ++k) {
        // The colour comes in premultiplied and linear, so it is divided by alpha before encoding
        // and weighted by alpha again afterwards. The floor of 0.0001 keeps an alpha of 0 from
        // dividing by zero.
        float e = srgb_encode(std::clamp(colour[k] / std::max(alpha, 0.0001f), 0.0f, 1.0f)) * alpha + (1 - alpha) * b;
        out[k] = srgb_decode(std::clamp(e, 0.0f, 1.0f));
    }
    return out;
}

// The bare tint premultiplied, with `fill` mixed in at `a`.
void glass_with_fill(Rgb tint, float tint_alpha, Rgb fill, float a, Rgb& colour, float& alpha) {
    // The fill is laid as an opaque colour with coverage `a`, so what is left of the tint shrinks
    // by 1 - a. With a tint alpha of 0.6 and a = 0.1 the total alpha is 0.9 * 0.6 + 0.1 = 0.64.
    for (std::size_t k = 0; k < 3; ++k) colour[k] = (1 - a) * tint[k] * tint_alpha + a * fill[k];
    alpha = (1 - a) * tint_alpha + a;
}

// Points into `m`, so writes through it change the theme. Null for an applet, which `glass_adapt`
// then treats as having no tint and alpha 0.
Material* role_material(Materials& m, Glass_Role role) {
    switch (role) {
    case Glass_Role::Popover: return &m.popover;
    case Glass_Role::Window: return &m.window;
    case Glass_Role::Panel: return &m.panel;
    case Glass_Role::Applet: break;
    }
    return nullptr;
}

// Light roles at index 0, Dim at 1, cached on the tree until the seed or contrast differs. The
// reference is to that cache, so a later call with another seed or contrast overwrites what it
// shows.
const std::array<Color_Roles, 2>& seed_families(Tree& t, const Theme& theme) {
    Glass_Families& f = t.glass_families;
    if (!f.made || f.seed != theme.seed || f.contrast != theme.contrast) {
        f.seed = theme.seed;
        f.contrast = theme.contrast;
        f.roles[0] = theme_from_seed(theme.seed, Theme_Mode::Light, theme.contrast).color;
        f.roles[1] = theme_from_seed(theme.seed, Theme_Mode::Dim, theme.contrast).color;
        f.made = true;
    }
    return f.roles;
}

}  // namespace

// Expects an encoded tint and a linear backdrop, and gives an opaque linear colour. `linear` picks
// the space of the blend: a black tint at alpha 0.5 over a backdrop of 1 gives 0.5 when linear,
// but about 0.21 when blended encoded.
Color glass_over(bool linear, Rgb tint, float alpha, float backdrop) {
    float b = std::clamp(backdrop, 0.0f, 1.0f);
    Color out{0, 0, 0, 1};
    if (linear) {
        for (std::size_t k = 0; k < 3; ++k) out[k] = srgb_decode(tint[k]) * alpha + (1 - alpha) * b;
    } else {
        float be = srgb_encode(b);
        for (std::size_t k = 0; k < 3; ++k) out[k] = srgb_decode(tint[k] * alpha + (1 - alpha) * be);
    }
    return out;
}

// Keeps the colour if it already reads at both ends of the backdrop range. Otherwise bisects its
// lightness, holding hue and chroma, for the smallest move found that reads.
Color glass_toward(bool linear, Color colour, Color reference, Rgb tint, float alpha, float min_contrast,
                   float backdrop_min, float backdrop_max) {
    float g1 = lum(glass_over(linear, tint, alpha, backdrop_min));
    float g2 = lum(glass_over(linear, tint, alpha, backdrop_max));
    auto legible = [&](Color c) {
        return std::min(lum_contrast(lum(c), g1), lum_contrast(lum(c), g2)) >= min_contrast;
    };
    if (legible(colour)) return colour;
    Oklch o = oklch_of(colour);
    // A colour no lighter than the reference goes towards white, a lighter one towards black, so
    // it moves to the reference's side and may pass it.
    float goal = o.l <= lightness(reference) ? 1.0f : 0.0f;
    // Stays the answer when no probe below passes: plain white or black with the original alpha,
    // even if that misses the contrast too.
    Color result = oklch(goal, 0, o.h, colour[3]);
    float lo = 0, hi = 1;
    for (int i = 0; i < 18; ++i) {
        float mid = (lo + hi) / 2;
        Color c = oklch(o.l + (goal - o.l) * mid, o.c, o.h, colour[3]);
        if (legible(c)) {
            result = c;
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return result;
}

// Bisects for the fill alpha that shifts the glass's perceived lightness by `step` from its look
// with the fill at `base_alpha`. The search ends at 0.55, so a step that cannot be reached yields
// about that value.
float glass_fill_alpha(Rgb tint, float tint_alpha, Rgb fill, float backdrop, float base_alpha, float step) {
    if (step <= 0) return 0;
    Rgb colour;
    float alpha = 0;
    glass_with_fill(tint, tint_alpha, fill, std::max(base_alpha, 0.0f), colour, alpha);
    float l0 = lightness(fill_seen(colour, alpha, backdrop));
    float lo = base_alpha, hi = 0.55f;
    for (int i = 0; i < 20; ++i) {
        float a = (lo + hi) / 2;
        glass_with_fill(tint, tint_alpha, fill, a, colour, alpha);
        if (std::abs(lightness(fill_seen(colour, alpha, backdrop)) - l0) >= step)
            hi = a;
        else
            lo = a;
    }
    return (lo + hi) / 2;
}

// Edits `theme` in place, and the early returns leave it untouched. The order matters: roles and
// tint alpha are settled first, because muted text, fills and accents are all measured against
// that final glass.
void glass_adapt(Tree& t, Theme& theme, Glass_Role role, bool known, bool force, bool linear,
                 Backdrop_Range backdrop) {
    if (!(force || known || (!t.glass.reported && role != Glass_Role::Applet))) return;
    // Without a known range the caller's value is ignored.
    if (!known) backdrop = backdrop_unknown;
    if (theme.glass == Glass_Level::Solid) return;
    float bmin = std::clamp(backdrop.min, 0.0f, 1.0f), bmax = std::clamp(backdrop.max, 0.0f, 1.0f),
          bavg = std::clamp(backdrop.avg, 0.0f, 1.0f);
    Materials& level = theme.material[static_cast<std::size_t>(theme.glass)];
    Material* mat = role_material(level, role);
    // An applet goes on without a material; its glass is then the bare backdrop.
    if (role != Glass_Role::Applet && !(mat && mat->blur > 0)) return;

    // The candidate colour roles: the theme's own, or both seed families.
    bool seeded = theme.seed != Color{};
    bool families = false;
    if (seeded) {
        if (theme.glass == Glass_Level::Clear) {
            families = true;
        } else if (role == Glass_Role::Applet && theme.glass == Glass_Level::Frosted) {
            // With no tint in between, the theme's inks are compared with the backdrop directly.
            // One ink under 4.5 at either end is enough to try both families.
            for (Color ink : {theme.color.on_surface, theme.color.on_bg})
                if (lum_contrast(lum(ink), bmin) < 4.5f || lum_contrast(lum(ink), bmax) < 4.5f) families = true;
        }
    }
    const Color_Roles* candidates[2] = {&theme.color, nullptr};
    std::size_t count = 1;
    if (families) {
        const auto& f = seed_families(t, theme);
        candidates[0] = &f[0];
        candidates[1] = &f[1];
        count = 2;
    }
    Rgb tint = mat ? encoded(mat->tint) : Rgb{};
    // The lowest of four contrasts: both inks at both ends of the backdrop range.
    auto worst = [&](const Color_Roles& c, float alpha) {
        float g1 = lum(glass_over(linear, tint, alpha, bmin)), g2 = lum(glass_over(linear, tint, alpha, bmax));
        float w = 1e9f;
        for (Color ink : {c.on_surface, c.on_bg}) w = std::min({w, lum_contrast(lum(ink), g1), lum_contrast(lum(ink), g2)});
        return w;
    };

    // The tint alpha: raised in steps of 0.01 until the best candidate's text reads.
    float alpha = mat ? mat->tint[3] : 0;
    std::size_t chosen = 0;
    // The choice is made afresh at each alpha, and a tie keeps the earlier candidate. A tint at
    // 0.60 whose best contrast is 4.2 is retried at 0.61. The cap of 0.98 ends the loop even if
    // the text still falls short; without a material one pass suffices.
    for (;;) {
        float best = -1;
        for (std::size_t i = 0; i < count; ++i) {
            float w = worst(*candidates[i], alpha);
            if (w > best) {
                best = w;
                chosen = i;
            }
        }
        if (!mat || best >= 4.5f || alpha >= 0.98f) break;
        alpha = std::min(alpha + 0.01f, 0.98f);
    }
    const Color_Roles& pick = *candidates[chosen];

    // Muted text: towards the glass until it reads over both extremes.
    float g1 = lum(glass_over(linear, tint, alpha, bmin)), g2 = lum(glass_over(linear, tint, alpha, bmax));
    auto reads = [&](Color c) { return lum_contrast(lum(c), g1) >= 4.5f && lum_contrast(lum(c), g2) >= 4.5f; };
    Color muted = pick.on_surface_muted;
    if (!reads(muted)) {
        Rgb glass = encoded(glass_over(linear, tint, alpha, bavg));
        Rgb ink = encoded(pick.on_surface);
        Color found = pick.on_surface;
        // Starts 40% of the way from the text colour to the glass and backs off by 5% a try, so
        // the first hit is the most muted one that reads. If none does, the full text colour
        // stays.
        for (float w = 0.4f; w > 0.01f; w -= 0.05f) {
            Color c{0, 0, 0, pick.on_surface[3]};
            for (std::size_t k = 0; k < 3; ++k) c[k] = srgb_decode(ink[k] + (glass[k] - ink[k]) * w);
            if (reads(c)) {
                found = c;
                break;
            }
        }
        // The loop tested the glass only; this also takes the colour against the opaque-role
        // ground `surface_variant`.
        muted = ensure_contrast(found, pick.surface_variant, 4.5f);
    }

    // Write-back.
    if (mat) mat->tint[3] = alpha;
    if (families) {
        theme.color = pick;
        // Light text means a dark theme, and the glow below takes the opposite tone to the text.
        theme.dark = lum(theme.color.on_surface) >= 0.2f;
        if (theme.glass == Glass_Level::Clear)
            level.glow = {.color = theme.dark ? Color{0, 0, 0, 0.6f} : Color{1, 1, 1, 0.75f}, .radius = 5, .passes = 0};
    }
    Color_Roles& c = theme.color;
    // Set after the roles are copied, as the copy would overwrite it.
    c.on_surface_muted = muted;

    // Fills and state layers strong enough to show on the glass.
    if (mat && mat->blur > 0 && alpha > 0) {
        Color S = c.surface, O = c.on_surface;
        Rgb tl = rgb_of(mat->tint), o = rgb_of(O);
        Color f1 = mix(S, O, c.fill[3]);
        // The lightness step the fill makes on the plain surface is the one to reproduce on glass.
        // If it takes 0.30 to 0.34, `a1` is sought for a shift of 0.04.
        float step1 = std::abs(lightness(S) - lightness(f1));
        float step2 = std::abs(lightness(f1) - lightness(mix(f1, O, c.fill_strong[3])));
        float a1 = glass_fill_alpha(tl, alpha, o, bavg, 0, step1);
        // Measured from the glass already carrying `a1`, so the strong fill stays distinct from
        // the plain one.
        float a2 = glass_fill_alpha(tl, alpha, o, bavg, a1, step2);
        // The larger alpha wins, so adapting never weakens the theme's own fill.
        c.fill = {O[0], O[1], O[2], std::max(c.fill[3], a1)};
        c.fill_strong = {O[0], O[1], O[2], std::max(c.fill_strong[3], a2)};
        float hover = std::abs(lightness(S) - lightness(mix(S, O, theme.state.hover)));
        float press = std::abs(lightness(S) - lightness(mix(S, O, theme.state.press)));
        theme.state.hover = std::max(theme.state.hover, glass_fill_alpha(tl, alpha, o, bavg, 0, hover));
        theme.state.press = std::max(theme.state.press, glass_fill_alpha(tl, alpha, o, bavg, 0, press));
    }

    // Accents legible on both extremes.
    for (Color* accent : {&c.primary, &c.danger, &c.warning, &c.success})
        *accent = glass_toward(linear, *accent, c.on_surface, tint, alpha, 4.5f, bmin, bmax);
    // The ring is not text, so it needs 3:1 instead of 4.5:1.
    c.focus_ring = glass_toward(linear, c.focus_ring, c.on_surface, tint, alpha, 3.0f, bmin, bmax);
}

bool popup_theme(Tree& t, Node n, Theme& out) {
    const Popup_Place* place = t.popups.find(n);
    if (!t.glass.popups || !t.popups_on || !place || !place->glass) {
        out = Theme{};
        return false;
    }
    // A kept theme is reused until `popup_backdrop` erases it.
    if (const Theme* kept = t.popup_themes.find(n)) {
        out = *kept;
        return true;
    }
    bool timed_out = !place->measured && t.now_ms >= place->wait_until;
    // Starts from the base theme, so one adaptation never builds on another.
    Theme adapted = t.theme_base;
    glass_adapt(t, adapted, Glass_Role::Popover, place->known, timed_out, false, place->backdrop);
    // While the measurement is still awaited the result is provisional and not kept, so the next
    // call works it out again.
    if (place->known || timed_out) t.popup_themes[n] = adapted;
    out = std::move(adapted);
    return true;
}

// Records a measured backdrop and returns whether the popup needs repainting for it.
bool popup_backdrop(Tree& t, Node n, Backdrop_Range backdrop) {
    Popup_Place* place = t.popups.find(n);
    if (!place) return false;
    bool measured_before = place->measured;
    place->measured = true;
    bool repaint = place->glass && t.glass.popups;
    // An unchanged range still asks for a repaint on the first measurement, but not on later ones.
    if (place->known && place->backdrop == backdrop) return measured_before ? false : repaint;
    place->known = true;
    place->backdrop = backdrop;
    t.popup_themes.erase(n);
    mark_paint_dirty(t, n);
    return repaint;
}

bool tree_glass_set(Tree& t, const Tree_Glass& g) {
    auto nan = [](const Backdrop_Range& b) { return std::isnan(b.min) || std::isnan(b.avg) || std::isnan(b.max); };
    // A stored range holding NaN counts as changed, so the theme is applied again even if the
    // states compare equal.
    if (t.glass == g && !nan(t.glass.backdrop)) return false;
    t.glass = g;
    Theme asked = t.theme_asked;
    tree_theme(t, asked);
    return true;
}

// The range is stored even while glass is off, and true is returned then too; only the theme pass
// is skipped.
bool tree_backdrop(Tree& t, Backdrop_Range backdrop) {
    if (t.glass.known && t.glass.backdrop == backdrop) return false;
    t.glass.known = true;
    t.glass.backdrop = backdrop;
    if (t.glass.on) {
        Theme asked = t.theme_asked;
        tree_theme(t, asked);
    }
    return true;
}

}  // namespace veska
