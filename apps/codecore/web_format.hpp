// Re-lays out HTML, CSS and JavaScript texts: CSS one declaration per line under its
// selector, JavaScript re-indented line by line by its brackets, HTML re-indented by the
// nesting of its elements with its style and script contents laid out by their own rules.
// Only white space changes (and an HTML line is split where a style or script block ends);
// nothing inside strings, comments, template text or pre elements is touched and nothing
// is reordered. Pure: any thread.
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

// The formatted text. `indent.base` is not used for HTML.
std::string web_format(Web_Lang lang, std::string_view text, const Web_Indent& indent);

// The HTML rules of web_format.
std::string format_html(std::string_view text, const Web_Indent& indent);

}  // namespace codecore
