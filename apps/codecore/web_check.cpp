/*
 * Finds likely mistakes in JavaScript, CSS and HTML by scanning forward with a stack of what is
 * still open, without building a tree. web_check picks the scanner for the language, and
 * html_check hands script and style content to js_check and css_check together with the place
 * where that content starts. The scanners report through a Sink, which turns byte offsets into
 * zero-based lines and columns of the outer document. Things left open are reported only at the
 * end of a scan, so web_check sorts the list last. An unclosed comment, template or tag ends the
 * scan it is found in, because what follows can't be read reliably.
 */
#include "apps/codecore/web_check.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <format>
#include <string>
#include <unordered_map>

#include "apps/codecore/html_place.hpp"
#include "apps/codecore/web_tables.hpp"
#include "apps/codecore/web_text.hpp"

namespace codecore {
namespace {

// Look-ahead with a bounds check: at(t, i + 1, '/') is false on the last byte and doesn't read
// past the end.
bool at(std::string_view t, std::size_t i, char c) { return i < t.size() && t[i] == c; }

// The result is a view into `s`. Both loops test for empty first, so a text of blanks alone ends
// as an empty view.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && web_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && web_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& names) {
    // The comparison is exact, so HTML names have to be lower-cased before they come here.
    return std::ranges::find(names, s) != names.end();
}

// A text placed inside a larger document, and where its problems go.
struct Sink {
    std::string_view text;
    int first_line = 0;
    int first_col = 0;
    // A reference, so the script and style checks of a page append to the same list as the page's
    // own check.
    std::vector<Web_Problem>& problems;

    int line_of(std::size_t offset) const {
        offset = std::min(offset, text.size());
        return first_line + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
    }
    void place(std::size_t offset, int& line, int& col) const {
        offset = std::min(offset, text.size());
        // Searching from offset - 1 puts a line feed on the line it ends. At offset 0 the
        // subtraction would wrap round and search the whole text, hence the separate case.
        const std::size_t nl = offset == 0 ? npos : text.rfind('\n', offset - 1);
        line = line_of(offset);
        // first_col counts only on the text's first line, since later lines start at column 0 of
        // the outer document too. With first_col 8, offset 1 in "ab\ncd" is column 9 and offset 3
        // is column 0.
        col = nl == npos ? static_cast<int>(offset) + first_col : static_cast<int>(offset - nl - 1);
    }
    void add(std::size_t from, std::size_t to, Web_Severity severity, std::string message) {
        Web_Problem p;
        place(from, p.line, p.col);
        // Widens an empty range to one byte so that there is something to mark; place() still
        // clamps it at the end of the text.
        place(std::max(to, from + 1), p.end_line, p.end_col);
        p.severity = severity;
        p.message = std::move(message);
        problems.push_back(std::move(p));
    }
    void error(std::size_t from, std::size_t to, std::string message) {
        add(from, to, Web_Severity::Error, std::move(message));
    }
    // Moves `i` past the block comment that starts there; false, with the problem noted,
    // when it never ends (which ends the check).
    bool skip_comment(std::size_t& i) {
        const std::size_t e = text.find("*/", i + 2);
        if (e == npos) {
            error(i, i + 2, "This comment is never closed (*/).");
            return false;
        }
        i = e + 2;
        return true;
    }
};

// ---- JavaScript ----

char partner_of(char c) {
    // Works in both directions: js_check asks for the opener of a closing bracket and, at the end,
    // for the closer of an opener. The template mark "$" has no partner here and is handled by its
    // own branches.
    switch (c) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case ')': return '(';
    case ']': return '[';
    case '}': return '{';
    default: return 0;
    }
}

// Digits count, so a number is read as a word and a "/" after it is taken as a division.
bool js_word_byte(unsigned char c) { return web_alpha(c) || web_digit(c) || c == '_' || c == '$'; }

// Tells a regular expression from a division by the token before the "/". In "a / b" the word "a"
// isn't in the list, so it divides; after "return" or "=" a regular expression starts. The word
// decides when there is one, and the last byte otherwise.
bool js_regex_allowed(std::string_view last_word, int last_sig) {
    static constexpr std::array<std::string_view, 13> words{
        "do", "in", "of", "case", "else", "return", "typeof", "new", "delete", "void",
        "throw", "yield", "await"};
    if (!last_word.empty()) return one_of(last_word, words);
    // Nothing has been read yet, so the slash can't divide anything.
    if (last_sig < 0) return true;
    // ")" and "]" are absent because they end a value, which a slash then divides.
    return std::string_view("!%&(*+,-:;<=>?[^{|}~").find(static_cast<char>(last_sig)) != npos;
}

struct Opener {
    char c;  // "(", "[", "{", or "$" for a template's "${"
    // Where the bracket stands, or the dollar sign of "${", for the mark and the line named in
    // messages.
    std::size_t offset;
};

}  // namespace

void js_check(std::string_view t, int first_line, int first_col,
              std::vector<Web_Problem>& problems) {
    Sink out{t, first_line, first_col, problems};
    const std::size_t n = t.size();
    std::vector<Opener> open;
    int last_sig = -1;
    std::string_view last_word;
    std::size_t i = 0;
    // Reads a template from `from` (just after "`" or a "}" closing "${"); false when the
    // text ends inside it, which ends the check.
    auto template_from = [&](std::size_t from, std::size_t opened_at) {
        for (std::size_t j = from; j < n;) {
            // A backslash hides the next byte, so an escaped backtick doesn't end the template. At
            // the end of the text `j` may pass `n`, which the loop condition allows for.
            if (t[j] == '\\') { j += 2; continue; }
            if (t[j] == '`') {
                i = j + 1;
                last_sig = '`';
                last_word = {};
                return true;
            }
            // The expression inside "${" is read by the main loop, and the "$" entry marks where
            // the template resumes. In `a${f({})}b` the first "}" closes the object's "{", and the
            // second finds "$" on top and goes back into the template.
            if (t[j] == '$' && at(t, j + 1, '{')) {
                open.push_back({'$', j});
                last_sig = '`';
                i = j + 2;
                return true;
            }
            ++j;
        }
        // After a resume `opened_at` is the "}" that led back into the template, so the mark falls
        // there and not on the first backtick.
        out.error(opened_at, opened_at + 1, "This template is never closed (`).");
        return false;
    };
    while (i < n) {
        const char c = t[i];
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') { ++i; continue; }
        if (c == '"' || c == '\'') {
            const Quoted q = web_quoted(t, i);
            if (!q.closed) out.error(i, q.end, std::format("This string is never closed ({}).", c));
            // For a closed string `q.end` is the closing quote, which is stepped over; otherwise
            // reading resumes at `q.end` itself.
            i = q.closed ? q.end + 1 : q.end;
            last_sig = c;
            last_word = {};
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            open.push_back({c, i});
            last_sig = c;
            last_word = {};
            ++i;
            continue;
        }
        if (c == '`') {
            if (!template_from(i + 1, i)) return;
            continue;
        }
        // Both comment tests must come before the regular expression test, or "//" after an
        // operator would be read as an empty expression.
        if (c == '/' && at(t, i + 1, '/')) {
            while (i < n && t[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && at(t, i + 1, '*')) {
            if (!out.skip_comment(i)) return;
            continue;
        }
        if (c == '/' && js_regex_allowed(last_word, last_sig)) {
            std::size_t j = i + 1;
            bool in_class = false, closed = false;
            // A regular expression can't span lines, so an unclosed one costs only the rest of its
            // line.
            while (j < n && t[j] != '\n') {
                if (t[j] == '\\') { j += 2; continue; }
                // Inside "[...]" a slash is an ordinary character: in /[/]/ the second slash is
                // passed over and the third one closes.
                if (t[j] == '[') in_class = true;
                else if (t[j] == ']') in_class = false;
                else if (t[j] == '/' && !in_class) { closed = true; break; }
                ++j;
            }
            if (closed) {
                // Flags such as the "gi" of /a/gi are skipped with the literal and aren't read as
                // a word.
                i = j + 1;
                while (i < n && js_word_byte(static_cast<unsigned char>(t[i]))) ++i;
            } else {
                // A backslash just before the end moves `j` two bytes on and past the text, so it
                // is brought back to `n`.
                j = std::min(j, n);
                out.error(i, j, "This regular expression is never closed (/).");
                i = j;
            }
            // "/" isn't among the bytes that allow a regular expression, so a slash after this
            // literal divides.
            last_sig = '/';
            last_word = {};
            continue;
        }
        if (c == ')' || c == ']' || c == '}') {
            // Only a "}" with "$" directly on top returns to a template; braces opened inside the
            // expression lie above it and are closed first.
            if (c == '}' && !open.empty() && open.back().c == '$') {
                open.pop_back();
                if (!template_from(i + 1, i)) return;
                continue;
            }
            const char partner = partner_of(c);
            if (open.empty()) {
                out.error(i, i + 1, std::format("There's nothing open for this {} to close.", c));
            } else if (open.back().c == partner) {
                open.pop_back();
            } else {
                const Opener top = open.back();
                // A template's opener is shown as "{", the bracket the reader sees.
                out.error(i, i + 1,
                          std::format("This {} doesn't close the {} on line {}.", c,
                                      top.c == '$' ? '{' : top.c, out.line_of(top.offset) + 1));
                // Recovers so that one slip gives one message. In "([)" the ")" is reported
                // against "[", then the search finds "(" and drops both, leaving nothing to report
                // at the end. In "(}" nothing matches and the stack is emptied.
                // std::prev(found.base()) is the forward iterator to the element the reverse one
                // names.
                auto found = std::find_if(open.rbegin(), open.rend(),
                                          [&](const Opener& o) { return o.c == partner; });
                if (found == open.rend()) open.clear();
                else open.erase(std::prev(found.base()), open.end());
            }
            last_sig = c;
            last_word = {};
            ++i;
            continue;
        }
        if (js_word_byte(u)) {
            const std::size_t from = i;
            while (i < n && js_word_byte(static_cast<unsigned char>(t[i]))) ++i;
            // Kept across blanks, so "return /x/" still sees "return" when it reaches the slash.
            last_word = t.substr(from, i - from);
            last_sig = static_cast<unsigned char>(t[i - 1]);
            continue;
        }
        last_sig = u;
        last_word = {};
        ++i;
    }
    // Reached only when the whole text was read; an unclosed comment or template returns earlier,
    // so the brackets around it aren't reported as well.
    for (const Opener& o : open) {
        if (o.c == '$')
            out.error(o.offset, o.offset + 2, "This ${ in a template is never closed (}).");
        else
            out.error(o.offset, o.offset + 1,
                      std::format("This {} is never closed ({}).", o.c, partner_of(o.c)));
    }
}

// ---- CSS ----

std::optional<std::string_view> nearest(std::string_view word,
                                        const std::vector<std::string_view>& names) {
    // Accepts distances below 3. Each hit lowers the bound to its own distance, so a later name
    // must be strictly closer and the first of equals stays. For "colr", "color" is one edit away
    // and sets the bound to 1, after which only an exact match could replace it.
    std::size_t bound = 3;
    std::optional<std::string_view> best;
    // Two rows of the edit distance table, allocated once and reused for every name.
    std::vector<std::size_t> prev(word.size() + 1), row(word.size() + 1);
    for (std::string_view name : names) {
        // The sizes are unsigned, so the smaller is taken from the larger. The difference is the
        // least number of edits possible, which rules out many names without filling a table.
        const std::size_t diff =
            name.size() > word.size() ? name.size() - word.size() : word.size() - name.size();
        if (diff >= bound) continue;
        // Building the first `j` bytes of the word from nothing takes `j` edits.
        for (std::size_t j = 0; j <= word.size(); ++j) prev[j] = j;
        bool beyond = false;
        for (std::size_t i = 1; i <= name.size() && !beyond; ++i) {
            row[0] = i;
            std::size_t least = row[0];
            for (std::size_t j = 1; j <= word.size(); ++j) {
                const std::size_t replace = prev[j - 1] + (name[i - 1] == word[j - 1] ? 0 : 1);
                row[j] = std::min({prev[j] + 1, row[j - 1] + 1, replace});
                least = std::min(least, row[j]);
            }
            std::swap(prev, row);
            // Values in later rows can't fall below the least of this one, so a name whose whole
            // row has reached the bound can't win.
            beyond = least >= bound;
        }
        // The swap has left the last finished row in `prev`, and its last cell is the distance
        // between the full strings.
        if (!beyond && prev[word.size()] < bound) {
            best = name;
            bound = prev[word.size()];
        }
    }
    return best;
}

namespace {

// Checks the property name of one statement, the text from `from` up to the ";" or "}" at `to`.
// The enclosing block's entry must still be on `holds_rules` when this is called.
void css_check_decl(Sink& out, std::size_t from, std::size_t to, const std::vector<bool>& holds_rules) {
    // Outside any block, or directly inside a grouping rule such as "@media", the text is a
    // selector or an at-rule and has no property name.
    if (holds_rules.empty() || holds_rules.back()) return;
    const std::string_view t = out.text;
    std::size_t s = from;
    for (;;) {
        while (s < to && web_space(static_cast<unsigned char>(t[s]))) ++s;
        if (s + 1 < to && t[s] == '/' && t[s + 1] == '*') {
            // Cutting the text at `to` keeps offsets unchanged while stopping the search from
            // running into the next statement.
            const std::size_t e = t.substr(0, to).find("*/", s + 2);
            if (e == npos) return;
            s = e + 2;
            continue;
        }
        break;
    }
    const std::size_t colon = t.substr(0, to).find(':', s);
    if (colon == npos || colon == s) return;
    std::string_view name = t.substr(s, colon - s);
    while (!name.empty() && web_space(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    // Custom properties ("--x") and vendor names ("-webkit-...") start with a hyphen, nested
    // selectors with "&" and at-rules with "@"; none of them is judged.
    if (name.empty() || name.front() == '-' || name.front() == '&' || name.front() == '@') return;
    // A name with any byte besides letters and hyphens isn't judged either.
    if (!std::ranges::all_of(name, [](char c) { return web_alpha(static_cast<unsigned char>(c)) || c == '-'; }))
        return;
    // The table's keys are lower-case; the message keeps the spelling as typed.
    const std::string lower = web_lower(name);
    const Web_Tables& tables = web_tables();
    if (tables.props.contains(lower)) return;
    const std::optional<std::string_view> near = nearest(lower, tables.prop_names);
    out.add(s, s + name.size(), Web_Severity::Warning,
            std::format("“{}” isn't a CSS property{}", name,
                        near ? std::format(" — did you mean “{}”?", *near) : std::string(".")));
}

}  // namespace

// `decl_from` is the start of the current statement and moves past every ";", "{" and "}". In
// "a{colr:red}" the "{" makes "a" the prelude and sets it to 2, and the "}" then checks
// "colr:red". `open` and `holds_rules` have one entry per open block and must grow and shrink
// together.
void css_check(std::string_view t, int first_line, int first_col,
               std::vector<Web_Problem>& problems) {
    Sink out{t, first_line, first_col, problems};
    const std::size_t n = t.size();
    std::vector<std::size_t> open;
    std::vector<bool> holds_rules;
    std::size_t decl_from = 0;
    std::size_t i = 0;
    while (i < n) {
        const char c = t[i];
        if (c == '"' || c == '\'') {
            const Quoted q = web_quoted(t, i);
            if (!q.closed) out.error(i, q.end, std::format("This string is never closed ({}).", c));
            i = q.end + 1;
            continue;
        }
        if (c == '/' && at(t, i + 1, '*')) {
            if (!out.skip_comment(i)) return;
            continue;
        }
        if (c == ';') {
            css_check_decl(out, decl_from, i, holds_rules);
            decl_from = ++i;
            continue;
        }
        if (c == '{') {
            static constexpr std::array<std::string_view, 8> grouping{
                "@media", "@supports", "@container", "@layer", "@scope", "@document",
                "@starting-style", "@keyframes"};
            const std::string_view prelude = trimmed(t.substr(decl_from, i - decl_from));
            open.push_back(i);
            // Compared by prefix, because conditions or names follow the keyword, as in "@media
            // (min-width: 600px)".
            holds_rules.push_back(std::ranges::any_of(
                grouping, [&](std::string_view g) { return prelude.starts_with(g); }));
            decl_from = ++i;
            continue;
        }
        if (c == '}') {
            // The last declaration of a block may lack its ";", so it is checked here, before the
            // block's entry is popped.
            css_check_decl(out, decl_from, i, holds_rules);
            if (open.empty()) {
                out.error(i, i + 1, "There's nothing open for this } to close.");
            } else {
                open.pop_back();
                holds_rules.pop_back();
            }
            decl_from = ++i;
            continue;
        }
        ++i;
    }
    for (std::size_t o : open) out.error(o, o + 1, "This { is never closed (}).");
}

// ---- HTML ----

namespace {

// HTML lets the end tags of these elements be left out, so they aren't reported when an outer
// element closes or the page ends.
constexpr std::array<std::string_view, 19> html_optional_close{
    "li", "p", "dt", "dd", "tr", "td", "th", "thead", "tbody", "tfoot", "option", "optgroup",
    "colgroup", "caption", "rt", "rp", "html", "head", "body"};

bool html_name_byte(unsigned char c) {
    return web_alpha(c) || web_digit(c) || c == ':' || c == '_' || c == '-';
}
// Bytes that, next to "id", make it part of a longer attribute name such as "data-id" or "idx".
bool id_edge_byte(unsigned char c) { return web_alpha(c) || web_digit(c) || c == '_' || c == '-'; }

struct Open_Element {
    // A view into html_check's lower-cased copy of the page, which has to outlive the stack.
    std::string_view lower;  // the name lower-cased
    std::size_t from;        // the name's offsets in the text
    std::size_t to;
};

// Whether a start tag `next` ends the element `top` without an end tag: "li" ends "li", "td" ends
// "th", "dd" ends "dt", and the names in html_p_closers end "p". Only the innermost element is
// considered, so "<li><b>" followed by "<li>" closes nothing.
bool closes_implicitly(std::string_view top, std::string_view next) {
    static constexpr std::array<std::string_view, 5> self_closers{"option", "li", "tr", "dt", "dd"};
    const auto cell = [](std::string_view s) { return s == "td" || s == "th"; };
    const auto term = [](std::string_view s) { return s == "dt" || s == "dd"; };
    return (top == "p" && one_of(next, html_p_closers)) ||
           (next == top && one_of(next, self_closers)) || (cell(top) && cell(next)) ||
           (term(top) && term(next));
}

// Expects the tag in lower case. A script without a type is JavaScript; one with another type,
// such as "application/json", is skipped so that its data isn't checked as code.
bool script_is_javascript(std::string_view lower_tag) {
    const std::size_t at_type = lower_tag.find("type=");
    if (at_type == npos) return true;
    std::string_view v = lower_tag.substr(at_type + 5);
    while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
    return v.starts_with("module") || v.starts_with("text/javascript") ||
           v.starts_with("application/javascript");
}

// The first id attribute's quoted value in a tag, as offsets into the text.
std::optional<std::pair<std::size_t, std::size_t>> first_id_value(std::string_view text,
                                                                  std::string_view lower,
                                                                  std::size_t tag_from,
                                                                  std::size_t tag_to) {
    // The search runs on the lower-cased copy while values come from `text`, so both must have the
    // same length and offsets.
    const std::string_view tag = lower.substr(tag_from, tag_to - tag_from);
    for (std::size_t a = tag.find("id"); a != npos; a = tag.find("id", a + 1)) {
        if (a > 0 && id_edge_byte(static_cast<unsigned char>(tag[a - 1]))) continue;
        if (a + 2 < tag.size() && id_edge_byte(static_cast<unsigned char>(tag[a + 2]))) continue;
        std::size_t i = a + 2;
        while (i < tag.size() && web_space(static_cast<unsigned char>(tag[i]))) ++i;
        // An "id" not followed by "=" is no attribute with a value, so the search goes on to the
        // next one.
        if (!at(tag, i, '=')) continue;
        ++i;
        while (i < tag.size() && web_space(static_cast<unsigned char>(tag[i]))) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
        const std::size_t close = text.find(text[tag_from + i], tag_from + i + 1);
        if (close == npos || close >= tag_to) return std::nullopt;
        // Leaves the quotes out: in <p id="x"> at offset 0 the quotes are at 6 and 8, giving 7 and
        // 8. An empty id gives two equal offsets, which the caller ignores.
        return std::pair{tag_from + i + 1, close};
    }
    return std::nullopt;
}

void html_check(std::string_view text, std::vector<Web_Problem>& problems) {
    Sink out{text, 0, 0, problems};
    // Names on the stack are views into this string, so it must stay unchanged until the function
    // returns.
    const std::string lower_text = web_lower(text);
    const std::string_view lower = lower_text;
    const std::size_t n = text.size();
    const Web_Tables& tables = web_tables();
    std::vector<Open_Element> open;
    // Maps each id, with its case as written, to the offset of its first use.
    std::unordered_map<std::string_view, std::size_t> ids;
    // How many svg and math elements are open. Above zero, element names aren't checked, end tags
    // aren't reported and nothing closes implicitly, since HTML's rules don't apply to that
    // content.
    int foreign = 0;
    std::size_t i = 0;
    auto content_place = [&](std::size_t offset, int& line, int& col) { out.place(offset, line, col); };
    while (i < n) {
        const std::size_t lt = text.find('<', i);
        if (lt == npos) break;
        if (text.substr(lt, 4) == "<!--") {
            const std::size_t e = text.find("-->", lt + 4);
            if (e == npos) {
                out.error(lt, lt + 4, "This comment is never closed (-->).");
                return;
            }
            i = e + 3;
            continue;
        }
        // Doctypes and processing instructions run to the next ">". Without one the loop ends, and
        // the elements still open are reported.
        if (at(text, lt + 1, '?') || at(text, lt + 1, '!')) {
            const std::size_t e = text.find('>', lt);
            if (e == npos) break;
            i = e + 1;
            continue;
        }
        const bool closing = at(text, lt + 1, '/');
        const std::size_t name_from = lt + (closing ? 2 : 1);
        std::size_t name_to = name_from;
        while (name_to < n && html_name_byte(static_cast<unsigned char>(text[name_to]))) ++name_to;
        // A "<" without a name after it, as in "a < b", is plain text.
        if (name_to == name_from) { i = lt + 1; continue; }
        const std::string_view name = text.substr(name_from, name_to - name_from);
        const std::string_view lname = lower.substr(name_from, name_to - name_from);
        std::size_t gt = npos;
        char quote = 0;
        // Finds the ">" that ends the tag, passing over quoted values so that title="a > b"
        // doesn't end it early. A "<" outside quotes means that this tag was never finished.
        for (std::size_t j = name_to; j < n; ++j) {
            const char c = text[j];
            if (quote) { if (c == quote) quote = 0; continue; }
            if (c == '"' || c == '\'') { quote = c; continue; }
            if (c == '<') break;
            if (c == '>') { gt = j; break; }
        }
        if (gt == npos) {
            out.error(lt, name_to, std::format("<{} is never closed (>).", name));
            return;
        }
        const bool self_closing = text[gt - 1] == '/';
        if (closing) {
            // Lowered before the reports below, so the end tag of the outermost svg is treated as
            // HTML: "<svg><g></svg>" reports the "g".
            if ((lname == "svg" || lname == "math") && foreign > 0) --foreign;
            // Looks for the nearest open element of this name; whatever lies above it wasn't
            // closed. In "<div><b></div>" the "b" is reported and both are removed, while in
            // "<ul><li></ul>" the "li" goes without a message.
            auto found = std::find_if(open.rbegin(), open.rend(),
                                      [&](const Open_Element& e) { return e.lower == lname; });
            if (found != open.rend()) {
                const auto match = std::prev(found.base());
                if (foreign == 0)
                    for (auto e = match + 1; e != open.end(); ++e)
                        if (!one_of(e->lower, html_optional_close))
                            out.error(e->from, e->to,
                                      std::format("<{}> isn't closed before </{}>.",
                                                  text.substr(e->from, e->to - e->from), name));
                open.erase(match, open.end());
            } else if (foreign == 0 && lname != "p") {
                // A lone </p> isn't reported, because HTML parsers turn it into an empty
                // paragraph.
                out.error(lt, name_to + 1, std::format("</{}> has nothing open to close.", name));
            }
            i = gt + 1;
            continue;
        }
        // A hyphen marks a custom element, which no table can list.
        if (foreign == 0 && !tables.elements.contains(lname) && lname.find('-') == npos &&
            lname != "svg" && lname != "math")
            out.add(name_from, name_to, Web_Severity::Warning,
                    std::format("<{}> isn't an HTML element.", name));
        if (const auto id = first_id_value(text, lower, lt, gt + 1); id && id->second > id->first) {
            const std::string_view value = text.substr(id->first, id->second - id->first);
            // Only the first use is stored, so a third use of an id also names the line of the
            // first.
            if (const auto first = ids.find(value); first != ids.end())
                out.add(id->first, id->second, Web_Severity::Warning,
                        std::format("id “{}” is already used on line {}.", value,
                                    out.line_of(first->second) + 1));
            else
                ids.emplace(value, id->first);
        }
        const bool foreign_root = lname == "svg" || lname == "math";
        if (foreign_root) ++foreign;
        i = gt + 1;
        // Void elements such as "br" have no end tag, so pushing them would report them as
        // unclosed.
        if (one_of(lname, html_void_elements)) continue;
        if (self_closing) {
            if (foreign_root) --foreign;
            continue;
        }
        // Done before the push, so a run of "<li>" tags without end tags stays one level deep.
        if (!open.empty() && foreign == 0 && closes_implicitly(open.back().lower, lname))
            open.pop_back();
        open.push_back({lname, name_from, name_to});
        // A "<" in these elements doesn't start a tag, so the scan jumps to the end tag, which the
        // next turn handles like any other. Without an end tag the content runs to the end of the
        // page and the element is reported below.
        if (lname == "script" || lname == "textarea" || lname == "style" || lname == "title") {
            std::size_t end = lower.find(std::string("</") + std::string(lname), i);
            if (end == npos) end = n;
            const std::string_view content = text.substr(i, end - i);
            int line = 0, col = 0;
            // The content's own place in the page, so that problems in a script or style are
            // marked at page positions.
            content_place(i, line, col);
            if (lname == "script" && script_is_javascript(lower.substr(lt, gt + 1 - lt)))
                js_check(content, line, col, problems);
            else if (lname == "style")
                css_check(content, line, col, problems);
            i = end;
        }
    }
    for (const Open_Element& e : open)
        if (!one_of(e.lower, html_optional_close))
            out.error(e.from, e.to,
                      std::format("<{}> is never closed.", text.substr(e.from, e.to - e.from)));
}

}  // namespace

std::vector<Web_Problem> web_check(Web_Lang lang, std::string_view text) {
    std::vector<Web_Problem> problems;
    switch (lang) {
    case Web_Lang::JS: js_check(text, 0, 0, problems); break;
    case Web_Lang::CSS: css_check(text, 0, 0, problems); break;
    case Web_Lang::HTML: html_check(text, problems); break;
    }
    // Unclosed openers are reported after everything that follows them, so the order found isn't
    // the order in the text. The stable sort keeps problems at the same place in the order they
    // were found.
    std::ranges::stable_sort(problems, [](const Web_Problem& a, const Web_Problem& b) {
        return a.line != b.line ? a.line < b.line : a.col < b.col;
    });
    return problems;
}

}  // namespace codecore
