// The desktop's appearance settings as the toolkit's theme and accessibility preferences.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "veska/tree/a11y.hpp"
#include "veska/theme/theme.hpp"

namespace veskatheme {

enum class Corners : std::uint8_t { Square, Slight, Rounded, Round };
inline constexpr std::string_view corner_names[] = {"square", "slight", "rounded", "round"};

// The desktop's theme from appearance.conf and compositor.conf. With `dark`, a light
// style is built dark (dim, dark and high contrast stay). Its name names every input it
// was built from, so equal names mean equal themes.
veska::Theme tanvo_theme(bool dark = false);
veska::A11y_Prefs tanvo_a11y();
bool animations_on();
std::pair<Corners, bool> corners_named(std::string_view name);
// XDG_CONFIG_HOME when it is an absolute path, else HOME/.config; and that folder joined
// with parts.
std::string config_home();
std::string config_file(std::initializer_list<std::string_view> parts);

}  // namespace veskatheme
