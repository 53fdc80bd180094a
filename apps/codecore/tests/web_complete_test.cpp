// Web completion: the word and the candidates by the place of the caret in HTML, CSS and
// JavaScript, the closing tag of the innermost open element, the guessed type before a
// dot, and the ranking against the typed word.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/codecore/web_complete.hpp"
#include "apps/codecore/web_tables.hpp"

namespace codecore {
namespace {

using K = Web_Item_Kind;

Web_Names project() {
    Web_Names n;
    n.names = {"loadUsers", "render"};
    n.members = {"items", "total"};
    n.classes = {"card", "main"};
    n.ids = {"app", "menu"};
    n.paths = {"img/logo.png", "style.css"};
    return n;
}

struct Done {
    std::string word;
    std::vector<Web_Item> items;
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const Web_Item& i : items) out.push_back(i.label);
        return out;
    }
    const Web_Item* find(std::string_view label) const {
        for (const Web_Item& i : items)
            if (i.label == label) return &i;
        return nullptr;
    }
    std::ptrdiff_t at(std::string_view label) const {
        const auto l = labels();
        const auto it = std::ranges::find(l, label);
        return it == l.end() ? -1 : it - l.begin();
    }
};

Done complete(Web_Lang lang, std::string_view before) {
    Done d;
    d.word = std::string(web_complete(lang, before, project(), d.items));
    return d;
}

// The context decides the word, the first candidate and its kind, detail and insert.
TEST(Codecore_WebComplete, ContextTable) {
    struct Case {
        Web_Lang lang;
        const char* before;
        const char* word;
        const char* first;  // "" when nothing is offered
        K kind;
        const char* detail;
        const char* insert;
    };
    const Case cases[] = {
        {Web_Lang::CSS, "a { col", "col", "color", K::Property, "", "color: "},
        {Web_Lang::CSS, "a { color: r", "r", "red", K::Value, "color", ""},
        {Web_Lang::CSS, "a { --x: ", "", "", K::Value, "", ""},
        {Web_Lang::CSS, ".", ".", ".card", K::Selector, "class", ""},
        {Web_Lang::CSS, "#m", "#m", "#menu", K::Selector, "id", ""},
        {Web_Lang::CSS, "::be", "::be", "::before", K::Selector, "", ""},
        {Web_Lang::CSS, "@me", "@me", "@media", K::Keyword, "", ""},
        {Web_Lang::CSS, "@media screen { di", "di", "div", K::Tag, "", ""},
        {Web_Lang::CSS, "@font-face { font-fam", "font-fam", "font-family", K::Property, "", "font-family: "},
        {Web_Lang::CSS, "@keyframes spin { f", "f", "from", K::Keyword, "", ""},
        {Web_Lang::CSS, "a { &:ho", ":ho", ":hover", K::Selector, "", ""},
        {Web_Lang::CSS, "a { /* col", "col", "color", K::Property, "", "color: "},
        {Web_Lang::CSS, "a { color: red; } b { disp", "disp", "display", K::Property, "", "display: "},
        {Web_Lang::HTML, "<di", "di", "div", K::Tag, "", ""},
        {Web_Lang::HTML, "<a href='#", "#", "#app", K::Selector, "id", ""},
        {Web_Lang::HTML, "<img src='", "", "img/logo.png", K::Path, "", ""},
        {Web_Lang::HTML, "<div class='", "", "main", K::Selector, "class", ""},  // a common name first
        {Web_Lang::HTML, "<label for=\"m", "m", "menu", K::Selector, "id", ""},
        {Web_Lang::HTML, "<a target='_b", "_b", "_blank", K::Value, "target", ""},
        {Web_Lang::HTML, "<input plac", "plac", "placeholder", K::Attribute, "input", "placeholder=\""},
        {Web_Lang::HTML, "<span onc", "onc", "onclick", K::Attribute, "event", "onclick=\""},
        {Web_Lang::HTML, "<ul><li>x</", "", "li", K::Tag, "the open element", "li>"},
        {Web_Lang::HTML, "<p><br><img src=x></", "", "p", K::Tag, "the open element", "p>"},
        {Web_Lang::HTML, "<style>a>b{}</", "", "style", K::Tag, "the open element", "style>"},
        {Web_Lang::HTML, "<div><!-- <p> --></", "", "div", K::Tag, "the open element", "div>"},
        {Web_Lang::HTML, "<div></div></", "", "", K::Tag, "", ""},
        {Web_Lang::HTML, "<object data='", "", "img/logo.png", K::Path, "", ""},
        {Web_Lang::HTML, "<p>some text", "", "", K::Tag, "", ""},
        {Web_Lang::JS, "document.getElementById('x').", "", "click", K::Member, "HTMLElement", ""},
        {Web_Lang::JS, "document.bo", "bo", "body", K::Member, "Document", ""},
        {Web_Lang::JS, "'abc'.toUpp", "toUpp", "toUpperCase", K::Member, "String", ""},
        {Web_Lang::JS, "[1, 2].fil", "fil", "filter", K::Member, "Array", ""},
        {Web_Lang::JS, "a[0].", "", "items", K::Member, "", ""},
        {Web_Lang::JS, "con", "con", "const", K::Keyword, "", ""},
        {Web_Lang::JS, "let x = 1;\nloadU", "loadU", "loadUsers", K::Variable, "", ""},
        {Web_Lang::JS, "let s = 'abc", "abc", "", K::Keyword, "", ""},
        {Web_Lang::JS, "x = 1; // note ", "", "", K::Keyword, "", ""},
        {Web_Lang::JS, "/* a */ fet", "fet", "fetch", K::Function, "", ""},
    };
    for (const Case& c : cases) {
        const Done d = complete(c.lang, c.before);
        SCOPED_TRACE(c.before);
        EXPECT_EQ(d.word, c.word);
        if (std::string_view(c.first).empty()) {
            EXPECT_TRUE(d.items.empty()) << d.items.front().label;
            continue;
        }
        ASSERT_FALSE(d.items.empty());
        const Web_Item& first = c.lang == Web_Lang::JS && std::string_view(c.word).empty() ? *d.find(c.first)
                                                                                           : d.items.front();
        EXPECT_EQ(first.label, c.first) << d.items.front().label;
        EXPECT_EQ(first.kind, c.kind);
        EXPECT_EQ(first.detail, c.detail);
        EXPECT_EQ(first.insert, c.insert);
    }
}

TEST(Codecore_WebComplete, OrdersAndCounts) {
    // color before column-count; the value context offers the wide values and functions too.
    Done col = complete(Web_Lang::CSS, "a { col");
    ASSERT_GE(col.at("column-count"), 0);
    EXPECT_LT(col.at("color"), col.at("column-count"));
    Done red = complete(Web_Lang::CSS, "a { color: r");
    EXPECT_GE(red.at("revert"), 0);
    EXPECT_GE(red.at("rgb()"), 0);
    // The 25 values of an input's type, in the table's order.
    Done type = complete(Web_Lang::HTML, "<input type='");
    ASSERT_EQ(type.items.size(), 25u);
    EXPECT_EQ(type.items.front().label, "button");
    EXPECT_EQ(type.items.back().label, "text/javascript");
    for (const Web_Item& i : type.items) EXPECT_EQ(i.detail, "type");
    // An empty word: common element names first in table order, then the rest in table order.
    Done all = complete(Web_Lang::HTML, "<");
    const std::vector<std::string> l = all.labels();
    ASSERT_GE(l.size(), 119u);
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 3), (std::vector<std::string>{"a", "button", "div"}));
    const std::ptrdiff_t abbr = all.at("abbr");
    EXPECT_GT(abbr, all.at("td")) << "after every common name";
    EXPECT_GT(abbr, all.at("textarea"));
    EXPECT_EQ(l[std::size_t(abbr) + 1], "address");
    // Member types walk the interface's ancestors, each with its name.
    Done el = complete(Web_Lang::JS, "document.getElementById('x').");
    std::vector<std::string> ifaces;  // past the common names moved up, in the walk's order
    for (const Web_Item& i : el.items)
        if (ifaces.empty() || ifaces.back() != i.detail) ifaces.push_back(i.detail);
    ASSERT_GE(ifaces.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(ifaces.end() - 4, ifaces.end()),
              (std::vector<std::string>{"HTMLElement", "Element", "Node", "EventTarget"}));
    // Not de-duplicated: parseInt as a function and as a built-in.
    Done parse = complete(Web_Lang::JS, "parseI");
    EXPECT_EQ(std::ranges::count(parse.labels(), "parseInt"), 2);
    // Inside an open string a member access still completes.
    Done in_string = complete(Web_Lang::JS, "'see doc.");
    EXPECT_FALSE(in_string.items.empty());
}

TEST(Codecore_WebComplete, TypeOf) {
    struct Case {
        const char* expr;
        const char* text;
        const char* type;
    };
    const Case cases[] = {
        {"document", "", "Document"},
        {"document.body", "", "HTMLElement"},
        {"document.body.classList", "", "DOMTokenList"},
        {"el", "const el = document.body;", "HTMLElement"},
        {"el", "const el = document.querySelector('a'), n = 2;", "HTMLElement"},
        {"el", "let el = fetch(url)", "@Promise"},
        {"el", "const el == 2", ""},
        {"el", "const elder = 'x'", ""},
        {"n", "const n = 1.5", "@Number"},
        {"x", "var x = new Map()", "@Map"},
        {"x", "var x = new URL(u)", "URL"},
        {"x", "var x = new Nothing()", ""},
        {"a", "const a = b; const b = a;", ""},  // a loop ends at the depth limit
        {"JSON.stringify(v)", "", "@String"},
        {"items[0]", "", ""},
        {"[1]", "", "@Array"},
        {"`t`", "", "@String"},
        {"Math", "", "@Math"},
        {"unknown", "", ""},
        {"f(", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(js_type_of(c.expr, c.text), c.type) << c.expr << " in " << c.text;
}

TEST(Codecore_WebComplete, Ranking) {
    std::vector<Web_Item> items;
    for (const char* l : {"overflow-x", "Color", "color", "col", "background-color", "xcxoxl", "column-count", "zzz"})
        items.push_back({l, {}, {}, K::Property});
    web_rank("col", items);
    std::vector<std::string> got;
    for (const Web_Item& i : items) got.push_back(i.label);
    // Prefix (common first, then shorter), prefix ignoring case, inside, in order; "col" itself and "zzz" dropped.
    EXPECT_EQ(got, (std::vector<std::string>{"color", "column-count", "Color", "background-color", "xcxoxl"}));
    // Typing exactly "div" drops "div" and keeps longer labels that begin with it.
    items = {{"div", {}, {}, K::Tag}, {"divider", {}, {}, K::Tag}};
    web_rank("div", items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "divider");
}

}  // namespace
}  // namespace codecore
