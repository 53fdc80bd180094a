/*
 * Collects declarations from HTML, CSS and JavaScript into one shared Web_Scan, walking the text
 * front to back. JavaScript is first cut into tokens, and js_scan reads declarations off
 * neighbouring tokens and a brace depth; css_scan works on the bytes directly. html_scan takes
 * attribute values from the tags and passes script and style contents to those two with the line
 * and column where they begin, so results are document positions. Line_Counter turns offsets into
 * positions and only moves forward, so offsets should reach it in ascending order. web_region
 * stands apart and searches backward for an element still open at the end.
 */
#include "apps/codecore/web_scan.hpp"
#include "apps/codecore/web_text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <unordered_set>

namespace codecore {
namespace {

bool is_name_byte(unsigned char c) { return web_alpha(c) || web_digit(c) || c == '_' || c == '-'; }

// Lines and columns of offsets visited in increasing order, counted incrementally.
struct Line_Counter {
    std::string_view text;
    int first_line = 0;
    int first_col = 0;
    std::size_t at = 0;          // line feeds before `at` are counted
    int line = 0;                // relative to the text's first line
    std::size_t line_start = 0;  // offset where `line` starts

    // Never moves back: an offset before `at` would get the line already reached, not its own.
    void advance(std::size_t to) {
        to = std::min(to, text.size());
        for (; at < to; ++at)
            if (text[at] == '\n') { ++line; line_start = at + 1; }
    }
    int line_of(std::size_t offset) { advance(offset); return first_line + line; }
    int col_of(std::size_t offset) {
        advance(offset);
        return static_cast<int>(offset - line_start) + (line == 0 ? first_col : 0);
    }
};

void add_decl(Web_Scan& scan, Line_Counter& lc, std::size_t offset, std::string_view name,
              Web_Decl_Kind kind) {
    Web_Decl d;
    d.name = std::string(name);
    d.line = lc.line_of(offset);
    d.col = lc.col_of(offset);
    d.kind = kind;
    scan.decls.push_back(std::move(d));
}

void add_prop(Web_Scan& scan, std::unordered_set<std::string>& seen, std::string_view name) {
    if (seen.emplace(name).second) scan.props.emplace_back(name);
}

// ---- JavaScript ----

enum class Tok : std::uint8_t { Word, Punct, Literal };

struct Scan_Token {
    Tok kind = Tok::Punct;
    std::string_view text;
    std::size_t offset = 0;
};

// After these words an expression follows, so a slash cannot be a division: `return /x/` against
// `total / x`.
bool regex_after_word(std::string_view w) {
    static constexpr std::array<std::string_view, 13> words{
        "do", "in", "of", "case", "else", "new", "return", "typeof", "delete", "void",
        "throw", "yield", "await"};
    return std::ranges::find(words, w) != words.end();
}

// Tells a regular expression from a division by the token before the slash: after a literal, a
// plain name or a closing bracket it divides, elsewhere it opens a pattern. A wrong choice could
// let a quote inside a pattern start a false string.
bool slash_starts_regex(const std::vector<Scan_Token>& toks) {
    if (toks.empty()) return true;
    const Scan_Token& p = toks.back();
    switch (p.kind) {
    case Tok::Literal: return false;
    case Tok::Punct: return !(p.text == ")" || p.text == "]" || p.text == "}");
    case Tok::Word: return regex_after_word(p.text);
    }
    return false;
}

// Bytes from 128 up belong to UTF-8 sequences, so counting them as word bytes keeps a non-ASCII
// name in one piece.
bool is_word_start(unsigned char c) { return web_alpha(c) || c == '_' || c == '$' || c >= 128; }
bool is_word_byte(unsigned char c) { return is_word_start(c) || web_digit(c); }

// Drops white space and comments and cuts the rest into words, literals and one-byte punctuation,
// so `=>` is two tokens and `...` three.
std::vector<Scan_Token> js_tokens(std::string_view t) {
    std::vector<Scan_Token> toks;
    const std::size_t n = t.size();
    std::size_t i = 0;
    auto push = [&](Tok k, std::size_t from, std::size_t to) {
        toks.push_back({k, t.substr(from, to - from), from});
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') { ++i; continue; }
        if (c == '/' && i + 1 < n && t[i + 1] == '/') {
            while (i < n && t[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && t[i + 1] == '*') {
            const std::size_t e = t.find("*/", i + 2);
            i = e == std::string_view::npos ? n : e + 2;
            continue;
        }
        const std::size_t from = i;
        if (c == '\'' || c == '"' || c == '`') {
            ++i;
            while (i < n) {
                // The step over an escaped byte may pass the end of the text, which is why `i` is
                // cut to `n` below. It also carries a string over a backslash at a line's end.
                if (t[i] == '\\') { i += 2; continue; }
                if (t[i] == static_cast<char>(c)) { ++i; break; }
                // An unclosed quote ends at the line feed, so it spoils one line and not the rest.
                // A template may run over lines and is one literal, with its `${}` parts unread.
                if (t[i] == '\n' && c != '`') break;
                ++i;
            }
            i = std::min(i, n);
            push(Tok::Literal, from, i);
            continue;
        }
        if (c == '/') {
            if (!slash_starts_regex(toks)) { ++i; push(Tok::Punct, from, i); continue; }
            ++i;
            bool in_class = false, closed = false;
            while (i < n && t[i] != '\n') {
                if (t[i] == '\\') { i += 2; continue; }
                // A slash inside brackets does not end the pattern, as in `/[/]/`.
                if (t[i] == '[') in_class = true;
                else if (t[i] == ']') in_class = false;
                else if (t[i] == '/' && !in_class) { ++i; closed = true; break; }
                ++i;
            }
            i = std::min(i, n);
            if (closed)
                while (i < n && (web_alpha(static_cast<unsigned char>(t[i])) ||
                                 web_digit(static_cast<unsigned char>(t[i])) || t[i] == '_' ||
                                 t[i] == '$'))
                    ++i;
            push(Tok::Literal, from, i);
            continue;
        }
        if (web_digit(c)) {
            while (i < n && (is_word_byte(static_cast<unsigned char>(t[i])) || t[i] == '.')) ++i;
            push(Tok::Literal, from, i);
            continue;
        }
        if (is_word_start(c)) {
            while (i < n && is_word_byte(static_cast<unsigned char>(t[i]))) ++i;
            push(Tok::Word, from, i);
            continue;
        }
        ++i;
        push(Tok::Punct, from, i);
    }
    return toks;
}

bool is_punct(const Scan_Token* t, std::string_view s) {
    return t && t->kind == Tok::Punct && t->text == s;
}
bool is_word(const Scan_Token* t) { return t && t->kind == Tok::Word; }

bool not_a_method(std::string_view w) {
    static constexpr std::array<std::string_view, 10> words{
        "if", "for", "while", "switch", "catch", "function", "return", "typeof", "new",
        "constructor"};
    return std::ranges::find(words, w) != words.end();
}

// ---- HTML attribute values ----

void html_attr_values(std::string_view text, std::size_t tag_from, std::size_t tag_to,
                      std::string_view attr, Web_Decl_Kind kind,
                      std::vector<std::pair<std::size_t, Web_Decl>>& found) {
    const std::string_view tag = text.substr(tag_from, tag_to - tag_from);
    for (std::size_t at = tag.find(attr); at != std::string_view::npos;
         at = tag.find(attr, at + 1)) {
        // Rejects a match that is the tail of a longer name, such as `data-id` when `id` is
        // sought.
        if (at > 0 && is_name_byte(static_cast<unsigned char>(tag[at - 1]))) continue;
        std::size_t i = at + attr.size();
        while (i < tag.size() && web_space(static_cast<unsigned char>(tag[i]))) ++i;
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        while (i < tag.size() && web_space(static_cast<unsigned char>(tag[i]))) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
        const std::size_t close = tag.find(tag[i], i + 1);
        if (close == std::string_view::npos) continue;
        // Each word of the value becomes one entry at its own offset: `class="a b"` gives a and b.
        // Line and column stay 0 until html_scan fills them in.
        for (std::size_t w = i + 1; w < close;) {
            while (w < close && web_space(static_cast<unsigned char>(tag[w]))) ++w;
            const std::size_t s = w;
            while (w < close && !web_space(static_cast<unsigned char>(tag[w]))) ++w;
            if (w > s) {
                Web_Decl d{std::string(tag.substr(s, w - s)), 0, 0, kind};
                found.emplace_back(tag_from + s, std::move(d));
            }
        }
    }
}

void html_scan(std::string_view text, Web_Scan& scan) {
    // Positions found in `lower` are used on `text`, so web_lower must keep every byte at its
    // place.
    const std::string lower = web_lower(text);
    Line_Counter lc{text};
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) return;
        if (text.substr(lt, 4) == "<!--") {
            const std::size_t e = text.find("-->", lt + 4);
            if (e == std::string_view::npos) return;
            i = e + 3;
            continue;
        }
        const std::size_t gt = text.find('>', lt);
        if (gt == std::string_view::npos) return;
        // Class values first, then id values, each in the order written.
        std::vector<std::pair<std::size_t, Web_Decl>> found;
        html_attr_values(text, lt, gt + 1, "class", Web_Decl_Kind::Html_Class, found);
        html_attr_values(text, lt, gt + 1, "id", Web_Decl_Kind::Html_Id, found);
        lc.advance(lt);
        for (auto& [offset, d] : found) {
            // An id value can stand before a class value in the tag but comes after it in `found`.
            // A counter that only moves forward would misplace it, so each entry starts from a
            // copy standing at the tag.
            Line_Counter here = lc;
            d.line = here.line_of(offset);
            d.col = here.col_of(offset);
            scan.decls.push_back(std::move(d));
        }
        // An end tag has `/` at this place, so its name comes out empty and no contents are looked
        // for.
        std::size_t e = lt + 1;
        while (e < n && is_name_byte(static_cast<unsigned char>(lower[e]))) ++e;
        const std::string_view name = std::string_view(lower).substr(lt + 1, e - lt - 1);
        if (name == "script" || name == "style") {
            const std::string closer = name == "script" ? "</script" : "</style";
            std::size_t end = lower.find(closer, gt + 1);
            if (end == std::string::npos) end = n;
            const std::size_t from = gt + 1;
            const int line = lc.line_of(from);
            const int col = lc.col_of(from);
            const std::string_view content = text.substr(from, end - from);
            if (name == "script") js_scan(content, line, col, scan);
            else css_scan(content, line, col, scan);
            i = end;
            continue;
        }
        i = gt + 1;
    }
}

}  // namespace

void js_scan(std::string_view text, int first_line, int first_col, Web_Scan& scan) {
    const std::vector<Scan_Token> toks = js_tokens(text);
    Line_Counter lc{text, first_line, first_col};
    // Starts from the names already listed, so several script elements of one document add each
    // name once.
    std::unordered_set<std::string> seen(scan.props.begin(), scan.props.end());
    int depth = 0;
    // Brace depths of the class bodies being read, innermost last. For a class at depth 0 the
    // entry is 1: words met at depth 1 are tested as members, while those at 2 are inside a method
    // or another nested block. The closing brace is compared before `depth` drops.
    std::vector<int> class_bodies;
    const std::size_t count = toks.size();
    auto at = [&](std::size_t k) -> const Scan_Token* { return k < count ? &toks[k] : nullptr; };
    auto decl = [&](const Scan_Token& t, Web_Decl_Kind kind) {
        add_decl(scan, lc, t.offset, t.text, kind);
    };
    for (std::size_t k = 0; k < count; ++k) {
        const Scan_Token& t = toks[k];
        const Scan_Token* p = k > 0 ? &toks[k - 1] : nullptr;
        const Scan_Token* nx = at(k + 1);
        if (t.kind == Tok::Literal) continue;
        if (t.kind == Tok::Punct) {
            if (t.text == "{") ++depth;
            else if (t.text == "}") {
                if (!class_bodies.empty() && class_bodies.back() == depth) class_bodies.pop_back();
                --depth;
            } else if (t.text == "." && is_word(nx) && !is_punct(p, ".")) {
                // The check on the token before the dot keeps the name in `...args` from counting
                // as a member.
                add_prop(scan, seen, nx->text);
            }
            continue;
        }
        if (t.text == "function") {
            // For `function* gen` the name is one token further on; an anonymous function has `(`
            // here and declares nothing.
            const Scan_Token* target = is_punct(nx, "*") ? at(k + 2) : nx;
            if (is_word(target)) decl(*target, Web_Decl_Kind::Function);
            continue;
        }
        if (t.text == "const" || t.text == "let" || t.text == "var") {
            if (is_word(nx)) {
                decl(*nx, Web_Decl_Kind::Variable);
            } else if (is_punct(nx, "{") || is_punct(nx, "[")) {
                const std::string_view partner = nx->text == "{" ? "}" : "]";
                // Reads a destructuring pattern ahead without moving `k`. Names count at level 1
                // only, and a word before a colon is the source key, not the variable: `{a: b, c}`
                // gives the variables b and c.
                int level = 0;
                for (std::size_t j = k + 1; j < count; ++j) {
                    const Scan_Token& w = toks[j];
                    if (w.kind == Tok::Punct && (w.text == "{" || w.text == "[")) { ++level; continue; }
                    if (w.kind == Tok::Punct && (w.text == "}" || w.text == "]")) {
                        if (level == 1) {
                            if (w.text == partner) break;
                            level = 0;
                        } else {
                            --level;
                        }
                        continue;
                    }
                    if (level == 1 && w.kind == Tok::Word && !is_punct(at(j + 1), ":"))
                        decl(w, Web_Decl_Kind::Variable);
                }
            }
            continue;
        }
        if (t.text == "class") {
            if (is_word(nx) && nx->text != "extends") decl(*nx, Web_Decl_Kind::Class);
            // The body is taken to open at the first `{` after the word. The main loop has not
            // reached that brace yet, hence `depth + 1`.
            for (std::size_t j = k + 1; j < count; ++j)
                if (is_punct(&toks[j], "{")) { class_bodies.push_back(depth + 1); break; }
            continue;
        }
        const bool in_class_body = !class_bodies.empty() && class_bodies.back() == depth;
        if (in_class_body && is_punct(nx, "(")) {
            if (!not_a_method(t.text) && !is_punct(p, "."))
                decl(t, Web_Decl_Kind::Method);
        } else if (is_punct(nx, ":") && (is_punct(p, "{") || is_punct(p, ","))) {
            // `{a: 1, b: 2}` gives a and b; in `x ? y : z` the word before the colon follows `?`
            // and is not taken.
            add_prop(scan, seen, t.text);
            if (!in_class_body) decl(t, Web_Decl_Kind::Key);
        }
    }
}

void css_scan(std::string_view text, int first_line, int first_col, Web_Scan& scan) {
    Line_Counter lc{text, first_line, first_col};
    const std::size_t n = text.size();
    int depth = 0;
    std::vector<bool> holds_rules;
    std::size_t prelude_from = 0;
    // Outside any block, or directly inside a grouping one such as `@media`, whole rules are
    // expected, so `.name` or `#name` is taken as a selector without looking ahead.
    auto at_rule_level = [&] { return depth == 0 || (!holds_rules.empty() && holds_rules.back()); };
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const Quoted q = web_quoted(text, i);
            i = q.closed ? q.end + 1 : q.end;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const std::size_t e = text.find("*/", i + 2);
            i = e == std::string_view::npos ? n : e + 2;
            continue;
        }
        if (c == '{') {
            // The prelude is the text since the last `{`, `}` or `;`, without leading white space;
            // how it begins decides what the block may hold.
            std::string_view prelude = text.substr(prelude_from, i - prelude_from);
            while (!prelude.empty() && web_space(static_cast<unsigned char>(prelude.front())))
                prelude.remove_prefix(1);
            static constexpr std::array<std::string_view, 5> grouping{
                "@media", "@supports", "@container", "@layer", "@scope"};
            holds_rules.push_back(std::ranges::any_of(
                grouping, [&](std::string_view g) { return prelude.starts_with(g); }));
            ++depth;
            prelude_from = ++i;
            continue;
        }
        if (c == '}') {
            if (!holds_rules.empty()) holds_rules.pop_back();
            --depth;
            prelude_from = ++i;
            continue;
        }
        if (c == ';') { prelude_from = ++i; continue; }
        if ((c == '#' || c == '.') && i + 1 < n) {
            const unsigned char f = static_cast<unsigned char>(text[i + 1]);
            // A digit cannot start a name here, so `.5em` and `#123` are passed over.
            if (web_alpha(f) || f == '_' || f == '-') {
                const std::size_t from = i + 1;
                std::size_t e = from;
                while (e < n && is_name_byte(static_cast<unsigned char>(text[e]))) ++e;
                bool selector = at_rule_level();
                if (!selector) {
                    // Inside a declaration block the first of these bytes decides: `&.open {`
                    // reaches `{` and is a selector, `color: #fff;` reaches `;` and is a value.
                    // The line feed keeps the search from reaching a later rule's brace.
                    const std::size_t stop = text.find_first_of("{;}\n", e);
                    selector = stop != std::string_view::npos && text[stop] == '{';
                }
                if (selector)
                    add_decl(scan, lc, from, text.substr(from, e - from),
                             c == '.' ? Web_Decl_Kind::Css_Class : Web_Decl_Kind::Css_Id);
                i = e;
                continue;
            }
        }
        ++i;
    }
}

void web_scan(Web_Lang lang, std::string_view text, Web_Scan& scan) {
    switch (lang) {
    case Web_Lang::CSS: css_scan(text, 0, 0, scan); return;
    case Web_Lang::JS: js_scan(text, 0, 0, scan); return;
    case Web_Lang::HTML: html_scan(text, scan); return;
    }
}

Web_Region web_region(std::string_view text) {
    const std::string lower = web_lower(text);
    const std::string_view low = lower;
    // Script is tried first, so a `<style>` written inside an open script still gives JavaScript.
    for (const auto& [tag, lang] : {std::pair{std::string_view("script"), Web_Lang::JS},
                                    std::pair{std::string_view("style"), Web_Lang::CSS}}) {
        const std::string opener = "<" + std::string(tag);
        std::size_t found = std::string_view::npos;
        for (std::size_t at = low.rfind(opener); at != std::string_view::npos;
             at = at == 0 ? std::string_view::npos : low.rfind(opener, at - 1)) {
            // The byte after must end the tag name, so `<styled>` does not count as style; the
            // search then goes on backward.
            const std::size_t after = at + opener.size();
            if (after == low.size() || low[after] == ' ' || low[after] == '\t' ||
                low[after] == '\n' || low[after] == '>') {
                found = at;
                break;
            }
        }
        if (found == std::string_view::npos) continue;
        const std::size_t gt = low.find('>', found);
        // Without `>` the text ends within the start tag, which is still HTML.
        if (gt == std::string_view::npos) continue;
        const std::size_t start = gt + 1;
        if (low.find("</" + std::string(tag), start) != std::string_view::npos) continue;
        return {static_cast<int>(start), lang};
    }
    return {};
}

}  // namespace codecore
