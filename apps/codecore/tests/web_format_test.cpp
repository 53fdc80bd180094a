// CSS and JavaScript laid out again: expected outputs for small texts, formatting twice
// equals once, and strings, comments and template text kept byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "apps/codecore/web_format.hpp"

namespace codecore {
namespace {

const Web_Indent two{true, 2, 0};

struct Case {
    const char* in;
    const char* out;
};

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
    EXPECT_EQ(web_format(Web_Lang::CSS, "a{b:c}", {false, 4, 1}), "\ta {\n\t\tb: c;\n\t}");
}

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

TEST(Codecore_WebFormat, HtmlUnchangedForNow) {
    EXPECT_EQ(web_format(Web_Lang::HTML, "<p>\n  <b>x</b>", two), "<p>\n  <b>x</b>");
}

}  // namespace
}  // namespace codecore
