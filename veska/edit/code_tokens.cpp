// The code tokenizer's generic rules and the built-in languages.
#include "veska/edit/code_tokens.hpp"

#include "ostel/ucd/ucd.hpp"
#include "veska/theme/theme.hpp"

namespace veska {

namespace {

constexpr std::string_view c_keywords[] = {
    "if",        "else",           "for",           "while",    "do",       "switch",
    "case",      "default",        "break",         "continue", "return",   "goto",
    "struct",    "union",          "enum",          "typedef",  "sizeof",   "static",
    "extern",    "inline",         "const",         "volatile", "register", "auto",
    "restrict",  "_Alignas",       "_Alignof",      "_Atomic",  "_Bool",    "_Generic",
    "_Noreturn", "_Static_assert", "_Thread_local",
};
constexpr std::string_view c_types[] = {
    "void",     "char",     "short",    "int",       "long",     "float",     "double",  "signed",
    "unsigned", "size_t",   "ssize_t",  "ptrdiff_t", "int8_t",   "int16_t",   "int32_t", "int64_t",
    "uint8_t",  "uint16_t", "uint32_t", "uint64_t",  "intptr_t", "uintptr_t", "bool",    "FILE",
};
constexpr std::string_view c_constants[] = {"true", "false", "NULL"};
constexpr std::string_view json_constants[] = {"true", "false", "null"};
constexpr std::string_view odin_keywords[] = {
    "package",   "import",  "foreign",      "proc",      "struct",   "union",       "enum",        "bit_set",
    "bit_field", "map",     "dynamic",      "matrix",    "if",       "else",        "when",        "for",
    "in",        "not_in",  "switch",       "case",      "break",    "continue",    "fallthrough", "defer",
    "return",    "do",      "or_else",      "or_return", "or_break", "or_continue", "using",       "where",
    "distinct",  "cast",    "transmute",    "auto_cast", "context",  "typeid_of",   "size_of",     "align_of",
    "offset_of", "type_of", "type_info_of", "asm",       "inline",   "no_inline",
};
constexpr std::string_view odin_types[] = {
    "int",    "uint",   "uintptr", "i8",    "i16",       "i32",        "i64",           "i128",
    "u8",     "u16",    "u32",     "u64",   "u128",      "f16",        "f32",           "f64",
    "bool",   "b8",     "b16",     "b32",   "b64",       "string",     "cstring",       "rune",
    "rawptr", "typeid", "any",     "byte",  "complex64", "complex128", "quaternion128", "quaternion256",
    "i16le",  "i32le",  "i64le",   "u16le", "u32le",     "u64le",      "i16be",         "i32be",
    "i64be",  "u16be",  "u32be",   "u64be",
};
// The word lookup cannot reach "---", since '-' is no identifier character; generic_tokens tests
// for it among the operators.
constexpr std::string_view odin_constants[] = {"true", "false", "nil", "---"};
// Matched without regard to case, so the lower-case spelling here also covers SELECT. "null"
// stands among the keywords, so it takes the keyword colour and not that of a constant.
constexpr std::string_view sql_keywords[] = {
    "select",   "from",   "where",   "and",    "or",       "not",         "in",     "is",        "null",
    "as",       "on",     "join",    "inner",  "left",     "right",       "full",   "outer",     "cross",
    "group",    "by",     "order",   "having", "limit",    "offset",      "insert", "into",      "values",
    "update",   "set",    "delete",  "create", "table",    "view",        "index",  "drop",      "alter",
    "add",      "column", "primary", "key",    "foreign",  "references",  "unique", "default",   "constraint",
    "distinct", "union",  "all",     "exists", "between",  "like",        "case",   "when",      "then",
    "else",     "end",    "begin",   "commit", "rollback", "transaction", "with",   "returning", "asc",
    "desc",     "if",     "cascade", "using",
};
constexpr std::string_view sql_types[] = {
    "int",       "integer",     "smallint", "bigint", "serial", "bigserial", "real", "float", "double",
    "decimal",   "numeric",     "boolean",  "bool",   "text",   "varchar",   "char", "date",  "time",
    "timestamp", "timestamptz", "interval", "json",   "jsonb",  "uuid",      "blob", "bytea",
};
constexpr std::string_view sql_constants[] = {"true", "false"};

bool is_white(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Every byte of a multi-byte UTF-8 character is 0x80 or more, so such characters stay whole inside
// a word without being decoded.
bool is_ident(unsigned char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c >= 0x80;
}
// '/' and '-' are in this set, so generic_tokens has to test for comment openers before it tests
// for operators.
bool is_operator(unsigned char c) {
    return std::string_view("+-*/%=<>!&|^~?:$").contains(char(c));
}

// Returns i unchanged when no identifier byte stands there, so callers can use it for a suffix
// that may be missing.
std::size_t take_ident(std::string_view line, std::size_t i) {
    while (i < line.size() && is_ident(static_cast<unsigned char>(line[i]))) ++i;
    return i;
}

// Offsets are bytes within the line, with the end excluded. An empty range adds no token.
void emit(std::vector<Token>& out, std::size_t start, std::size_t end, Token_Kind kind) {
    if (start < end) out.push_back({std::int64_t(start), std::int64_t(end), kind});
}

// Scans a block comment from i at `depth`; returns where it stopped (after the closer
// that brings the depth to 0, or the line's end) and lowers or raises `depth`.
std::size_t scan_comment(const Language& lang, std::string_view line, std::size_t i, std::uint32_t& depth) {
    const auto [opener, closer] = lang.block_comment;
    while (i < line.size()) {
        const std::string_view rest = line.substr(i);
        if (rest.starts_with(closer)) {
            i += closer.size();
            if (--depth == 0) break;
        } else if (lang.nested_comments && rest.starts_with(opener)) {
            i += opener.size();
            ++depth;
        } else {
            ++i;
        }
    }
    return i;
}

// Both ends are needed: an empty closer would match at every position without moving on.
bool has_block_comment(const Language& lang) {
    return !lang.block_comment[0].empty() && !lang.block_comment[1].empty();
}

// The state says how the line begins: 0 is normal text, token_raw_string is inside a raw string,
// and any other value is the depth of an open block comment. The result is the state for the next
// line, so lines must be read in order from a known state.
std::uint32_t generic_tokens(const Language& lang, std::string_view line, std::uint32_t state,
                             std::vector<Token>& out) {
    // A state the language cannot be in (a caller's mistake) reads as normal text.
    if ((state == token_raw_string && lang.raw_quote == 0) ||
        (state != 0 && state != token_raw_string && !has_block_comment(lang)))
        state = 0;
    const std::size_t n = line.size();
    // The line is searched byte by byte, so only a one-byte ASCII quote can open a raw string;
    // '\0' stands for none.
    const char raw = lang.raw_quote > 0 && lang.raw_quote < 0x80 ? char(lang.raw_quote) : '\0';
    std::size_t pos = 0;
    // An empty line skips the loop and returns its state, so a comment or raw string stays open
    // across blank lines.
    while (pos < n) {
        if (state == token_raw_string) {
            // Raw strings know no escapes: the next quote ends the token, even after a backslash.
            const std::size_t j = line.find(raw, pos);
            const std::size_t end = j == std::string_view::npos ? n : j + 1;
            emit(out, pos, end, Token_Kind::String);
            if (j != std::string_view::npos) state = 0;
            pos = end;
            continue;
        }
        if (state != 0) {
            const std::size_t end = scan_comment(lang, line, pos, state);
            emit(out, pos, end, Token_Kind::Comment);
            pos = end;
            continue;
        }
        const auto ch = static_cast<unsigned char>(line[pos]);
        const std::string_view rest = line.substr(pos);
        // Reads 0 past the end of the line. That is no digit, and a string_view made from a
        // literal leaves out the terminator, so the tests below fail there as they should.
        const auto next = [&](std::size_t k) { return pos + k < n ? static_cast<unsigned char>(line[pos + k]) : 0; };
        if (is_white(ch)) {
            ++pos;
        } else if (!lang.line_comment.empty() && rest.starts_with(lang.line_comment)) {
            emit(out, pos, n, Token_Kind::Comment);
            return state;
        } else if (has_block_comment(lang) && rest.starts_with(lang.block_comment[0])) {
            state = 1;
            const std::size_t end = scan_comment(lang, line, pos + lang.block_comment[0].size(), state);
            emit(out, pos, end, Token_Kind::Comment);
            pos = end;
        } else if (raw != '\0' && char(ch) == raw) {
            const std::size_t j = line.find(raw, pos + 1);
            const std::size_t end = j == std::string_view::npos ? n : j + 1;
            emit(out, pos, end, Token_Kind::String);
            // A raw string still open at the end of the line is the one kind of string that
            // carries over. A quoted one stops at the line's end and leaves the state at 0.
            state = j == std::string_view::npos ? token_raw_string : 0;
            pos = end;
        } else if (lang.quotes.contains(char(ch))) {
            std::size_t i = pos + 1;
            while (i < n) {
                // Skips the escaped character, so \" does not end the string. A backslash in the
                // last column has nothing to skip and goes through the other branch, which keeps i
                // from passing n.
                if (line[i] == '\\' && i + 1 < n) {
                    i += 2;
                } else if (static_cast<unsigned char>(line[i++]) == ch) {
                    break;
                }
            }
            emit(out, pos, i, Token_Kind::String);
            pos = i;
        } else if (is_digit(ch) || (ch == '.' && is_digit(next(1)))) {
            std::size_t i = pos + 1;
            // Prefixed numbers go straight to take_ident, which stops at a sign: "0x1E+5" gives
            // the number 0x1E, an operator and 5, whereas "1e+5" is one number.
            if (ch == '0' && std::string_view("boxBOX").contains(char(next(1)))) {
                i = pos + 2;
            } else {
                for (; i < n; ++i) {
                    const char c = line[i];
                    const bool sign = (c == '+' || c == '-') && (line[i - 1] == 'e' || line[i - 1] == 'E');
                    if (!(is_digit(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == 'e' || c == 'E' ||
                          sign))
                        break;
                }
            }
            // Takes in letters that follow directly, such as the suffix in "10u" or "1.5f".
            i = take_ident(line, i);
            emit(out, pos, i, Token_Kind::Number);
            pos = i;
        } else if (lang.attribute.contains(char(ch))) {
            std::size_t i = pos + 1;
            // An attribute in parentheses runs to the matching one, so "@(a(b))c" ends before the
            // c. If it is not closed, it takes the rest of the line.
            if (next(1) == '(') {
                int depth = 0;
                for (; i < n; ++i) {
                    if (line[i] == '(') ++depth;
                    if (line[i] == ')' && --depth == 0) {
                        ++i;
                        break;
                    }
                }
            } else {
                i = take_ident(line, i);
            }
            emit(out, pos, i, Token_Kind::Attribute);
            pos = i;
        } else if (is_letter(ch) || ch == '_' || ch >= 0x80) {
            const std::size_t i = take_ident(line, pos);
            const std::string_view word = line.substr(pos, i - pos);
            const bool ci = lang.case_insensitive;
            // The first table that holds the word decides, in the order keywords, types,
            // constants. A word in none of them is a plain identifier.
            const Token_Kind kind = word_in(lang.keywords, word, ci)    ? Token_Kind::Keyword
                                    : word_in(lang.types, word, ci)     ? Token_Kind::Type
                                    : word_in(lang.constants, word, ci) ? Token_Kind::Constant
                                                                        : Token_Kind::Ident;
            emit(out, pos, i, kind);
            pos = i;
        } else if (lang.brackets.contains(char(ch)) || ch == ',' || ch == '.' || ch == ';') {
            emit(out, pos, pos + 1, Token_Kind::Punct);
            ++pos;
        } else if (is_operator(ch)) {
            std::size_t i = pos + 1;
            while (i < n && is_operator(static_cast<unsigned char>(line[i]))) ++i;
            // The whole run must be exactly "---"; a longer run of operator characters stays an
            // operator.
            const bool odin_blank = lang.name == "Odin" && line.substr(pos, i - pos) == "---";
            emit(out, pos, i, odin_blank ? Token_Kind::Constant : Token_Kind::Operator);
            pos = i;
        } else {
            // Characters no rule knows are passed over like white space and leave a gap between
            // tokens.
            ++pos;
        }
    }
    return state;
}

// Equal under simple case folding, code point by code point.
bool fold_equal(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto x = ostel::ucd::decode_strict(a, i), y = ostel::ucd::decode_strict(b, j);
        if (x.cp != y.cp && ostel::ucd::simple_lower(x.cp) != ostel::ucd::simple_lower(y.cp)) return false;
        i += std::max<std::size_t>(x.size, 1);
        j += std::max<std::size_t>(y.size, 1);
    }
    // Both must be used up, or a word would equal any longer one that begins with it.
    return i == a.size() && j == b.size();
}

}  // namespace

// Numbers, words and operators get tokens here too, since those rules need no table.
const Language LANG_PLAIN{.name = "Plain text", .brackets = "()[]{}"};
const Language LANG_C{
    .name = "C",
    .keywords = c_keywords,
    .types = c_types,
    .constants = c_constants,
    .line_comment = "//",
    .block_comment = {"/*", "*/"},
    .quotes = "\"'",
    .attribute = "#",
    .brackets = "()[]{}",
};
// A minus sign is an operator in the generic rules, so -1 gives two tokens.
const Language LANG_JSON{.name = "JSON", .constants = json_constants, .quotes = "\"", .brackets = "[]{}"};
const Language LANG_ODIN{
    .name = "Odin",
    .keywords = odin_keywords,
    .types = odin_types,
    .constants = odin_constants,
    .line_comment = "//",
    .block_comment = {"/*", "*/"},
    .nested_comments = true,
    .quotes = "\"'",
    .raw_quote = U'`',
    .attribute = "@#",
    .brackets = "()[]{}",
};
const Language LANG_SQL{
    .name = "SQL",
    .keywords = sql_keywords,
    .types = sql_types,
    .constants = sql_constants,
    .line_comment = "--",
    .block_comment = {"/*", "*/"},
    .quotes = "'\"",
    .brackets = "()",
    .case_insensitive = true,
};

// Tries the exact spelling first and folds only if that fails. An empty table holds no word.
bool word_in(std::span<const std::string_view> words, std::string_view word, bool case_insensitive) {
    for (std::string_view w : words)
        if (w == word || (case_insensitive && fold_equal(w, word))) return true;
    return false;
}

// Tells whether a line's tokens can depend on the lines before it. A language with its own
// tokenizer counts as if they do, since its rules are not known here. Quoted strings do not
// matter, as they end with their line.
bool carries_state(const Language& lang) {
    return lang.tokenize || lang.raw_quote != 0 || has_block_comment(lang);
}

// Tokens are added to out, which is not cleared here. A language's own tokenizer replaces the
// generic rules entirely, and a null language reads as plain text.
std::uint32_t tokenize_line(const Language* lang, std::string_view line, std::uint32_t state, std::vector<Token>& out) {
    if (!lang) lang = &LANG_PLAIN;
    if (lang->tokenize) return lang->tokenize(lang, line, state, out);
    return generic_tokens(*lang, line, state, out);
}

Color token_color(const Theme& theme, Token_Kind kind) {
    const Color_Roles& c = theme.color;
    // There is no default label, so a compiler that warns about unhandled enumerators will point
    // here when a kind is added. Plain text and identifiers fall through to the ordinary text
    // colour.
    switch (kind) {
        case Token_Kind::Keyword:
            return c.code.keyword;
        case Token_Kind::Type:
            return c.code.type;
        case Token_Kind::Number:
            return c.code.number;
        case Token_Kind::String:
            return c.code.string;
        case Token_Kind::Comment:
            return c.code.comment;
        case Token_Kind::Operator:
            return c.code.operator_;
        case Token_Kind::Punct:
            return c.code.punct;
        case Token_Kind::Constant:
            return c.code.constant;
        case Token_Kind::Attribute:
            return c.code.attribute;
        case Token_Kind::Plain:
        case Token_Kind::Ident:
            break;
    }
    return c.on_surface;
}

}  // namespace veska
