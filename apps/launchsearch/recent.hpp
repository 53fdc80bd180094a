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

// The newest (at most four) recently used local files that exist, each once; none when
// privacy.conf's recent_files switches them off.
std::vector<Recent_File> recent_files();
// The same over the text of an XBEL file, privacy aside.
std::vector<Recent_File> recent_files_in(std::string_view xbel);

// The value of `name="…"` inside the text of a start tag; empty when absent or unclosed.
std::string_view xbel_attr(std::string_view tag, std::string_view name);

// The local path of a file URI (uri::file_path); nullopt for another scheme, another
// machine's path or an escape that would name another file.
std::optional<std::string> file_uri_path(std::string_view href);

}  // namespace launchsearch
