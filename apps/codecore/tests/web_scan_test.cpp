// Declarations found in HTML, CSS and JavaScript texts, with their places, and the
// language that holds the end of an HTML text.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "apps/codecore/web_scan.hpp"

namespace codecore {
namespace {

using K = Web_Decl_Kind;

struct Found {
    std::string name;
    int line;
    int col;
    K kind;
    bool operator==(const Found&) const = default;
};

void PrintTo(const Found& f, std::ostream* os) {
    *os << f.name << "@" << f.line << ":" << f.col << "/" << static_cast<int>(f.kind);
}

std::vector<Found> decls_of(Web_Lang lang, std::string_view text) {
    Web_Scan scan;
    web_scan(lang, text, scan);
    std::vector<Found> out;
    for (const Web_Decl& d : scan.decls) out.push_back({d.name, d.line, d.col, d.kind});
    return out;
}

std::vector<std::string> names_of(Web_Lang lang, std::string_view text) {
    std::vector<std::string> out;
    for (const Found& f : decls_of(lang, text)) out.push_back(f.name);
    return out;
}

TEST(Codecore_WebScan, HtmlClassAndIdValues) {
    EXPECT_EQ(decls_of(Web_Lang::HTML, "<p>\n<div class=\"a  b\" id='x'>"),
              (std::vector<Found>{{"a", 1, 12, K::Html_Class},
                                  {"b", 1, 15, K::Html_Class},
                                  {"x", 1, 22, K::Html_Id}}));
    // Capitals, unquoted values, data-id, bare attributes and a quote left open: nothing.
    EXPECT_TRUE(decls_of(Web_Lang::HTML,
                         "<div CLASS=\"a\"><i class=b><i data-id=\"c\"><i hidden id>"
                         "<i id=\"open>")
                    .empty());
    // Comments are skipped, and a tag that never ends ends the scan.
    EXPECT_TRUE(decls_of(Web_Lang::HTML, "<!-- <i id='no'> --><b class='x'").empty());
}

TEST(Codecore_WebScan, HtmlScriptAndStyleContentAtDocumentPlaces) {
    const char* page =
        "<style>\n.card { }</style>\n"
        "<script class='boot'>  function go() {}\n  const n = 1";
    EXPECT_EQ(decls_of(Web_Lang::HTML, page),
              (std::vector<Found>{{"card", 1, 1, K::Css_Class},
                                  {"boot", 2, 15, K::Html_Class},
                                  {"go", 2, 32, K::Function},
                                  {"n", 3, 8, K::Variable}}));
    // A script element that is closed does not swallow what follows.
    EXPECT_EQ(names_of(Web_Lang::HTML, "<SCRIPT>var a</SCRIPT><b id='after'>"),
              (std::vector<std::string>{"a", "after"}));
}

TEST(Codecore_WebScan, JavaScriptDeclarations) {
    struct Case {
        const char* text;
        std::vector<Found> decls;
    };
    const Case cases[] = {
        {"function* gen() {}\nconst f = function () {};",
         {{"gen", 0, 10, K::Function}, {"f", 1, 6, K::Variable}}},
        // No name before extends: nothing declared, but the body is a class body.
        {"class extends Base { run() {} }", {{"run", 0, 21, K::Method}}},
        {"class A {\n  constructor() {}\n  run(x) { if (x) {} }\n  if (y) {}\n}",
         {{"A", 0, 6, K::Class}, {"run", 2, 2, K::Method}}},
        {"const [x, y] = p; let {a, b: c} = q;",
         {{"x", 0, 7, K::Variable}, {"y", 0, 10, K::Variable},
          {"a", 0, 23, K::Variable}, {"c", 0, 29, K::Variable}, {"b", 0, 26, K::Key}}},
        {"const o = {k: 1, m: 2}; t ? u : v;",
         {{"o", 0, 6, K::Variable}, {"k", 0, 11, K::Key}, {"m", 0, 17, K::Key}}},
        // Strings and expressions left open at a line's end keep later lines right.
        {"x = 'open\ny = /re\nvar z", {{"z", 2, 4, K::Variable}}},
        // After return a slash opens an expression that may hold "function f".
        {"return /function f/; var ok", {{"ok", 0, 25, K::Variable}}},
        // Divisions after ")" and between names: "/ function g /" is no expression.
        {"(a) / function g() {} / 2", {{"g", 0, 15, K::Function}}},
        {"a / b / function h() {}", {{"h", 0, 17, K::Function}}},
        {"`line\n${x}` // function no\n/* function no */ var w",
         {{"w", 2, 22, K::Variable}}},
    };
    for (const Case& c : cases) EXPECT_EQ(decls_of(Web_Lang::JS, c.text), c.decls) << c.text;
}

TEST(Codecore_WebScan, JavaScriptMembers) {
    Web_Scan scan;
    js_scan("x.y.z; ({k: 1, m: 2}); [...a]; x.y; a..b", 0, 0, scan);
    EXPECT_EQ(scan.props, (std::vector<std::string>{"y", "z", "k", "m"}));
    // A second script of the same page adds only new members.
    js_scan("q.z; q.w", 0, 0, scan);
    EXPECT_EQ(scan.props, (std::vector<std::string>{"y", "z", "k", "m", "w"}));
}

TEST(Codecore_WebScan, CssSelectors) {
    EXPECT_EQ(decls_of(Web_Lang::CSS,
                       ".a, #b { color: #fff; margin: .5em }\n"
                       "@media (x) { .in { } }\n"
                       "/* .no */ a[title='.no'] { }\n"
                       ".card { .nested { } &.x:hover { } }"),
              (std::vector<Found>{{"a", 0, 1, K::Css_Class},
                                  {"b", 0, 5, K::Css_Id},
                                  {"in", 1, 14, K::Css_Class},
                                  {"card", 3, 1, K::Css_Class},
                                  {"nested", 3, 9, K::Css_Class},
                                  {"x", 3, 22, K::Css_Class}}));
    // A stray closing brace does not turn declarations into selectors.
    EXPECT_TRUE(decls_of(Web_Lang::CSS, "} a { b { c: .d } }").size() <= 1);
}

TEST(Codecore_WebScan, EmptyAndHostileInputs) {
    for (const char* text : {"", "<", "<!--", "'", "/", "{{{{", "}}}}", "`${", "class",
                             "const {", "function", "\xff\xfe"})
        for (Web_Lang lang : {Web_Lang::HTML, Web_Lang::CSS, Web_Lang::JS}) {
            Web_Scan scan;
            web_scan(lang, text, scan);
        }
}

TEST(Codecore_WebScan, Region) {
    struct Case {
        const char* text;
        int start;
        Web_Lang lang;
    };
    const Case cases[] = {
        {"<p><script>let a = ", 11, Web_Lang::JS},
        {"<script>a()</script><p>", 0, Web_Lang::HTML},
        {"<scripts>a", 0, Web_Lang::HTML},
        {"<style media=\"x\">p { co", 17, Web_Lang::CSS},
        {"<SCRIPT\ntype=module>x", 20, Web_Lang::JS},
        {"<script src=", 0, Web_Lang::HTML},  // still inside the start tag
        {"<style>a{}</style><script>", 26, Web_Lang::JS},
        {"<script></script><style>", 24, Web_Lang::CSS},
        {"", 0, Web_Lang::HTML},
    };
    for (const Case& c : cases) {
        const Web_Region r = web_region(c.text);
        EXPECT_EQ(r.start, c.start) << c.text;
        EXPECT_EQ(r.lang, c.lang) << c.text;
    }
}

}  // namespace
}  // namespace codecore
