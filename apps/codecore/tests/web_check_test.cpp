// Problems found in JavaScript, CSS and HTML texts: their messages, places and severities.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "apps/codecore/web_check.hpp"
#include "apps/codecore/web_tables.hpp"

namespace codecore {
namespace {

struct Seen {
    int line;
    int col;
    std::string message;
    bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Seen.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Seen& s, std::ostream* os) { *os << s.line << ":" << s.col << " " << s.message; }

// Keeps the order web_check gives and does not sort, so the tests also pin that order.
std::vector<Seen> seen(Web_Lang lang, std::string_view text) {
    std::vector<Seen> out;
    for (const Web_Problem& p : web_check(lang, text)) out.push_back({p.line, p.col, p.message});
    return out;
}

// An empty problems list means the text must be accepted without a report.
struct Case {
    const char* text;
    std::vector<Seen> problems;
};

// A wrong closer is reported against the innermost open bracket, then the stack is popped through
// its real partner: in "[{(a]" the "]" takes "(", "{" and "[" with it, so one report is enough. An
// open string or regular expression ends at the line break and checking goes on there, while an
// open template or comment hides the brackets after it. A slash after a name, number, string or
// ")" divides; after "return" or "=" it starts a regular expression.
TEST(Codecore_WebCheck, JavaScript) {
    const Case cases[] = {
        {"f(a));", {{0, 4, "There's nothing open for this ) to close."}}},
        // Reported once: the stack is emptied down to nothing.
        {"\n(a]", {{1, 2, "This ] doesn't close the ( on line 2."}}},
        // No "[" open: everything goes, so the "}" finds nothing to close.
        {"{ (a] }", {{0, 4, "This ] doesn't close the ( on line 1."},
                     {0, 6, "There's nothing open for this } to close."}}},
        {"[ (a] ]", {{0, 4, "This ] doesn't close the ( on line 1."},
                     {0, 6, "There's nothing open for this ] to close."}}},
        {"[{(a]", {{0, 4, "This ] doesn't close the ( on line 1."}}},
        {"`abc ( [", {{0, 0, "This template is never closed (`)."}}},
        {"x = `a ${b} c (", {{0, 10, "This template is never closed (`)."}}},
        {"x = `a ${ (b) ", {{0, 7, "This ${ in a template is never closed (})."}}},
        {"x = `a ${ `b` ", {{0, 7, "This ${ in a template is never closed (})."}}},
        {"`${a}` + `${ {b} }` ;", {}},
        {"function f() { return /[/]x\\//g.test(s) }", {}},
        {"a = (b) / 2 / c; d = 1 / 2; e = 's' / 2", {}},
        {"x = 1 /\n y", {}},
        {"return /abc\nfoo(", {{0, 7, "This regular expression is never closed (/)."},
                              {1, 3, "This ( is never closed ())."}}},
        {"s = 'abc\nt = \"x", {{0, 4, "This string is never closed (')."},
                             {1, 4, "This string is never closed (\")."}}},
        {"/* open ( [", {{0, 0, "This comment is never closed (*/)."}}},
        {"// ( [ {\n[1, 2]", {}},
        {"if (a) { b[", {{0, 7, "This { is never closed (})."},
                        {0, 10, "This [ is never closed (])."}}},
    };
    for (const Case& c : cases) EXPECT_EQ(seen(Web_Lang::JS, c.text), c.problems) << c.text;
}

// Custom properties, -webkit- names and features in @media parentheses are not looked up, and case
// is ignored. In "a { content: 'x }" the open string swallows the "}", so the "{" is reported as
// well; an open comment is reported alone.
TEST(Codecore_WebCheck, CssProperties) {
    const Case cases[] = {
        {"a { colr: red }", {{0, 4, "“colr” isn't a CSS property — did you mean “color”?"}}},
        {"a { backgroud: red; }",
         {{0, 4, "“backgroud” isn't a CSS property — did you mean “background”?"}}},
        // width and right are both two edits away; right comes first in table order.
        {"a { widht: 1px }", {{0, 4, "“widht” isn't a CSS property — did you mean “right”?"}}},
        {"a {\n  xyzzy: 1 }", {{1, 2, "“xyzzy” isn't a CSS property."}}},
        {"a { COLR: red }", {{0, 4, "“COLR” isn't a CSS property — did you mean “color”?"}}},
        {"a { --my-colr: 1; -webkit-colr: 1; h2x: 1; COLOR: red; /* c */ color: red }", {}},
        {"@media (min-widht: 1px) { a { color: red } }", {}},
        {"@keyframes k { from { opacity: 0 } to { opacity: 1 } }", {}},
        {"a { &:hover { color: red } .b & { color: blue } }", {}},
        {"a { color: red } }", {{0, 17, "There's nothing open for this } to close."}}},
        {"a { color: red\nb {", {{0, 2, "This { is never closed (})."},
                                {1, 2, "This { is never closed (})."}}},
        {"a { content: 'x }", {{0, 13, "This string is never closed (')."},
                              {0, 2, "This { is never closed (})."}}},
        {"a { /* open", {{0, 4, "This comment is never closed (*/)."}}},
    };
    for (const Case& c : cases) {
        std::vector<Seen> want = c.problems;
        // Only the expected list is sorted, so the rows may name problems in a handier order, as
        // the open string at column 13 before the brace at column 2. web_check itself must still
        // return them by line, then column.
        std::ranges::stable_sort(want, [](const Seen& a, const Seen& b) {
            return a.line != b.line ? a.line < b.line : a.col < b.col;
        });
        EXPECT_EQ(seen(Web_Lang::CSS, c.text), want) << c.text;
    }
    const std::vector<Web_Problem> p = web_check(Web_Lang::CSS, "a { colr: red }");
    // Stops the test here if the count is wrong, so p[0] is not read from an empty vector.
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].severity, Web_Severity::Warning);
    // The end column is exclusive: "colr" starts at column 4 and has 4 letters, so it ends at 8.
    EXPECT_EQ(p[0].end_col, 8);
}

TEST(Codecore_WebCheck, Nearest) {
    const std::vector<std::string_view> names{"right", "width", "color"};
    // Swapped letters cost two edits, as "ht" to "th" is two replacements. "right" is also two
    // away (w to r, d to g), and the earlier name wins a tie.
    EXPECT_EQ(nearest("widht", names), "right");
    // An exact match is zero edits away and beats the earlier "right".
    EXPECT_EQ(nearest("width", names), "width");
    // Two inserted letters, both "o", are still near enough.
    EXPECT_EQ(nearest("clr", names), "color");
    EXPECT_EQ(nearest("xyzzy", names), std::nullopt);
    // An empty word gets no suggestion, like a word too far from the names.
    EXPECT_EQ(nearest("", names), std::nullopt);
}

// Elements such as li, p and body may stay open, while div and span may not. Names with a hyphen,
// and those inside svg or math, are not checked against the HTML elements. Problems in script and
// style parts are moved to their place in the page: the start tag "<script type=module>" is 20
// characters long, so the "(" at column 1 of its script is reported at 21. A script of type
// text/template is not checked as JavaScript.
TEST(Codecore_WebCheck, Html) {
    const Case cases[] = {
        {"<ul><li>a<li>b</ul><p>x<div>y</div><body>", {}},
        {"<div><span>x</div>", {{0, 6, "<span> isn't closed before </div>."}}},
        {"<p>a</p></p>", {}},
        {"<b>a</b></div>", {{0, 8, "</div> has nothing open to close."}}},
        {"<blink>a</blink>", {{0, 1, "<blink> isn't an HTML element."}}},
        {"<my-card></my-card><svg><circle/><g></g></svg><math><mi>x</mi></math>", {}},
        {"<svg/><div>", {{0, 7, "<div> is never closed."}}},
        {"<div id='a'></div>\n<p id=\"a\" id='b'>", {{1, 7, "id “a” is already used on line 1."}}},
        {"<i id='a'></i><i id='b'></i><i data-id='a'></i>", {}},
        {"<!-- <div> <b id=x>", {{0, 0, "This comment is never closed (-->)."}}},
        {"<div>\n<p class='x'", {{1, 0, "<p is never closed (>)."}}},
        {"<!DOCTYPE html><br><img src='a>b'><input/>", {}},
        {"<script>\nif (a {\n</script>", {{1, 3, "This ( is never closed ())."},
                                          {1, 6, "This { is never closed (})."}}},
        {"<script type=module>f(</script>", {{0, 21, "This ( is never closed ())."}}},
        {"<script type='text/template'>f(</script>", {}},
        {"<style>\n a { colr: red }</style>",
         {{1, 5, "“colr” isn't a CSS property — did you mean “color”?"}}},
        {"<textarea><div></textarea>", {}},
        {"<div><span>", {{0, 1, "<div> is never closed."}, {0, 6, "<span> is never closed."}}},
    };
    for (const Case& c : cases) EXPECT_EQ(seen(Web_Lang::HTML, c.text), c.problems) << c.text;
    const std::vector<Web_Problem> p = web_check(Web_Lang::HTML, "<blink>");
    // The tag is also left open here, so the test asks only for some problem and looks at the
    // first.
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[0].severity, Web_Severity::Warning);
}

}  // namespace
}  // namespace codecore
