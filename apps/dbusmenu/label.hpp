// Menu labels of com.canonical.dbusmenu as the tray shows them.
#pragma once

#include <string>
#include <string_view>

namespace dbusmenu {

// The label without its mnemonic marks: "_" before a character gives that character (so
// "__" gives one underscore), and a "_" at the end ends the label.
std::string menu_label(std::string_view label);

}  // namespace dbusmenu
