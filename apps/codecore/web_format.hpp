// Re-lays out CSS and JavaScript texts: CSS one declaration per line under its selector,
// JavaScript re-indented line by line by its brackets. Only white space changes; nothing
// inside strings, comments or template text is touched and nothing is reordered. Pure:
// any thread.
#pragma once

#include <string>
#include <string_view>

#include "apps/codecore/web_scan.hpp"

namespace codecore {

struct Web_Indent {
    bool spaces = true;  // indent with `width` spaces (at least one), else with one tab
    int width = 4;
    int base = 0;        // levels added to every line (an embedded block's own level)
};

// The formatted text. HTML texts come back as they are.
std::string web_format(Web_Lang lang, std::string_view text, const Web_Indent& indent);

}  // namespace codecore
