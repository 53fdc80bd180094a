// The JavaScript, CSS and HTML tokenizers: one left-to-right pass over a line (or a byte
// range of it for the script and style parts of HTML), spans appended, the state that
// the next line starts in returned. They allocate nothing but the output's growth.
#include "apps/veska_code/langs/tokens.hpp"

#include <array>

namespace veska_code {

namespace {

using veska::Token;
using K = veska::Token_Kind;
using I = std::int64_t;

// Matched whole and with case, so "Return" is not a keyword. The words that are special just in
// some places, such as "of", "get" and "from", are coloured wherever they stand. The array's size
// is written out and has to grow with the list.
constexpr std::array<std::string_view, 42> JS_KEYWORDS = {
    "break",  "case",   "catch",   "class",   "const", "continue", "debugger", "default", "delete", "do",
    "else",   "export", "extends", "finally", "for",   "function", "if",       "import",  "in",     "instanceof",
    "let",    "new",    "return",  "super",   "switch", "this",    "throw",    "try",     "typeof", "var",
    "void",   "while",  "with",    "yield",   "async", "await",    "of",       "static",  "get",    "set",
    "from",   "as"};
// Looked up after the keywords but before the tests for a call or a capital letter, which is how
// "NaN" becomes a Constant and not a Type.
constexpr std::array<std::string_view, 6> JS_CONSTANTS = {"true", "false", "null", "undefined", "NaN", "Infinity"};

// Dropping empty ranges here lets callers pass a name that may have no bytes, such as the one
// after "<!" in "<!>", and keeps the rule that a token covers at least one byte.
void tok(std::vector<Token>& out, I from, I to, K kind) {
    if (to > from) out.push_back({from, to, kind});
}

// Unsigned, so that bytes from 0x80 up compare as large values and not as negative ones where char
// is signed. The index isn't checked: callers test it against their end first.
unsigned char at(std::string_view s, I i) {
    return static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
}

bool letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
// A carriage return counts as blank, so a line that still carries one from a CRLF ending gets no
// stray token at its end.
bool blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
// True for each byte of a multibyte UTF-8 character. Names accept such bytes, so "café" stays one
// word without being decoded.
bool high(unsigned char c) {
    return c >= 0x80;
}

// The first index in [i, to) where `keep` fails.
template <class F>
I run(std::string_view s, I i, I to, F keep) {
    while (i < to && keep(at(s, i))) ++i;
    // This is the i passed in when `keep` fails at once or i is already at `to`, so a caller may
    // start just past the last byte without a test of its own.
    return i;
}

// The position just after `needle`, searched in [i, to); -1 when it is not there.
I after(std::string_view s, I i, I to, std::string_view needle) {
    // Too few bytes left, or i already at `to`: no match can fit.
    if (to - i < I(needle.size())) return -1;
    // The view is cut at `to` but still starts at 0, so a needle lying across the end isn't found
    // and the position needs no shifting.
    std::size_t p = s.substr(0, std::size_t(to)).find(needle, std::size_t(i));
    return p == std::string_view::npos ? -1 : I(p + needle.size());
}

// A quoted string from the quote at i: a backslash skips two bytes; without its closing
// quote it runs to `to`.
I quoted(std::string_view s, I i, I to, bool* closed = nullptr) {
    // The byte at i decides which quote closes the string, so the other kind may stand inside it.
    const unsigned char q = at(s, i);
    if (closed) *closed = false;
    for (I j = i + 1; j < to;) {
        if (at(s, j) == '\\') {
            j += 2;
        } else if (at(s, j) == q) {
            if (closed) *closed = true;
            return j + 1;
        } else {
            ++j;
        }
    }
    // Also reached when a backslash is the last byte and j has stepped to `to` + 1; returning `to`
    // keeps the result inside the range.
    return to;
}

// ---- JavaScript ----

bool js_word_start(unsigned char c) {
    return c == '$' || c == '_' || letter(c) || high(c);
}
bool js_word(unsigned char c) {
    return js_word_start(c) || digit(c);
}
bool js_operator(unsigned char c) {
    // The dot isn't among them, which is why "?." comes out as an operator and then a punctuation
    // mark.
    return std::string_view("!%&*+-/:<=>?^|~").find(char(c)) != std::string_view::npos;
}

bool in_list(std::span<const std::string_view> words, std::string_view w) {
    for (std::string_view x : words)
        if (x == w) return true;
    return false;
}

// The end of a number starting at i (a digit, or a dot before a digit).
I js_number(std::string_view s, I i, I to) {
    // After a prefix such as 0x all word bytes are taken, so hex digits, underscores and a closing
    // n need no rules of their own, and a wrong digit doesn't split the number.
    if (at(s, i) == '0' && i + 1 < to && std::string_view("bBoOxX").find(char(at(s, i + 1))) != std::string_view::npos)
        return run(s, i + 2, to, js_word);
    // Dots aren't counted: "1.2.3" is one number. A leading dot, as in ".5", is taken here too.
    I j = run(s, i, to, [](unsigned char c) { return digit(c) || c == '_' || c == '.'; });
    // The exponent is taken when a digit follows the e and its optional sign. "5e-3" moves j past
    // the 3; in "3.e" j stays after the dot and the e becomes a word.
    if (j < to && (at(s, j) == 'e' || at(s, j) == 'E')) {
        I k = j + 1;
        if (k < to && (at(s, k) == '+' || at(s, k) == '-')) ++k;
        if (k < to && digit(at(s, k))) j = run(s, k, to, digit);
    }
    // The suffix of a BigInt, as in "12n".
    if (j < to && at(s, j) == 'n') ++j;
    return j;
}

// The end of a regular expression whose "/" is at i, flags included; -1 when the range
// holds no closing "/".
I js_regex(std::string_view s, I i, I to) {
    // A slash inside square brackets doesn't end the expression: in "/[/]\//g" the second slash is
    // in the class, the third is escaped, and the fourth closes it before the flag g.
    bool in_class = false;
    for (I j = i + 1; j < to;) {
        const unsigned char c = at(s, j);
        if (c == '\\') {
            j += 2;
            continue;
        }
        if (c == '[') in_class = true;
        else if (c == ']') in_class = false;
        else if (c == '/' && !in_class) return run(s, j + 1, to, js_word);
        ++j;
    }
    // The caller then colours just the one slash as an operator and goes on after it.
    return -1;
}

}  // namespace

// States are 0 for code, 1 for an open block comment and 2 for an open template string. Tokens are
// appended in order and `out` isn't cleared, because HTML adds script tokens to a line that
// already has some. Offsets count from the start of the line, not from `from`.
std::uint32_t js_tokens(std::string_view line, I from, I to, std::uint32_t state, std::vector<Token>& out) {
    to = std::min<I>(to, I(line.size()));
    // An empty line has to pass its state on, or a blank line would end a comment or template
    // string.
    if (from >= to) return state;
    // A state from outside 0 to 2 is read as plain code.
    if (state > 2) state = 0;
    // Tells whether a slash could open a regular expression, which is when no value stands just
    // before it. In "a / b" the "a" clears it, so the slash divides. It isn't part of the state:
    // each call starts with it set, whatever the line before ended with.
    bool regex_allowed = true;
    I i = from;
    while (i < to) {
        if (state == 2) {
            I j = i;
            while (j < to && at(line, j) != '`') j += at(line, j) == '\\' ? 2 : 1;
            // A finished template string is a value, so the slash in "` / 2" divides.
            regex_allowed = false;
            // j can be `to` + 1 after a closing backslash, so the test is >= and the token ends at
            // `to`.
            if (j >= to) {
                tok(out, i, to, K::String);
                return 2;
            }
            tok(out, i, j + 1, K::String);
            state = 0;
            i = j + 1;
            continue;
        }
        if (state == 1) {
            const I end = after(line, i, to, "*/");
            if (end < 0) {
                tok(out, i, to, K::Comment);
                return 1;
            }
            tok(out, i, end, K::Comment);
            state = 0;
            i = end;
            continue;
        }
        const unsigned char c = at(line, i);
        if (blank(c)) {
            ++i;
        } else if (c == '"' || c == '\'') {
            // An unclosed string ends with the range and sets no state, so a stray quote doesn't
            // colour the lines below.
            const I end = quoted(line, i, to);
            tok(out, i, end, K::String);
            regex_allowed = false;
            i = end;
        } else if (c == '/' && i + 1 < to && at(line, i + 1) == '*') {
            tok(out, i, i + 2, K::Comment);
            state = 1;
            i += 2;
        } else if (c == '/' && i + 1 < to && at(line, i + 1) == '/') {
            tok(out, i, to, K::Comment);
            // A line comment ends with its line, so the next one starts as code.
            return 0;
        } else if (c == '/' && regex_allowed) {
            if (const I end = js_regex(line, i, to); end >= 0) {
                tok(out, i, end, K::String);
                regex_allowed = false;
                i = end;
            } else {
                tok(out, i, i + 1, K::Operator);
                ++i;
            }
        } else if (c == '`') {
            tok(out, i, i + 1, K::String);
            state = 2;
            ++i;
        } else if (digit(c) || (c == '.' && i + 1 < to && digit(at(line, i + 1)))) {
            // This branch comes before the one for a lone dot, so that ".5" is a number and not
            // punctuation followed by one.
            const I end = js_number(line, i, to);
            tok(out, i, end, K::Number);
            regex_allowed = false;
            i = end;
        } else if (c == '.') {
            tok(out, i, i + 1, K::Punct);
            regex_allowed = true;
            ++i;
        } else if (js_word_start(c)) {
            const I end = run(line, i, to, js_word);
            const std::string_view w = line.substr(std::size_t(i), std::size_t(end - i));
            if (in_list(JS_KEYWORDS, w)) {
                tok(out, i, end, K::Keyword);
                // "this" and "super" stand for values, so a slash after them divides; after the
                // other keywords, such as "return", it may open a regular expression.
                regex_allowed = w != "this" && w != "super";
            } else {
                // Looks past blanks for a parenthesis without consuming them, so "go  (" counts as
                // a call. A parenthesis on the next line isn't seen.
                const I next = run(line, end, to, blank);
                // The order decides: a constant wins over a call, and a call over a capital
                // letter, so "Map(" is an Ident and "Map.x" starts with a Type.
                const K kind = in_list(JS_CONSTANTS, w)          ? K::Constant
                               : next < to && at(line, next) == '(' ? K::Ident
                               : c >= 'A' && c <= 'Z'               ? K::Type
                                                                    : K::Plain;
                tok(out, i, end, kind);
                regex_allowed = false;
            }
            i = end;
        } else if (c == '(' || c == ',' || c == ';' || c == '[' || c == '{') {
            tok(out, i, i + 1, K::Punct);
            regex_allowed = true;
            ++i;
        } else if (c == '}' || c == ')' || c == ']') {
            tok(out, i, i + 1, K::Punct);
            // A closing bracket ends a value, so the slash in "f() / 2" divides.
            regex_allowed = false;
            ++i;
        } else {
            // Operators standing together make one token, as "===" does. A byte no branch knows,
            // such as "#", is taken alone, so the loop still moves on.
            const I end = js_operator(c) ? run(line, i, to, js_operator) : i + 1;
            tok(out, i, end, K::Operator);
            regex_allowed = true;
            i = end;
        }
    }
    return state;
}

// ---- CSS ----

namespace {

// Digits and hyphens are allowed throughout, so callers test the first byte themselves where a
// digit mustn't start a name.
bool css_name(unsigned char c) {
    return letter(c) || digit(c) || c == '-' || c == '_' || c == '$' || high(c);
}
// Without the hyphen, for colours and "!important" in values: in "#fff-1" the colour ends before
// the hyphen.
bool css_tight(unsigned char c) {
    return c != '-' && css_name(c);
}

}  // namespace

// The state has the brace depth in bits 8 to 15, 1 for an open comment and 2 while in a
// declaration's value: 3 << 8 | 1 is a comment three blocks deep. What a name means follows from
// these and from a look ahead on the line, so the same word can be a selector, a property or a
// plain value.
std::uint32_t css_tokens(std::string_view line, I from, I to, std::uint32_t state, std::vector<Token>& out) {
    to = std::min<I>(to, I(line.size()));
    // Done before the empty test, so that an empty range gives back 16 bits as well; HTML shifts
    // this number up by 8 and needs it to fit.
    state &= 0xffffu;
    if (from >= to) return state;
    std::uint32_t depth = state >> 8, flags = state & 3u;
    constexpr std::uint32_t comment = 1, value = 2;
    I i = from;
    while (i < to) {
        // Tested before all else, because braces and semicolons in a comment mustn't change the
        // depth. Just the comment bit is cleared at its end, so a value goes on after a comment in
        // its middle.
        if (flags & comment) {
            const I end = after(line, i, to, "*/");
            if (end < 0) {
                tok(out, i, to, K::Comment);
                return depth << 8 | flags;
            }
            tok(out, i, end, K::Comment);
            flags &= ~comment;
            i = end;
            continue;
        }
        const unsigned char c = at(line, i);
        // 0 at the end of the range matches none of the tests below, so they need no check of
        // their own.
        const unsigned char next = i + 1 < to ? at(line, i + 1) : 0;
        // The defaults for what follows: one byte of punctuation. Branches change what differs,
        // and as `end` is always past i the loop can't stall.
        I end = i + 1;
        K kind = K::Punct;
        if (c == '{' || c == '}') {
            // The depth stays within 0 to 255: a stray "}" at the top leaves it at 0, and more
            // than 255 open braces are not counted.
            depth = c == '{' ? std::min(depth + 1, 255u) : depth == 0 ? 0 : depth - 1;
            // A brace also ends a value, so the last declaration in a block may leave out its
            // semicolon.
            flags = 0;
        } else if (blank(c)) {
            ++i;
            continue;
        } else if (c == '"' || c == '\'') {
            end = quoted(line, i, to);
            kind = K::String;
        } else if (c == '/' && next == '*') {
            end = i + 2;
            kind = K::Comment;
            // The token is just the two opening bytes; the comment branch takes the rest on the
            // next round, or on the next line.
            flags |= comment;
        } else if (c == '@') {
            end = run(line, i + 1, to, css_name);
            kind = K::Keyword;
        } else if (flags & value) {
            if (c == ';') {
                flags = 0;
            } else if (c == '#') {
                end = run(line, i + 1, to, css_tight);
                // In a value "#fff" is a colour and shown as a number; in a selector "#id" is a
                // Constant.
                kind = K::Number;
            } else if (digit(c) || ((c == '+' || c == '-' || c == '.') && digit(next))) {
                // Digits and dots first, then the unit: "-2px" takes the sign as its first byte,
                // then "2", then "px". A sign with no digit after it, as in "--x", falls through
                // to the names.
                end = run(line, i + 1, to, [](unsigned char b) { return digit(b) || b == '.'; });
                end = run(line, end, to, [](unsigned char b) {
                    return letter(b) || digit(b) || b == '%' || b == '_' || b == '$' || high(b);
                });
                kind = K::Number;
            } else if (c == '!') {
                end = run(line, i + 1, to, css_tight);
                kind = K::Keyword;
            } else if (letter(c) || c == '_' || c == '$' || high(c) || c == '-') {
                end = run(line, i, to, css_name);
                // The parenthesis has to follow at once, as CSS functions require: "var(" is an
                // Ident, "calc (" is Plain.
                kind = end < to && at(line, end) == '(' ? K::Ident : K::Plain;
            } else if (c == '(' || c == ')' || c == ',') {
                kind = K::Punct;
            } else {
                kind = K::Operator;
            }
        } else {
            // Inside a block a name may be a property or the start of a nested rule, and whichever
            // of "{" and ";" comes first on the line tells which. In "a:hover { x: y; }" it is "{"
            // at the "a", and ";" at the "x". At depth 0 all is a selector.
            const std::size_t stop = line.substr(0, std::size_t(to)).find_first_of("{;", std::size_t(i));
            const bool selector = depth == 0 || (stop != std::string_view::npos && line[stop] == '{');
            if (selector) {
                if (c == '.' || c == '#') {
                    end = run(line, i + 1, to, css_name);
                    kind = c == '.' ? K::Type : K::Constant;
                } else if (c == ':') {
                    // Skips both colons of a pseudo-element, so "::before" is one token as
                    // ":hover" is.
                    end = run(line, next == ':' ? i + 2 : i + 1, to, css_name);
                    kind = K::Attribute;
                } else if (c == '[') {
                    const std::size_t close = line.substr(0, std::size_t(to)).find(']', std::size_t(i));
                    // Without its "]" the attribute selector runs to the end of the range and
                    // isn't carried to the next line.
                    end = close == std::string_view::npos ? to : I(close) + 1;
                    kind = K::Attribute;
                } else if (letter(c) || c == '_' || c == '$' || c == '-' || c == '*' || high(c)) {
                    end = run(line, i + 1, to, css_name);
                    kind = K::Keyword;
                } else if (c == '+' || c == '>' || c == '~') {
                    kind = K::Operator;
                }
            } else if (letter(c) || c == '_' || c == '$' || c == '-' || high(c)) {
                end = run(line, i + 1, to, css_name);
                kind = K::Attribute;
            } else if (c == ':') {
                // The colon after a property starts its value. The flag goes into the returned
                // state, so "margin: 0" can go on with "auto;" on the next line.
                flags |= value;
            }
        }
        tok(out, i, end, kind);
        i = end;
    }
    return depth << 8 | flags;
}

// ---- HTML ----

namespace {

// The numbers go into the low four bits of the state, so a mode has to stay below 16. html_tokens
// takes anything above Single_Value as Text, so a new last mode has to replace it in that test.
enum Mode : std::uint32_t { Text = 0, Tag = 1, Comment_Mode = 2, Script = 3, Style = 4, Double_Value = 5, Single_Value = 6 };

// What has to follow "<" for it to open a tag; this leaves "< 1" and "<2" as text.
bool tag_start(unsigned char c) {
    return letter(c) || c == '_' || c == '$' || high(c);
}
bool tag_byte(unsigned char c) {
    return tag_start(c) || digit(c) || c == ':' || c == '-';
}
bool decl_byte(unsigned char c) {
    return letter(c) || digit(c) || c == '_' || c == '$' || high(c);
}
// The "#" admits numeric references such as "&#160;".
bool ref_byte(unsigned char c) {
    return decl_byte(c) || c == '#';
}

unsigned char lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
// Folds the bytes of s alone, so `want` has to be given in lower case. It compares as many bytes
// as `want` has: "</scripts" matches "</script", and a caller that needs the whole name checks its
// length as well.
bool lower_equal(std::string_view s, I i, std::string_view want) {
    if (I(s.size()) - i < I(want.size())) return false;
    for (std::size_t k = 0; k < want.size(); ++k)
        if (lower(at(s, i + I(k))) != static_cast<unsigned char>(want[k])) return false;
    return true;
}

// The character references "&name;" (1 to 31 name bytes) of text [i, to).
void references(std::string_view s, I i, I to, std::vector<Token>& out) {
    while (i < to) {
        const std::size_t amp = s.substr(0, std::size_t(to)).find('&', std::size_t(i));
        if (amp == std::string_view::npos) return;
        // e is the first byte after the name. It may equal `to`, and then there is no semicolon to
        // read.
        const I a = I(amp), e = run(s, a + 1, to, ref_byte);
        if (e - a - 1 >= 1 && e - a - 1 <= 31 && e < to && at(s, e) == ';') {
            tok(out, a, e + 1, K::Constant);
            i = e + 1;
        } else {
            // Goes on right after the ampersand and not at e, so another "&" further on still gets
            // its chance.
            i = a + 1;
        }
    }
}

}  // namespace

// The state is the mode in bits 0 to 3, what the open tag leads into in bits 4 and 5, and the
// script's or style's own state from bit 8 up. So 1 << 16 | 4 is a style at brace depth 1. Each
// round of the loop handles one piece in the current mode, and script and style parts go to
// js_tokens and css_tokens, which write into the same list.
std::uint32_t html_tokens(std::string_view line, std::uint32_t state, std::vector<Token>& out) {
    const I n = I(line.size());
    // Handed on whole, nested state included, so a blank line changes nothing.
    if (n == 0) return state;
    std::uint32_t mode = state & 0xfu;
    if (mode > Single_Value) mode = Text;
    // 1 for a script tag, 2 for a style tag, 0 for others. It is kept apart from the mode because
    // attributes, perhaps over several lines, come between the tag's name and its ">".
    std::uint32_t raw = (state >> 4) & 3u;
    std::uint32_t emb = mode == Script || mode == Style ? state >> 8 : 0;
    // Marks where this call's tokens start, so that the look back for "=" further down can't hit
    // one that was in the list before.
    const std::size_t first = out.size();
    I i = 0;
    while (i < n) {
        switch (mode) {
            case Text: {
                const std::size_t lt = line.find('<', std::size_t(i));
                const I p = lt == std::string_view::npos ? n : I(lt);
                references(line, i, p, out);
                // Text itself gets no tokens apart from its references.
                if (p >= n) return 0;
                const I r = n - p;
                const unsigned char b1 = r >= 2 ? at(line, p + 1) : 0;
                // Tested before "<!", which it also starts with. The comment's end is searched
                // after these four bytes.
                if (r >= 4 && line.substr(std::size_t(p), 4) == "<!--") {
                    tok(out, p, p + 4, K::Comment);
                    mode = Comment_Mode;
                    i = p + 4;
                } else if (b1 == '!') {
                    tok(out, p, p + 2, K::Punct);
                    i = run(line, p + 2, n, decl_byte);
                    tok(out, p + 2, i, K::Keyword);
                    mode = Tag;
                } else if (tag_start(b1) || (r >= 3 && b1 == '/' && tag_start(at(line, p + 2)))) {
                    const bool end_tag = b1 == '/';
                    const I name = p + (end_tag ? 2 : 1);
                    tok(out, p, name, K::Punct);
                    i = run(line, name, n, tag_byte);
                    tok(out, name, i, K::Keyword);
                    const std::string_view tag = line.substr(std::size_t(name), std::size_t(i - name));
                    // The length check makes the prefix comparison an exact one, so "scripts" is
                    // an ordinary tag. An end tag leads into nothing and gives 0.
                    raw = end_tag                                                       ? 0
                          : tag.size() == 6 && lower_equal(line, name, "script")        ? 1
                          : tag.size() == 5 && lower_equal(line, name, "style")         ? 2
                                                                                         : 0;
                    mode = Tag;
                } else {
                    // A "<" that opens no tag is a token of one byte, and the text goes on behind
                    // it.
                    tok(out, p, p + 1, K::Plain);
                    i = p + 1;
                }
                break;
            }
            case Tag: {
                const unsigned char c = at(line, i);
                if (blank(c)) {
                    ++i;
                } else if (c == '"' || c == '\'') {
                    bool closed = false;
                    const I end = quoted(line, i, n, &closed);
                    tok(out, i, end, K::String);
                    // The next line needs to know which quote closes the value and what follows
                    // the tag: "<script a='b" returns 6 | 1 << 4, which is 22.
                    if (!closed) return (c == '"' ? Double_Value : Single_Value) | raw << 4;
                    i = end;
                } else if (c == '/' && i + 1 < n && at(line, i + 1) == '>') {
                    // A tag closed by "/>" goes back to text whatever its name, so the x in
                    // "<SCRIPT/>x" isn't read as script.
                    tok(out, i, i + 2, K::Punct);
                    mode = Text;
                    raw = 0;
                    i += 2;
                } else if (c == '=') {
                    tok(out, i, i + 1, K::Operator);
                    ++i;
                } else if (c == '>') {
                    tok(out, i, i + 1, K::Punct);
                    // The ">" is where the remembered kind turns into a mode. The nested state is
                    // cleared with it, so each script or style starts fresh.
                    mode = raw == 1 ? Script : raw == 2 ? Style : Text;
                    raw = 0;
                    emb = 0;
                    ++i;
                } else {
                    // Takes at least one byte, so a lone "/" moves the loop on. A slash ends the
                    // word just when ">" follows it, so an unquoted "a/b" stays whole.
                    I end = i + 1;
                    while (end < n) {
                        const unsigned char b = at(line, end);
                        if (blank(b) || b == '"' || b == '\'' || b == '=' || b == '>' ||
                            (b == '/' && end + 1 < n && at(line, end + 1) == '>'))
                            break;
                        ++end;
                    }
                    // A word is a value when the "=" token ends exactly where it starts: "id=y"
                    // makes y a String, but the z in "class= z" is an Attribute.
                    const bool value = out.size() > first && out.back().kind == K::Operator && out.back().end == i;
                    tok(out, i, end, value ? K::String : K::Attribute);
                    i = end;
                }
                break;
            }
            case Comment_Mode: {
                const I end = after(line, i, n, "-->");
                if (end < 0) {
                    tok(out, i, n, K::Comment);
                    return Comment_Mode;
                }
                tok(out, i, end, K::Comment);
                mode = Text;
                i = end;
                break;
            }
            case Script:
            case Style: {
                const std::string_view closer = mode == Script ? "</script" : "</style";
                I stop = -1;
                // Looks for the closing tag by its bytes alone, without regard to strings or
                // comments, so "</script" ends the part even inside a quoted string.
                for (std::size_t lt = line.find('<', std::size_t(i)); lt != std::string_view::npos;
                     lt = line.find('<', lt + 1))
                    if (lower_equal(line, I(lt), closer)) {
                        stop = I(lt);
                        break;
                    }
                const I end = stop < 0 ? n : stop;
                // The end passed in keeps an open string or comment from running over the closing
                // tag. When the tag stands right at i the range is empty and nothing is added.
                emb = mode == Script ? js_tokens(line, i, end, emb, out) : css_tokens(line, i, end, emb, out);
                if (stop < 0) return emb << 8 | mode;
                emb = 0;
                mode = Text;
                // Stays on the "<", so that the Text branch colours the closing tag like any other
                // end tag.
                i = stop;
                break;
            }
            default: {  // an attribute value continued from the line before
                // Reached for both value modes. The first matching quote ends the value, with no
                // regard for a backslash before it.
                const char q = mode == Double_Value ? '"' : '\'';
                const std::size_t close = line.find(q, std::size_t(i));
                if (close == std::string_view::npos) {
                    tok(out, i, n, K::String);
                    return mode | raw << 4;
                }
                tok(out, i, I(close) + 1, K::String);
                // `raw` was read from the state and is still set, so a script tag whose value
                // spans lines goes on into script at its ">".
                mode = Tag;
                i = I(close) + 1;
                break;
            }
        }
    }
    // Reached when the last piece ends exactly at the end of the line: "<script>" gives 3, and a
    // line ending inside a tag gives 1 with the tag's kind in bits 4 and 5.
    return mode | raw << 4 | emb << 8;
}

namespace {

// Fits js_tokens to the form Language::tokenize takes, with the whole line as the range. The
// Language goes unread, as the rules are in the code.
std::uint32_t js_tokenize(const veska::Language*, std::string_view line, std::uint32_t state, std::vector<Token>& out) {
    return js_tokens(line, 0, I(line.size()), state, out);
}
std::uint32_t css_tokenize(const veska::Language*, std::string_view line, std::uint32_t state,
                           std::vector<Token>& out) {
    return css_tokens(line, 0, I(line.size()), state, out);
}
std::uint32_t html_tokenize(const veska::Language*, std::string_view line, std::uint32_t state,
                            std::vector<Token>& out) {
    return html_tokens(line, state, out);
}

}  // namespace

// The word lists are the same arrays js_tokens searches, so a word added there is changed in both
// places at once.
const veska::Language LANG_JS{.name = "JavaScript",
                              .keywords = JS_KEYWORDS,
                              .constants = JS_CONSTANTS,
                              .line_comment = "//",
                              .block_comment = {"/*", "*/"},
                              .quotes = "\"'`",
                              .brackets = "()[]{}",
                              .tokenize = js_tokenize};
// No line comment is given because CSS has none; "//" isn't a comment there.
const veska::Language LANG_CSS{.name = "CSS",
                               .block_comment = {"/*", "*/"},
                               .quotes = "\"'",
                               .attribute = "@",
                               .brackets = "()[]{}",
                               .tokenize = css_tokenize};
// The quotes and comment marks are those of HTML itself, not of the script or style parts within
// it.
const veska::Language LANG_HTML{.name = "HTML",
                                .block_comment = {"<!--", "-->"},
                                .quotes = "\"'",
                                .brackets = "()[]{}",
                                .tokenize = html_tokenize};

}  // namespace veska_code
