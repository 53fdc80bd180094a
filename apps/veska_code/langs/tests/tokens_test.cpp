// The JavaScript, CSS and HTML tokenizers: tables of lines and the spans and states they
// give, the states carried between lines, and random edits in a real code editor whose
// incrementally repaired states equal a full pass.
#include <gtest/gtest.h>

#include <string>

#include "apps/veska_code/langs/tokens.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/code_editor.hpp"

namespace veska_code {
namespace {

using K = veska::Token_Kind;

// The text is a view into the tokenized line, so that line has to outlive the span. Two spans are
// equal when their bytes and kind match; where they sit in the line plays no part.
struct Span {
    std::string_view text;
    K kind;
    friend bool operator==(const Span&, const Span&) = default;
};

// The names are indexed by the kind's numeric value, so their order has to follow Token_Kind, and
// a kind added there needs its name at the same place here.
std::string kind_name(K k) {
    static constexpr std::string_view names[] = {"Plain",   "Keyword",  "Type",     "Ident",
                                                 "Number",  "String",   "Comment",  "Operator",
                                                 "Punct",   "Constant", "Attribute"};
    return std::string(names[std::size_t(k)]);
}

// Spans are compared as strings so that a failure prints something readable: "a / b" in JavaScript
// becomes "[a]Plain [/]Operator [b]Plain ".
std::string show(const std::vector<Span>& spans) {
    std::string out;
    for (const Span& s : spans) out += "[" + std::string(s.text) + "]" + kind_name(s.kind) + " ";
    return out;
}

// Turns the byte offsets of each token, end exclusive, back into the text they cover, and checks
// on the way that no token is empty or runs past the line. Bytes that no token covers, such as
// blanks, leave no trace, so a table lists just the coloured parts.
std::vector<Span> spans_of(std::string_view line, const std::vector<veska::Token>& toks) {
    std::vector<Span> out;
    for (const veska::Token& t : toks) {
        EXPECT_LT(t.start, t.end) << "an empty span in " << line;
        EXPECT_LE(t.end, std::int64_t(line.size()));
        out.push_back({line.substr(std::size_t(t.start), std::size_t(t.end - t.start)), t.kind});
    }
    return out;
}

// One line with the state it starts in, the spans wanted and the state the next line has to start
// in. The states are the tokenizers' own packed numbers, so changing how they are packed means
// changing these tables too.
struct Row {
    std::string_view line;
    std::uint32_t in;
    std::vector<Span> want;
    std::uint32_t out;
};

// Each row starts from its own `in` state and an empty token list, so rows don't depend on one
// another and their order is free. The checks are EXPECTs: one wrong row doesn't hide those after
// it.
void check(const veska::Language& lang, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        std::vector<veska::Token> toks;
        const std::uint32_t got = veska::tokenize_line(&lang, r.line, r.in, toks);
        const std::vector<Span> spans = spans_of(r.line, toks);
        EXPECT_EQ(show(spans), show(r.want)) << lang.name << ": " << r.line;
        EXPECT_EQ(got, r.out) << lang.name << ": " << r.line;
    }
}

// Most rows settle whether a slash divides or opens a regular expression, which hangs on the token
// before it: after "a", "this" or ")" it divides, after "=" or "return" it opens one. In "/ a" one
// could start, but no closing slash follows, so it falls back to an operator.
TEST(Code_Tokens_Web, JavaScriptLines) {
    // Numbers take in any run of digits and dots, so "1.2.3" is one span, while "3.e" ends after
    // the dot because no digit follows the e. "go  (" is an Ident in spite of the blanks before
    // the parenthesis. State 7 means nothing to the tokenizer and is read as 0; an empty line
    // hands its state on unchanged.
    check(LANG_JS, {
        {"a / b / c", 0, {{"a", K::Plain}, {"/", K::Operator}, {"b", K::Plain}, {"/", K::Operator}, {"c", K::Plain}}, 0},
        {"x = /ab+c/gi;", 0, {{"x", K::Plain}, {"=", K::Operator}, {"/ab+c/gi", K::String}, {";", K::Punct}}, 0},
        {"return /a/", 0, {{"return", K::Keyword}, {"/a/", K::String}}, 0},
        {"this / 2 /x", 0, {{"this", K::Keyword}, {"/", K::Operator}, {"2", K::Number}, {"/", K::Operator}, {"x", K::Plain}}, 0},
        {"f() / 2", 0, {{"f", K::Ident}, {"(", K::Punct}, {")", K::Punct}, {"/", K::Operator}, {"2", K::Number}}, 0},
        {"/x/.test(s)", 0, {{"/x/", K::String}, {".", K::Punct}, {"test", K::Ident}, {"(", K::Punct}, {"s", K::Plain}, {")", K::Punct}}, 0},
        {"/ a", 0, {{"/", K::Operator}, {"a", K::Plain}}, 0},
        {"/[/]\\//g", 0, {{"/[/]\\//g", K::String}}, 0},
        {"a /* b", 0, {{"a", K::Plain}, {"/*", K::Comment}, {" b", K::Comment}}, 1},
        {"c */ d", 1, {{"c */", K::Comment}, {"d", K::Plain}}, 0},
        {"/**/", 0, {{"/*", K::Comment}, {"*/", K::Comment}}, 0},
        {"still", 1, {{"still", K::Comment}}, 1},
        {"s = `a ${b}", 0, {{"s", K::Plain}, {"=", K::Operator}, {"`", K::String}, {"a ${b}", K::String}}, 2},
        {"c \\` d` / 2", 2, {{"c \\` d`", K::String}, {"/", K::Operator}, {"2", K::Number}}, 0},
        {"'it\\'s' \"x", 0, {{"'it\\'s'", K::String}, {"\"x", K::String}}, 0},
        {"0xFF 0b1 1_000.5e-3 .5 12n 3.e 1.2.3", 0,
         {{"0xFF", K::Number}, {"0b1", K::Number}, {"1_000.5e-3", K::Number}, {".5", K::Number},
          {"12n", K::Number}, {"3.", K::Number}, {"e", K::Plain}, {"1.2.3", K::Number}}, 0},
        {"go  (Map.x NaN Return", 0,
         {{"go", K::Ident}, {"(", K::Punct}, {"Map", K::Type}, {".", K::Punct}, {"x", K::Plain},
          {"NaN", K::Constant}, {"Return", K::Type}}, 0},
        {"a === b => c ?. d", 0,
         {{"a", K::Plain}, {"===", K::Operator}, {"b", K::Plain}, {"=>", K::Operator}, {"c", K::Plain},
          {"?", K::Operator}, {".", K::Punct}, {"d", K::Plain}}, 0},
        {"x // rest", 0, {{"x", K::Plain}, {"// rest", K::Comment}}, 0},
        {"#p", 0, {{"#", K::Operator}, {"p", K::Plain}}, 0},
        {"", 2, {}, 2},
        {"x", 7, {{"x", K::Plain}}, 0},
        {"const café = 1", 0, {{"const", K::Keyword}, {"café", K::Plain}, {"=", K::Operator}, {"1", K::Number}}, 0},
    });
}

// The range is bytes 3 to 10, "x = 'abc", as HTML would pass it for a script part. The open quote
// has to stop at 11, not run on into "</b>".
TEST(Code_Tokens_Web, JavaScriptRangeStopsAtItsEnd) {
    const std::string_view line = "<b>x = 'abc</b>";
    std::vector<veska::Token> toks;
    EXPECT_EQ(js_tokens(line, 3, 11, 0, toks), 0u);
    const std::vector<Span> want = {{"x", K::Plain}, {"=", K::Operator}, {"'abc", K::String}};
    EXPECT_EQ(show(spans_of(line, toks)), show(want));
    toks.clear();
    // An empty range adds no tokens and gives back the state it got, so an open template string
    // stays open.
    EXPECT_EQ(js_tokens(line, 5, 5, 2, toks), 2u);
    EXPECT_TRUE(toks.empty());
}

// A state holds the brace depth from bit 8 up, with 1 for an open comment and 2 for a
// declaration's value. So 1 << 8 is a line inside one block, and 1 << 8 | 2 is the same block in
// the middle of a value, as "margin: 0" leaves it without its semicolon.
TEST(Code_Tokens_Web, CssLines) {
    // Inside a block "a:hover { x: y; }" starts with a selector because "{" comes before any ";",
    // and "x" is then a property because ";" comes first. "calc (1" is Plain where "var(" is
    // Ident: the parenthesis has to touch the name. The last two rows show the bits above 16 being
    // dropped, on an empty line too.
    check(LANG_CSS, {
        {"a:hover { color: red; }", 0,
         {{"a", K::Keyword}, {":hover", K::Attribute}, {"{", K::Punct}, {"color", K::Attribute}, {":", K::Punct},
          {"red", K::Plain}, {";", K::Punct}, {"}", K::Punct}}, 0},
        {".box > #id, [type=x] *::before", 0,
         {{".box", K::Type}, {">", K::Operator}, {"#id", K::Constant}, {",", K::Punct}, {"[type=x]", K::Attribute},
          {"*", K::Keyword}, {"::before", K::Attribute}}, 0},
        {"  margin: 0", 1 << 8, {{"margin", K::Attribute}, {":", K::Punct}, {"0", K::Number}}, 1 << 8 | 2},
        {"    auto;", 1 << 8 | 2, {{"auto", K::Plain}, {";", K::Punct}}, 1 << 8},
        {"  a:hover { x: y; }", 1 << 8,
         {{"a", K::Keyword}, {":hover", K::Attribute}, {"{", K::Punct}, {"x", K::Attribute}, {":", K::Punct},
          {"y", K::Plain}, {";", K::Punct}, {"}", K::Punct}}, 1 << 8},
        {"w: -2px .5em 50% #fff var(--x) calc (1) !important", 1 << 8,
         {{"w", K::Attribute}, {":", K::Punct}, {"-2px", K::Number}, {".5em", K::Number}, {"50%", K::Number},
          {"#fff", K::Number}, {"var", K::Ident}, {"(", K::Punct}, {"--x", K::Plain}, {")", K::Punct},
          {"calc", K::Plain}, {"(", K::Punct}, {"1", K::Number}, {")", K::Punct}, {"!important", K::Keyword}}, 1 << 8 | 2},
        {"@-webkit-keyframes x /* open", 0,
         {{"@-webkit-keyframes", K::Keyword}, {"x", K::Keyword}, {"/*", K::Comment}, {" open", K::Comment}}, 1},
        {"still */ b", 3 << 8 | 1, {{"still */", K::Comment}, {"b", K::Attribute}}, 3 << 8},
        {"}}}", 1 << 8, {{"}", K::Punct}, {"}", K::Punct}, {"}", K::Punct}}, 0},
        {"x", 0xffff0000u | 2 << 8, {{"x", K::Attribute}}, 2 << 8},
        {"", 0x12345, {}, 0x2345},
    });
    // Without the cap, 300 open braces would need more than the eight bits the depth has, and the
    // state would no longer fit in 16 bits.
    std::string opens(300, '{');
    std::vector<veska::Token> toks;
    EXPECT_EQ(css_tokens(opens, 0, 300, 0, toks), 255u << 8) << "the depth stops at 255";
}

// The low four bits of a state are the mode: 3 is script, 4 style, 5 and 6 an open double or
// single quoted value. Script and style put the inner tokenizer's state from bit 8 up, so 1 << 8 |
// 3 is a script inside a block comment and 1 << 16 | 4 a style at brace depth 1.
TEST(Code_Tokens_Web, HtmlLines) {
    // In 6 | 1 << 4 the 1 << 4 remembers that the unfinished tag is a script tag. The next line's
    // value ends at its first quote, backslash or not, so "d" is an attribute and the last quote
    // opens a value again. "z" after "class= " is an Attribute because a blank parts it from the
    // "=".
    check(LANG_HTML, {
        {"<a href=\"x\" id=y class= z>t</a>", 0,
         {{"<", K::Punct}, {"a", K::Keyword}, {"href", K::Attribute}, {"=", K::Operator}, {"\"x\"", K::String},
          {"id", K::Attribute}, {"=", K::Operator}, {"y", K::String}, {"class", K::Attribute}, {"=", K::Operator},
          {"z", K::Attribute}, {">", K::Punct}, {"</", K::Punct}, {"a", K::Keyword}, {">", K::Punct}}, 0},
        {"<!DOCTYPE html>", 0, {{"<!", K::Punct}, {"DOCTYPE", K::Keyword}, {"html", K::Attribute}, {">", K::Punct}}, 0},
        {"<script src=\"a.js\"></script>", 0,
         {{"<", K::Punct}, {"script", K::Keyword}, {"src", K::Attribute}, {"=", K::Operator}, {"\"a.js\"", K::String},
          {">", K::Punct}, {"</", K::Punct}, {"script", K::Keyword}, {">", K::Punct}}, 0},
        {"<script>", 0, {{"<", K::Punct}, {"script", K::Keyword}, {">", K::Punct}}, 3},
        {"<SCRIPT/>x", 0, {{"<", K::Punct}, {"SCRIPT", K::Keyword}, {"/>", K::Punct}}, 0},
        {"<scripts>", 0, {{"<", K::Punct}, {"scripts", K::Keyword}, {">", K::Punct}}, 0},
        {"let a = 1; /* open", 3,
         {{"let", K::Keyword}, {"a", K::Plain}, {"=", K::Operator}, {"1", K::Number}, {";", K::Punct},
          {"/*", K::Comment}, {" open", K::Comment}}, 1 << 8 | 3},
        {"shut */</SCRIPTX>", 1 << 8 | 3,
         {{"shut */", K::Comment}, {"</", K::Punct}, {"SCRIPTX", K::Keyword}, {">", K::Punct}}, 0},
        {"<style>a {", 0, {{"<", K::Punct}, {"style", K::Keyword}, {">", K::Punct}, {"a", K::Keyword}, {"{", K::Punct}},
         1 << 16 | 4},
        {"  b: c; }</style>", 1 << 16 | 4,
         {{"b", K::Attribute}, {":", K::Punct}, {"c", K::Plain}, {";", K::Punct}, {"}", K::Punct}, {"</", K::Punct},
          {"style", K::Keyword}, {">", K::Punct}}, 0},
        {"<p title=\"two", 0, {{"<", K::Punct}, {"p", K::Keyword}, {"title", K::Attribute}, {"=", K::Operator},
                               {"\"two", K::String}}, 5},
        {"<script a='b", 0, {{"<", K::Punct}, {"script", K::Keyword}, {"a", K::Attribute}, {"=", K::Operator},
                            {"'b", K::String}}, 6 | 1 << 4},
        {"c\\' d'>", 6 | 1 << 4, {{"c\\'", K::String}, {"d", K::Attribute}, {"'>", K::String}}, 6 | 1 << 4},
        {"lines\">x", 5, {{"lines\"", K::String}, {">", K::Punct}}, 0},
        {"a <!-- b --> c <!-- d", 0, {{"<!--", K::Comment}, {" b -->", K::Comment}, {"<!--", K::Comment},
                                     {" d", K::Comment}}, 2},
        {"e --> &amp; & &x &#160; < 1 <2", 2,
         {{"e -->", K::Comment}, {"&amp;", K::Constant}, {"&#160;", K::Constant}, {"<", K::Plain}, {"<", K::Plain}}, 0},
        {"", 0x1234, {}, 0x1234},
        {"text", 9, {}, 0},
    });
    // The 31-byte reference is coloured, the 32-byte one is not.
    const std::string refs = "&" + std::string(31, 'a') + "; &" + std::string(32, 'b') + ";";
    std::vector<veska::Token> toks;
    html_tokens(refs, 0, toks);
    ASSERT_EQ(toks.size(), 1u);
    // The ampersand, 31 name bytes and the semicolon: 1 + 31 + 1 = 33.
    EXPECT_EQ(toks[0].end, 33);
    EXPECT_EQ(toks[0].kind, K::Constant);
}

// The document's tokenizer states after random edits, repaired line by line as the
// editor repairs them while painting, equal those of one pass over the whole text.
void random_edits(const veska::Language& lang, std::string_view start, std::span<const std::string_view> bits) {
    veska::Ui ui;
    veska::Document doc = veska::document_make(start);
    // Builds and lays out one frame with the editor in a 600 by 400 column, and returns the
    // editor's text area. The container opened here is closed by the `end` call before the build
    // is finished, and layout comes last.
    auto build = [&] {
        veska::build_begin(ui);
        veska::container(ui, {.axis = veska::Axis::Column, .width = 600, .height = 400}, 1);
        veska::Node frame = veska::code_editor(ui, &doc, &lang, {});
        veska::end(ui);
        veska::build_finish(ui);
        veska::layout(ui, {600, 400});
        return veska::editor_area(ui.tree, frame).n;
    };
    build();
    // The state belongs to the tree, and the reference is used to the end of the function, so
    // nothing below builds again.
    veska::Text_Area_State& s = *veska::area_state(ui.tree, build());
    // A fixed seed makes each run do the same edits, so a failure can be repeated.
    std::uint32_t seed = 7;
    // A linear congruential generator whose arithmetic wraps at 32 bits. The low eight bits are
    // shifted out because they repeat after few steps, which the small remainders taken below
    // would show. The first step from 7 gives 3429651764, returned as 13397077.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
    for (int i = 0; i < 400; ++i) {
        const auto nb = std::int64_t(doc.blocks.size());
        const std::int64_t b = next() % nb;
        const auto len = std::int64_t(doc.blocks[std::size_t(b)].text.size());
        // Any position from 0 to the length, the end of the line included; an empty line has just
        // 0.
        const std::int64_t at = len ? next() % (len + 1) : 0;
        // Takes out up to two bytes, cut off at the end of the line. Both ends are in the same
        // block, so an edit doesn't join two lines.
        const std::int64_t to = std::min<std::int64_t>(len, at + next() % 3);
        veska::document_replace(&doc, {b, at}, {b, to}, bits[next() % bits.size()], ++s.group);
        // Repairing on every third round lets up to three edits pile up on different lines, so a
        // repair has to cope with more than one changed place.
        if (i % 3 == 0) veska::code_states_repair(s);
    }
    veska::code_states_repair(s);
    // Kept aside before the pass below writes the same field again.
    const auto incremental = s.code.states;
    // Marks the stored states as worthless, so that the next repair works them all out afresh and
    // not from the edits.
    s.code.states_valid = false;
    veska::code_states_repair(s);
    EXPECT_EQ(incremental, s.code.states) << lang.name;
    // Something stayed open across lines, or the edits tested nothing.
    EXPECT_TRUE(std::any_of(s.code.states.begin(), s.code.states.end(), [](std::uint32_t x) { return x != 0; }))
        << lang.name;
    veska::document_destroy(&doc);
}

// Joins n copies with newlines and puts none at the end: repeat(3, "a") is "a\na\na", three lines
// and no empty fourth.
std::string repeat(int n, std::string_view each) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "\n" : "") + std::string(each);
    return out;
}

TEST(Code_Tokens_Web, RandomEditsKeepStatesEqualToAFullPass) {
    // The pieces open, close or escape what can span lines, so one edit can change the states of
    // many lines below it. The empty piece makes an edit a plain deletion.
    constexpr std::string_view js_bits[] = {"/*", "*/", "`", "\\", "\n", "/", "x", "'", "//", "(", ")", "return ", ""};
    random_edits(LANG_JS, repeat(60, "let a = `t` / 2; /* c */ b = /r/g"), js_bits);
    // A brace put in or taken out shifts the depth of the lines after it, up to where another edit
    // evens it out.
    constexpr std::string_view css_bits[] = {"{", "}", ":", ";", "/*", "*/", "\n", "a", "\"", ""};
    random_edits(LANG_CSS, repeat(60, "a { b: c; } /* n */"), css_bits);
    constexpr std::string_view html_bits[] = {"<script>", "</script>", "<style>", "</style>", "<!--", "-->", "\"",
                                              "`", "/*", "{", "}", "<p a=", ">", "\n", ""};
    random_edits(LANG_HTML, repeat(60, "<p class=\"x\">t</p> <script>let a = 1;</script>"), html_bits);
}

}  // namespace
}  // namespace veska_code
