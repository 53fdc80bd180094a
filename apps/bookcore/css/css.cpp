// The lenient CSS reader: rule sets, selectors with their specificity, the index by id,
// class and type, and the at-rules books use (@import within its budget, @media,
// @supports, @font-face).
#include "apps/bookcore/css/css.hpp"

#include <charconv>

#include "apps/bookcore/epub/book.hpp"
#include "apps/bookcore/markup/ascii.hpp"

namespace bookcore {

namespace {

// Bytes from 0x80 up count as name characters, so a UTF-8 name is taken whole. A backslash counts
// too, which leaves escapes in the name as written, not decoded.
bool name_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '\\' || u >= 0x80;
}

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}
bool contains(std::string_view s, char c) {
    return s.find(c) != std::string_view::npos;
}

std::string without_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find("/*", at);
        if (open == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at));
        const std::size_t close = text.find("*/", open + 2);
        if (close == std::string_view::npos) break;
        at = close + 2;
    }
    return out;
}

// The index of the '}' that closes the block opened at `open`, or the text's end.
std::size_t block_close(std::string_view text, std::size_t open) {
    int depth = 0;
    char quote = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        // Skips the character after a backslash, in or out of quotes, so an escaped quote or brace
        // changes neither `quote` nor `depth`.
        if (c == '\\') {
            ++i;
        } else if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '{') {
            // `open` sits on a '{', so the depth rises to 1 before a '}' can lower it. In
            // "{a{b}c}" it goes 1, 2, 1, 0 and index 6 is returned. Braces inside quotes never get
            // here.
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i;
        }
    }
    return text.size();
}

// Trims outside the quotes and again inside them, so `" Book Serif "` gives `Book Serif`. The
// length test keeps a lone quote character from serving as both ends.
std::string_view unquote(std::string_view s) {
    s = css_trim(s);
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        s = s.substr(1, s.size() - 2);
    return css_trim(s);
}

}  // namespace

void css_declarations(std::string_view block, std::vector<Css_Decl>* out) {
    for (std::string_view piece : split_outside_parens(block)) {
        // Only the first colon separates, so later ones, as in a URL, stay in the value. A piece
        // without a colon is passed over and the rest of the block is still read.
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) continue;
        std::string property = ascii_lower(css_trim(piece.substr(0, colon)));
        for (std::string_view prefix : {"-webkit-", "-epub-", "-moz-", "-ms-", "-adobe-"})
            if (property.starts_with(prefix)) property.erase(0, prefix.size());
        std::string_view value = css_trim(piece.substr(colon + 1));
        bool important = false;
        // The mark is sought in a lower-cased copy and its position applied to the original, so
        // the value keeps its case: "Red !IMPORTANT" becomes "Red" with the flag set.
        if (const std::size_t mark = ascii_lower(value).find("!important"); mark != std::string::npos) {
            value = css_trim(value.substr(0, mark));
            important = true;
        }
        if (property.empty() || value.empty()) continue;
        out->push_back({std::move(property), std::string(value), important});
    }
}

namespace {

// A cursor over one selector's text. The simples it reads go straight into the sheet, while the
// counts run on across all compounds, because specificity belongs to the whole selector.
// add_selector makes one reader per selector and steps over the combinators between calls of
// compound().
struct Selector_Reader {
    Css_Sheet* sheet;
    std::string_view text;
    std::size_t at = 0;
    int ids = 0, classes = 0, types = 0;
    bool first_letter = false;

    std::string_view name() {
        const std::size_t start = at;
        while (at < text.size() && name_char(text[at])) ++at;
        return text.substr(start, at - start);
    }
    void add(Css_Kind kind, std::string name = {}, char op = 0, std::string value = {}) {
        sheet->simples.push_back({kind, std::move(name), op, std::move(value)});
    }
    void attribute(std::string_view inside) {
        std::string_view name = inside, value;
        char op = 0;
        if (const std::size_t eq = inside.find('='); eq != std::string_view::npos) {
            name = inside.substr(0, eq);
            value = inside.substr(eq + 1);
            op = '=';
            // The operator's first character is still at the end of the name. For
            // `epub|type~='footnote'` the name starts as `epub|type~`; '~' moves to `op` and
            // `epub|type` is left.
            if (!name.empty() && contains("~|^$*", name.back())) {
                op = name.back();
                name.remove_suffix(1);
            }
        }
        name = css_trim(name);
        // Cuts a namespace prefix, so `epub|type` becomes `type`. This has to follow the operator
        // step: in `lang|=en` the bar has by then been taken as the operator, and `lang` stays
        // whole.
        if (const std::size_t bar = name.find('|'); bar != std::string_view::npos) name = name.substr(bar + 1);
        value = css_trim(value);
        // Drops the case flag before unquoting, because it stands outside the quotes: `"Ab" i`
        // becomes `"Ab"`, then `Ab`.
        if (value.size() >= 2 && value.ends_with(" i")) value = css_trim(value.substr(0, value.size() - 2));
        value = unquote(value);
        ++classes;
        add(Css_Kind::Attribute, ascii_lower(css_trim(name)), op, std::string(value));
    }
    // Called with the cursor on a colon. One colon or two are eaten alike, so `:first-letter` and
    // `::first-letter` mean the same. The branches differ in whether they count towards
    // specificity and whether they add a simple; link, visited, lang and root do neither, leaving
    // the compound as if they were not written.
    void pseudo() {
        while (at < text.size() && text[at] == ':') ++at;
        const std::string kind = ascii_lower(name());
        std::string_view arg;
        bool has_arg = false;
        if (at < text.size() && text[at] == '(') {
            const std::size_t close = text.find(')', at);
            const std::size_t end = close == std::string_view::npos ? text.size() : close;
            arg = css_trim(text.substr(at + 1, end - at - 1));
            at = close == std::string_view::npos ? text.size() : close + 1;
            has_arg = true;
        }
        if (kind == "first-child" || kind == "last-child" || kind == "first-of-type") {
            ++classes;
            add(kind == "first-child"  ? Css_Kind::First_Child
                : kind == "last-child" ? Css_Kind::Last_Child
                                       : Css_Kind::First_Of_Type);
        } else if (kind == "not" && has_arg) {
            // Counts as one class whatever the argument is, so `:not(p)` adds 256 to the
            // specificity, not 1.
            ++classes;
            if (arg.empty()) return;
            const bool bare = name_char(arg.front());
            std::size_t i = bare ? 0 : 1;
            while (i < arg.size() && name_char(arg[i])) ++i;
            const std::string_view word = arg.substr(bare ? 0 : 1, i - (bare ? 0 : 1));
            // Only a single type, class or id is understood. For ".x" the scan starts at 1 and
            // ends at 2, the full length, giving Not_Class "x". For ".x.y" it stops at 2 of 4, so
            // the argument holds more than one simple and becomes Never.
            if (i != arg.size() || word.empty() || (!bare && arg.front() != '#' && arg.front() != '.'))
                add(Css_Kind::Never);
            else if (bare)
                add(Css_Kind::Not_Type, ascii_lower(word));
            else
                add(arg.front() == '#' ? Css_Kind::Not_Id : Css_Kind::Not_Class, std::string(word));
        } else if (kind == "link" || kind == "visited" || kind == "lang" || kind == "root") {
        } else if (kind == "first-letter") {
            // Adds no simple, only the flag and one type count: `p::first-letter` keeps the single
            // simple `p` and has specificity 2.
            first_letter = true;
            ++types;
        } else {
            // An unsupported pseudo such as `:hover` leaves a Never in the compound. Ignoring it
            // instead would turn `a:hover` into plain `a` and apply its style to every link.
            add(Css_Kind::Never);
        }
    }
    // One compound; false when it holds no simple selector.
    bool compound(char combinator) {
        const auto lo = static_cast<std::int32_t>(sheet->simples.size());
        const bool letter_before = first_letter;
        // White space or a combinator ends the compound. Brackets and parentheses are consumed
        // whole by the branches below, so the '~' in `[a~=b]` is not seen here.
        while (at < text.size() && !ws(text[at]) && !contains(">+~", text[at])) {
            const char c = text[at];
            if (c == '*') {
                ++at;
                add(Css_Kind::Universal);
            } else if (name_char(c)) {
                ++types;
                // Type names are lower-cased, while class and id names keep their case: `A.Cls#Id`
                // is stored as a, Cls, Id.
                add(Css_Kind::Type, ascii_lower(name()));
            } else if ((c == '.' || c == '#') && at + 1 < text.size() && name_char(text[at + 1])) {
                ++at;
                ++(c == '#' ? ids : classes);
                add(c == '#' ? Css_Kind::Id : Css_Kind::Class, std::string(name()));
            } else if (c == '[') {
                const std::size_t close = text.find(']', at);
                const std::size_t end = close == std::string_view::npos ? text.size() : close;
                attribute(text.substr(at + 1, end - at - 1));
                at = close == std::string_view::npos ? text.size() : close + 1;
            } else if (c == ':') {
                pseudo();
            } else {
                // Stepping over the unknown character is what keeps the loop moving. `p$q` reads
                // as type p, Never, type q.
                ++at;
                add(Css_Kind::Never);
            }
        }
        const auto hi = static_cast<std::int32_t>(sheet->simples.size());
        // `::first-letter` standing alone adds no simple, so a change of the flag also counts as
        // content.
        if (hi == lo && first_letter == letter_before) return false;
        sheet->compounds.push_back({lo, hi, combinator});
        return true;
    }
};

// Files the rule under one key taken from its rightmost compound, the one that describes the
// element itself. Since the rule sits in a single list, a lookup has to consult the element's id,
// each of its classes, its type and `universal` to collect all candidates. The rule must have at
// least one compound, which add_selector ensures.
void index_rule(Css_Sheet* sheet, std::int32_t rule) {
    const Css_Rule& r = sheet->rules[static_cast<std::size_t>(rule)];
    const Css_Compound& last = sheet->compounds[static_cast<std::size_t>(r.compound_hi - 1)];
    const Css_Simple *id = nullptr, *cls = nullptr, *type = nullptr;
    for (std::int32_t s = last.simple_lo; s < last.simple_hi; ++s) {
        const Css_Simple& simple = sheet->simples[static_cast<std::size_t>(s)];
        if (simple.kind == Css_Kind::Id) id = &simple;
        if (simple.kind == Css_Kind::Class && !cls) cls = &simple;
        if (simple.kind == Css_Kind::Type && !type) type = &simple;
    }
    if (id)
        sheet->by_id[id->name].push_back(rule);
    else if (cls)
        sheet->by_class[cls->name].push_back(rule);
    else if (type)
        sheet->by_tag[type->name].push_back(rule);
    else
        sheet->universal.push_back(rule);
}

// One selector of a rule set over the declarations [decl_lo, decl_hi).
void add_selector(Css_Sheet* sheet, std::string_view text, std::int32_t decl_lo, std::int32_t decl_hi) {
    // The number is used up even when the selector is rejected below, so orders rise without
    // necessarily being consecutive.
    const std::int32_t order = sheet->order++;
    const auto compound_lo = static_cast<std::int32_t>(sheet->compounds.size());
    const std::size_t simple_mark = sheet->simples.size();
    Selector_Reader r{.sheet = sheet, .text = text};
    while (true) {
        bool gap = false;
        while (r.at < text.size() && ws(text[r.at])) ++r.at, gap = true;
        if (r.at >= text.size()) break;
        // White space is a combinator only if no sign follows it. In `a > b` the gap first gives '
        // ', then '>' replaces it and the space after the sign is skipped.
        char combinator = gap ? ' ' : 0;
        if (contains(">+~", text[r.at])) {
            combinator = text[r.at++];
            while (r.at < text.size() && ws(text[r.at])) ++r.at;
        }
        // The first compound has nothing before it, so leading space or a leading sign is
        // discarded.
        if (static_cast<std::int32_t>(sheet->compounds.size()) == compound_lo) combinator = 0;
        if (!r.compound(combinator)) break;
    }
    const auto compound_hi = static_cast<std::int32_t>(sheet->compounds.size());
    // A rejected selector is rolled back to the two marks taken above, leaving no orphaned
    // compounds or simples. The declarations stay, because the other selectors of the rule set
    // share them.
    if (compound_hi == compound_lo || compound_hi - compound_lo > css_compound_limit) {
        sheet->compounds.resize(static_cast<std::size_t>(compound_lo));
        sheet->simples.resize(simple_mark);
        return;
    }
    // The three counts are packed so that a plain integer comparison ranks them: `#a .b c` gives
    // 65536 + 256 + 1 = 65793.
    sheet->rules.push_back({.compound_lo = compound_lo,
                            .compound_hi = compound_hi,
                            .decl_lo = decl_lo,
                            .decl_hi = decl_hi,
                            .specificity = r.ids << 16 | r.classes << 8 | r.types,
                            .order = order,
                            .first_letter = r.first_letter});
    index_rule(sheet, static_cast<std::int32_t>(sheet->rules.size() - 1));
}

// Declarations are stored first, then every selector in the comma list gets its own rule pointing
// at that one range. A block without usable declarations adds no rules.
void rule_set(Css_Sheet* sheet, std::string_view selectors, std::string_view block) {
    if (sheet->rules.size() >= std::size_t(css_rule_limit)) return;
    const auto decl_lo = static_cast<std::int32_t>(sheet->decls.size());
    css_declarations(block, &sheet->decls);
    // Goes back to the start of this block, not to the limit, so a block is held whole or not at
    // all. A smaller block later can still fit.
    if (sheet->decls.size() > std::size_t(css_decl_limit)) sheet->decls.resize(std::size_t(decl_lo));
    const auto decl_hi = static_cast<std::int32_t>(sheet->decls.size());
    if (decl_hi == decl_lo) return;
    std::size_t at = 0;
    // `<=` with the clamped comma handles the last selector: there `comma` is the text's size and
    // `at` moves one past it, ending the loop. The rule limit is tested again for each selector,
    // because a single list can reach it.
    while (at <= selectors.size() && sheet->rules.size() < std::size_t(css_rule_limit)) {
        const std::size_t comma = std::min(selectors.find(',', at), selectors.size());
        const std::string_view one = css_trim(selectors.substr(at, comma - at));
        if (!one.empty()) add_selector(sheet, one, decl_lo, decl_hi);
        at = comma + 1;
    }
}

void font_face(Css_Sheet* sheet, std::string_view block, std::string_view base) {
    // A local list, so descriptors of a font face neither enter the sheet's declarations nor count
    // against their limit.
    std::vector<Css_Decl> decls;
    css_declarations(block, &decls);
    Css_Font font;
    for (const Css_Decl& d : decls) {
        if (d.property == "font-family") {
            font.family = ascii_lower(unquote(d.value));
        } else if (d.property == "src") {
            if (const std::string_view url = css_url(d.value); !url.empty()) path_join(base, url, &font.path);
        } else if (d.property == "font-style") {
            font.italic = contains(d.value, "italic") || contains(d.value, "oblique");
        } else if (d.property == "font-weight") {
            // 400 stands in for an unreadable weight. The result is at most 1000, so it fits the
            // 16-bit field.
            font.weight = static_cast<std::uint16_t>(parse_weight(d.value, 400));
        }
    }
    // A face needs both a name to be asked for and a file to load; without either it is left out.
    if (!font.family.empty() && !font.path.empty()) sheet->fonts.push_back(std::move(font));
}

// Looks for words in the whole prelude and does not evaluate conditions such as widths, so `all
// and (min-width: 30em)` applies. The order matters: the Kindle words are decided before the print
// test, and `print, screen` passes because screen is named too.
bool media_applies(std::string_view prelude) {
    const std::string m = ascii_lower(prelude);
    if (contains(m, "amzn-mobi") && !contains(m, "not")) return false;
    if (contains(m, "amzn-kf8")) return true;
    if (contains(m, "print") && !contains(m, "screen") && !contains(m, "all")) return false;
    return !contains(m, "prefers-color-scheme: dark");
}

void import(Css_Sheet* sheet, std::string_view prelude, std::string_view base, Css_Fetch fetch, const void* data,
            int depth) {
    // A top-level sheet is at depth 0, so sheets at depths 0 to 3 may import and one at depth 4
    // may not. Nested blocks raise the same counter.
    if (!fetch || depth >= css_import_depth) return;
    const std::string_view url = css_url(prelude);
    if (url.empty()) return;
    std::string path;
    path_join(base, url, &path);
    const std::string text = sheet_fetch(sheet, path, fetch, data);
    if (text.empty()) return;
    // The imported sheet's own path becomes the base, so its relative addresses resolve from where
    // it lies. Its rules are added before parsing of the importing sheet goes on, which gives them
    // lower order numbers.
    sheet_add(sheet, text, path, fetch, data, depth + 1);
}

// Walks the text one construct at a time: a rule set goes to rule_set, an at-rule ends at ';' or
// opens a block. Blocks of applicable @media and of @supports are parsed recursively into the same
// sheet.
void parse(Css_Sheet* sheet, std::string_view text, std::string_view base, Css_Fetch fetch, const void* data,
           int depth) {
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (ws(text[at]) || text[at] == ';')) ++at;
        if (at >= text.size()) return;
        if (text[at] != '@') {
            const std::size_t open = text.find('{', at);
            if (open == std::string_view::npos) return;
            const std::size_t close = block_close(text, open);
            rule_set(sheet, text.substr(at, open - at), text.substr(open + 1, close - open - 1));
            // An unclosed block reaches the text's end, so `at` lands one past it and the loop
            // ends after the block's contents were used.
            at = close + 1;
            continue;
        }
        std::size_t end = ++at;
        while (end < text.size() && (name_char(text[end]) || text[end] == '.' || text[end] == ':')) ++end;
        const std::string name = ascii_lower(text.substr(at, end - at));
        // Whichever comes first decides the form: ';' for a statement such as @import, '{' for a
        // block.
        const std::size_t stop = text.find_first_of(";{", end);
        if (stop == std::string_view::npos) return;
        const std::string_view prelude = css_trim(text.substr(end, stop - end));
        if (text[stop] == ';') {
            if (name == "import") import(sheet, prelude, base, fetch, data, depth);
            at = stop + 1;
            continue;
        }
        const std::size_t close = block_close(text, stop);
        const std::string_view block = text.substr(stop + 1, close - stop - 1);
        // Set before the name is looked at, so an at-rule that is not handled, such as @page, is
        // skipped together with its block.
        at = close + 1;
        if (name == "font-face") {
            font_face(sheet, block, base);
        } else if ((name == "media" && media_applies(prelude)) || name == "supports") {
            if (depth + 1 < css_nesting_limit) parse(sheet, block, base, fetch, data, depth + 1);
        }
    }
}

}  // namespace

std::string_view css_trim(std::string_view s) {
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

void sheet_add(Css_Sheet* sheet, std::string_view text, std::string_view base, Css_Fetch fetch, const void* fetch_data,
               int depth) {
    if (contains(text, "/*")) {
        // The stripped copy has to live until parse returns, because parse works on views into it.
        // What the sheet keeps are strings of its own. Text without comments is parsed in place,
        // with no copy.
        const std::string clean = without_comments(text);
        parse(sheet, clean, base, fetch, fetch_data, depth);
    } else {
        parse(sheet, text, base, fetch, fetch_data, depth);
    }
}

std::string sheet_fetch(Css_Sheet* sheet, std::string_view path, Css_Fetch fetch, const void* fetch_data) {
    if (!fetch || static_cast<int>(sheet->imported.size()) >= css_import_limit) return {};
    // The path is recorded before the fetch, so a sheet that imports itself is refused on the
    // second request. A failed fetch also uses one of the 64 places.
    if (!sheet->imported.emplace(path).second) return {};
    std::string text = fetch(path, static_cast<std::uint64_t>(css_import_bytes - sheet->imported_bytes), fetch_data);
    // Checks again in case `fetch` returned more than it was allowed. This keeps the spent total
    // at or below the budget, so the remainder passed above cannot go negative.
    if (sheet->imported_bytes + static_cast<std::int64_t>(text.size()) > css_import_bytes) return {};
    sheet->imported_bytes += static_cast<std::int64_t>(text.size());
    return text;
}

std::vector<std::string_view> split_outside_parens(std::string_view text) {
    std::vector<std::string_view> out;
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // Held at zero: after a stray ')' as in "a:1); b:2" a negative depth would stop the
            // next ';' from cutting.
            depth = depth > 0 ? depth - 1 : 0;
        } else if (c == ';' && depth == 0) {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(text.substr(start));
    return out;
}

std::string_view css_url(std::string_view value) {
    const std::string folded = ascii_lower(value);
    // The lower-cased copy only locates "url("; the address is cut from the original and keeps its
    // case. For "URL(x.css) screen" the address runs from 4 to the ')' at 9. Without a closing
    // parenthesis the search falls through to quotes.
    if (const std::size_t open = folded.find("url("); open != std::string::npos) {
        const std::size_t close = value.find(')', open + 4);
        if (close != std::string_view::npos) return unquote(value.substr(open + 4, close - open - 4));
    }
    const std::size_t q = value.find_first_of("\"'");
    if (q == std::string_view::npos) return {};
    const std::size_t end = value.find(value[q], q + 1);
    if (end == std::string_view::npos) return {};
    return value.substr(q + 1, end - q - 1);
}

int parse_weight(std::string_view value, int inherited) {
    const std::string v = ascii_lower(css_trim(value));
    if (v == "normal") return 400;
    if (v == "bold") return 700;
    // Steps by 300 with a ceiling: 400 gives 700, and 700 gives 900, not 1000.
    if (v == "bolder") return std::min(inherited + 300, 900);
    if (v == "lighter") return inherited <= 400 ? 300 : inherited - 300;
    int n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole text has to be the number, so "600px" is refused. Empty or overflowing input sets
    // `ec` and also ends in `inherited`.
    if (ec == std::errc{} && end == v.data() + v.size() && n >= 100 && n <= 1000) return n;
    return inherited;
}

}  // namespace bookcore
