// The desktop's appearance settings as the toolkit's theme and accessibility preferences.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "veska/theme/theme.hpp"
#include "veska/tree/a11y.hpp"

namespace veskatheme {

enum class Corners : std::uint8_t { Square, Slight, Rounded, Round };
inline constexpr std::string_view corner_names[] = {"square", "slight", "rounded", "round"};

// The Pellet style's palette: 19 colours, sRGB, each in its Light, Dim and Dark form.
inline constexpr std::uint32_t pellet_colors[19][3] = {
    {0xcecece, 0x4a4d4f, 0x3b3e3f}, {0xfcfcfc, 0x3c3e40, 0x2d2e30}, {0xc7c7c7, 0x44474a, 0x353839},
    {0xf5f5f5, 0x56595c, 0x45484a}, {0x3c3c3c, 0xeeeeee, 0xeeeeee}, {0x212121, 0xf6f6f6, 0xffffff},
    {0x858585, 0xa3a4a5, 0x959697}, {0x828282, 0x2a2c2d, 0x1d1f1f}, {0x8d8d8d, 0x9a9a9a, 0x949494},
    {0xffffff, 0xffffff, 0xffffff}, {0xc8c8c8, 0x383838, 0x2c2c2c}, {0xdbdbdb, 0x4e4e4e, 0x444444},
    {0x101010, 0xd0d0d0, 0xc7c7c7}, {0x33393a, 0x33393a, 0x33393a}, {0xe6e6e6, 0xe6e6e6, 0xe6e6e6},
    {0x6b6b6b, 0x6b6b6b, 0x6b6b6b}, {0xffffff, 0xffffff, 0xffffff}, {0x4c5153, 0x4c5153, 0x4c5153},
    {0x8a8a8a, 0x8a8a8a, 0x8a8a8a},
};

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
