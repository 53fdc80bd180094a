// Completion for HTML, CSS and JavaScript texts without a language server: what the caret
// is in (a tag, an attribute value, a selector, a declaration, a member access…), every
// candidate that fits there from the web tables, a few fixed tables and the project's own
// names, ranked against the word being typed. A member access guesses the type before the
// dot from a few fixed rules (`js_type_of`). Pure: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/codecore/web_scan.hpp"

namespace codecore {

enum class Web_Item_Kind : std::uint8_t {
    Keyword = 1,  // JavaScript keywords, CSS at-rules, keyframe selectors
    Tag,          // element names, type selectors, the closing tag
    Attribute,
    Property,
    Value,     // CSS values and HTML attribute values
    Function,  // CSS functions and JavaScript global functions
    Member,
    Variable,  // JavaScript globals, built-ins and the project's names
    Selector,  // pseudo-classes and -elements, the project's ids and classes
    Path,      // project files
};

struct Web_Item {
    std::string label;   // shown and matched against the typed word
    std::string insert;  // what goes in instead of the label; empty: the label
    std::string detail;  // a short note beside the label; may be empty
    Web_Item_Kind kind = Web_Item_Kind::Keyword;
};

// The project's names: all but `paths` sorted by byte value and free of repeats.
struct Web_Names {
    std::vector<std::string> names;    // JavaScript functions, classes and variables
    std::vector<std::string> members;  // methods, object keys and names used after a dot
    std::vector<std::string> classes;
    std::vector<std::string> ids;
    std::vector<std::string> paths;  // relative to the document's folder, in the index's order
};

// Appends the candidates for the end of `before` (the text up to the caret; for a page's
// style or script, from the start of that part) to `items` and ranks them in place; the
// word being completed, a view of the end of `before` (empty when there is none).
std::string_view web_complete(Web_Lang lang, std::string_view before, const Web_Names& names,
                              std::vector<Web_Item>& items);

// The type of a JavaScript expression: an interface of the tables, "@" and a built-in
// global ("@String", "@Array"…), or empty. Declarations are looked for in `text`.
std::string js_type_of(std::string_view expr, std::string_view text, int depth = 0);

// Keeps the items whose label matches `word` (prefix, prefix ignoring case, inside,
// letters in order; the word itself dropped) in that order of tiers, the common web
// names first, then shorter labels; with an empty word only the common names move up.
void web_rank(std::string_view word, std::vector<Web_Item>& items);

}  // namespace codecore
