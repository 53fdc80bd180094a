// The style of one element: inherited values, the built-in look of its kind, the section's
// matching rules by specificity and order, its `style` attribute, then the important
// declarations.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "apps/bookcore/epub/book.hpp"
#include "apps/bookcore/flow/builder.hpp"
#include "apps/bookcore/markup/ascii.hpp"

namespace bookcore {

namespace {

// Percentages of a margin are taken of a page this many ems wide.
constexpr float page_width_em = 32;

// Index 0 and the -1 that stands for "none" both fail the first test, so links such as `parent`
// can be passed in unchecked and `at` is not called with a negative index. Nodes without a name
// fail too.
bool is_element(const Markup& doc, std::int32_t n) {
    return n > 0 && !at(doc, n).name.empty() && at(doc, n).name != "#document";
}

// Matches the attribute by local name and drops the `found` flag. Code that must tell an absent
// attribute from an empty one calls `markup_attr_local` itself, as the attribute selectors in
// `simple_matches` do.
std::string_view attr(const Markup& doc, std::int32_t n, std::string_view name) {
    return markup_attr_local(doc, n, name).value;
}

// A direction named by a `dir` attribute or CSS `direction` ("rtl", "ltr", "auto", any case);
// none for another word.
std::optional<Text_Dir> direction(std::string_view v) {
    const std::string word = ascii_lower(css_trim(v));
    if (word == "rtl") return Text_Dir::Rtl;
    if (word == "ltr") return Text_Dir::Ltr;
    if (word == "auto") return Text_Dir::Auto;
    return std::nullopt;
}

// The number and unit of a CSS dimension ("1.5em" → 1.5, "em"); false when it has no number.
bool dimension(std::string_view v, float* number, std::string* unit) {
    v = css_trim(v);
    // `std::from_chars` does not accept a leading plus sign, so it is removed here; a minus sign
    // is left for it to read.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    // Parsing stops at the first character that cannot continue the number. In "1.5em" the "e" has
    // no digits after it, so it is not taken as an exponent and the unit stays "em".
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), *number);
    // `from_chars` also accepts words such as "inf" and "nan", which the finite test rejects.
    // `unit` is written only on success, so callers must check the result before using it.
    if (ec != std::errc{} || !std::isfinite(*number)) return false;
    *unit = ascii_lower(v.substr(static_cast<std::size_t>(end - v.data())));
    return true;
}

// Tests one simple selector against element `n`. Type tests compare local names, so a namespace
// prefix in the markup makes no difference. `n` must be a valid node index, because it also
// indexes the sibling arrays.
bool simple_matches(const Markup& doc, const Sibling_Index& sib, const Css_Simple& s, std::int32_t n) {
    const auto i = static_cast<std::size_t>(n);
    const std::string_view local = local_name(at(doc, n).name);
    switch (s.kind) {
        case Css_Kind::Type:
            return local == s.name;
        case Css_Kind::Class:
            return has_word(attr(doc, n, "class"), s.name);
        case Css_Kind::Id:
            return attr(doc, n, "id") == s.name;
        case Css_Kind::Attribute: {
            const Attr_Value a = markup_attr_local(doc, n, s.name);
            if (!a.found) return false;
            const std::string_view v = a.value;
            switch (s.op) {
                // Without an operator the selector asks only for presence, which the `found` test
                // above has already settled; an attribute with an empty value therefore matches.
                case 0:
                    return true;
                case '=':
                    return v == s.value;
                case '~':
                    return has_word(v, s.value);
                case '|':
                    // Matches the whole value or a prefix that ends at a hyphen: "en" matches "en"
                    // and "en-GB" but not "english". The size test keeps the index of the
                    // following character in range.
                    return v == s.value ||
                           (v.starts_with(s.value) && v.size() > s.value.size() && v[s.value.size()] == '-');
                case '^':
                    // Every string starts with, ends with and contains the empty string, so
                    // without the emptiness test in these three cases an empty operand would match
                    // any element that has the attribute.
                    return !s.value.empty() && v.starts_with(s.value);
                case '$':
                    return !s.value.empty() && v.ends_with(s.value);
                case '*':
                    return !s.value.empty() && v.find(s.value) != std::string_view::npos;
                default:
                    return false;
            }
        }
        case Css_Kind::First_Child:
            // The index links elements only, so text before the element does not stop it from
            // being the first child.
            return sib.previous[i] < 0;
        case Css_Kind::Last_Child:
            return sib.next[i] < 0;
        case Css_Kind::First_Of_Type:
            return sib.first_of_type[i];
        case Css_Kind::Universal:
            return true;
        case Css_Kind::Not_Type:
            return local != s.name;
        case Css_Kind::Not_Class:
            return !has_word(attr(doc, n, "class"), s.name);
        case Css_Kind::Not_Id:
            return attr(doc, n, "id") != s.name;
        case Css_Kind::Never:
            return false;
    }
    return false;
}

// Matches a rule's compounds right to left. Every answer is kept for the build (by
// compound and element), so a selector costs at most once per element whatever its
// combinators, and walks along siblings and ancestors loop instead of recursing.
struct Matcher {
    // A matcher is made for one rule and one element, while `memo` outlives it and is shared by
    // the whole build. Memo keys do not include `first`, so kept answers rely on a compound index
    // belonging to a single rule.
    const Markup& doc;
    const Sibling_Index& sib;
    const Css_Sheet& sheet;
    Match_Memo& memo;
    std::int32_t first;  // the rule's leftmost compound

    static std::uint64_t key(std::int32_t c, std::int32_t n) {
        // Both halves go through an unsigned 32-bit type first, so that a sign extension cannot
        // spill into the other half. Compound 2 and node 5 give 2 * 2^32 + 5 = 8589934597.
        return std::uint64_t(std::uint32_t(c)) << 32 | std::uint32_t(n);
    }
    // All simple selectors of the compound must hold on the same element; a compound with an empty
    // range matches any element.
    bool compound_matches(std::int32_t c, std::int32_t n) {
        const Css_Compound& comp = sheet.compounds[static_cast<std::size_t>(c)];
        for (std::int32_t s = comp.simple_lo; s < comp.simple_hi; ++s)
            if (!simple_matches(doc, sib, sheet.simples[static_cast<std::size_t>(s)], n)) return false;
        return true;
    }
    // One step to the previous element sibling or to the parent element. Either way -1 ends the
    // walk, and a parent that is not an element, such as the document node, counts as the end.
    std::int32_t step(bool siblings, std::int32_t n) {
        if (siblings) return sib.previous[static_cast<std::size_t>(n)];
        const std::int32_t p = at(doc, n).parent;
        return is_element(doc, p) ? p : -1;
    }
    // Whether compound `c - 1` matches some element before `n` (siblings) or above it.
    bool any_along(std::int32_t c, std::int32_t n, bool siblings) {
        // An entry for (c, x) says whether compound `c - 1` matches something strictly beyond `x`,
        // not `x` itself. Sibling and ancestor answers differ for the same key, hence the two
        // maps.
        auto& known = siblings ? memo.sibling_any : memo.ancestor_any;
        std::vector<std::int32_t> chain;
        bool found = false;
        // Walks outward from `n`, collecting the nodes whose answer is unknown, until it meets a
        // known one or runs out. If `n` itself is known the chain stays empty and the kept answer
        // is returned directly.
        for (std::int32_t x = n;;) {
            if (auto it = known.find(key(c, x)); it != known.end()) {
                found = it->second;
                break;
            }
            chain.push_back(x);
            x = step(siblings, x);
            if (x < 0) break;
        }
        // Fills in answers from the farthest node back to `n`, each building on the one beyond it.
        // For "div p" with a p in a section in a div, the div's own entry is false if no div
        // encloses it, the section's becomes true because its parent matches, and the p inherits
        // that true.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const std::int32_t p = step(siblings, *it);
            found = (p >= 0 && from(c - 1, p)) || found;
            known[key(c, *it)] = found;
        }
        return found;
    }
    // Compound `c` of `rule` matches element `n`, and the compounds left of it match around it.
    bool from(std::int32_t c, std::int32_t n) {
        // Calls go from compound `c` to `c - 1`, directly or through `any_along`, so recursion is
        // as deep as the rule has compounds, however deep the markup is. Failed matches are kept
        // as well as successful ones.
        if (auto it = memo.from.find(key(c, n)); it != memo.from.end()) return it->second;
        bool match = compound_matches(c, n);
        if (match && c != first) {
            // A compound stores the combinator that joins it to the one on its left. In "ul > li"
            // the li compound holds '>', and the ul compound is `first`, where the search ends.
            switch (sheet.compounds[static_cast<std::size_t>(c)].combinator) {
                case '>': {
                    const std::int32_t p = step(false, n);
                    match = p >= 0 && from(c - 1, p);
                    break;
                }
                case '+': {
                    const std::int32_t p = step(true, n);
                    match = p >= 0 && from(c - 1, p);
                    break;
                }
                case '~':
                    match = any_along(c, n, true);
                    break;
                default:
                    // Any other combinator value is treated as the descendant relation, which
                    // accepts a match at any height above the element.
                    match = any_along(c, n, false);
                    break;
            }
        }
        memo.from[key(c, n)] = match;
        return match;
    }
};

// Turns a `font-size` value into a multiple of the base size. Relative units scale `parent`:
// "150%" under 1.2 gives 1.8. Absolute ones ignore it: "24px" gives 24 / 16 = 1.5. Negative sizes,
// unreadable values and units not listed below return the parent's size.
float font_size(std::string_view value, float parent) {
    const std::string v = ascii_lower(css_trim(value));
    struct Named {
        std::string_view name;
        float size;
    };
    static constexpr Named named[] = {{"xx-small", 0.5625F}, {"x-small", 0.625F}, {"small", 0.8125F}, {"medium", 1},
                                      {"large", 1.125F},     {"x-large", 1.5F},   {"xx-large", 2},    {"xxx-large", 3}};
    for (const Named& n : named)
        if (v == n.name) return n.size;
    if (v == "smaller") return parent / 1.2F;
    if (v == "larger") return parent * 1.2F;
    float number = 0;
    std::string unit;
    if (!dimension(v, &number, &unit) || number < 0) return parent;
    float size = parent;
    if (unit == "em")
        size = number * parent;
    else if (unit == "%")
        size = number / 100 * parent;
    else if (unit == "ex")
        size = number / 2 * parent;
    else if (unit == "rem")
        size = number;
    else if (unit == "px")
        size = number / 16;
    else if (unit == "pt")
        size = number / 12;
    else if (unit.empty() && number == 0)
        size = 0;
    // The lower bound keeps a computed size above zero, since lengths are later divided by it; "0"
    // therefore gives 0.1.
    return std::clamp(size, 0.1F, 20.0F);
}

// Finds the marker name as the whole value or as its first or last word, so "square inside" and
// "inside square" both give 2. A value naming no known marker keeps `current`.
std::uint8_t marker_style(std::string_view value, std::uint8_t current) {
    struct Named {
        std::string_view name;
        std::uint8_t style;
    };
    static constexpr Named named[] = {{"disc", 0},        {"circle", 1},      {"square", 2},        {"decimal", 3},
                                      {"lower-alpha", 4}, {"lower-latin", 4}, {"upper-alpha", 5},   {"upper-latin", 5},
                                      {"lower-roman", 6}, {"upper-roman", 7}, {"none", marker_none}};
    const std::string v = ascii_lower(value);
    // Table order decides when two names are present. "none" is last, so "square none" gives 2
    // rather than no marker.
    for (const Named& n : named)
        if (v == n.name || v.starts_with(std::string(n.name) + " ") || v.ends_with(" " + std::string(n.name)))
            return n.style;
    return current;
}

// Expects lower-cased input. Words such as "auto" and "avoid" give false, and because `apply`
// assigns the result, they also cancel a break set by a weaker rule.
bool page_break(std::string_view v) {
    return v == "always" || v == "page" || v == "left" || v == "right" || v == "recto" || v == "verso";
}

// Returns views into `v`, which must outlive them. No returned word is empty, so callers may read
// its first character; the `font` case also relies on the views pointing into the original text to
// recover an offset.
std::vector<std::string_view> words(std::string_view v) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n')) ++i;
        const std::size_t start = i;
        while (i < v.size() && v[i] != ' ' && v[i] != '\t' && v[i] != '\n') ++i;
        if (i > start) out.push_back(v.substr(start, i - start));
    }
    return out;
}

// Keeps only the first name of the list, without its quotes and lower-cased: "'Book Serif', serif"
// gives "book serif". The length test stops a lone quote from being stripped as both ends of a
// pair.
std::string first_family(std::string_view list) {
    const std::string_view first = css_trim(list.substr(0, list.find(',')));
    std::string_view f = first;
    if (f.size() >= 2 && (f.front() == '"' || f.front() == '\'') && f.back() == f.front())
        f = f.substr(1, f.size() - 2);
    return ascii_lower(css_trim(f));
}

// Writes one declaration into `s`, overwriting what weaker ones left there; properties not handled
// here are ignored. Relative font sizes and weights are worked out from `parent` rather than `s`,
// so two matching rules that both say "1.5em" give 1.5 times the parent's size, not 2.25.
void apply(Computed_Style* s, const Computed_Style& parent, const Css_Decl& d) {
    const std::string_view p = d.property;
    const std::string v = ascii_lower(d.value);
    if (p == "display") {
        struct Named {
            std::string_view name;
            Display display;
        };
        static constexpr Named named[] = {{"inline", Display::Inline},
                                          {"block", Display::Block},
                                          {"none", Display::None},
                                          {"list-item", Display::List_Item},
                                          {"table", Display::Table},
                                          {"table-row", Display::Table_Row},
                                          {"table-cell", Display::Table_Cell},
                                          {"inline-block", Display::Inline_Block},
                                          {"flex", Display::Block},
                                          {"grid", Display::Block},
                                          {"table-row-group", Display::Block},
                                          {"table-header-group", Display::Block},
                                          {"table-footer-group", Display::Block},
                                          {"table-caption", Display::Block},
                                          {"inline-flex", Display::Inline_Block},
                                          {"inline-table", Display::Inline_Block}};
        // An unknown display value leaves the current one in place. Flex and grid containers have
        // no layout of their own here and become plain blocks.
        for (const Named& n : named)
            if (v == n.name) s->display = n.display;
    } else if (p == "font-size") {
        s->size = font_size(v, parent.size);
    } else if (p == "font-weight") {
        s->weight = parse_weight(v, parent.weight);
    } else if (p == "font-style") {
        s->italic = v.find("italic") != std::string::npos || v.find("oblique") != std::string::npos;
    } else if (p == "font-variant" || p == "font-variant-caps") {
        s->small_caps = v.find("small-caps") != std::string::npos;
    } else if (p == "font-family") {
        s->family = first_family(d.value);
    } else if (p == "font") {
        // Splits `d.value` rather than the lower-cased copy, because the family offset below is
        // found by subtracting pointers into the same string.
        const std::vector<std::string_view> w = words(d.value);
        for (std::size_t i = 0; i < w.size(); ++i) {
            const std::string t = ascii_lower(w[i]);
            if (t == "italic" || t == "oblique") {
                s->italic = true;
            } else if (t == "small-caps") {
                // Must be tested before the size branch, which looks for "small" anywhere in the
                // word and would take "small-caps" for a font size.
                s->small_caps = true;
            } else if (t == "bold" || t == "bolder" || t == "lighter" ||
                       (t.size() == 3 && t[0] >= '1' && t[0] <= '9')) {
                s->weight = parse_weight(t, parent.weight);
            } else if (t != "normal" &&
                       ((t[0] >= '0' && t[0] <= '9') || t[0] == '.' || t.find("small") != std::string::npos ||
                        t.find("large") != std::string::npos || t == "medium")) {
                // The part after a slash is the line height and is dropped: "1.2em/1.5" is read as
                // "1.2em".
                s->size = font_size(std::string_view(t).substr(0, t.find('/')), parent.size);
                // The index is capped so that a size standing last does not read past the end; the
                // next line then skips the family. Otherwise everything from the following word to
                // the end of the value is used, which keeps family names containing spaces whole.
                const std::size_t family_at =
                    static_cast<std::size_t>(w[std::min(i + 1, w.size() - 1)].data() - d.value.data());
                if (i + 1 < w.size()) s->family = first_family(std::string_view(d.value).substr(family_at));
                break;
            }
        }
    } else if (p == "white-space") {
        s->pre = v.starts_with("pre") || v == "break-spaces";
    } else if (p == "text-decoration" || p == "text-decoration-line") {
        // Both flags are set from the one value, so "none" clears an inherited line and
        // "underline" alone also clears a strike.
        s->underline = v.find("underline") != std::string::npos;
        s->strike = v.find("line-through") != std::string::npos;
    } else if (p == "vertical-align") {
        // Values other than these three, such as "top", leave the inherited shift alone, while
        // `middle` is decided afresh by every declaration.
        s->shift = v == "super" ? Shift::Super : v == "sub" ? Shift::Sub : v == "baseline" ? Shift::None : s->shift;
        s->middle = v == "middle";
    } else if (p == "text-transform") {
        s->transform = v == "uppercase" ? 1 : v == "lowercase" ? 2 : v == "capitalize" ? 3 : 0;
    } else if (p == "direction") {
        // "auto" is accepted from the `dir` attribute but not from CSS, so here it changes
        // nothing.
        if (const std::optional<Text_Dir> dir = direction(v); dir && *dir != Text_Dir::Auto) s->dir = *dir;
    } else if (p == "text-align") {
        struct Named {
            std::string_view name;
            Align align;
        };
        static constexpr Named named[] = {{"left", Align::Left},     {"right", Align::Right},
                                          {"center", Align::Center}, {"justify", Align::Justify},
                                          {"start", Align::Start},   {"end", Align::End}};
        for (const Named& n : named)
            if (v == n.name) s->align = n.align;
    } else if (p == "text-indent") {
        s->indent = length_em(v, s->size);
        // Set even for a zero indent, so that layout can tell "text-indent: 0" from no indent
        // being given.
        s->indent_set = true;
    } else if (p == "margin") {
        const std::vector<std::string_view> w = words(v);
        if (w.empty() || w.size() > 4) return;
        // The row is the number of values less one, the column is the side (top, right, bottom,
        // left), and the entry is the value to use. "1em 2em" uses {0, 1, 0, 1}: 1 above and
        // below, 2 on the right and left. With three values the left side repeats the right one.
        static constexpr std::size_t pick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
        for (std::size_t side = 0; side < 4; ++side) s->margin[side] = length_em(w[pick[w.size() - 1][side]], s->size);
    } else if (p.starts_with("margin-")) {
        static constexpr std::string_view sides[] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
        for (std::size_t side = 0; side < 4; ++side)
            if (p == sides[side]) s->margin[side] = length_em(v, s->size);
    } else if (p == "page-break-before" || p == "break-before") {
        s->break_before = page_break(v);
    } else if (p == "page-break-after" || p == "break-after") {
        s->break_after = page_break(v);
        // "avoid" and values beginning with it, such as "avoid-page", tie the block to the next
        // one; any other value unties it.
        s->keep_with_next = v.starts_with("avoid");
    } else if (p == "list-style-type" || p == "list-style") {
        s->marker = marker_style(v, s->marker);
    } else if (p == "width" || p == "height") {
        // The comparison serves as the index: false is 0 for width, true is 1 for height.
        // Percentages are stored as 0, which means not given.
        s->picture_em[p == "height"] = v.ends_with('%') ? 0 : length_em(v, s->size);
    }
}

// The built-in look of the element kinds.
void defaults(Computed_Style* s, const Flow_Builder& b, std::int32_t node, std::string_view n) {
    // Runs after inheritance and before any rule, so `s` still holds the parent's size and weight,
    // and whatever is set here can be overridden. The helper uses `top` for the bottom margin too,
    // and `side` for the left margin only.
    auto block = [&](float top, float side = 0) {
        s->display = Display::Block;
        s->margin = {top, 0, top, side};
    };
    static constexpr std::string_view blocks[] = {
        "div",    "section", "article", "nav",        "header", "footer",   "main",   "address", "center",
        "dl",     "dt",      "body",    "html",       "form",   "fieldset", "legend", "details", "summary",
        "hgroup", "caption", "aside",   "figcaption", "thead",  "tbody",    "tfoot",  "hr"};
    // Display is not inherited, so elements neither listed here nor handled below stay inline.
    if (std::find(std::begin(blocks), std::end(blocks), n) != std::end(blocks)) s->display = Display::Block;
    if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6') {
        static constexpr float sizes[] = {2, 1.5F, 1.17F, 1, 0.83F, 0.67F};
        static constexpr float margins[] = {0.67F, 0.83F, 1, 1.33F, 1.67F, 2.33F};
        const auto level = static_cast<std::size_t>(n[1] - '1');
        block(margins[level]);
        // Multiplies the inherited size: an h1 under a size of 1.2 becomes 2.4. The heading's
        // margins are in ems of this larger size.
        s->size *= sizes[level];
        s->weight = 700;
    } else if (n == "p") {
        block(1);
    } else if (n == "blockquote" || n == "figure") {
        block(1, 2.5F);
        s->margin[1] = 2.5F;
    } else if (n == "ul" || n == "ol") {
        // `b.lists` must not yet contain this list when its style is computed. An outermost list
        // then gets a margin of 1 above and below, a nested one none, and the ul markers go 0, 1,
        // then 2 at all deeper levels.
        block(b.lists.empty() ? 1 : 0, 2.5F);
        if (n == "ul") s->marker = static_cast<std::uint8_t>(std::min<std::size_t>(b.lists.size(), 2));
    } else if (n == "dd") {
        block(0, 2.5F);
    } else if (n == "li") {
        s->display = Display::List_Item;
    } else if (n == "table") {
        s->display = Display::Table;
    } else if (n == "tr") {
        s->display = Display::Table_Row;
    } else if (n == "td" || n == "th") {
        s->display = Display::Table_Cell;
        if (n == "th") s->weight = 700, s->align = Align::Center;
    } else if (n == "pre") {
        block(1);
        s->pre = s->mono = true;
    } else if (n == "code" || n == "tt" || n == "kbd" || n == "samp") {
        s->mono = true;
    } else if (n == "em" || n == "i" || n == "cite" || n == "dfn" || n == "var") {
        s->italic = true;
    } else if (n == "strong" || n == "b") {
        s->weight = parse_weight("bolder", s->weight);
    } else if (n == "small") {
        s->size *= 0.83F;
    } else if (n == "big") {
        s->size *= 1.17F;
    } else if (n == "sup" || n == "sub") {
        s->shift = n == "sup" ? Shift::Super : Shift::Sub;
        // The factor applies at each nesting level, so a sup inside a sup comes to about 0.69 of
        // the surrounding size.
        s->size *= 0.83F;
    } else if (n == "u" || n == "ins") {
        s->underline = true;
    } else if (n == "s" || n == "strike" || n == "del") {
        s->strike = true;
    } else if (n == "font") {
        const std::string_view size = css_trim(attr(*b.markup, node, "size"));
        static constexpr float sizes[] = {0.63F, 0.82F, 1, 1.13F, 1.5F, 2, 3};
        int value = 0;
        // A signed value is counted from 3, the normal size: "+1" picks entry 4 (1.13) and "-2"
        // entry 1 (0.63). Results are held to 1-7. The plus sign is removed before parsing, while
        // the minus stays and makes the number negative.
        const bool relative = !size.empty() && (size[0] == '+' || size[0] == '-');
        const std::string_view digits = relative && size[0] == '+' ? size.substr(1) : size;
        if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc{})
            s->size = sizes[std::clamp(relative ? 3 + value : value, 1, 7) - 1];
    }
    if (n == "center") s->align = Align::Center;
}

}  // namespace

// Walks each node's child list once, so the cost grows with the node count and not with pairs of
// siblings. Entries of nodes that are not elements keep -1 and false.
Sibling_Index sibling_index(const Markup& doc) {
    const std::size_t count = doc.nodes.size();
    Sibling_Index sib{.previous = std::vector<std::int32_t>(count, -1),
                      .next = std::vector<std::int32_t>(count, -1),
                      .first_of_type = std::vector<bool>(count, false)};
    std::unordered_set<std::string_view> seen;
    for (std::size_t parent = 0; parent < count; ++parent) {
        seen.clear();
        std::int32_t before = -1;
        for (std::int32_t c = doc.nodes[parent].first_child; c >= 0; c = at(doc, c).next) {
            if (!is_element(doc, c)) continue;
            sib.previous[static_cast<std::size_t>(c)] = before;
            // An element's `next` is filled in only when the following element turns up, so the
            // last one keeps -1.
            if (before >= 0) sib.next[static_cast<std::size_t>(before)] = c;
            // `insert` reports whether the name is new under this parent. For the children p, h2,
            // p the answers are true, true, false.
            sib.first_of_type[static_cast<std::size_t>(c)] = seen.insert(local_name(at(doc, c).name)).second;
            before = c;
        }
    }
    return sib;
}

// The result is in ems of the element's own font, so absolute units are divided by its size:
// "24px" at size 1.5 gives 24 / 16 / 1.5 = 1, and "10%" at size 1 gives 3.2. A bare number counts
// as pixels; "auto", other words and unknown units give 0.
float length_em(std::string_view value, float size) {
    float number = 0;
    std::string unit;
    if (!dimension(value, &number, &unit)) return 0;
    // Guards the divisions below against a zero or negative size.
    const float base = size > 0 ? size : 1;
    float em = 0;
    if (unit == "em")
        em = number;
    else if (unit == "ex")
        em = number / 2;
    else if (unit == "rem")
        em = number / base;
    else if (unit == "px" || unit.empty())
        em = number / 16 / base;
    else if (unit == "pt")
        em = number / 12 / base;
    else if (unit == "%")
        em = number / 100 * page_width_em / base;
    else if (unit == "in")
        em = number * 6 / base;
    else if (unit == "cm")
        em = number * 6 / 2.54F / base;
    else if (unit == "mm")
        em = number * 0.6F / 2.54F / base;
    // Limits extreme lengths in either direction; negative ones remain possible, for example for
    // hanging indents.
    return std::clamp(em, -100.0F, 100.0F);
}

// Needs `b.markup`, `b.sheet` and `b.siblings` set, with the siblings built from that same markup.
// Although `b` is const, matching writes to its mutable memo, so one builder must not be used from
// two threads at once.
Computed_Style compute(const Flow_Builder& b, std::int32_t node, std::string_view local, const Computed_Style& parent) {
    Computed_Style s;
    // Only the values copied here pass from parent to child. Display, margins, breaks,
    // `keep_with_next`, `drop_cap`, picture size and `middle` start again from their initial
    // values on each element.
    s.size = parent.size;
    s.weight = parent.weight;
    s.italic = parent.italic;
    s.small_caps = parent.small_caps;
    s.mono = parent.mono;
    s.pre = parent.pre;
    s.underline = parent.underline;
    s.strike = parent.strike;
    s.shift = parent.shift;
    s.transform = parent.transform;
    s.align = parent.align;
    s.dir = parent.dir;
    s.indent = parent.indent;
    s.indent_set = parent.indent_set;
    s.marker = parent.marker;
    s.family = parent.family;
    defaults(&s, b, node, local);

    const Markup& doc = *b.markup;
    // The element's own direction, under what the style sheets say of it.
    if (const std::optional<Text_Dir> dir = direction(attr(doc, node, "dir")); dir) s.dir = *dir;
    const Css_Sheet& sheet = *b.sheet;
    // The indexes narrow the sheet to rules that could apply, by tag, id and class, plus those
    // filed as universal. Being gathered is not yet a match; the matcher below decides that.
    std::vector<std::int32_t> candidates;
    auto gather = [&](const std::unordered_map<std::string, std::vector<std::int32_t>>& index, std::string_view key) {
        if (auto it = index.find(std::string(key)); it != index.end())
            candidates.insert(candidates.end(), it->second.begin(), it->second.end());
    };
    gather(sheet.by_tag, local);
    if (const std::string_view id = attr(doc, node, "id"); !id.empty()) gather(sheet.by_id, id);
    for (std::string_view word : words(attr(doc, node, "class"))) gather(sheet.by_class, word);
    candidates.insert(candidates.end(), sheet.universal.begin(), sheet.universal.end());
    auto rule = [&](std::int32_t r) -> const Css_Rule& { return sheet.rules[static_cast<std::size_t>(r)]; };
    // Weakest first, because `apply` overwrites: the last declaration written wins. Sorting also
    // brings repeats of a rule together for `unique`, which matters when a class attribute names
    // the same word twice.
    std::sort(candidates.begin(), candidates.end(), [&](std::int32_t x, std::int32_t y) {
        return std::pair(rule(x).specificity, rule(x).order) < std::pair(rule(y).specificity, rule(y).order);
    });
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::erase_if(candidates, [&](std::int32_t r) {
        // The element is the subject of the selector, so matching starts at the rule's last
        // compound and works back to `first`. The memo holds only compound and node numbers, so it
        // is valid for one markup and one sheet.
        Matcher m{.doc = doc, .sib = b.siblings, .sheet = sheet, .memo = b.memo, .first = rule(r).compound_lo};
        return !m.from(rule(r).compound_hi - 1, node);
    });

    // Goes through the matching rules in ascending strength and applies only the declarations
    // whose importance is asked for. It is called twice over the same sorted list, so the order
    // within each pass is the same.
    auto declarations = [&](bool important) {
        for (std::int32_t r : candidates) {
            const Css_Rule& rl = rule(r);
            for (std::int32_t d = rl.decl_lo; d < rl.decl_hi; ++d) {
                const Css_Decl& decl = sheet.decls[static_cast<std::size_t>(d)];
                if (decl.important != important) continue;
                if (!rl.first_letter) {
                    apply(&s, parent, decl);
                } else if (!important && decl.property == "font-size" && s.size > 0) {
                    // A first-letter rule does not style the element itself; only its font size is
                    // used, to judge a drop capital. A letter at least 1.8 times the text size
                    // counts: "3.9em" gives 3.9 / 1.3 = 3 lines and "300%" rounds 2.31 to 2, with
                    // a ceiling of 5.
                    const float ratio = font_size(decl.value, s.size) / s.size;
                    if (ratio >= 1.8F) s.drop_cap = std::min(std::round(ratio / 1.3F), 5.0F);
                }
            }
        }
    };
    declarations(false);
    if (const Attr_Value style = markup_attr(doc, node, "style"); style.found) {
        std::vector<Css_Decl> own;
        css_declarations(style.value, &own);
        for (const Css_Decl& d : own) apply(&s, parent, d);
    }
    declarations(true);
    return s;
}

}  // namespace bookcore
