// The desktop's recently used files, read from the freedesktop recently-used.xbel list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launchsearch {

struct Recent_File {
    std::string path;  // local, percent-decoded
    std::string time;  // the bookmark's visited stamp, else its modified one
    friend bool operator==(const Recent_File&, const Recent_File&) = default;
};

// The newest (at most `limit`) recently used local files that exist, each once; none when
// privacy.conf's recent_files switches them off.
std::vector<Recent_File> recent_files(std::size_t limit = 4);
// The same over the text of an XBEL file, privacy aside.
std::vector<Recent_File> recent_files_in(std::string_view xbel, std::size_t limit = 4);

// The value of `name="…"` inside the text of a start tag; empty when absent or unclosed.
std::string_view xbel_attr(std::string_view tag, std::string_view name);

// An attribute's text with XML's five named escapes and its numeric ones decoded; an
// unknown or unclosed escape stays as it is.
std::string xml_unescape(std::string_view text);

// The local path of a file URI (uri::file_path); nullopt for another scheme, another
// machine's path or an escape that would name another file.
std::optional<std::string> file_uri_path(std::string_view href);

}  // namespace launchsearch
