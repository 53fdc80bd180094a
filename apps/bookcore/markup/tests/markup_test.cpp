// The markup parser: trees written as name(children) with texts in quotes, so each case
// shows the structure the parser must imply.
#include <gtest/gtest.h>

#include <chrono>

#include "apps/bookcore/markup/markup.hpp"
#include "testkit/cost.hpp"

using namespace bookcore;

namespace {

// Recurses through `first_child` and `next`. An empty name marks a text node, which is quoted; an
// element prints its attributes in brackets and then its children in parentheses, and one without
// children prints neither parenthesis, so "br" and "br('t')" tell apart whether the tag was
// closed.
std::string shape(const Markup& doc, std::int32_t node) {
    const Markup_Node& n = doc.nodes[static_cast<std::size_t>(node)];
    if (n.name.empty()) return "'" + std::string(n.text) + "'";
    std::string out(n.name);
    // `attr_lo` and `attr_hi` are a half-open range in the one `attrs` vector the nodes share, so
    // equal bounds mean no attributes.
    for (std::int32_t a = n.attr_lo; a < n.attr_hi; ++a)
        out += "[" + std::string(doc.attrs[a].name) + "=" + std::string(doc.attrs[a].value) + "]";
    if (n.first_child < 0) return out;
    out += "(";
    for (std::int32_t c = n.first_child; c >= 0; c = doc.nodes[static_cast<std::size_t>(c)].next)
        out += shape(doc, c) + (doc.nodes[static_cast<std::size_t>(c)].next >= 0 ? " " : "");
    return out + ")";
}

// Leaves out node 0 and joins its children with single spaces; a document without children gives
// "". The result is an owned string because the names and texts may point into `doc.store`, which
// ends with this call.
std::string parsed(std::string_view input, bool html) {
    Markup doc;
    markup_parse(&doc, input, html);
    std::string out;
    for (std::int32_t c = doc.nodes[0].first_child; c >= 0; c = doc.nodes[static_cast<std::size_t>(c)].next)
        out += shape(doc, c) + (doc.nodes[static_cast<std::size_t>(c)].next >= 0 ? " " : "");
    return out;
}

}  // namespace

TEST(Markup, TreesOfHtmlAndXml) {
    struct Case {
        std::string_view input;
        bool html;
        std::string_view tree;
    };
    // Pairs of near-equal inputs pin one rule each. "<p>a<p>b" gives siblings in HTML mode and
    // nesting in XML mode. An unquoted value takes the slash, so href=x/ leaves the element open
    // and 't' lands inside it, while after a quoted value the same slash closes the element in
    // HTML mode too.
    const Case cases[] = {
        {"<p>a<p>b", true, "p('a') p('b')"},
        {"<p>a<p>b", false, "p('a' p('b'))"},
        {"<ul><li>a<ul><li>b</ul><li>c</ul>", true, "ul(li('a' ul(li('b'))) li('c'))"},
        {"<h1>a<h2>b", true, "h1('a') h2('b')"},
        {"<p>a<div>b</div>", true, "p('a') div('b')"},
        {"<p>a<span>b</span>", true, "p('a' span('b'))"},
        {"<table><tr><td>a<td>b</table>", true, "table(tr(td('a') td('b')))"},
        {"<table><tr><td>a<tr><td>b</table>", true, "table(tr(td('a' tr(td('b')))))"},
        {"</p>x", true, "'x'"},
        {"<b>x<table><tr><td>y</b>z</td></tr></table>w</b>v", true, "b('x' table(tr(td('y' 'z'))) 'w') 'v'"},
        {"<br>t", false, "br 't'"},
        {"<br>t", true, "br 't'"},
        {"<br></br>t", false, "br 't'"},
        {"<script>if (a<b) x</script>y", true, "script('if (a<b) x') 'y'"},
        {"<script>a</SCRIPT>y", false, "script('a') 'y'"},
        {"<script>a</scripts>b</script>", true, "script('a</scripts>b')"},
        {"<title>A &amp; B</title>", true, "title('A & B')"},
        {"<style>a &amp; b</style>", true, "style('a &amp; b')"},
        {"<a href=x/>t", true, "a[href=x/]('t')"},
        {"<a href=\"x\"/>t", true, "a[href=x] 't'"},
        {"a < b </ c", true, "'a < b </ c'"},
        {"<!-- c --><?pi?><!DOCTYPE html>x<![CDATA[<b>&amp;]]>", false, "'x' '<b>&amp;'"},
        {"<!DOCTYPE html", true, ""},
        {"<p CLASS='a &lt; b' Epub:Type=note id=\"n\" id=\"m\" hidden>t", true, "p[class=a < b][epub:type=note][id=n][id=m][hidden=]('t')"},
        {"&eacute;&#233;&#xE9;&#x80;&#0;&bogus;&amp", true, "'\u00e9\u00e9\u00e9\u20ac\ufffd&bogus;&amp'"},
        {"<dl><dt>a<dd>b<dt>c</dl>", true, "dl(dt('a') dd('b') dt('c'))"},
        {"<select><option>a<option>b</select>", true, "select(option('a') option('b'))"},
        {"<mbp:pagebreak/><MBP:PageBreak>x", true, "mbp:pagebreak mbp:pagebreak 'x'"},
        {"<div><p>unclosed", true, "div(p('unclosed'))"},
    };
    // The mode is part of the message because the same input appears under both modes.
    for (const Case& c : cases) EXPECT_EQ(parsed(c.input, c.html), c.tree) << c.input << (c.html ? " (html)" : " (xml)");
}

TEST(Markup, EncodingsAreConverted) {
    struct Case {
        // Owning strings, since the UTF-16 inputs contain NUL bytes that would end a plain literal
        // early.
        std::string input, text;
    };
    // The UTF-16 literals carry their length: 14 bytes are the mark and six units, the last two
    // being the surrogate pair D83D DE00, which is U+1F600. The literal with \xFF is split before
    // the "b" because a hex escape would otherwise swallow that letter as a digit.
    const Case cases[] = {
        {std::string("\xFF\xFE<\0p\0>\0\xE9\0\x3D\xD8\x00\xDE", 14), "\u00e9\U0001F600"},
        {std::string("\xFE\xFF\0<\0p\0>\0\xE9", 10), "\u00e9"},
        {"<?xml version='1.0' encoding='windows-1252'?><p>\x93x\x94 \xE9</p>", "\u201cx\u201d \u00e9"},
        {"<meta charset=ISO-8859-1><p>\xE9</p>", "\u00e9"},
        {"\xEF\xBB\xBF<p>\xC3\xA9</p>", "\u00e9"},
        {"<p>a\xFF" "b</p>", "a\ufffdb"},
    };
    for (const Case& c : cases) {
        Markup doc;
        // In XML mode the unclosed meta element keeps the paragraph as its child, which does not
        // matter here because markup_find searches the whole subtree.
        markup_parse(&doc, c.input, false);
        EXPECT_EQ(markup_text(doc, markup_find(doc, 0, "p")), c.text) << testing::PrintToString(c.input);
    }
}

TEST(Markup, UnchangedUtf8IsNotCopied) {
    const std::string input = "<p class=a>text</p>";
    Markup doc;
    markup_parse(&doc, input, true);
    // The input has lower-case names and no character references, so neither the encoding step,
    // the lower-casing nor the decoding has a reason to store a copy.
    EXPECT_TRUE(doc.store.empty());
    const std::string_view text = doc.nodes[static_cast<std::size_t>(doc.nodes[1].first_child)].text;
    // The tag "<p class=a>" is 11 bytes long, so the text must start at exactly that address of
    // the input.
    EXPECT_EQ(text.data(), input.data() + 11);
}

TEST(Markup, QueriesOfAPackage) {
    Markup doc;
    markup_parse(&doc,
                 "<opf:package><metadata><dc:title id='t'>The <i>Book</i></dc:title><script>no</script></metadata>"
                 "<spine><itemref idref='a'/><x:itemref opf:idref='b'/><other/></spine></opf:package>",
                 false);
    const std::int32_t spine = markup_find(doc, 0, "spine");
    ASSERT_GE(spine, 0);
    // Matches both "itemref" and "x:itemref", because the prefix is ignored, and passes over
    // "other".
    const auto refs = markup_children_named(doc, spine, "itemref");
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(markup_attr(doc, refs[0], "idref").value, "a");
    // The exact lookup must not see "opf:idref" as "idref"; the local lookup on the next line
    // does.
    EXPECT_FALSE(markup_attr(doc, refs[1], "idref").found);
    EXPECT_EQ(markup_attr_local(doc, refs[1], "idref").value, "b");
    EXPECT_EQ(markup_text(doc, markup_find(doc, 0, "metadata")), "The Book");
    EXPECT_EQ(markup_find(doc, spine, "title"), -1);  // only the subtree is searched
    EXPECT_EQ(markup_find(doc, -1, "spine"), -1);
    // The search includes its start node, so looking for a title from the title gives the same
    // index back.
    EXPECT_EQ(markup_find(doc, markup_find(doc, 0, "title"), "title"), markup_find(doc, 0, "title"));
    // The leading run vanishes, the inner mix of white space becomes one space, and the trailing
    // run leaves one space rather than none.
    EXPECT_EQ(collapse("  a \n\t b  "), "a b ");
}

// The limits end the parse in bounded time: 4 M nodes, depth 200, 256 attributes.
TEST(Markup, LimitsHold) {
    std::string deep;
    for (int i = 0; i < 250; ++i) deep += "<div>";
    deep += "x";
    // The same document serves three parses, and the later checks count from node 1, so
    // markup_parse has to start it afresh each time.
    Markup doc;
    markup_parse(&doc, deep, true);
    int depth = 0;
    // Climbs the parent links from the last node, the text, up to node 0, counting the nodes
    // passed on the way.
    for (std::int32_t n = static_cast<std::int32_t>(doc.nodes.size()) - 1; n > 0; n = doc.nodes[static_cast<std::size_t>(n)].parent) ++depth;
    EXPECT_EQ(depth, 200);  // 199 open divs and the text
    // The document, 250 divs and the text: divs past the depth limit still become nodes, they just
    // do not nest any deeper.
    EXPECT_EQ(doc.nodes.size(), 252u);

    std::string attrs = "<p";
    for (int i = 0; i < 300; ++i) attrs += " a" + std::to_string(i) + "=v";
    attrs += ">t";
    markup_parse(&doc, attrs, true);
    // Of the 300 attributes the first 256 are kept, a0 to a255, and the tag itself still opens its
    // element.
    EXPECT_EQ(doc.nodes[1].attr_hi - doc.nodes[1].attr_lo, 256);
    EXPECT_EQ(doc.attrs.back().name, "a255");

    std::string many;
    // Each copy is 8 bytes and makes two nodes, so 2,000,000 copies, or 16,000,000 bytes, fill the
    // limit and 100,000 copies are left over.
    for (int i = 0; i < 2'100'000; ++i) many += "<b>x</b>";
    // Processor time, not wall time: the bound is the parser's work, not the machine's load.
    const auto start = testkit::thread_cpu_time();
    markup_parse(&doc, many, true);
    EXPECT_LT(testkit::thread_cpu_time() - start, std::chrono::seconds(20));
    // The tag met with 4,000,001 nodes is dropped and what follows it is one text.
    EXPECT_EQ(doc.nodes.size(), std::size_t(markup_max_nodes) + 2);
    // Past those 16,000,000 bytes the 3 bytes of the next "<b>" are dropped, and the remaining
    // 799,997 bytes are the last text.
    EXPECT_EQ(doc.nodes.back().text.size(), many.size() - 16'000'000 - 3);
    EXPECT_EQ(doc.nodes.back().parent, 0);
}
