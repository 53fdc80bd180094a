/*
 * Lower-cases ASCII letters and finds where a quoted string ends.
 */
#include "apps/codecore/web_text.hpp"

#include <algorithm>

namespace codecore {

std::string web_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

Quoted web_quoted(std::string_view t, std::size_t from) {
    const char q = t[from];
    for (std::size_t j = from + 1; j < t.size();) {
        // Skipping two bytes also carries the scan over an escaped line feed; a "\" as the last
        // byte ends the loop unclosed.
        if (t[j] == '\\') { j += 2; continue; }
        if (t[j] == q) return {j, true};
        if (t[j] == '\n') return {j, false};
        ++j;
    }
    return {t.size(), false};
}

}  // namespace codecore
