// The program id a launcher-entry URI names, shared by every reader of the launcher-entry
// Update signal (the services daemon and the classic dock).
#pragma once

#include <string>
#include <string_view>

namespace tanvo_shelld {

inline constexpr std::size_t badge_id_max = 255;

// Without "application://" and (from longer texts) ".desktop", at most 255 bytes, A to Z
// in lower case.
inline std::string badge_program_id(std::string_view uri) {
    if (uri.starts_with("application://")) uri.remove_prefix(14);
    if (uri.size() > 8 && uri.ends_with(".desktop")) uri.remove_suffix(8);
    std::string id(uri.substr(0, badge_id_max));
    for (char& c : id)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return id;
}

}  // namespace tanvo_shelld
