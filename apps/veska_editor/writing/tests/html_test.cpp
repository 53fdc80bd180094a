// Markdown to an HTML fragment, block kind by block kind, and the targets it refuses.
#include <gtest/gtest.h>

#include "apps/veska_editor/core/state.hpp"

namespace veska_editor::html_test {
namespace {

// Turns markdown into an HTML fragment and compares it with the exact text wanted, or looks for
// pieces that must not appear in it. This helper starts from an empty string, so each result holds
// the output of one conversion only. The last checks ask link_allowed directly which targets may
// become links.
std::string body(std::string_view md) {
    std::string out;
    html_body(out, md);
    return out;
}

// The comparison is exact, line breaks included. Some results are easy to take for mistakes: each
// line of a fence gets its own pre block with the fence's language, a blank line between two items
// does not end their list, and a table's separator row writes nothing while the row above it
// becomes the header. A byte that is not valid UTF-8 comes out as the replacement character EF BF
// BD.
TEST(Editor_Html, EveryBlockKind) {
    struct Case {
        const char* what;
        const char* md;
        const char* html;
    } cases[] = {
        {"nothing", "", ""},
        {"a heading", "## Two", "<h2>Two</h2>\n"},
        {"seven number signs are a paragraph", "####### x", "<p>####### x</p>\n"},
        {"each line its own paragraph", "one\ntwo\n", "<p>one</p>\n<p>two</p>\n"},
        {"bullets and tasks share a list, numbers get their own",
         "- a\n- [x] done\n1. n",
         "<ul>\n<li>a</li>\n<li class=\"task\"><input type=\"checkbox\" disabled checked>done</li>\n</ul>\n<ol>\n"
         "<li>n</li>\n</ol>\n"},
        {"a blank line keeps the list", "- a\n\n- b", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n"},
        {"an open task", "- [ ] todo", "<ul>\n<li class=\"task\"><input type=\"checkbox\" disabled>todo</li>\n</ul>\n"},
        {"a fence of two lines", "```js\nlet a = 1;\n<b>\n```",
         "<pre><code class=\"language-js\">let a = 1;</code></pre>\n<pre><code class=\"language-js\">&lt;b&gt;</code></pre>\n"},
        {"a fence open at the end", "```\nx", "<pre><code>x</code></pre>\n"},
        {"a table with its header", "| A | B |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |",
         "<table>\n<tr><th>A</th><th>B</th></tr>\n<tr><td>1</td><td>2</td></tr>\n<tr><td>3</td><td>4</td></tr>\n"
         "</table>\n"},
        {"a separator first writes nothing", "|---|---|", ""},
        {"quotes share one blockquote", "> a\n> b\nc",
         "<blockquote>\n<p>a</p>\n<p>b</p>\n</blockquote>\n<p>c</p>\n"},
        {"a rule", "a\n\n---\n", "<p>a</p>\n<hr>\n"},
        {"a picture", "![A cat](cat.png)", "<p><img src=\"cat.png\" alt=\"A cat\"></p>\n"},
        {"a link", "see [the site](https://example.org/?a=1&b=2)",
         "<p>see <a href=\"https://example.org/?a=1&amp;b=2\">the site</a></p>\n"},
        {"bold inside a link", "[**x**](y.md)", "<p><a href=\"y.md\"><strong>x</strong></a></p>\n"},
        {"inline kinds", "*i* `c` ~~s~~ ==m==",
         "<p><em>i</em> <code>c</code> <s>s</s> <mark>m</mark></p>\n"},
        {"the four entities, the apostrophe kept", "a & <b> \"q\" it's", "<p>a &amp; &lt;b&gt; &quot;q&quot; it's</p>\n"},
        {"a malformed byte", "a\xff", "<p>a\xEF\xBF\xBD</p>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(body(c.md), c.html);
    }
}

// The forms differ in how the scheme is written: capitals, a tab inside it or a blank before it,
// which browsers ignore when they read an address. The cases with quotes try to end an attribute
// early and start another one, so a quote from the text must not come out bare.
TEST(Editor_Html, UnsafeTargetsNeverReachThePage) {
    struct Case {
        const char* md;
        const char* must_not;
    } cases[] = {
        {"[x](javascript:alert(1))", "javascript"},
        {"[x](JavaScript:alert(1))", "avaScript"},
        {"[x](java\tscript:alert(1))", "script:"},
        {"[x]( vbscript:msgbox)", "vbscript"},
        {"![x](javascript:alert(1))", "javascript"},
        {"![x](data:text/html,<script>)", "data:"},
        {"<img src=x onerror=alert(1)>", "<img"},
        {"![a\" onerror=\"alert(1)](p.png)", "\" onerror"},
        {"[x](y.png\" onclick=\"z)", "\" onclick"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.md);
        const std::string html = body(c.md);
        // Searches the whole output, so a refused target may not appear as visible text either.
        EXPECT_EQ(html.find(c.must_not), std::string::npos) << html;
        EXPECT_FALSE(html.empty()) << "the text stays";
    }
    // A colon makes a scheme only at the front: in "../c.md?x=a:b" it comes after the question
    // mark, so the target is still a relative path.
    for (const char* ok : {"https://a.org", "http://a", "mailto:me@a.org", "notes/b.md", "#part", "../c.md?x=a:b"})
        EXPECT_TRUE(link_allowed(ok)) << ok;
    // The list of schemes is a short one of allowed names, so file: is refused along with the
    // script schemes. Leading blanks and tabs do not hide a scheme.
    for (const char* no : {"javascript:x", "file:///etc/passwd", "data:,x", "vbscript:x", " \tjavascript:x"})
        EXPECT_FALSE(link_allowed(no)) << no;
}

}  // namespace
}  // namespace veska_editor::html_test
