// The web languages' own tokenizers: JavaScript, CSS and HTML (whose script and style
// parts are handed to the first two). Each colours one line with a 32-bit state carried
// from the line before, so a view re-tokenizes only from the first line an edit changes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "veska/edit/code_tokens.hpp"

namespace veska_code {

extern const veska::Language LANG_JS, LANG_CSS, LANG_HTML;

// JavaScript in bytes [from, to) of a line, offsets into the whole line. States: 0
// nothing open, 1 inside a block comment, 2 inside a template literal (any other value
// reads as 0). A "/" opens a regular expression only where an operand may start.
std::uint32_t js_tokens(std::string_view line, std::int64_t from, std::int64_t to, std::uint32_t state,
                        std::vector<veska::Token>& out);
// CSS in bytes [from, to): bit 0 inside a comment, bit 1 inside a declaration's value,
// bits 8-15 the brace depth (0-255). The same characters colour by place: selector,
// property name or value.
std::uint32_t css_tokens(std::string_view line, std::int64_t from, std::int64_t to, std::uint32_t state,
                         std::vector<veska::Token>& out);
// HTML: bits 0-3 the mode (text, tag, comment, script, style, attribute value in double
// or single quotes), bits 4-5 the raw-text kind of the start tag being read (script,
// style), bits 8-31 the embedded JavaScript or CSS state.
std::uint32_t html_tokens(std::string_view line, std::uint32_t state, std::vector<veska::Token>& out);

}  // namespace veska_code
