// Checks of what the toolkit hands to the desktop to open, and the URI helpers of
// pasted and dropped files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veska {

// Web links (http, https) with a host, and mail links without attachments.
bool url_openable(std::string_view url);
// Existing folders, and ordinary files that are not executable nor of a launchable type.
bool path_openable(std::string_view path);
// Percent escapes removed; "+" and malformed escapes kept as written.
std::string uri_decode(std::string_view text);
// The local paths of a "text/uri-list".
std::vector<std::string> uri_list_decode(std::string_view text);

}  // namespace veska
