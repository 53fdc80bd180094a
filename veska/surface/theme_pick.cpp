// Theme choice per surface and the desktop preferences that come with it.
#include "veska/surface/theme_pick.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "veska/surface/glass.hpp"
#include "veska/picture/image.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

// Turns the desktop's reported look, an application's theme and the VESKA_ switches into a theme
// and accessibility preferences, then installs them in a tree. pick_theme keeps its choice both
// raw and finished. tree_theme stores what it is given as theme_asked and derives the drawn theme
// and the glass copies from that, so it can run again from theme_asked without text scaling or
// glass adaptation piling up. It reads the tree's preferences, text scales, glass state and
// backdrop_marked, so these must be set first.
std::string_view env_value(const char* n) {
    const char* v = std::getenv(n);
    // The view points into the environment's own storage, so it holds only until the variable is
    // changed. An unset variable and one set to nothing look the same to callers.
    return v ? std::string_view(v) : std::string_view();
}

namespace {

// A 32-bit float from the whole of an environment value.
std::optional<float> env_float(const char* n) {
    std::string_view v = env_value(n);
    if (v.empty()) return std::nullopt;
    float f = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
    // from_chars stops at the first character it cannot use, so the end check turns away "1.5x";
    // "inf" and "nan" do parse and are turned away by isfinite.
    if (ec != std::errc{} || end != v.data() + v.size() || !std::isfinite(f)) return std::nullopt;
    return f;
}

// Only all four zeros mean no colour: opaque black, {0, 0, 0, 1}, counts as given.
bool given(Color c) { return c[0] != 0 || c[1] != 0 || c[2] != 0 || c[3] != 0; }

void families_from(Theme& t, const platform::Ev_Theme& desk) {
    if (t.font_family.empty()) t.font_family = desk.font_family;
    if (t.mono_family.empty()) t.mono_family = desk.mono_family;
}

Theme palette_theme(const platform::Ev_Theme& desk) {
    const platform::System_Palette& p = desk.palette;
    Color window = linear_of(p.window), window_text = linear_of(p.window_text), view = linear_of(p.view),
          view_text = linear_of(p.view_text), button = linear_of(p.button), button_text = linear_of(p.button_text),
          selection = linear_of(p.selection), selection_text = linear_of(p.selection_text), link = linear_of(p.link),
          inactive = linear_of(p.inactive_text);
    // Luminance is weighed on linear values. A window grey of sRGB 0.5 decodes to about 0.21 and
    // counts as light; one of 0.25 decodes to about 0.05 and counts as dark.
    float lum = 0.2126f * window[0] + 0.7152f * window[1] + 0.0722f * window[2];
    Theme_Mode mode = lum < 0.18f ? Theme_Mode::Dark : Theme_Mode::Light;
    if (!desk.high_contrast) {
        Theme_Palette pal{};
        pal[0] = window;          // bg
        pal[1] = view;            // surface
        pal[2] = button;          // surface_variant
        pal[3] = window;          // surface_high
        pal[4] = window_text;     // on_bg
        pal[5] = view_text;       // on_surface
        pal[6] = inactive;        // on_surface_muted
        pal[8] = selection;       // accent
        pal[9] = selection_text;  // on_primary
        pal[10] = link;           // accent_text
        return theme_from_palette(pal, mode, Theme_Contrast::Normal, "System");
    }
    // The seeded theme fills the roles the desktop's palette has no colour for; those it does have
    // are written over it below.
    Theme t = theme_from_seed(default_seed, mode, Theme_Contrast::High);
    t.name = "System Contrast";
    Color_Roles& c = t.color;
    c.bg = c.surface_high = window;
    c.surface = view;
    c.surface_variant = c.secondary = button;
    // Muted text and outlines take the full window text colour, so nothing is dimmed in high
    // contrast.
    c.on_bg = c.on_surface_muted = c.outline = c.outline_variant = c.focus_ring = window_text;
    c.on_surface = view_text;
    c.primary = c.primary_container = selection;
    c.on_primary = c.on_primary_container = selection_text;
    c.on_secondary = button_text;
    c.accent_text = link;
    c.selection = selection;
    // The status colours still come from the seed, so they are checked against the surface only
    // after the palette's surface has replaced the seed's.
    c.danger = ensure_contrast(c.danger, c.surface, 4.5f);
    c.warning = ensure_contrast(c.warning, c.surface, 4.5f);
    c.success = ensure_contrast(c.success, c.surface, 4.5f);
    // These steps follow the role assignments so that they work from the palette's colours and not
    // the seed's.
    theme_states(t);
    code_colors(t);
    theme_settle(t, true, true);
    return t;
}

}  // namespace

Color linear_of(const platform::Rgba& s) { return {srgb_decode(s[0]), srgb_decode(s[1]), srgb_decode(s[2]), 1}; }

Theme desktop_theme(bool dark, bool high_contrast, Color accent) {
    Theme_Mode mode = dark ? Theme_Mode::Dark : Theme_Mode::Light;
    Theme_Contrast contrast = high_contrast ? Theme_Contrast::High : Theme_Contrast::Normal;
    if (given(accent)) {
        Theme t = theme_from_seed(accent, mode, contrast);
        t.name.clear();  // seeded from the accent: no name of its own
        return t;
    }
    std::string_view n = high_contrast ? (dark ? "Veska High Contrast Dark" : "Veska High Contrast Light")
                                       : (dark ? "Veska Dark" : "Veska Light");
    return theme_from_seed(default_seed, mode, contrast, n);
}

Color theme_accent(const platform::Ev_Theme& desk, Color app_accent) {
    if (given(app_accent)) return app_accent;
    // linear_of sets alpha to 1, so even a black desktop accent passes `given` and seeds a theme.
    if (desk.has_accent) return linear_of(desk.accent);
    return {};
}

// The application's adjustment goes first, so the environment has the last word and the
// accent-text fallback sees an adjusted primary. Motion times are multiplied in place: finishing
// the same theme twice with a scale of 2 would make them four times as long, so start from a raw
// copy.
void theme_finish(Theme& t, Theme_Adjust adjust) {
    if (adjust) adjust(t);
    if (auto d = env_float("VESKA_DENSITY")) t.density = *d;
    if (t.color.accent_text[3] <= 0) t.color.accent_text = t.color.primary;
    // Zero and negative scales are ignored here; switching motion off is done by VESKA_MOTION=0 in
    // a11y_prefs_of.
    if (auto m = env_float("VESKA_MOTION_SCALE"); m && *m > 0) {
        t.motion.fast *= *m;
        t.motion.base *= *m;
        t.motion.slow *= *m;
    }
}

Picked_Theme pick_theme(const Theme* app_theme, const platform::Ev_Theme& desk, Theme_Adjust adjust,
                        Color app_accent) {
    Picked_Theme p;
    std::string_view forced = env_value("VESKA_THEME");
    if (app_theme && !app_theme->name.empty()) {
        p.raw = *app_theme;
    } else {
        // A forced mode also bypasses the desktop's palette, but contrast and accent still follow
        // the desktop. Other values of VESKA_THEME fall through.
        if (forced == "dark" || forced == "light")
            p.raw = desktop_theme(forced == "dark", desk.high_contrast, theme_accent(desk, app_accent));
        else if (desk.palette.ok)
            p.raw = palette_theme(desk);
        else
            p.raw = desktop_theme(desk.dark, desk.high_contrast, theme_accent(desk, app_accent));
        families_from(p.raw, desk);
    }
    p.finished = p.raw;
    theme_finish(p.finished, adjust);
    return p;
}

A11y_Prefs a11y_prefs_of(const platform::Ev_Theme& desk) {
    A11y_Prefs a;
    a.reduce_motion = desk.reduce_motion || env_value("VESKA_MOTION") == "0";
    a.reduce_transparency = desk.reduce_transparency || env_value("VESKA_GLASS") == "0";
    if (auto s = env_float("VESKA_TEXT_SCALE"); s && *s > 0) {
        a.text_scale = *s;
    } else {
        // A font size of 11 counts as scale 1. With a text scale of 1.25 and a font of 13.2 the
        // result is 1.25 * 1.2 = 1.5. The clamp bounds the font's share alone: a size of 40 gives
        // 2.5, not 3.64.
        float base = desk.text_scale > 0 ? desk.text_scale : 1;
        float font = desk.font_size > 0 ? std::clamp(desk.font_size / 11.0f, 0.6f, 2.5f) : 1;
        a.text_scale = base * font;
    }
    a.steady_caret = desk.steady_caret;
    a.caret_blink_ms = int(desk.caret_blink_ms);
    a.caret_blink_timeout_ms = int(desk.caret_blink_timeout_ms);
    return a;
}

Titlebar_Action titlebar_action_of(std::string_view w) {
    struct Word {
        std::string_view word;
        Titlebar_Action action;
    };
    static constexpr Word words[] = {
        {"toggle-maximize", Titlebar_Action::Maximize},
        {"toggle-maximize-vertically", Titlebar_Action::Maximize},
        {"toggle-maximize-horizontally", Titlebar_Action::Maximize},
        {"maximize", Titlebar_Action::Maximize},
        {"minimize", Titlebar_Action::Minimize},
        {"toggle-shade", Titlebar_Action::Roll_Up},
        {"shade", Titlebar_Action::Roll_Up},
        {"roll-up", Titlebar_Action::Roll_Up},
        {"roll_up", Titlebar_Action::Roll_Up},
        {"menu", Titlebar_Action::Menu},
        {"none", Titlebar_Action::None},
        {"nothing", Titlebar_Action::None},
        {"lower", Titlebar_Action::None},
    };
    // Words match whole and by case, so "Menu" is unknown and ends at the fallback, as does an
    // empty word.
    for (const Word& x : words)
        if (x.word == w) return x.action;
    return Titlebar_Action::Maximize;
}

// The preferences and scales go into the tree before the other overload runs, because it reads
// them from there.
void tree_theme(Tree& t, const Theme& theme, const A11y_Prefs& prefs, float app_text_scale) {
    t.a11y = prefs;
    t.text_scale = prefs.text_scale;
    t.app_text_scale = app_text_scale;
    tree_theme(t, theme);
}

void tree_theme(Tree& t, const Theme& asked) {
    // Taken before the theme is replaced, for the comparisons at the end. The old type already
    // carries its text scale, so a change of scale alone is noticed too.
    Type_Scale type_before = t.theme.type;
    float target_before = t.theme.min_target;
    Theme theme = asked;  // `asked` may be one of the tree's own themes
    t.theme_asked = theme;
    t.theme = std::move(theme);
    Theme& th = t.theme;
    // Reduced transparency, or glass the compositor cannot blur behind: every glass
    // surface and material is opaque (a translucent tint would show what lies beneath
    // sharp, text and all).
    if (t.a11y.reduce_transparency || t.glass.unblurred) {
        th.glass = Glass_Level::Solid;
        for (Materials& m : th.material) {
            for (Material* x : {&m.popover, &m.sidebar, &m.sheet, &m.panel, &m.window}) x->tint[3] = 1;
            m.glow = {};
        }
    }
    if (t.a11y.reduce_motion) th.motion.reduce = true;
    float s = tree_text_scale(t);
    if (s != 1) {
        for (Text_Style* x : {&th.type.display, &th.type.headline, &th.type.title, &th.type.body, &th.type.label,
                              &th.type.caption})
            x->size *= s;
        if (th.field.text.size) *th.field.text.size *= s;
        if (th.field.inline_card.text_size) *th.field.inline_card.text_size *= s;
    }

    // Glass: the adapted copies, made from the theme before adaptation.
    float glow_before = t.theme_base.material[static_cast<std::size_t>(t.theme_base.glass)].glow.radius;
    // Saved after the solid and text-scale steps but before glass_adapt, so that the in-app copy
    // below starts from an unadapted theme.
    t.theme_base = th;
    t.glass_theme = {};
    t.glass_theme_ok = false;
    const Tree_Glass& g = t.glass;
    if (g.on) {
        // With marked backdrop areas the main theme stays as it is and a separate copy is adapted;
        // without them the whole tree draws with the adapted theme.
        if (t.backdrop_marked) {
            t.glass_theme = th;
            glass_adapt(t, t.glass_theme, g.role, g.known, false, false, g.backdrop);
            t.glass_theme_ok = true;
        } else {
            glass_adapt(t, th, g.role, g.known, false, false, g.backdrop);
        }
    }
    t.in_app_theme = {};
    t.in_app_theme_ok = false;
    const Theme& base = t.theme_base;
    // Glass inside the window gets its copy even when the surface itself is not glass. It is
    // adapted with no known backdrop, whatever was measured behind the surface.
    if (base.glass != Glass_Level::Solid && base.material[static_cast<std::size_t>(base.glass)].popover.blur > 0) {
        t.in_app_theme = base;
        glass_adapt(t, t.in_app_theme, Glass_Role::Popover, false, true, true, {});
        t.in_app_theme_ok = true;
    }
    // Dropped so that no popup keeps a theme made from the previous one.
    t.popup_themes.items.clear();
    // A glow reaches past the nodes it surrounds: what it lit anywhere is drawn again.
    if (glow_before > 0) damage_add(t, {0, 0, t.viewport.x, t.viewport.y});

    mark_paint_dirty(t, t.root);
    for (std::uint32_t i = 1; i < t.node_count; ++i) {
        Node_Data& d = t.slot(i);
        if (!d.has(Node_Flag::Alive)) continue;
        d.set(Node_Flag::Dirty_Paint);
        d.clear(Node_Flag::Blink_Only);
    }
    // A layer's node may be gone by now, hence the null check.
    for (auto& [n, layer] : t.layers)
        if (Node_Data* d = node_get(t, n)) d->set(Node_Flag::Layer_Dirty);
    tree_fonts_follow(t);
    // Colour changes only repaint; fonts and layout are redone just when the sizes they depend on
    // differ.
    if (!(th.type == type_before)) tree_fonts_changed(t);
    if (th.min_target != target_before) mark_all_layout_dirty(t);
}

Window_Icon window_icon_of(const Image* img) {
    Window_Icon w;
    if (!img || img->width <= 0 || img->height <= 0) return w;
    std::uint64_t n = std::uint64_t(img->width) * std::uint64_t(img->height);
    // Dividing the buffer size avoids overflow in n * 4. A 16 by 16 image needs 1024 bytes; with
    // fewer, the icon is returned empty, its width and height still 0.
    if (n > img->pixels.size() / 4) return w;
    w.width = img->width;
    w.height = img->height;
    w.argb.resize(n);
    const std::uint8_t* p = img->pixels.data();
    // RGBA bytes are packed with alpha on top: 10 20 30 FF in hex becomes 0xFF102030.
    for (std::uint64_t i = 0; i < n; ++i, p += 4)
        w.argb[i] = std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    return w;
}

}  // namespace veska
