// Checks of what the toolkit hands to the desktop to open, and the URI helpers of
// pasted and dropped files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veska {

// The answers of Open_Url, and of Open_Path and Reveal_Path.
struct Url_Opened {
    std::string url;
    bool ok = false;
};
struct Path_Opened {
    std::string path;
    bool ok = false;
};

// Web links (http, https) with a host, and mail links without attachments.
bool url_openable(std::string_view url);
// Existing folders, and ordinary files that are not executable nor of a launchable type.
bool path_openable(std::string_view path);
// uri::percent_decode: percent escapes removed; "+" and malformed escapes kept as written.
std::string uri_decode(std::string_view text);
// uri::uri_list_paths: the local paths of a "text/uri-list".
std::vector<std::string> uri_list_decode(std::string_view text);
// What an opener is given for a path: absolute, so that no path can read as an option.
std::string path_for_opener(std::string_view path);

}  // namespace veska
