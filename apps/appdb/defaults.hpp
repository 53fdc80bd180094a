// The user's and the system's default applications for MIME types, from the mimeapps.list
// files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace appdb {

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

}  // namespace appdb
