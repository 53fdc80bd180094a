// CSS and JavaScript laid out again: expected outputs for small texts, formatting twice
// equals once, and strings, comments and template text kept byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "apps/codecore/web_format.hpp"

namespace codecore::web_format_test {
namespace {

// Lays out small CSS, JavaScript and HTML texts with web_format and compares whole strings, so one
// wrong space or line break fails. The tables run twice: on the raw text, then on the expected
// text, which must come back unchanged. The shared indent is two spaces a level, starting at level
// 0; one CSS check uses tabs and a deeper start instead.
const Web_Indent two{true, 2, 0};

// out is both the expected result and the input of the second pass, so a new row needs text that
// is already in its final layout.
struct Case {
    const char* in;
    const char* out;
};

// Breaks lines at braces and semicolons, except inside strings and url(), and adds a missing last
// semicolon. Blank lines between rules shrink to one at most, and those inside a block go. A final
// line break is kept but not added. Surplus "}" cannot push the level below zero, so in "}}a{b:c}"
// the rule still starts at the margin.
TEST(Codecore_WebFormat, Css) {
    const Case cases[] = {
        {"a{color:red;margin:0}", "a {\n  color: red;\n  margin: 0;\n}"},
        {"a { color : red ; x }\n", "a {\n  color: red;\n  x;\n}\n"},
        {"@media (x) { a { b: c } }", "@media (x) {\n  a {\n    b: c;\n  }\n}"},
        {"h1,\n  h2 ,\nh3{b:c}", "h1,\nh2 ,\nh3 {\n  b: c;\n}"},
        {"a{b:c}\n\n\n\nd{e:f}\ng{h:i}", "a {\n  b: c;\n}\n\nd {\n  e: f;\n}\ng {\n  h: i;\n}"},
        {"a{\n\nb:c;\n\n\nd:e;\n\n}", "a {\n  b: c;\n  d: e;\n}"},
        {"a{content:'x;}{';background:url(data:a;b{})}",
         "a {\n  content: 'x;}{';\n  background: url(data:a;b{});\n}"},
        {"a{b:c;\n/* note */\nd:e /* in */ f}", "a {\n  b: c;\n  /* note */\n  d: e /* in */ f;\n}"},
        {"}}a{b:c}", "}\n}\na {\n  b: c;\n}"},
        {"@import url(x.css);\n\n\n@charset  \"u\";", "@import url(x.css);\n\n@charset  \"u\";"},
        {"a { b: }", "a {\n  b: ;\n}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(web_format(Web_Lang::CSS, c.in, two), c.out) << c.in;
        EXPECT_EQ(web_format(Web_Lang::CSS, c.out, two), c.out) << "twice: " << c.in;
    }
    // Tabs replace the spaces, and starting at level 1 gives the rule and its "}" one tab and the
    // declaration two.
    EXPECT_EQ(web_format(Web_Lang::CSS, "a{b:c}", {false, 4, 1}), "\ta {\n\t\tb: c;\n\t}");
}

// Existing line breaks stay; only the blanks at the ends of lines change. The indent follows the
// brackets open before the line, not counting those in strings, comments or regular expressions. A
// line starting with ".b" goes one level deeper, but "...args" does not count as such a chain.
// Template text keeps its spaces, yet code inside "${" is indented: with "${", "(" and "{" open, x
// gets three levels, six spaces.
TEST(Codecore_WebFormat, JavaScript) {
    const Case cases[] = {
        {"function f() {\nif (a) {\nreturn 1;\n}\n}\n",
         "function f() {\n  if (a) {\n    return 1;\n  }\n}\n"},
        // Two brackets open on one line: the body is two levels in, "})" back at none.
        {"f(function () {\nx();\n})", "f(function () {\n    x();\n})"},
        {"a\n.b()\n.c()\nf(\n...args\n)", "a\n  .b()\n  .c()\nf(\n  ...args\n)"},
        {"s = '{{';\n// {\n/* { */ x = /[/{]/;\ny", "s = '{{';\n// {\n/* { */ x = /[/{]/;\ny"},
        {"t = `a {\n   keep   \n${ f({\nx}) } b`\nz", "t = `a {\n   keep   \n${ f({\n      x}) } b`\nz"},
        {"/*\n   * kept   \n */\nx", "/*\n   * kept\n */\nx"},
        {"a = b / c; {\nd\n}", "a = b / c; {\n  d\n}"},
        {"x = (1) / 2 { \ny\n}", "x = (1) / 2 {\n  y\n}"},
        {"   \n  a  \n", "\na\n"},
        {"}}}\nx", "}}}\nx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(web_format(Web_Lang::JS, c.in, two), c.out) << c.in;
        EXPECT_EQ(web_format(Web_Lang::JS, c.out, two), c.out) << "twice: " << c.in;
    }
}

// li and p add no level, as their end tags may be absent, nor do br, img and input. A closing tag
// without a partner leaves the level alone, and pre content stays untouched. Script and style
// content sits one level below its tag: a script at level 1 starts its code at four spaces. If
// that content spans lines, its closing tag moves to a line of its own.
TEST(Codecore_WebFormat, Html) {
    const Case cases[] = {
        {"<ul>\n<li>a\n<li>b\n</ul>", "<ul>\n  <li>a\n  <li>b\n</ul>"},
        {"<div>\n<p>x\n<div>y</div>\n</div>", "<div>\n  <p>x\n  <div>y</div>\n</div>"},
        {"<div>\n<br>\n<img src=x/>\nz\n</div>", "<div>\n  <br>\n  <img src=x/>\n  z\n</div>"},
        {"<div>\n</span>\nx\n</div>", "<div>\n  </span>\n  x\n</div>"},
        // A tag's continuation lines, up to its ">", sit one level deeper than its name.
        {"<div>\n<input\ntype=x\n>\ny\n</div>", "<div>\n  <input\n    type=x\n    >\n  y\n</div>"},
        {"<div>\n<pre>\n  a  \n   </pre>\n</div>", "<div>\n  <pre>\n  a  \n   </pre>\n</div>"},
        {"<div>\n<!-- a\n     b   \n--> <p>\nx\n</div>",
         "<div>\n  <!-- a\n     b\n--> <p>\n  x\n</div>"},
        {"<body>\n<script>\nif (a) {\nb()\n}</script>\n</body>",
         "<body>\n  <script>\n    if (a) {\n      b()\n    }\n  </script>\n</body>"},
        {"<head>\n<style>\na{color:red}\n</style>\n</head>",
         "<head>\n  <style>\n    a {\n      color: red;\n    }\n  </style>\n</head>"},
        {"<div>\n  <script>x()</script>\n</div>", "<div>\n  <script>x()</script>\n</div>"},
        {"<DIV>\n<P>x\n</DIV>\n\n", "<DIV>\n  <P>x\n</DIV>\n\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(web_format(Web_Lang::HTML, c.in, two), c.out) << c.in;
        EXPECT_EQ(web_format(Web_Lang::HTML, c.out, two), c.out) << "twice: " << c.in;
    }
    // A script never closed keeps its lines.
    EXPECT_EQ(web_format(Web_Lang::HTML, "<script>\n  a {\nb", two), "<script>\n  a {\nb");
    // Strings in script and style parts are kept byte for byte.
    const char* page = "<script>\nconst s = '  {  ';\n</script>\n<style>\na{content:\"  ;  \"}\n</style>";
    const std::string done = web_format(Web_Lang::HTML, page, two);
    // Searches for the string instead of comparing the page, so this check is about the quoted
    // text and not the indent around it.
    EXPECT_NE(done.find("const s = '  {  ';"), std::string::npos) << done;
    // The space after the colon and the added semicolon show that the style part was laid out,
    // while the semicolon inside the quotes did not split the line.
    EXPECT_NE(done.find("content: \"  ;  \";"), std::string::npos) << done;
}

}  // namespace
}  // namespace codecore
