// What the window shows of the web smarts: the list of places a name is defined in with
// its buttons and Escape, and a web document's own problems in the status bar, counted
// and followed as the checks change them.
#include <gtest/gtest.h>

#include "apps/veska_code/view/tests/code_rig.hpp"

namespace veska_code {
namespace {

TEST(Code_Editor_Web_View, DefinitionPlaceList) {
    struct Case {
        std::string_view press;  // a button's name, or "" for Escape
        std::optional<std::int64_t> pick;  // Def_Pick's index; none: Def_Close
    } cases[] = {{"css/a.css:3 \u2014 .card {", 0}, {"css/b.css:1 \u2014 .card, .box {", 1}, {"Cancel", {}}, {"", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        Code_Rig r;
        r.loaded("", "x");
        r.w().def_word = "card";
        r.w().def_places = {{"/p/css/a.css", 2, 1, "css/a.css:3 \u2014 .card {"},
                            {"/p/css/b.css", 0, 1, "css/b.css:1 \u2014 .card, .box {"}};
        r.show();
        EXPECT_TRUE(r.shows("Where is \u201ccard\u201d?"));
        EXPECT_TRUE(r.shows("It's in 2 places."));
        r.taken();
        ASSERT_TRUE(r.press(c.press));
        const std::vector<Msg> got = r.taken();
        ASSERT_EQ(got.size(), 1u);
        if (c.pick) {
            const auto* p = std::get_if<msg::Def_Pick>(&got[0]);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->index, *c.pick);
            EXPECT_EQ(p->w, r.w().id);
        } else {
            const auto* p = std::get_if<msg::Def_Close>(&got[0]);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->w, r.w().id);
        }
    }
    // The places in list order, top to bottom; an empty list shows nothing.
    Code_Rig r;
    r.loaded("", "x");
    r.w().def_word = "f";
    r.w().def_places = {{"", 0, 0, "one"}, {"", 1, 0, "two"}, {"", 2, 0, "three"}};
    r.show();
    EXPECT_LT(r.abs(r.named("one")).y, r.abs(r.named("two")).y);
    EXPECT_LT(r.abs(r.named("two")).y, r.abs(r.named("three")).y);
    r.w().def_places.clear();
    r.show();
    r.show();
    EXPECT_EQ(r.named("one"), veska::no_node);
}

TEST(Code_Editor_Web_View, AWebDocumentCountsItsOwnProblems) {
    struct Case {
        Lang lang;
        std::string_view text;
        std::string_view counts;  // "" for none shown
    } cases[] = {
        {Lang::CSS, "a { colr: red; }\nb { widht: 1px; }\n", "2 warnings"},
        {Lang::HTML, "<blink>x</blink>\n<div>\n", "1 error, 1 warning"},
        {Lang::JS, "let a = (1;\n", "1 error"},
        {Lang::CSS, "a { color: red; }\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Code_Rig r;
        Doc& d = r.loaded("", c.text);  // untitled: its own problems all the same
        d.lang = c.lang;
        web_check_now(d);
        r.show();
        if (c.counts.empty()) {
            EXPECT_TRUE(d.web_problems.empty());
            EXPECT_FALSE(r.shows("1 error"));
        } else {
            EXPECT_TRUE(r.shows(c.counts)) << problems_text(d.web_problems);
        }
    }
    // The counts follow the checks; a C document shows none whatever it holds.
    Code_Rig r;
    Doc& d = r.loaded("", "a { colr: red; }\n");
    d.lang = Lang::CSS;
    web_check_now(d);
    d.view_request = {.apply = true, .anchor = {0, 5}, .caret = {0, 5}};
    r.show();
    EXPECT_TRUE(r.shows("1 warning"));
    ASSERT_EQ(d.web_problems.size(), 1u);
    EXPECT_TRUE(r.shows(d.web_problems[0].message)) << "the problem under the caret in the place's spot";
    d.lang = Lang::C;
    r.show();
    EXPECT_FALSE(r.shows("1 warning"));
    d.lang = Lang::CSS;
    doc_set_text(d, "a { color: red; }\n");
    web_check_now(d);
    r.show();
    EXPECT_FALSE(r.shows("1 warning"));
}

}  // namespace
}  // namespace veska_code
