// Desktop styles: Tanvo and Pellet, each the values of 23 keys of appearance.conf and
// compositor.conf, the per-screen wallpaper keys and the panel layout. Switching saves the
// leaving style's values and panels under the styles folder and puts back the arriving
// style's, or gives Pellet its own values and panel the first time it is chosen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace deskstyle {

enum class Style : std::uint8_t { Tanvo, Pellet };
inline constexpr std::array<std::string_view, 2> NAMES = {"Tanvo", "Pellet"};  // shown, and in saved files
inline constexpr std::array<std::string_view, 2> KEYS = {"tanvo", "pellet"};    // file names, `desktop_style`

enum class File : std::uint8_t { Appearance, Compositor };
inline constexpr std::array<std::string_view, 2> FILE_NAMES = {"appearance", "compositor"};

struct Paths {
    std::string appearance, compositor;  // appearance.conf and compositor.conf
    std::string styles;                  // where each style's saved file and panels are kept
    std::string config;                  // the settings folder (panels.conf, panels/)
};

struct Kept_Key {
    File file;
    std::string_view key;
    std::string_view pellet;  // what Pellet gives the key when nothing saved applies
    std::int64_t since;       // the style-keeping version from which Pellet sets it
};
// What Pellet gives a key: its table value, the installed Pellet.png for the wallpaper.
std::string pellet_value(const Kept_Key& k);
inline constexpr std::int64_t version = 5;
// In the order of a saved file's lines.
inline constexpr std::array<Kept_Key, 23> KEPT_KEYS = {{
    {File::Appearance, "theme", "dark", 0},
    {File::Appearance, "dark", "true", 0},
    {File::Appearance, "accent", "8a8a8a", 0},
    {File::Appearance, "glass", "solid", 0},
    {File::Appearance, "palette", "pellet", 2},
    {File::Appearance, "wallpaper", "", 2},  // pellet_value: the installed Pellet.png tools/wallpapers draws
    {File::Appearance, "wallpaper_mode", "fill", 2},
    {File::Appearance, "desktop_info", "true", 4},
    {File::Appearance, "corners", "square", 5},
    {File::Compositor, "corner_radius", "0", 0},
    {File::Compositor, "glow", "false", 0},
    {File::Compositor, "anim_open", "fade", 0},
    {File::Compositor, "anim_close", "fade", 0},
    {File::Compositor, "anim_minimize", "fade", 0},
    {File::Compositor, "anim_restore", "same", 0},
    {File::Compositor, "anim_maximize", "none", 0},
    {File::Compositor, "anim_workspace", "none", 0},
    {File::Compositor, "anim_speed", "2.00", 0},
    {File::Compositor, "focus_border", "none", 0},
    {File::Compositor, "focus_pulse", "false", 0},
    {File::Compositor, "wobbly_windows", "false", 0},
    {File::Compositor, "desktop_icons", "false", 0},
    {File::Compositor, "super_tap", "menu", 0},
}};
// The per-screen wallpaper keys: those of appearance.conf longer than a prefix.
inline constexpr std::array<std::string_view, 3> FAMILIES = {"wallpaper.", "wallpaper_mode.", "wallpaper_interval."};

Paths paths(std::string appearance, std::string compositor, std::string config);
// The style appearance.conf names: Pellet only for a `desktop_style` of exactly "pellet"
// (blanks trimmed).
Style current(const std::string& appearance);
// "<styles>/<key>-panels".
std::string panels_dir(const Paths& paths, Style style);
// The keys of the file that begin with `prefix` and are longer, with their values, in
// order of first appearance (a key seen again keeps its place and takes the later value).
std::vector<std::pair<std::string, std::string>> family_keys(const std::string& path, std::string_view prefix);
// The value of a key that a style not in use keeps in its saved file; nullopt when the file
// or the key's line is missing (or the file says the key was absent).
std::optional<std::string> saved_value(const Paths& paths, Style style, File file, std::string_view key);
// Switches to `to`; true when it is in use afterwards (at once when it already is). False
// when the leaving style's settings could not be saved or the two settings files could
// not both be rewritten: then neither is changed. Panels that cannot be saved or put back
// never make it false (the arriving style's are then not put in).
bool switch_to(const Paths& paths, Style to);

}  // namespace deskstyle
