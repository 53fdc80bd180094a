// A shortcut to an application on the user's desktop: a copy of its desktop entry.
#pragma once

#include <string>
#include <string_view>

namespace morrin_panel {

// $HOME/Desktop/ID.desktop
std::string desktop_shortcut_path(std::string_view app_id);
// Copies the first ID.desktop of the application folders (the user's first) to the
// desktop, byte for byte, replacing one there; false when there is none or it could not be
// written. An id that is not one file name makes nothing.
bool desktop_shortcut_add(std::string_view app_id);

}  // namespace morrin_panel
