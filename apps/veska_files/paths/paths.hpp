// Names of places: locations (real folders and the virtual places), file URIs, the user's
// folders, and the labels windows are titled with. Pure text work apart from user_dir,
// which reads user-dirs.dirs and checks the folder; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace veska_files {

// Percent-encoded as GLib writes URIs: letters, digits and "-._~" kept, "/" too with
// keep_slash, every other byte as "%XX" in upper case.
std::string uri_escape(std::string_view text, bool keep_slash);
// The local path of a "file://" URI (empty for another machine's), or a plain path
// unchanged: a plain path is the file's own name, "%" and all.
std::string uri_to_path(std::string_view text);
// One of the user's folders of user-dirs.dirs ("DESKTOP", "DOCUMENTS"): empty when unset,
// set to the home folder itself, or not an existing folder.
std::string user_dir(std::string_view home, std::string_view key);

// "recent://", "search://" and "network://" whole, and the places that begin with "uri:",
// "usage://", "archive:/" and "backup://".
bool is_virtual(std::string_view location);
// The text before the last "/"; "/" when that is the first character or there is none.
std::string parent_of(std::string_view path);
// The last component: the text after the last "/".
std::string_view base_name(std::string_view path);
// a joined with b by one "/", "." and ".." steps and doubled slashes cleaned away.
std::string join(std::string_view a, std::string_view b);
// The label a location is shown with: "Home", "Filesystem", "Recent", "Disk Usage: Home",
// a folder's own name. `bin_files` is the home rubbish bin's "files" folder.
std::string folder_label(std::string_view location, std::string_view home, std::string_view bin_files);
// "%s — Files" with the label as shown_name shows it.
std::string window_title(std::string_view location, std::string_view home, std::string_view bin_files);
// A name as the window shows it (its rows, its title, the rename box):
// ostel::ucd::display_file_name's form, U+FFFD for a control character (a line feed) or a
// byte that isn't UTF-8; `scratch` holds it when it differs from the name.
std::string_view shown_name(std::string_view name, std::string& scratch);

}  // namespace veska_files
