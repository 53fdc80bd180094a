// The three lists of the compositor's desktop menu, each the whole text of its file: a row
// a line, a label, a TAB and a shell command line; a title line with rows two spaces deeper
// under it for a submenu; "---" for a line between rows.
#pragma once

#include <string>
#include <string_view>

namespace menudata {

// The installed applications by category, in the menu's category order and name order.
std::string apps_text();
// Home, the user's standard folders and the GTK bookmarks, each place once; empty without
// a home folder.
std::string places_text();
// The 12 most recently used files that still exist, newest first, each once.
std::string recent_text();

// The command that opens `path` with the desktop's opener, the path one quoted word.
std::string open_cmd(std::string_view path);

}  // namespace menudata
