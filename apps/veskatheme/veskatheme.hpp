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

veska::Theme tanvo_theme();
veska::A11y_Prefs tanvo_a11y();
bool animations_on();
std::pair<Corners, bool> corners_named(std::string_view name);
// XDG_CONFIG_HOME, else HOME/.config; and that folder joined with parts.
std::string config_home();
std::string config_file(std::initializer_list<std::string_view> parts);

}  // namespace veskatheme
