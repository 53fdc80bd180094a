// The names of the built-in icons, as programs write them into files they hand each other.
#pragma once

#include <optional>
#include <string_view>

#include "veska/paint/icon.hpp"

namespace veska {

// The member's name ("Layout_Grid"), and the member of a name.
std::string_view icon_name(Icon icon);
std::optional<Icon> icon_named(std::string_view name);

}  // namespace veska
