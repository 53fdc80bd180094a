/*
 * Turns the text of appearance.conf into the colours and text sizes of a morrin::Theme. parse
 * fills an Appearance, theme_of picks a palette of lightness and chroma by its style and adds the
 * accent's hue, and theme runs both on the file as read by load. theme_of also leaves its
 * background and the transparency setting in two shared variables. glass reads those, so it
 * follows the latest theme_of call, and before the first one it returns see-through colours.
 */
#include "apps/tanvotheme/theme.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/theme/theme_seed.hpp"

namespace tanvotheme {

namespace {

bool g_reduce_transparency = false;
std::array<float, 3> g_theme_bg{};

bool yes(std::string_view v) {
    return v == "1" || v == "true" || v == "yes";
}

// Each pair is a lightness and a chroma; base adds the hue. l1 is the lightness of the accent and
// the status colours, l2 that of the soft accent.
struct Palette {
    std::array<float, 2> bg, surface, surface_hi, border, fg, fg_muted;
    float l1, l2;
};
const Palette& palette_of(Style s) {
    static const Palette light{{0.96f, 0.004f}, {0.985f, 0.002f}, {1.0f, 0}, {0.885f, 0.005f},
                               {0.30f, 0.012f}, {0.50f, 0.012f},  0.575f,    0.94f};
    static const Palette standard{{0.305f, 0.009f}, {0.345f, 0.010f}, {0.39f, 0.011f}, {0.43f, 0.011f},
                                  {0.905f, 0.006f}, {0.73f, 0.008f},  0.66f,           0.34f};
    static const Palette dark{{0.215f, 0.008f}, {0.26f, 0.009f}, {0.31f, 0.010f}, {0.335f, 0.010f},
                              {0.925f, 0.005f}, {0.70f, 0.008f}, 0.685f,          0.295f};
    static const Palette hc{{0.04f, 0}, {0.11f, 0}, {0.17f, 0}, {0.92f, 0}, {1.0f, 0}, {0.82f, 0}, 0.78f, 0.32f};
    switch (s) {
        case Style::Light:
            return light;
        case Style::Dark:
            return dark;
        case Style::High_Contrast:
            return hc;
        case Style::Default:
            // Leaves the switch for the return below it, which also catches a Style value outside
            // the four names.
            break;
    }
    return standard;
}

morrin::Color lch(float l, float c, float h) {
    return veska::oklch_clamped(l, c, h);
}
morrin::Color base(std::array<float, 2> lc) {
    return lch(lc[0], lc[1], 262);
}

}  // namespace

std::string config_dir() {
    return conf::config_dir();
}

std::string appearance_path() {
    return config_dir() + "/appearance.conf";
}

// Starts from the defaults, and a value that cannot be read leaves its field alone. When a key
// comes twice, the later pair overwrites the earlier.
Appearance parse(std::string_view text) {
    Appearance a;
    bool dark = true, has_theme = false;
    Style named = Style::Default;
    // The dialect of the settings program that writes the file: no remarks cut, so that
    // "accent = #4cbf73" keeps its colour, as the toolkit's theme reads it.
    for (auto [key, value] : conf::lines(text)) {
        if (key == "dark") {
            dark = yes(value);
        } else if (key == "reduce_transparency") {
            a.reduce_transparency = yes(value);
        } else if (key == "theme") {
            has_theme = true;
            // An unknown name gives Default and still counts as a theme, so "theme = foo" with
            // "dark = 0" ends as Default, not Light.
            named = value == "light"                                                        ? Style::Light
                    : value == "dark"                                                       ? Style::Dark
                    : value == "hc" || value == "high_contrast" || value == "high-contrast" ? Style::High_Contrast
                                                                                            : Style::Default;
        } else if (key == "accent") {
            std::string_view hex = value.starts_with('#') ? value.substr(1) : value;
            unsigned v = 0;
            auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
            // from_chars stops at the first character that is no hex digit, so the end check turns
            // away "4cbf7g" and the length check turns away "fff".
            if (hex.size() == 6 && ec == std::errc{} && end == hex.data() + hex.size()) a.accent = veska::rgb(v);
        } else if (key == "font_scale" || key == "ui_scale") {
            float f = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), f);
            // The whole value must be a number. 0.5 is raised to 0.7 and 5 is lowered to 2, while
            // 0.1 and below, and NaN, keep the old scale.
            if (ec == std::errc{} && end == value.data() + value.size() && f > 0.1f)
                a.text_scale = std::clamp(f, 0.7f, 2.0f);
        }
    }
    // Settled after the loop so that the order of the lines does not matter: theme wins over dark,
    // and Dark and High_Contrast can only be had through theme.
    a.style = has_theme ? named : dark ? Style::Default : Style::Light;
    return a;
}

Appearance load() {
    return parse(files::read_small_file(appearance_path(), conf::settings_file_max));
}

morrin::Theme theme_of(const Appearance& a) {
    const Palette& p = palette_of(a.style);
    veska::Oklch acc = veska::oklch_of(a.accent);
    // Only the hue and a capped chroma of the accent are kept. Its lightness gives way to the
    // palette's l1 and l2.
    float ca = std::min(acc.c, 0.16f), h = acc.h;
    morrin::Theme t;
    t.bg = base(p.bg);
    t.surface = base(p.surface);
    t.surface_hi = base(p.surface_hi);
    t.border = base(p.border);
    t.fg = base(p.fg);
    t.fg_muted = base(p.fg_muted);
    t.accent = lch(p.l1, ca, h);
    morrin::Color dark_text = lch(0.22f, 0.4f * ca, h), light_text = lch(0.99f, 0.25f * ca, h);
    // Takes the text colour that stands out more on the accent; a tie goes to the light one.
    t.on_accent = veska::contrast_ratio(dark_text, t.accent) > veska::contrast_ratio(light_text, t.accent) ? dark_text
                                                                                                           : light_text;
    t.accent_soft = lch(p.l2, 0.55f * ca, h);
    t.success = lch(p.l1, 0.115f, 150);
    t.warning = lch(p.l1, 0.125f, 75);
    t.danger = lch(p.l1, 0.14f, 24);
    t.text_xs = 11 * a.text_scale;
    t.text_sm = 13 * a.text_scale;
    t.text_md = 14 * a.text_scale;
    t.text_lg = 18 * a.text_scale;
    g_reduce_transparency = a.reduce_transparency;
    g_theme_bg = {t.bg[0], t.bg[1], t.bg[2]};
    return t;
}

morrin::Theme theme() {
    return theme_of(load());
}

morrin::Color glass(morrin::Color c, float alpha) {
    if (!g_reduce_transparency) return {c[0], c[1], c[2], alpha};
    morrin::Color out{0, 0, 0, 1};
    // With alpha 0.25, a channel of 0.8 over a background of 0.4 gives 0.2 + 0.3 = 0.5. The alpha
    // that c itself carries is not used.
    for (int i = 0; i < 3; ++i) out[i] = c[i] * alpha + g_theme_bg[i] * (1 - alpha);
    return out;
}

}  // namespace tanvotheme
