/*
 * Builds the suggestions for a caret at the end of `before`. web_complete calls the function for
 * the language, which appends candidates from the web tables, the fixed lists here and the
 * caller's names, and returns the word being typed; web_rank then filters and orders the list by
 * that word. After a dot in JavaScript, js_type_of guesses the type of the expression on the left
 * from how it ends, and goes through declared_type for variables, with a depth count that ends the
 * recursion. A type is an interface name, or "@" and the name of a JavaScript global; an empty one
 * means unknown.
 */
#include "apps/codecore/web_complete.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "apps/codecore/html_place.hpp"
#include "apps/codecore/web_tables.hpp"
#include "apps/codecore/web_text.hpp"

namespace codecore {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Names that rank before all others of the same match.
constexpr std::array<std::string_view, 104> common_web_names = {
    "div", "span", "a", "p", "ul", "li", "img", "button", "input", "form", "label", "section", "header",
    "footer", "nav", "main", "h1", "h2", "h3", "table", "tr", "td", "script", "style", "link", "meta",
    "select", "option", "textarea", "class", "id", "href", "src", "alt", "type", "name", "value", "title",
    "onclick", "oninput", "onchange", "onsubmit", "onload", "onkeydown", "display", "color", "background",
    "background-color", "margin", "padding", "width", "height", "border", "font-size", "font-family",
    "font-weight", "position", "top", "left", "flex", "grid", "gap", "align-items", "justify-content",
    "text-align", "transition", "transform", "opacity", "z-index", "overflow", "cursor", "none", "block",
    "inline-block", "center", "auto", "absolute", "relative", ":hover", ":focus", ":active", "::before",
    "::after", ":first-child", ":last-child", ":nth-child()", "@media", "@keyframes", "@import", "@font-face",
    "getElementById", "querySelector", "querySelectorAll", "addEventListener", "log", "length", "push", "map",
    "filter", "forEach", "textContent", "innerHTML", "classList", "then"};

// The sizes of these lists are written out. One entry too many fails to compile, but one too few
// leaves an empty name at the end that would be offered like the others, so change the count with
// the list.
constexpr std::array<std::string_view, 41> js_keywords = {
    "async",  "await",  "break",  "case",   "catch",  "class",   "const",    "continue", "debugger",
    "default", "delete", "do",    "else",   "export", "extends", "false",    "finally",  "for",
    "function", "if",   "import", "in",     "instanceof", "let", "new",      "null",     "of",
    "return", "static", "super",  "switch", "this",   "throw",   "true",     "try",      "typeof",
    "undefined", "var", "void",   "while",  "yield"};

// Global objects and their interfaces.
constexpr std::array<Pair, 16> js_well_known = {{{"window", "Window"},
                                                  {"self", "Window"},
                                                  {"globalThis", "Window"},
                                                  {"document", "Document"},
                                                  {"console", "console"},
                                                  {"localStorage", "Storage"},
                                                  {"sessionStorage", "Storage"},
                                                  {"navigator", "Navigator"},
                                                  {"location", "Location"},
                                                  {"history", "History"},
                                                  {"performance", "Performance"},
                                                  {"screen", "Screen"},
                                                  {"crypto", "Crypto"},
                                                  {"customElements", "CustomElementRegistry"},
                                                  {"indexedDB", "IDBFactory"},
                                                  {"caches", "CacheStorage"}}};

constexpr std::array<std::string_view, 24> js_global_functions = {
    "fetch", "setTimeout", "setInterval", "clearTimeout", "clearInterval", "requestAnimationFrame",
    "cancelAnimationFrame", "queueMicrotask", "structuredClone", "alert", "confirm", "prompt",
    "addEventListener", "removeEventListener", "parseInt", "parseFloat", "isNaN", "isFinite",
    "encodeURIComponent", "decodeURIComponent", "encodeURI", "decodeURI", "atob", "btoa"};

// These apply to every property, so they are offered after the property's own values.
constexpr std::array<std::string_view, 5> css_wide_values = {"inherit", "initial", "unset", "revert",
                                                             "revert-layer"};

// Fixed values of attributes, space-separated; the first row of a name wins.
constexpr std::array<Pair, 21> html_attr_values = {{
    {"type", "button checkbox color date datetime-local email file hidden image month number password radio "
             "range reset search submit tel text time url week module text/css text/javascript"},
    {"target", "_blank _self _parent _top"},
    {"method", "get post dialog"},
    {"loading", "lazy eager"},
    {"decoding", "async sync auto"},
    {"dir", "ltr rtl auto"},
    {"rel", "stylesheet icon preload prefetch preconnect modulepreload manifest canonical alternate author "
            "license noopener noreferrer nofollow external help next prev search"},
    {"crossorigin", "anonymous use-credentials"},
    {"referrerpolicy", "no-referrer no-referrer-when-downgrade origin origin-when-cross-origin same-origin "
                       "strict-origin strict-origin-when-cross-origin unsafe-url"},
    {"autocomplete", "on off name email username new-password current-password one-time-code tel "
                     "street-address postal-code country"},
    {"inputmode", "none text decimal numeric tel search email url"},
    {"enterkeyhint", "enter done go next previous search send"},
    {"draggable", "true false"},
    {"contenteditable", "true false plaintext-only"},
    {"spellcheck", "true false"},
    {"translate", "yes no"},
    {"hidden", "hidden until-found"},
    {"popover", "auto manual hint"},
    {"preload", "none metadata auto"},
    {"wrap", "soft hard"},
    {"scope", "row col rowgroup colgroup"},
}};

// What a method returns.
constexpr std::array<Pair, 43> js_return_types = {{
    {"getElementById", "HTMLElement"}, {"querySelector", "HTMLElement"}, {"createElement", "HTMLElement"},
    {"closest", "HTMLElement"}, {"cloneNode", "HTMLElement"}, {"querySelectorAll", "NodeList"},
    {"getElementsByClassName", "HTMLCollection"}, {"getElementsByTagName", "HTMLCollection"},
    {"fetch", "@Promise"}, {"then", "@Promise"}, {"catch", "@Promise"}, {"finally", "@Promise"},
    {"json", "@Promise"}, {"text", "@Promise"}, {"map", "@Array"}, {"filter", "@Array"}, {"slice", "@Array"},
    {"concat", "@Array"}, {"split", "@Array"}, {"keys", "@Array"}, {"values", "@Array"}, {"entries", "@Array"},
    {"from", "@Array"}, {"sort", "@Array"}, {"reverse", "@Array"}, {"flat", "@Array"}, {"flatMap", "@Array"},
    {"toString", "@String"}, {"trim", "@String"}, {"toUpperCase", "@String"}, {"toLowerCase", "@String"},
    {"padStart", "@String"}, {"padEnd", "@String"}, {"replace", "@String"}, {"replaceAll", "@String"},
    {"join", "@String"}, {"toFixed", "@String"}, {"stringify", "@String"},
    {"getContext", "CanvasRenderingContext2D"}, {"getItem", "@String"}, {"getBoundingClientRect", "DOMRect"},
    {"getComputedStyle", "CSSStyleDeclaration"}, {"now", "@Number"},
}};

// What a property holds.
constexpr std::array<Pair, 29> js_property_types = {{
    {"document", "Document"}, {"body", "HTMLElement"}, {"head", "HTMLElement"},
    {"documentElement", "HTMLElement"}, {"activeElement", "HTMLElement"}, {"parentElement", "HTMLElement"},
    {"firstElementChild", "HTMLElement"}, {"lastElementChild", "HTMLElement"},
    {"nextElementSibling", "HTMLElement"}, {"previousElementSibling", "HTMLElement"},
    {"classList", "DOMTokenList"}, {"style", "CSSStyleDeclaration"}, {"dataset", "DOMStringMap"},
    {"localStorage", "Storage"}, {"sessionStorage", "Storage"}, {"location", "Location"},
    {"history", "History"}, {"navigator", "Navigator"}, {"console", "console"},
    {"children", "HTMLCollection"}, {"childNodes", "NodeList"}, {"textContent", "@String"},
    {"innerHTML", "@String"}, {"innerText", "@String"}, {"value", "@String"}, {"id", "@String"},
    {"className", "@String"}, {"href", "@String"}, {"length", "@Number"},
}};

template <std::size_t N>
std::pair<std::string_view, bool> lookup(const std::array<Pair, N>& table, std::string_view key) {
    // The first row with the key wins. The flag tells a missing key from one whose value is empty.
    for (const Pair& p : table)
        if (p.first == key) return {p.second, true};
    return {{}, false};
}

bool is_common(std::string_view label) {
    // Built once, on the first call; its views point at string literals, which last as long as the
    // program.
    static const std::unordered_set<std::string_view> set(common_web_names.begin(), common_web_names.end());
    return set.contains(label);
}

// These classes settle how far back the typed word reaches: a hyphen belongs to a CSS name but
// ends a JavaScript one, where "$" counts instead.
bool css_byte(unsigned char c) { return web_alpha(c) || web_digit(c) || c == '_' || c == '-'; }
bool js_byte(unsigned char c) { return web_alpha(c) || web_digit(c) || c == '_' || c == '$'; }
bool tag_byte(unsigned char c) { return css_byte(c) || c == ':'; }
bool attr_byte(unsigned char c) { return tag_byte(c) || c == '@'; }

// The run of bytes of the class at the end of `s`.
template <class Pred>
std::string_view tail_run(std::string_view s, Pred in) {
    // The result is a view into `s`, empty when the last byte isn't in the class. For "a.foo-b"
    // css_byte gives "foo-b" and js_byte gives "b".
    std::size_t n = s.size();
    while (n > 0 && in(static_cast<unsigned char>(s[n - 1]))) --n;
    return s.substr(n);
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && web_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}
std::string_view trim(std::string_view s) {
    s = trim_end(s);
    while (!s.empty() && web_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    return s;
}

// `lead` goes in front of each label so that it compares with a typed word that includes the mark:
// "#ma" has to match "#main", not "main". The strings are copied, so the items don't depend on the
// names passed in.
template <class Names>
void add(std::vector<Web_Item>& items, const Names& names, Web_Item_Kind kind, std::string_view detail = {},
         std::string_view lead = {}) {
    for (const auto& n : names)
        items.push_back({std::string(lead) + std::string(n), {}, std::string(detail), kind});
}

// Attribute names, each inserted with its "=\"".
void add_attrs(std::vector<Web_Item>& items, const Web_Name_List& names, std::string_view detail) {
    // The label stays the bare name, which is what web_rank compares with the typed word.
    for (std::string_view n : names)
        items.push_back({std::string(n), std::string(n) + "=\"", std::string(detail), Web_Item_Kind::Attribute});
}

// The fixed values of an attribute, empty for one without.
std::vector<std::string_view> html_values(std::string_view attr) {
    std::vector<std::string_view> out;
    auto [values, found] = lookup(html_attr_values, attr);
    // Splits at the spaces. For "get post dialog" the last piece finds no space, so `sp` becomes
    // the size and `from` moves one past it, which ends the loop. An unknown attribute doesn't
    // enter the loop.
    for (std::size_t from = 0; found && from <= values.size();) {
        std::size_t sp = values.find(' ', from);
        if (sp == npos) sp = values.size();
        out.push_back(values.substr(from, sp - from));
        from = sp + 1;
    }
    return out;
}

// The innermost element open at the end of an HTML text; empty when none is.
std::string innermost_open(std::string_view text) {
    // The stack holds views into this local copy, which is why the result is returned as a string
    // of its own.
    const std::string low = web_lower(text);
    const std::string_view t = low;
    std::vector<std::string_view> open;
    for (std::size_t i = t.find('<'); i != npos; i = t.find('<', i)) {
        if (t.substr(i).starts_with("<!--")) {
            const std::size_t e = t.find("-->", i + 4);
            // The text ends inside a comment, so the elements opened before it are the answer.
            if (e == npos) break;
            i = e + 3;
            continue;
        }
        std::size_t j = i + 1;
        const bool closing = j < t.size() && t[j] == '/';
        if (closing) ++j;
        std::size_t k = j;
        while (k < t.size() && tag_byte(static_cast<unsigned char>(t[k]))) ++k;
        const std::string_view name = t.substr(j, k - j);
        const std::size_t gt = t.find('>', k);
        const bool self_closed = gt != npos && t[gt - 1] == '/';
        i = std::max(k, i + 1);
        if (name.empty()) continue;
        if (closing) {
            // An end tag removes its nearest match and all that was opened inside it; one without
            // a match is ignored. For "<ul><li>a</li></" the "li" is gone, the last "</" has no
            // name yet, and "ul" is returned.
            const auto it = std::find(open.rbegin(), open.rend(), name);
            if (it != open.rend()) open.erase(it.base() - 1, open.end());
            continue;
        }
        if (self_closed || std::ranges::find(html_void_elements, name) != html_void_elements.end()) continue;
        open.push_back(name);
        // Script and style content is skipped, so a "<" in it isn't taken for a tag. With the
        // caret still inside, there is no end tag and the element itself is the innermost one.
        if (name == "style" || name == "script") {
            const std::size_t end = t.find(name == "style" ? "</style" : "</script", i);
            if (end == npos) break;
            i = end;
        }
    }
    return open.empty() ? std::string() : std::string(open.back());
}

// Uses the caret's place in the markup to choose the candidates. The returned word must cover the
// same bytes the labels are compared with, hence a different byte class for tags, attributes and
// values.
std::string_view html_complete(std::string_view before, const Web_Names& names, std::vector<Web_Item>& items) {
    const Web_Tables& t = web_tables();
    const Html_Caret at = html_place(before);
    switch (at.place) {
        case Html_Place::Tag_Name: add(items, t.element_names, Web_Item_Kind::Tag); return tail_run(before, tag_byte);
        case Html_Place::Close_Tag:
            // Only the innermost open element is offered, since closing any other one first would
            // leave this one unclosed.
            if (std::string name = innermost_open(before); !name.empty())
                items.push_back({name, name + ">", "the open element", Web_Item_Kind::Tag});
            return tail_run(before, tag_byte);
        case Html_Place::Attr_Name:
            // The element's own attributes come first, and ranking keeps that order among equals.
            // An element not in the table still gets the global and event ones.
            if (auto it = t.elements.find(at.tag); it != t.elements.end()) add_attrs(items, it->second, at.tag);
            add_attrs(items, t.global_attrs, "global");
            add_attrs(items, t.event_attrs, "event");
            return tail_run(before, attr_byte);
        case Html_Place::Attr_Value: {
            // A value may hold several words, so only the part after the last blank or quote is
            // completed: in class="a b" that is "b".
            const std::size_t cut = before.find_last_of(" \"'");
            const std::string_view word = cut == npos ? before : before.substr(cut + 1);
            const std::string_view a = at.attr;
            if (a == "src" || a == "href" || a == "action" || a == "poster" || a == "data") {
                // A "#" at the start of a link points into the page, so ids are offered in place
                // of paths.
                if (word.starts_with('#'))
                    add(items, names.ids, Web_Item_Kind::Selector, "id", "#");
                else
                    add(items, names.paths, Web_Item_Kind::Path);
            } else if (a == "class") {
                add(items, names.classes, Web_Item_Kind::Selector, "class");
            } else if (a == "for" || a == "list" || a == "form" || a == "popovertarget" || a == "aria-labelledby" ||
                       a == "aria-describedby" || a == "aria-controls") {
                add(items, names.ids, Web_Item_Kind::Selector, "id");
            } else {
                // Attributes without a row in the fixed list add nothing.
                add(items, html_values(a), Web_Item_Kind::Value, a);
            }
            return word;
        }
        case Html_Place::Text:
        case Html_Place::Comment: return {};
    }
    return {};
}

// The mark in front of the typed name selects what is offered, and it stays part of the word
// because the labels carry it too.
std::string_view css_selector(std::string_view before, const Web_Names& names, std::vector<Web_Item>& items) {
    const Web_Tables& t = web_tables();
    std::string_view word = tail_run(before, css_byte);
    std::size_t start = before.size() - word.size();
    // Tested before the single marks; otherwise "::be" would be cut to ":be" and no longer be a
    // prefix of "::before".
    if (start >= 2 && before.substr(start - 2, 2) == "::")
        start -= 2;
    else if (start >= 1 && std::string_view("#.:@").find(before[start - 1]) != npos)
        start -= 1;
    word = before.substr(start);
    // front() may not be called on an empty view, so an empty word takes the default and gets
    // element names.
    switch (word.empty() ? '\0' : word.front()) {
        case '#': add(items, names.ids, Web_Item_Kind::Selector, "id", "#"); break;
        case '.': add(items, names.classes, Web_Item_Kind::Selector, "class", "."); break;
        case ':': add(items, t.pseudos, Web_Item_Kind::Selector); break;
        case '@': add(items, t.at_rules, Web_Item_Kind::Keyword); break;
        default: add(items, t.element_names, Web_Item_Kind::Tag); break;
    }
    return word;
}

// Works out from the text before the caret whether a selector, a property name or a value is being
// typed. It looks back for the start of the statement, then for the block around it, and lets that
// block's prelude decide.
std::string_view css_complete(std::string_view before, const Web_Names& names, std::vector<Web_Item>& items) {
    const Web_Tables& t = web_tables();
    std::size_t s = 0, colon = npos;
    // `s` ends just after the last ";", "{" or "}", or at 0. `colon` stays npos while the property
    // name is still being typed.
    for (std::size_t i = before.size(); i > 0; --i) {
        const char c = before[i - 1];
        if (c == ';' || c == '{' || c == '}') {
            s = i;
            break;
        }
        if (c == ':' && colon == npos) colon = i - 1;
    }
    // The nearest "{" before the statement that is still open.
    std::size_t open = npos;
    // `depth` counts blocks that were closed again on the way back. In "@media x{a{}" the "}"
    // raises it to 1, the "{" of "a" lowers it to 0, and the "{" of "@media" is the open one. It
    // is unsigned, so it is lowered only when above zero.
    for (std::size_t j = s, depth = 0; j > 0; --j) {
        const char c = before[j - 1];
        if (c == '}') {
            ++depth;
        } else if (c == '{') {
            if (depth == 0) {
                open = j - 1;
                break;
            }
            --depth;
        }
    }
    // Outside every block only a selector or an at-rule can stand.
    if (open == npos) return css_selector(before, names, items);
    // The prelude runs from the end of the statement before it to the brace. In "a{} b{" the brace
    // is at 5, the last mark before it at 2, and the prelude is "b". An `open` of 0 is handled
    // apart because 0 - 1 would wrap round.
    std::size_t p = before.find_last_of(";{}", open == 0 ? npos : open - 1);
    p = open == 0 || p == npos ? 0 : p + 1;
    const std::string_view prelude = trim(before.substr(p, open - p));
    if (prelude.empty()) return css_selector(before, names, items);
    // Directly inside keyframes only the steps are offered. Within a step the prelude is "from" or
    // "to", so the code below offers properties there as usual.
    if (prelude.starts_with("@keyframes") || prelude.starts_with("@-webkit-keyframes")) {
        add(items, std::array<std::string_view, 2>{"from", "to"}, Web_Item_Kind::Keyword);
        return tail_run(before, css_byte);
    }
    // These blocks hold rules, so their content is completed like the top level.
    for (std::string_view rules :
         {"@media", "@supports", "@container", "@layer", "@scope", "@starting-style", "@document"})
        if (prelude.starts_with(rules)) return css_selector(before, names, items);
    std::string_view d = before.substr(s);
    while (!d.empty() && web_space(static_cast<unsigned char>(d.front()))) d.remove_prefix(1);
    // A statement that starts with one of these marks is a nested rule such as "&:hover", and must
    // be caught before its colon is taken for the end of a property name.
    if (!d.empty() && std::string_view("#&.:[").find(d.front()) != npos) return css_selector(before, names, items);
    if (colon == npos) {
        for (std::string_view n : t.prop_names)
            items.push_back({std::string(n), std::string(n) + ": ", {}, Web_Item_Kind::Property});
        return tail_run(before, css_byte);
    }
    // Lower-cased because the table's keys are, so "COLOR" still finds its values.
    const std::string prop = web_lower(trim(before.substr(s, colon - s)));
    // A custom property can hold anything, so nothing is suggested for its value.
    if (!prop.starts_with("--")) {
        if (auto it = t.props.find(prop); it != t.props.end()) add(items, it->second, Web_Item_Kind::Value, prop);
        add(items, css_wide_values, Web_Item_Kind::Value);
        add(items, t.functions, Web_Item_Kind::Function);
    }
    return tail_run(before, css_byte);
}

// Whether the end of a JavaScript text lies in a string or a comment.
bool js_in_string_or_comment(std::string_view t) {
    // Reads from the start of the text, because whether a quote opens or closes depends on
    // everything before it.
    for (std::size_t i = 0; i < t.size();) {
        const char c = t[i];
        if (c == '"' || c == '\'' || c == '`') {
            std::size_t j = i + 1;
            for (;; ++j) {
                if (j >= t.size()) return true;
                // The escaped byte is stepped over, so \" doesn't end the string; a backslash as
                // the last byte means that the string is still open.
                if (t[j] == '\\') {
                    if (++j >= t.size()) return true;
                    continue;
                }
                if (t[j] == c) break;
                // A plain string ends at the line feed, so a missing quote on an earlier line
                // doesn't turn the rest of the text into a string. Templates may span lines.
                if (t[j] == '\n' && c != '`') break;
            }
            i = j + 1;
        } else if (t.substr(i).starts_with("/*")) {
            const std::size_t e = t.find("*/", i + 2);
            if (e == npos) return true;
            i = e + 2;
        } else if (t.substr(i).starts_with("//")) {
            const std::size_t e = t.find('\n', i + 2);
            if (e == npos) return true;
            i = e;
        } else {
            ++i;
        }
    }
    return false;
}

// The bracket matching the closing one at the end of `s`, scanning back; npos when none.
std::size_t matching_open(std::string_view s, char open, char close) {
    // Expects `s` to end with `close`, which takes the depth to 1 before any opener is met. In
    // "f(a(b))" it rises to 2, falls to 1 at offset 3 and to 0 at offset 1, which is returned.
    int depth = 0;
    for (std::size_t i = s.size(); i > 0; --i) {
        if (s[i - 1] == close) ++depth;
        else if (s[i - 1] == open && --depth == 0) return i - 1;
    }
    return npos;
}

// The type of a declared name: the initializer of its last "const", "let" or "var".
std::string declared_type(std::string_view name, std::string_view text, int depth) {
    // The keywords are tried in this order, and the first with a usable declaration decides, even
    // if another keyword declares the name later in the text.
    for (std::string_view kw : {"const ", "let ", "var "}) {
        const std::string pat = std::string(kw) + std::string(name);
        std::size_t at = npos;
        for (std::size_t from = text.size(); from != npos && from > 0;) {
            // Searches backwards so that the declaration nearest the end wins. Starting at from -
            // 1 makes each further hit lie before the rejected one, so the loop ends.
            const std::size_t f = text.rfind(pat, from - 1);
            if (f == npos) break;
            const std::size_t after = f + pat.size();
            // Whole words only: "const item" must not match inside "const items". The keyword's
            // start is checked in the same way.
            const bool end_ok = after < text.size() && !js_byte(static_cast<unsigned char>(text[after]));
            const bool start_ok = f == 0 || !js_byte(static_cast<unsigned char>(text[f - 1]));
            if (end_ok && start_ok) {
                at = f;
                break;
            }
            from = f;
        }
        if (at == npos) continue;
        std::size_t i = at + pat.size();
        while (i < text.size() && text[i] == ' ') ++i;
        // A declaration without an initializer says nothing about the type, so the next keyword is
        // tried.
        if (i >= text.size() || text[i] != '=' || (i + 1 < text.size() && text[i + 1] == '=')) continue;
        const std::size_t from = ++i;
        // The initializer ends at a comma, semicolon or line feed outside brackets, or at a
        // closing bracket it didn't open. In "let a = f(1, 2), b" the first comma is at level 1
        // and is kept, so the expression is "f(1, 2)".
        for (int level = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (level == 0 && (c == ',' || c == ';' || c == '\n')) break;
            if (c == '(' || c == '[' || c == '{') ++level;
            if (c == ')' || c == ']' || c == '}') {
                if (level == 0) break;
                --level;
            }
        }
        // Only the text before the declaration is passed on, so "let x = x" can't find itself
        // again; the raised depth limits longer chains.
        return js_type_of(text.substr(from, i - from), text.substr(0, at), depth + 1);
    }
    return {};
}

std::string_view js_complete(std::string_view before, const Web_Names& names, std::vector<Web_Item>& items) {
    const Web_Tables& t = web_tables();
    const std::string_view word = tail_run(before, js_byte);
    const std::string_view rest = trim_end(before.substr(0, before.size() - word.size()));
    // A single dot is a member access. Two or more, as in the spread "...list", lead to ordinary
    // names.
    if (rest.ends_with('.') && !rest.ends_with("..")) {
        const std::string type = js_type_of(trim_end(rest.substr(0, rest.size() - 1)), before, 0);
        if (type.starts_with('@')) {
            const std::string_view g = std::string_view(type).substr(1);
            if (auto it = t.js_globals.find(g); it != t.js_globals.end())
                add(items, it->second, Web_Item_Kind::Member, g);
        } else if (!type.empty()) {
            std::string_view iface = type;
            // Climbs to the parents so that inherited members are offered too, each with the
            // interface that has it as its detail. The limit of 8 ends the climb if the parents
            // form a cycle.
            for (int n = 0; n < 8 && !iface.empty(); ++n) {
                const auto it = t.ifaces.find(iface);
                if (it == t.ifaces.end()) break;
                add(items, it->second.members, Web_Item_Kind::Member, iface);
                iface = it->second.parent;
            }
        } else {
            // The type is unknown, so the member names passed by the caller are the best guess.
            add(items, names.members, Web_Item_Kind::Member);
        }
        // Returns here so that keywords and globals aren't offered after a dot.
        return word;
    }
    // Inside a string or comment nothing is added.
    if (js_in_string_or_comment(before)) return word;
    // Items that rank equally keep this order, so with no word typed the keywords lead within the
    // common names and again within the rest.
    add(items, js_keywords, Web_Item_Kind::Keyword);
    for (const Pair& p : js_well_known) items.push_back({std::string(p.first), {}, std::string(p.second), Web_Item_Kind::Variable});
    add(items, js_global_functions, Web_Item_Kind::Function);
    add(items, t.js_global_names, Web_Item_Kind::Variable, "built-in");
    add(items, names.names, Web_Item_Kind::Variable);
    return word;
}

// Whether the bytes of `needle` appear in `hay` in order.
bool subsequence(std::string_view needle, std::string_view hay) {
    // One pass is enough, since taking the earliest match for each byte leaves the most room for
    // the rest: "gebi" is found in "getelementbyid". An empty needle matches everything.
    std::size_t i = 0;
    for (char c : hay)
        if (i < needle.size() && needle[i] == c) ++i;
    return i == needle.size();
}

}  // namespace

// Guesses from the end of the expression: a closing quote, call, bracket or digit settles it, and
// otherwise the last name is looked up. `text` is only used to find declarations.
std::string js_type_of(std::string_view expr, std::string_view text, int depth) {
    const Web_Tables& t = web_tables();
    const std::string_view e = trim(expr);
    // Each receiver and each declaration adds one to the depth, so a chain that reaches five gives
    // up as unknown.
    if (depth > 4 || e.empty()) return {};
    const char last = e.back();
    if (last == '"' || last == '\'' || last == '`') return "@String";
    if (last == ')') {
        const std::size_t open = matching_open(e, '(', ')');
        if (open == npos) return {};
        const std::string_view head = trim_end(e.substr(0, open));
        const std::string_view name = tail_run(head, js_byte);
        const std::string_view lead = trim_end(head.substr(0, head.size() - name.size()));
        // For a "new" expression the type is the constructor's own name; "@" marks those found
        // among the JavaScript globals and not the interfaces.
        if (lead.size() > 2 && lead.ends_with("new")) {
            if (t.ifaces.contains(name)) return std::string(name);
            if (t.js_globals.contains(name)) return "@" + std::string(name);
            return {};
        }
        // Goes by the method's name alone, whatever it is called on: any getItem(...) gives
        // "@String". An unlisted name gives an empty type.
        return std::string(lookup(js_return_types, name).first);
    }
    if (last == ']') {
        const std::size_t open = matching_open(e, '[', ']');
        if (open == npos) return {};
        // A name, ")" or "]" before the bracket makes it an index such as x[0], whose element type
        // isn't known. Otherwise it is an array literal.
        if (open > 0) {
            const unsigned char b = static_cast<unsigned char>(e[open - 1]);
            if (js_byte(b) || b == ')' || b == ']') return {};
        }
        return "@Array";
    }
    // Must come before the name lookup, because js_byte accepts digits. "3.5" passes here, while
    // "x1" contains a letter and goes on as a name.
    if (web_digit(static_cast<unsigned char>(last)) && e.find_first_not_of("0123456789.") == npos) return "@Number";
    const std::string_view name = tail_run(e, js_byte);
    if (name.empty()) return {};
    const std::string_view lead = trim_end(e.substr(0, e.size() - name.size()));
    if (lead.ends_with('.')) {
        // The receiver only has to be of a known type; the property's name decides the result.
        // "document.body" gives "HTMLElement", but "foo.body" gives nothing when "foo" is unknown.
        const std::string receiver = js_type_of(lead.substr(0, lead.size() - 1), text, depth + 1);
        auto [type, found] = lookup(js_property_types, name);
        return found && !receiver.empty() ? std::string(type) : std::string();
    }
    // Well-known globals are tested before declarations, so a variable named "history" counts as
    // History.
    if (auto [iface, found] = lookup(js_well_known, name); found) return std::string(iface);
    if (t.js_globals.contains(name)) return "@" + std::string(name);
    return declared_type(name, text, depth);
}

// Replaces `items` with those that match the word, best first. Matching ignores case except for
// the top tier.
void web_rank(std::string_view word, std::vector<Web_Item>& items) {
    if (word.empty()) {
        // With nothing typed every item is kept, and the common names move to the front without
        // changing order among themselves.
        std::ranges::stable_partition(items, [](const Web_Item& i) { return is_common(i.label); });
        return;
    }
    const std::string low = web_lower(word);
    // Holds an index and not the item, so sorting moves small records and the strings are moved
    // once at the end.
    struct Ranked {
        int tier;
        bool common;
        std::size_t index;
    };
    std::vector<Ranked> kept;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& label = items[i].label;
        // A label equal to the typed word has nothing left to complete.
        if (label == word) continue;
        const std::string l = web_lower(label);
        // For the word "Get", "GetX" is tier 0, "getItem" tier 1 because only its case differs,
        // "widget" tier 2 and "gxext" tier 3. Anything else is dropped.
        const int tier = label.starts_with(word) ? 0
                         : l.starts_with(low)    ? 1
                         : l.find(low) != npos   ? 2
                         : subsequence(low, l)   ? 3
                                                 : -1;
        if (tier >= 0) kept.push_back({tier, is_common(label), i});
    }
    // Within a tier common names come first, then shorter labels; the stable sort leaves the rest
    // in the order they were added.
    std::ranges::stable_sort(kept, [&](const Ranked& a, const Ranked& b) {
        if (a.tier != b.tier) return a.tier < b.tier;
        if (a.common != b.common) return a.common;
        return items[a.index].label.size() < items[b.index].label.size();
    });
    std::vector<Web_Item> out;
    out.reserve(kept.size());
    // Each index occurs once in `kept`, so no item is moved from twice.
    for (const Ranked& r : kept) out.push_back(std::move(items[r.index]));
    items = std::move(out);
}

// The returned word is a view into `before`, which must outlive it. Ranking covers the whole of
// `items`, so entries the caller had already put there are filtered and reordered too.
std::string_view web_complete(Web_Lang lang, std::string_view before, const Web_Names& names,
                              std::vector<Web_Item>& items) {
    (void)web_tables();
    std::string_view word;
    switch (lang) {
        case Web_Lang::HTML: word = html_complete(before, names, items); break;
        case Web_Lang::CSS: word = css_complete(before, names, items); break;
        case Web_Lang::JS: word = js_complete(before, names, items); break;
        // Any other language leaves the list as it was, without ranking.
        default: return {};
    }
    web_rank(word, items);
    return word;
}

}  // namespace codecore
