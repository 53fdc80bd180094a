// Problems in HTML, CSS and JavaScript texts marked while they are edited: brackets,
// strings, templates, comments and regular expressions left open or closed by the wrong
// partner; HTML elements never closed, closed out of order or closed while not open;
// element and CSS property names the web tables don't know, with a spelling suggestion for
// properties; ids used twice in a page. Single passes with fixed rules, not validators.
// Pure: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/codecore/web_scan.hpp"

namespace codecore {

// Numbered as a language server's severities, so the marks show alike.
enum class Web_Severity : std::uint8_t { Error = 1, Warning = 2 };

// A problem over a range; columns are byte offsets from their line's start.
struct Web_Problem {
    int line = 0;
    int col = 0;
    int end_line = 0;
    int end_col = 0;
    Web_Severity severity = Web_Severity::Error;
    std::string message;
};

// All problems of a text, sorted by line, then column.
std::vector<Web_Problem> web_check(Web_Lang lang, std::string_view text);

// Checks of a text placed at first_line / first_col in a larger document (a page's script
// or style content), appended to `problems`.
void js_check(std::string_view text, int first_line, int first_col,
              std::vector<Web_Problem>& problems);
void css_check(std::string_view text, int first_line, int first_col,
               std::vector<Web_Problem>& problems);

// The first of `names` within two edits of `word`, the closest winning.
std::optional<std::string_view> nearest(std::string_view word,
                                        const std::vector<std::string_view>& names);

}  // namespace codecore
