// What the caret is in, from the HTML before it, and the closing tag a typed ">" calls for.
#include <gtest/gtest.h>

#include <string>

#include "apps/codecore/html_place.hpp"

namespace codecore {
namespace {

using P = Html_Place;

// Checks two functions that read only the text before the caret. html_place tells what kind of
// place the caret is in and, inside a tag, the tag and attribute names; html_tag_to_close names
// the element whose opening tag has just been finished.
TEST(Codecore_HtmlPlace, Places) {
    struct Case {
        const char* before;
        P place;
        const char* tag;
        const char* attr;
    };
    // Names come back in lower case, and the tag stays empty while it is still being typed. An
    // unquoted value counts as Attr_Name. A new "<" inside a comment starts a tag name.
    const Case cases[] = {
        {"<di", P::Tag_Name, "", ""},
        {"<", P::Tag_Name, "", ""},
        {"</", P::Close_Tag, "", ""},
        {"<div>text", P::Text, "", ""},
        {"", P::Text, "", ""},
        {"<!-- note", P::Comment, "", ""},
        {"<!-- a --> b", P::Text, "", ""},
        {"<!-- <b", P::Tag_Name, "", ""},
        {"<a href='doc", P::Attr_Value, "a", "href"},
        {"<a href=\"doc", P::Attr_Value, "a", "href"},
        {"<A HREF='x", P::Attr_Value, "a", "href"},
        {"<a href = 'x", P::Attr_Value, "a", "href"},
        {"<a title='a\"b", P::Attr_Value, "a", "title"},
        {"<a href='x' ", P::Attr_Name, "a", ""},
        {"<a href=x", P::Attr_Name, "a", ""},
        {"<p class='a' id='", P::Attr_Value, "p", "id"},
        {"<button @click='", P::Attr_Value, "button", "@click"},
        {"<input\n  type=\"", P::Attr_Value, "input", "type"},
    };
    for (const Case& c : cases) {
        const Html_Caret r = html_place(c.before);
        EXPECT_EQ(r.place, c.place) << c.before;
        EXPECT_EQ(r.tag, c.tag) << c.before;
        EXPECT_EQ(r.attr, c.attr) << c.before;
    }
}

TEST(Codecore_HtmlPlace, TagToClose) {
    struct Case {
        const char* before;
        const char* name;
    };
    // The final ">" must end an opening tag. In "<a>b>" it is plain text, and in "<a title='x>"
    // the quote is still open. Void elements such as br and self-closed tags give an empty name.
    const Case cases[] = {
        {"<div class='a'>", "div"}, {"<DIV>", "div"},     {"<a title='x>y'>", "a"},
        {"x <p>", "p"},             {"<br>", ""},         {"<img src=x>", ""},
        {"<p/>", ""},               {"</div>", ""},       {"<!doctype html>", ""},
        {"<?xml?>", ""},            {"<a>b>", ""},        {"<a title='x>", ""},
        {"<>", ""},                 {"text", ""},         {"<div", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(html_tag_to_close(c.before), c.name) << c.before;
}

}  // namespace
}  // namespace codecore
