// Folder icons of the Papirus icon theme in another of its colours: a user icon theme
// "Papirus-Tanvo" that inherits Papirus and holds, for every folder icon that Papirus draws
// in its default blue, a link to the same icon in the chosen colour.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace papirus {

inline constexpr std::string_view theme_name = "Papirus-Tanvo";

// The Papirus folder of the first data folder that has one with an index.theme.
std::optional<std::string> find_theme(std::span<const std::string> data_dirs);

enum class Error : std::uint8_t { Bad_Colour, No_Such_Colour, Write };
// What the error means, for a message.
std::string_view error_text(Error e);

// Makes `icons_dir`/Papirus-Tanvo anew from the Papirus folder `papirus_dir` in `colour`
// (a Papirus folder colour such as "green"), replacing the one made before in one step;
// nothing is written outside `icons_dir`. The number of icons recoloured.
std::expected<int, Error> recolour(const std::string& papirus_dir, const std::string& icons_dir,
                                   std::string_view colour);

}  // namespace papirus
