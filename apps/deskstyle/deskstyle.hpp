// Desktop styles: a whole set of settings (the look keys of appearance.conf and
// compositor.conf, the wallpapers, the Super-key tap and the panels). Switching keeps the
// set of the style being left under the styles folder and brings back the chosen style's,
// so each keeps the user's own changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace deskstyle {

enum class Style : std::uint8_t { Tanvo, Pellet };
inline constexpr std::string_view KEYS[] = {"tanvo", "pellet"};  // values of `desktop_style`
inline constexpr std::string_view NAMES[] = {"Tanvo", "Pellet"};

struct Paths {
    std::string appearance, compositor;  // appearance.conf and compositor.conf
    std::string styles;                  // where each style's own set is kept
    std::string config;                  // the settings folder (panels.conf, panels/)
};

// The style appearance.conf names (anything but "pellet" is Tanvo).
Style current(const std::string& appearance);
// Switches to `style`; true when it is in use afterwards. Nothing changes when it already
// is. A set that cannot be kept or brought in makes it false; panels that cannot be put
// back are reported on standard error only.
bool switch_to(const Paths& paths, Style style);

}  // namespace deskstyle
