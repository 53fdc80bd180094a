// A book's style sheets compiled into indexed rules: the lenient CSS reader that the flow
// builder's style computation matches against elements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace bookcore {

enum class Css_Kind : std::uint8_t {
    Type,
    Class,
    Id,
    Attribute,
    First_Child,
    Last_Child,
    First_Of_Type,
    Universal,
    Not_Type,
    Not_Class,
    Not_Id,
    Never,
};

struct Css_Simple {
    Css_Kind kind = Css_Kind::Never;
    std::string name;
    // Attribute operators: 0 presence, '=', '~' word, '|' equal or "value-" prefix,
    // '^' prefix, '$' suffix, '*' substring. Values compare case-sensitively.
    char op = 0;
    std::string value;
};

struct Css_Compound {
    std::int32_t simple_lo = 0, simple_hi = 0;
    char combinator = 0;  // to the compound before: ' ', '>', '+', '~'; 0 for the first
};

struct Css_Rule {
    std::int32_t compound_lo = 0, compound_hi = 0;  // leftmost first
    std::int32_t decl_lo = 0, decl_hi = 0;          // shared by the selectors of one rule set
    std::int32_t specificity = 0;                   // ids << 16 | classes << 8 | types
    std::int32_t order = 0;
    bool first_letter = false;  // only its font size counts, as a drop capital's
};

struct Css_Decl {
    std::string property;  // lower-cased, one of each vendor prefix removed
    std::string value;     // trimmed, case kept, "!important" cut off
    bool important = false;
};

struct Css_Font {
    std::string family;  // lower-cased, unquoted
    std::string path;    // the font file's book path
    std::uint16_t weight = 400;
    bool italic = false;
};

// The text of a book part for `@import`; "" when it cannot be read or is over `limit` bytes
// (refused before it is read).
using Css_Fetch = std::string (*)(std::string_view path, std::uint64_t limit, const void* data);

// What one section's imports may cost all together: however wide or deep the imports
// reach, a sheet fetches at most this many parts and this many bytes, each part once.
inline constexpr int css_import_limit = 64;
inline constexpr std::int64_t css_import_bytes = std::int64_t{16} << 20;
inline constexpr int css_import_depth = 4;
// Every element is matched against its candidate rules and takes their declarations, so a
// section's sheet holds at most this many rules and declarations; rule sets past them are
// left out.
inline constexpr int css_rule_limit = 16'384;
inline constexpr int css_decl_limit = 32'768;
// A selector of more compounds than this adds no rule (matching one recurses per compound).
inline constexpr int css_compound_limit = 32;
// Blocks nested deeper than this (@media in @supports in …) are skipped.
inline constexpr int css_nesting_limit = 32;

// All the sheets of one section, in document order, so that later rules win ties.
struct Css_Sheet {
    std::vector<Css_Rule> rules;
    std::vector<Css_Compound> compounds;
    std::vector<Css_Simple> simples;
    std::vector<Css_Decl> decls;
    std::unordered_map<std::string, std::vector<std::int32_t>> by_id, by_class, by_tag;
    std::vector<std::int32_t> universal;
    std::vector<Css_Font> fonts;
    std::int32_t order = 0;  // numbers selectors across every sheet added
    // The import budget spent so far.
    std::unordered_set<std::string> imported;
    std::int64_t imported_bytes = 0;
};

// Adds the rules and fonts of `text` to `sheet`. `base` is the book path that `url()`
// resolves against; `fetch` (may be null) serves `@import`; depth 0 for a top-level sheet.
void sheet_add(Css_Sheet* sheet, std::string_view text, std::string_view base, Css_Fetch fetch, const void* fetch_data,
               int depth = 0);
// The text of the sheet at book path `path` through `fetch`, charged to the sheet's import
// budget; empty when it cannot be read, was read for this sheet before, or is over budget.
std::string sheet_fetch(Css_Sheet* sheet, std::string_view path, Css_Fetch fetch, const void* fetch_data);
// The text cut at every ';' outside parentheses and quotes; pieces untrimmed, the piece
// after the last ';' always included.
std::vector<std::string_view> split_outside_parens(std::string_view text);
// The address in the value's first "url(…)", else between its first matching quotes.
std::string_view css_url(std::string_view value);
// The declarations of a block or a `style` attribute, appended to `out`: properties
// lower-cased without their vendor prefix, values trimmed, "!important" taken off.
void css_declarations(std::string_view block, std::vector<Css_Decl>* out);
// A font weight: "normal", "bold", "bolder", "lighter" or 100 to 1000; else `inherited`.
int parse_weight(std::string_view value, int inherited);
// Trimmed of CSS white space (space, tab, line feed, form feed, carriage return).
std::string_view css_trim(std::string_view text);

}  // namespace bookcore
