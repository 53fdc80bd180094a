// The lock screen's palette and theme: the login look's fixed colours with the user's
// accent, read once when the locker starts.
#pragma once

#include <cstdint>
#include <string_view>

#include "apps/tanvotheme/login.hpp"

namespace morrin_locker {

// The accent of appearance.conf's text: the first "accent" line decides; a value that is
// not six characters (after one "#") gives the default, six that are not hexadecimal pass
// the choice to the next "accent" line.
std::uint32_t accent_of(std::string_view appearance_conf);
// The same of HOME/.config/tanvo/appearance.conf; the default without HOME or the file.
std::uint32_t read_accent();

// The accent in linear light, read on the first call.
morrin::Color accent_col();
// Text on the accent: the same dark colour for every accent.
morrin::Color accent_dark_col();
// The theme given to the framework, the same on every call.
const morrin::Theme& tanvo_theme();

}  // namespace morrin_locker
