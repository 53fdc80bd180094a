// The user's and the system's default applications for MIME types, from the mimeapps.list
// files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace appdb {

struct App_List;

// The mimeapps.list files in the order they count, the first most: in the config home, in
// each config folder, in the data home's "applications" and in each data folder's
// "applications", first one "NAME-mimeapps.list" for each desktop name of
// XDG_CURRENT_DESKTOP (lower-cased, in its order), then "mimeapps.list". Listed whether or
// not they exist.
std::vector<std::string> mimeapps_files();
// The desktop ids (without ".desktop") that the files' [Default Applications] name for the
// MIME type (compared in any letter case), the file that counts most first and each file's
// ids in the order written, each id once. A caller takes the first of them that is
// installed. Files that are missing or unreadable are passed over.
std::vector<std::string> default_ids(std::string_view mime_type, const std::vector<std::string>& files);
std::vector<std::string> default_ids(std::string_view mime_type);

// The applications for a type as this package reads them: the ids the mimeapps.list
// defaults name, then those of the entries of `list` whose MimeType names the type (in any
// letter case), in list order, each id once.
std::vector<std::string> type_app_ids(const App_List& list, std::string_view mime_type);
// The desktop ids (without ".desktop") that an answer of `gio mime TYPE` names, the
// default, the registered and the recommended ones, each once, in the order named.
std::vector<std::string> gio_mime_ids(std::string_view output);

}  // namespace appdb
