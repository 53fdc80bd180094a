/*
 * Turns the user's appearance.conf and compositor.conf into a theme and accessibility preferences.
 * Lines are read into an Appearance that starts from defaults, the compositor's file fills in
 * corners and animations, and tanvo_theme builds the colours from a seed or a palette before
 * laying fonts, radii and glass over them. Nothing is cached: every call reads the files again, so
 * a changed setting shows at the next call.
 */
#include "apps/veskatheme/veskatheme.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/theme/theme_seed.hpp"

namespace veskatheme {

namespace {

constexpr std::size_t max_conf_bytes = 1 << 20;
// Has to parse as a colour, since tanvo_theme dereferences the fallback seed unchecked. It has no
// # because the theme's name adds one.
constexpr std::string_view default_accent = "4cbf73";

// An unrecognised word counts as false, so an unreadable dark value selects light unless a theme
// key is present.
bool truthy(std::string_view v) {
    return conf::boolean(v).value_or(false);
}

std::optional<double> parse_number(std::string_view v) {
    std::string s(v);
    // Without this an empty string would pass the end check below and be read as 0.
    if (s.empty()) return {};
    char* end = nullptr;
    // strtod sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    double d = std::strtod(s.c_str(), &end);
    // The whole text must be used up: "1.5x" gives no value rather than 1.5.
    if (end != s.c_str() + s.size() || errno == ERANGE) return {};
    return d;
}

std::optional<long long> parse_integer(std::string_view v) {
    return conf::whole_number(v);
}

// Escapes quotes and backslashes so that a font name cannot be mistaken for further parts of the
// theme's name: Inter "X" becomes "Inter \"X\"".
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// The initial values are the settings of a user with no file.
struct Appearance {
    std::string accent{default_accent};
    veska::Theme_Mode mode = veska::Theme_Mode::Dim;
    // Tells a missing theme key from one that chose dim, which is also the default mode.
    bool has_theme = false;
    bool dark = true;
    veska::Theme_Contrast contrast = veska::Theme_Contrast::Normal;
    veska::Glass_Level glass = veska::Glass_Level::Frosted;
    float scale = 1;
    std::string ui_font, mono_font;
    // Empty means that compositor.conf decides.
    std::optional<Corners> corners;
    bool reduce_transparency = false;
    bool pellet = false;
};

// When a key is repeated the last line wins, but an unknown glass or corners value, or an unusable
// scale, leaves the earlier one in place.
Appearance read_appearance() {
    Appearance a;
    auto text = files::read_small_file(config_file({"tanvo", "appearance.conf"}), max_conf_bytes);
    for (auto [key, value] : conf::lines(text)) {
        if (key == "accent") {
            a.accent = std::string(value);
        } else if (key == "theme") {
            a.has_theme = true;
            // Clears the high contrast of an earlier theme line, so that hc followed by light ends
            // with normal contrast.
            a.contrast = veska::Theme_Contrast::Normal;
            if (value == "light")
                a.mode = veska::Theme_Mode::Light;
            else if (value == "dark")
                a.mode = veska::Theme_Mode::Dark;
            else if (value == "hc" || value == "high_contrast" || value == "high-contrast") {
                a.mode = veska::Theme_Mode::Dark;
                a.contrast = veska::Theme_Contrast::High;
            } else {
                // An unknown name becomes dim and still counts as a theme, so the dark key is then
                // ignored.
                a.mode = veska::Theme_Mode::Dim;
            }
        } else if (key == "dark") {
            a.dark = truthy(value);
        } else if (key == "glass") {
            if (value == "clear")
                a.glass = veska::Glass_Level::Clear;
            else if (value == "frosted")
                a.glass = veska::Glass_Level::Frosted;
            else if (value == "solid")
                a.glass = veska::Glass_Level::Solid;
        } else if (key == "palette") {
            a.pellet = value == "pellet";
        } else if (key == "ui_font") {
            a.ui_font = std::string(value);
        } else if (key == "mono_font") {
            a.mono_font = std::string(value);
        } else if (key == "corners") {
            if (auto [c, found] = corners_named(value); found) a.corners = c;
        } else if (key == "reduce_transparency") {
            a.reduce_transparency = truthy(value);
        } else if (key == "font_scale" || key == "ui_scale") {
            // Both keys write the same field. Values up to 0.1 are dropped, as is NaN, which fails
            // the comparison; the rest are clamped, so 0.5 gives 0.7 and 3 gives 2.
            if (auto n = parse_number(value); n && *n > 0.1) a.scale = static_cast<float>(std::clamp(*n, 0.7, 2.0));
        }
    }
    // Done after the loop so that theme outranks dark whichever line comes first.
    if (!a.has_theme) a.mode = a.dark ? veska::Theme_Mode::Dim : veska::Theme_Mode::Light;
    return a;
}

// The first corner_radius line settles it, even when its value is not a number. Below 3, negatives
// included, is square, 3 to 7 slight, 8 to 12 rounded, and 13 or more round.
Corners corners_of_compositor(bool pellet) {
    auto text = files::read_small_file(config_file({"tanvo", "compositor.conf"}), max_conf_bytes);
    for (auto [key, value] : conf::lines(text, conf::compositor_files)) {
        if (key != "corner_radius") continue;
        auto r = parse_integer(value);
        if (!r) return pellet ? Corners::Square : Corners::Rounded;
        if (*r < 3) return Corners::Square;
        if (*r <= 7) return Corners::Slight;
        if (*r <= 12) return Corners::Rounded;
        return Corners::Round;
    }
    return pellet ? Corners::Square : Corners::Rounded;
}

// These three tables are indexed by the enum's number, so their order must follow the enumerators.
constexpr std::string_view mode_names[] = {"Light", "Dim", "Dark"};
constexpr std::string_view contrast_names[] = {"Normal", "High"};
constexpr std::string_view glass_names[] = {"Clear", "Frosted", "Solid"};

}  // namespace

std::string config_home() {
    return xdg::config_home();
}

// Puts a slash before each part; an empty list gives the config home itself.
std::string config_file(std::initializer_list<std::string_view> parts) {
    auto out = config_home();
    for (auto p : parts) {
        out.push_back('/');
        out.append(p);
    }
    return out;
}

// The match is exact, including case, and the position in corner_names becomes the enum value.
// When the flag is false the Rounded beside it is only a filler.
std::pair<Corners, bool> corners_named(std::string_view name) {
    for (std::size_t i = 0; i < std::size(corner_names); ++i)
        if (corner_names[i] == name) return {static_cast<Corners>(i), true};
    return {Corners::Rounded, false};
}

// The first animations line decides; a missing or unrecognised value means on.
bool animations_on() {
    auto text = files::read_small_file(config_file({"tanvo", "compositor.conf"}), max_conf_bytes);
    for (auto [key, value] : conf::lines(text, conf::compositor_files))
        if (key == "animations") return conf::boolean(value).value_or(true);
    return true;
}

veska::Theme tanvo_theme(bool dark) {
    auto a = read_appearance();
    // Comes before the name and the colours are made, so both see the changed mode.
    if (dark && a.mode == veska::Theme_Mode::Light) a.mode = veska::Theme_Mode::Dark;
    auto corners = a.corners ? *a.corners : corners_of_compositor(a.pellet);
    auto seed = veska::color_parse_hex(a.accent);
    if (!seed) {
        // The text is replaced along with the seed, so the name shows the colour really used.
        a.accent = std::string(default_accent);
        seed = veska::color_parse_hex(a.accent);
    }
    std::string accent_text = a.accent.starts_with('#') ? a.accent.substr(1) : a.accent;
    char scale[32];
    // The scale enters the theme only through its name; tanvo_a11y hands it out as text_scale.
    std::snprintf(scale, sizeof scale, "x%.2f", static_cast<double>(a.scale));
    std::string name = "Tanvo " + std::string(mode_names[static_cast<int>(a.mode)]) + " " +
                       std::string(contrast_names[static_cast<int>(a.contrast)]) + " #" + accent_text + " " + scale +
                       " " + std::string(glass_names[static_cast<int>(a.glass)]);
    if (a.reduce_transparency) name += " opaque";
    if (!animations_on()) name += " still";
    if (!a.ui_font.empty()) name += " font=" + quoted(a.ui_font);
    if (!a.mono_font.empty()) name += " mono=" + quoted(a.mono_font);
    if (corners != Corners::Rounded) name += " corners=" + std::string(corner_names[static_cast<int>(corners)]);

    if (a.pellet) name += " pellet";

    veska::Theme t;
    if (a.pellet) {
        // The mode's number selects the column of the pellet table.
        auto m = static_cast<std::size_t>(a.mode);
        veska::Theme_Palette palette{};
        for (std::size_t i = 0; i < 8; ++i) palette[i] = veska::rgb(pellet_colors[i][m]);
        palette[8] = *seed;
        // For this accent the table supplies three entries, the last repeating row 5. With another
        // accent, entry 8 is the user's colour and 9 and 10 stay value-initialised.
        if (accent_text == "8a8a8a") {
            palette[8] = veska::rgb(pellet_colors[8][m]);
            palette[9] = veska::rgb(pellet_colors[9][m]);
            palette[10] = veska::rgb(pellet_colors[5][m]);
        }
        t = veska::theme_from_palette(palette, a.mode, a.contrast, name);
    } else {
        t = veska::theme_from_seed(*seed, a.mode, a.contrast, name);
    }
    // Fonts, radii and glass must follow the building of the theme, because that assignment
    // replaces the whole object.
    if (!a.ui_font.empty()) t.font_family = a.ui_font;
    if (!a.mono_font.empty()) t.mono_family = a.mono_font;
    switch (corners) {
        case Corners::Square:
            t.radius = {.none = 0, .xs = 1, .sm = 2, .md = 2, .lg = 3, .xl = 4, .full = 3};
            break;
        case Corners::Slight:
            t.radius = {.none = 0, .xs = 2, .sm = 3, .md = 4, .lg = 6, .xl = 8, .full = 9999};
            break;
        case Corners::Rounded:
            // Keeps the radii that the theme was built with.
            break;
        case Corners::Round:
            t.radius = {.none = 0, .xs = 5, .sm = 8, .md = 11, .lg = 16, .xl = 21, .full = 9999};
            break;
    }
    t.glass = a.glass;
    return t;
}

veska::A11y_Prefs tanvo_a11y() {
    auto a = read_appearance();
    return {.reduce_motion = !animations_on(), .reduce_transparency = a.reduce_transparency, .text_scale = a.scale};
}

}  // namespace veskatheme
