// An app's package facts for its page: versions, download and installed sizes, runtime and
// build date, from apt-cache and from flatpak's remote-info.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veska {
struct Job;
}

namespace veska_store {

namespace msg {
struct Details_Ready;
}

struct Details_Req {
    std::string id;       // the app's id
    std::string pkg;      // its Debian package; empty when it has none
    std::string flat_id;  // its Flatpak application id; empty when it has none
};

// A whole number of decimal digits only (no sign, no blanks, not empty, no overflow).
std::optional<std::int64_t> parse_i64(std::string_view s);
// The value of the first line "NAME: value" of the text (blanks before the name and around
// the value dropped, a "\r" before the line's end too); empty when no line has the name.
std::string_view field(std::string_view text, std::string_view name);
// A byte count in decimal units: "999 bytes", "1 kB", "1.2 MB", "1.0 GB".
std::string size_words(std::int64_t n);
// An Installed-Size field (kibibytes) in words; empty when it is not a whole number.
std::string kib_words(std::string_view kib);

// Asks the tools; a tool that is missing, fails or does not know the name leaves its facts
// empty. A name that could become an option of the tool is not asked about.
msg::Details_Ready details_lookup(Details_Req req);
// Job work: posts one `Details_Ready`, whatever the tools said.
void details_work(veska::Job& job);
void details_free(msg::Details_Ready& d);

}  // namespace veska_store
