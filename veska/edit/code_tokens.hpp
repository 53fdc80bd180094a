// The code tokenizer: one line of source split into tokens by a language description,
// carrying an open block comment or raw string from line to line, and the theme colour
// of each kind of token.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "veska/tree/geometry.hpp"

namespace veska {

struct Theme;

enum class Token_Kind : std::uint8_t {
    Plain,
    Keyword,
    Type,
    Ident,
    Number,
    String,
    Comment,
    Operator,
    Punct,
    Constant,
    Attribute,
};

struct Token {
    std::int64_t start = 0, end = 0;  // byte offsets in the line, end exclusive
    Token_Kind kind = Token_Kind::Plain;
    friend bool operator==(const Token&, const Token&) = default;
};

// Line states: 0 normal, 1 and up inside a block comment at that depth, or inside a raw
// string.
constexpr std::uint32_t token_raw_string = 0x80000000u;

struct Language;
// A tokenizer of its own, with the contract of `tokenize_line`.
using Tokenizer = std::uint32_t (*)(const Language* lang, std::string_view line, std::uint32_t state,
                                    std::vector<Token>& out);

struct Language {
    std::string_view name;  // display name; "Odin" also makes "---" a constant
    std::span<const std::string_view> keywords, types, constants;
    std::string_view line_comment;                  // empty: none
    std::array<std::string_view, 2> block_comment;  // opener and closer; empty: none
    bool nested_comments = false;
    std::string_view quotes;        // characters that open and close a one-line string
    char32_t raw_quote = 0;         // opens and closes a string that may span lines; 0: none
    std::string_view attribute;     // characters that start an attribute or directive
    std::string_view brackets;      // characters tokenized as punctuation
    bool case_insensitive = false;  // for the keyword, type and constant lists
    Tokenizer tokenize = nullptr;   // replaces the generic rules when set
};

extern const Language LANG_PLAIN, LANG_C, LANG_JSON, LANG_ODIN, LANG_SQL;

// Whether a line's tokens may depend on the lines before it (a block comment or a string
// over several lines, or a tokenizer of its own); without, every line starts in state 0.
bool carries_state(const Language& lang);

// Appends the tokens of one line to `out` and returns the state at its end; `state` is
// the state the previous line ended in. No language means LANG_PLAIN.
std::uint32_t tokenize_line(const Language* lang, std::string_view line, std::uint32_t state, std::vector<Token>& out);

// Whether `word` is one of `words`, byte for byte or, when asked, under simple case folding.
bool word_in(std::span<const std::string_view> words, std::string_view word, bool case_insensitive);

// The theme colour a code view paints a token of this kind with.
Color token_color(const Theme& theme, Token_Kind kind);

}  // namespace veska
