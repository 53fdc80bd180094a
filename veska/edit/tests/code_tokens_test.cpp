// The code tokenizer: the built-in languages' rules line by line, states carried between
// lines, case folding of word lists, a language's own tokenizer and the token colours.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "veska/edit/code_tokens.hpp"
#include "veska/theme/theme.hpp"

using namespace veska;

namespace {

using K = Token_Kind;
using Expect = std::vector<std::pair<std::string_view, K>>;

const char* name(K k) {
    static const char* const names[] = {"Plain",   "Keyword",  "Type",  "Ident",    "Number",   "String",
                                        "Comment", "Operator", "Punct", "Constant", "Attribute"};
    return names[std::size_t(k)];
}

// The tokens of one line as (text, kind), checked to be in order and inside the line.
Expect tokens(const Language* lang, std::string_view line, std::uint32_t state_in, std::uint32_t& state_out) {
    std::vector<Token> out;
    state_out = tokenize_line(lang, line, state_in, out);
    Expect got;
    std::int64_t prev = 0;
    for (const Token& t : out) {
        EXPECT_LE(prev, t.start) << line;
        EXPECT_LT(t.start, t.end) << line;
        EXPECT_LE(t.end, std::int64_t(line.size())) << line;
        prev = t.end;
        got.emplace_back(line.substr(std::size_t(t.start), std::size_t(t.end - t.start)), t.kind);
    }
    return got;
}

std::string show(const Expect& e) {
    std::string s;
    for (const auto& [text, kind] : e) s += "[" + std::string(text) + "]" + name(kind) + " ";
    return s;
}

struct Case {
    const Language* lang;
    std::string_view line;
    std::uint32_t state_in;
    Expect want;
    std::uint32_t state_out;
};

}  // namespace

TEST(Code_Tokens, LinesOfTheBuiltInLanguages) {
    const Case cases[] = {
        // An empty line keeps what was open.
        {&LANG_C, "", 1, {}, 1},
        {&LANG_ODIN, "", token_raw_string, {}, token_raw_string},
        {&LANG_C, "", 0, {}, 0},
        // SQL: a line comment right after a word, capitals still keywords, types and constants.
        {&LANG_SQL, "name-- the rest", 0, {{"name", K::Ident}, {"-- the rest", K::Comment}}, 0},
        {&LANG_SQL,
         "SELECT Id FROM t WHERE x::INTEGER = TRUE",
         0,
         {{"SELECT", K::Keyword},
          {"Id", K::Ident},
          {"FROM", K::Keyword},
          {"t", K::Ident},
          {"WHERE", K::Keyword},
          {"x", K::Ident},
          {"::", K::Operator},
          {"INTEGER", K::Type},
          {"=", K::Operator},
          {"TRUE", K::Constant}},
         0},
        // C: literals, directives and bytes that make no token.
        {&LANG_C, "x = 0x1Fu;", 0, {{"x", K::Ident}, {"=", K::Operator}, {"0x1Fu", K::Number}, {";", K::Punct}}, 0},
        {&LANG_C,
         "#include <stdio.h>",
         0,
         {{"#include", K::Attribute},
          {"<", K::Operator},
          {"stdio", K::Ident},
          {".", K::Punct},
          {"h", K::Ident},
          {">", K::Operator}},
         0},
        {&LANG_C, "a @ b", 0, {{"a", K::Ident}, {"b", K::Ident}}, 0},
        {&LANG_C,
         "1e-5 1_000.5f .5 . x",
         0,
         {{"1e-5", K::Number}, {"1_000.5f", K::Number}, {".5", K::Number}, {".", K::Punct}, {"x", K::Ident}},
         0},
        {&LANG_C, "0b1010 3-4", 0, {{"0b1010", K::Number}, {"3", K::Number}, {"-", K::Operator}, {"4", K::Number}}, 0},
        {&LANG_C,
         "static const size_t n = NULL;",
         0,
         {{"static", K::Keyword},
          {"const", K::Keyword},
          {"size_t", K::Type},
          {"n", K::Ident},
          {"=", K::Operator},
          {"NULL", K::Constant},
          {";", K::Punct}},
         0},
        {&LANG_C, "If Null", 0, {{"If", K::Ident}, {"Null", K::Ident}}, 0},  // case matters in C
        // Block comments: nested in Odin, not in C.
        {&LANG_ODIN, "/* a /* b */ c */ x", 0, {{"/* a /* b */ c */", K::Comment}, {"x", K::Ident}}, 0},
        {&LANG_C,
         "/* a /* b */ c */ x",
         0,
         {{"/* a /* b */", K::Comment}, {"c", K::Ident}, {"*/", K::Operator}, {"x", K::Ident}},
         0},
        {&LANG_C, "a /* open", 0, {{"a", K::Ident}, {"/* open", K::Comment}}, 1},
        {&LANG_C, "still */ b", 1, {{"still */", K::Comment}, {"b", K::Ident}}, 0},
        {&LANG_ODIN, "/* /* two", 0, {{"/* /* two", K::Comment}}, 2},
        {&LANG_ODIN, "*/ one", 2, {{"*/ one", K::Comment}}, 1},
        {&LANG_ODIN, "x */ y", 1, {{"x */", K::Comment}, {"y", K::Ident}}, 0},
        {&LANG_C, "// all of it */", 1, {{"// all of it */", K::Comment}}, 0},
        // Strings stay on their line; escapes skip the next byte.
        {&LANG_C,
         R"(s = "a\"b" 'c')",
         0,
         {{"s", K::Ident}, {"=", K::Operator}, {R"("a\"b")", K::String}, {"'c'", K::String}},
         0},
        {&LANG_C, R"("open \)", 0, {{R"("open \)", K::String}}, 0},
        {&LANG_C, R"("a // b" // c)", 0, {{R"("a // b")", K::String}, {"// c", K::Comment}}, 0},
        // Odin raw strings span lines; "---" is a constant, "--" an operator.
        {&LANG_ODIN, "s := `raw", 0, {{"s", K::Ident}, {":=", K::Operator}, {"`raw", K::String}}, token_raw_string},
        {&LANG_ODIN, "more` x", token_raw_string, {{"more`", K::String}, {"x", K::Ident}}, 0},
        {&LANG_ODIN, "no close", token_raw_string, {{"no close", K::String}}, token_raw_string},
        {&LANG_ODIN,
         "x: int = --- y -- z",
         0,
         {{"x", K::Ident},
          {":", K::Operator},
          {"int", K::Type},
          {"=", K::Operator},
          {"---", K::Constant},
          {"y", K::Ident},
          {"--", K::Operator},
          {"z", K::Ident}},
         0},
        {&LANG_ODIN,
         "@(private) @test #partial proc",
         0,
         {{"@(private)", K::Attribute}, {"@test", K::Attribute}, {"#partial", K::Attribute}, {"proc", K::Keyword}},
         0},
        {&LANG_ODIN, "@(a(b) c", 0, {{"@(a(b) c", K::Attribute}}, 0},  // an open parenthesis runs to the end
        // Words of non-ASCII letters are one identifier.
        {&LANG_C, "größe = ключ", 0, {{"größe", K::Ident}, {"=", K::Operator}, {"ключ", K::Ident}}, 0},
        // JSON has no comments, so slashes are operators.
        {&LANG_JSON,
         R"({"a": null} // x)",
         0,
         {{"{", K::Punct},
          {R"("a")", K::String},
          {":", K::Operator},
          {"null", K::Constant},
          {"}", K::Punct},
          {"//", K::Operator},
          {"x", K::Ident}},
         0},
        {&LANG_JSON, "'x'", 0, {{"x", K::Ident}}, 0},  // single quotes open no string
        // No language is plain text: brackets and words only.
        {nullptr,
         "if (x) \"y\"",
         0,
         {{"if", K::Ident}, {"(", K::Punct}, {"x", K::Ident}, {")", K::Punct}, {"y", K::Ident}},
         0},
        // A state the language cannot be in is read as normal text.
        {&LANG_JSON, "1 */", 3, {{"1", K::Number}, {"*/", K::Operator}}, 0},
        {&LANG_C, "`x`", token_raw_string, {{"x", K::Ident}}, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t state = 0;
        const Expect got = tokens(c.lang, c.line, c.state_in, state);
        EXPECT_EQ(show(got), show(c.want)) << (c.lang ? c.lang->name : "none") << ": " << c.line;
        EXPECT_EQ(state, c.state_out) << c.line;
    }
}

// A view retokenizes line by line from the state the previous line left.
TEST(Code_Tokens, StateCarriesAcrossLines) {
    const std::string_view lines[] = {"int a; /* one", "", "two", "three */ int b; `x", "y`"};
    const std::uint32_t want[] = {1, 1, 1, 0, 0};
    std::uint32_t state = 0;
    std::vector<Token> out;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        out.clear();
        state = tokenize_line(&LANG_C, lines[i], state, out);
        EXPECT_EQ(state, want[i]) << lines[i];
    }
    out.clear();
    tokenize_line(&LANG_C, lines[3], 1, out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], (Token{0, 8, K::Comment}));
    EXPECT_EQ(out[1].kind, K::Type);
}

TEST(Code_Tokens, WordListsFoldCase) {
    constexpr std::string_view words[] = {"select", "straße", "σημα"};
    EXPECT_TRUE(word_in(words, "select", false));
    EXPECT_FALSE(word_in(words, "Select", false));
    EXPECT_TRUE(word_in(words, "SeLeCt", true));
    EXPECT_TRUE(word_in(words, "STRAßE", true));
    EXPECT_TRUE(word_in(words, "ΣΗΜΑ", true));
    EXPECT_FALSE(word_in(words, "selec", true));
    EXPECT_FALSE(word_in(words, "selects", true));
    EXPECT_FALSE(word_in({}, "", true));
}

namespace {

std::uint32_t shout_tokens(const Language*, std::string_view line, std::uint32_t state, std::vector<Token>& out) {
    out.push_back({0, std::int64_t(line.size()), K::Keyword});
    return state + 7;
}

}  // namespace

TEST(Code_Tokens, LanguageOwnTokenizerReplacesTheRules) {
    const Language own{.name = "Own", .line_comment = "//", .tokenize = shout_tokens};
    std::vector<Token> out;
    EXPECT_EQ(tokenize_line(&own, "// x", 2, out), 9u);
    EXPECT_EQ(out, (std::vector<Token>{{0, 4, K::Keyword}}));
}

TEST(Code_Tokens, KindsTakeTheirThemeColours) {
    Theme th;
    auto& c = th.color;
    // Every colour distinct, so a swapped pair shows.
    Color* all[] = {&c.on_surface,   &c.code.keyword,   &c.code.type,  &c.code.string,   &c.code.number,
                    &c.code.comment, &c.code.operator_, &c.code.punct, &c.code.constant, &c.code.attribute};
    for (std::size_t i = 0; i < std::size(all); ++i) *all[i] = {0, float(i + 1) / 16, 0, 1};
    const Color* want[] = {&c.on_surface,  &c.code.keyword,  &c.code.type,     &c.on_surface,
                           &c.code.number, &c.code.string,   &c.code.comment,  &c.code.operator_,
                           &c.code.punct,  &c.code.constant, &c.code.attribute};
    for (std::size_t k = 0; k < std::size(want); ++k)
        EXPECT_EQ(token_color(th, Token_Kind(k)), *want[k]) << name(Token_Kind(k));
}
