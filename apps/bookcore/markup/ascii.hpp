// The ASCII helpers the readers of markup, style sheets and packages share.
#pragma once

#include <string>
#include <string_view>

namespace bookcore {

// White space as markup and style sheets know it: space, tab, line feed, carriage return, form feed.
inline bool ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The text with A-Z as a-z, every other byte as it is.
inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace bookcore
