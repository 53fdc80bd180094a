// Declarations in HTML, CSS and JavaScript texts for go to declaration and completion:
// JavaScript functions, classes, variables, methods and object keys, CSS class and id
// selectors, HTML class and id attribute values, and the names used after a dot. A
// heuristic over a flat token stream: it never fails and tolerates any input. Also which
// language holds the end of an HTML text (`web_region`). Pure: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace codecore {

enum class Web_Lang : std::uint8_t { HTML = 0, CSS = 1, JS = 2 };

enum class Web_Decl_Kind : std::uint8_t {
    Function, Class, Variable, Method, Key, Css_Class, Css_Id, Html_Class, Html_Id
};

// A set of kinds: bit n stands for the kind of value n.
constexpr unsigned web_kind_bit(Web_Decl_Kind k) { return 1u << static_cast<unsigned>(k); }

struct Web_Decl {
    std::string name;
    int line = 0;  // 0-based line of the name in the scanned document
    int col = 0;   // byte offset of the name's first byte from its line's start
    Web_Decl_Kind kind = Web_Decl_Kind::Function;
};

struct Web_Scan {
    std::vector<Web_Decl> decls;     // in the order found
    std::vector<std::string> props;  // member names, each once, in the order first seen
};

// Scans appended to `scan`. `first_line` and `first_col` place the text inside a larger
// document: later lines count from the first one, and the first line's columns are
// shifted by `first_col`.
void web_scan(Web_Lang lang, std::string_view text, Web_Scan& scan);
void js_scan(std::string_view text, int first_line, int first_col, Web_Scan& scan);
void css_scan(std::string_view text, int first_line, int first_col, Web_Scan& scan);

struct Web_Region {
    int start = 0;  // where the region's content begins (0 for HTML)
    Web_Lang lang = Web_Lang::HTML;
};

// The language holding the end of `text`, an HTML document's text up to a position: the
// content of a script or style element still open there, else HTML.
Web_Region web_region(std::string_view text);

}  // namespace codecore
