// The look chosen per account: its wallpaper and accent from the greeter's folder, and the
// theme record on the classic login look.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "morrin/morrin.hpp"

namespace morrin_greeter {

inline constexpr std::string_view greeter_dir = "/var/lib/tanvo/greeter";

// NAME-wallpaper.{png,jpg,jpeg,webp} of the greeter's folder, then the desktop's greeter
// pictures; empty when none exists.
std::string greeter_wallpaper(std::string_view user);

// The accent of an account file's text: the first "accent" line whose value (less one "#")
// is six hexadecimal digits; the default otherwise.
std::uint32_t accent_of(std::string_view account_conf);
// The same of NAME.conf in the greeter's folder; the default for an empty name.
std::uint32_t accent_for_user(std::string_view user);

// The theme for an accent (sRGB 0xRRGGBB): dark text on light accents, white on the others.
morrin::Theme tanvo_theme(std::uint32_t accent);

}  // namespace morrin_greeter
