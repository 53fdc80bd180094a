// The desktop's recently used files, read from the freedesktop recently-used.xbel list,
// and files recorded in it. The list is shared with every other program: it is edited as
// text, so every byte this program does not change stays as it was.
#pragma once

#include <ctime>
#include <cstdint>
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

// ---- recording opened files ----

// The text with & < > " ' written as entities.
std::string xml_escape(std::string_view text);
// The tag with the attribute's value replaced, or the attribute added before its end
// (">" or "/>").
std::string xbel_set_attr(std::string_view tag, std::string_view name, std::string_view value);
// The element naming this program among a bookmark's applications.
std::string xbel_app_element(std::string_view stamp, int count);
// "YYYY-MM-DDTHH:MM:SSZ" of a moment, in UTC.
std::string xbel_stamp(std::time_t t);
// The list with `path` recorded at `stamp`: its bookmark's modified and visited stamps and
// this program's count moved on, or a new bookmark before the last "</xbel>".
std::string xbel_record(std::string_view text, const std::string& path, std::string_view mime,
                        std::string_view stamp);

enum class Recorded : std::uint8_t {
    Written,
    Off,          // privacy.conf's recent_files is off: nothing read or written
    Unreadable,   // the list is there but cannot be read, or is not whole: left alone
    Write_Failed,
};
// Records an opened file in the list at `list` (mode 0600, written atomically, its folder
// made); one caller of the process at a time. A missing list starts fresh; one that
// cannot be read or has no "</xbel>" (another program writing it half) is never replaced.
Recorded recent_record(const std::string& list, const std::string& path, std::string_view mime,
                       std::time_t now, bool remember);
// The same for remembered::recent_path, privacy.conf's choice and the present moment.
Recorded recent_record(const std::string& path, std::string_view mime);

}  // namespace launchsearch
