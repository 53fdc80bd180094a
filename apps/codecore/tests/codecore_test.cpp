// The ignore rules, the glob matcher and .editorconfig: the tables of their rules, and
// hostile inputs that must neither stall nor exhaust memory.
#include <gtest/gtest.h>

#include <chrono>

#include "apps/codecore/editorconfig.hpp"
#include "apps/codecore/ignore.hpp"

namespace codecore {
namespace {

TEST(Codecore_Glob, EdgeTable) {
    struct Row {
        std::string_view pattern, name;
        bool match;
    } rows[] = {
        {"*.md", "a.md", true},         {"*.md", "d/a.md", false},     {"*", "", true},
        {"*", "a/b", false},            {"a*b*c", "axxbyyc", true},    {"a*b*c", "axxbyy", false},
        {"**", "a/b/c", true},          {"**/temp", "temp", true},     {"**/temp", "a/b/temp", true},
        {"**/temp", "atemp", false},    {"a/**/b", "a/b", true},       {"a/**/b", "a/x/y/b", true},
        {"a**b", "a/x/b", true},        {"docs/*.md", "docs/x/a.md", false}, {"?", "/", false},
        {"?x", "bx", true},             {"[a-c]x", "bx", true},        {"[a-c]x", "dx", false},
        {"[!a]x", "bx", true},          {"[!a]x", "ax", false},        {"[^a]x", "bx", true},
        {"[]]", "]", true},             {"[abc", "[abc", true},        {"[abc", "a", false},
        {"[a-]", "-", true},            {"[\\]]", "]", true},          {"[!a]", "/", false},
        {"\\*", "*", true},             {"\\*", "a", false},           {"a\\", "a\\", true},
        {"\\#notes", "#notes", true},   {"A", "a", false},             {"", "", true},
        {"", "a", false},               {"***", "a/b", true},          {"*/**", "a/b/c", true},
    };
    for (const Row& r : rows) EXPECT_EQ(glob(r.pattern, r.name), r.match) << r.pattern << " ~ " << r.name;
}

// The name holds no "b", so both patterns must fail, but only after a matcher that retries each
// star has gone through a huge number of ways to split the 10000 letters.
TEST(Codecore_Glob, ManyStarsAgainstALongNameStayLinear) {
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "*a";
    pattern += "b";
    const std::string name(10000, 'a');
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(glob(pattern, name));
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "**a";
    deep += "b";
    EXPECT_FALSE(glob(deep, name));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    // 10 ms on a quiet machine; the margin is for a loaded one.
    EXPECT_LT(ms.count(), 200) << "a backtracking matcher takes minutes here";
    // Without the final "b" the same pattern matches, so the refusal above came from that letter
    // and not from giving up early.
    EXPECT_TRUE(glob(pattern.substr(0, pattern.size() - 1), name));
}

// "build/" matches folders only, at any depth; a slash at the start or in the middle ties a rule
// to its base folder, so "/out" leaves "a/out" alone. Trailing spaces are dropped unless escaped,
// which separates "trail" from "space ".
TEST(Codecore_Ignore, RulesTable) {
    Ignore_Rules rules;
    ignore_add(rules, "", "build/\n/out\ndocs/*.md\n**/temp\n*.log\n!keep.log\n\\#notes\nspace\\ \ntrail  \n# c\n\n");
    // Rules added for "src" hold only below it: "src/a.o" is ignored, but "a.o" and "srcx/a.o" are
    // not. The CRLF ending must not become part of the pattern.
    ignore_add(rules, "src", "*.o\r\n");
    struct Row {
        std::string_view path;
        bool dir, ignored;
    } rows[] = {
        {"build", true, true},        {"a/build", true, true},      {"build", false, false},
        {"out", false, true},         {"a/out", false, false},      {"docs/a.md", false, true},
        {"docs/x/a.md", false, false}, {"temp", true, true},        {"x/y/temp", false, true},
        {"a.log", false, true},       {"keep.log", false, false},   {"#notes", false, true},
        {"space ", false, true},      {"space", false, false},      {"trail", false, true},
        {"src/a.o", false, true},     {"a.o", false, false},        {"src", false, false},
        {"srcx/a.o", false, false},
    };
    for (const Row& r : rows) EXPECT_EQ(ignored(rules, r.path, r.dir), r.ignored) << r.path;
    // The same two rules as above in the opposite order, with the opposite result for keep.log.
    Ignore_Rules other;
    ignore_add(other, "", "!keep.log\n*.log\n");
    EXPECT_TRUE(ignored(other, "keep.log", false)) << "the later line wins";
    Ignore_Rules none;
    // A lone "!" or "/" has no pattern left once its marker is taken off, so it must add no rule.
    ignore_add(none, "", "# only a comment\n   \n!\n/\n");
    EXPECT_TRUE(none.rules.empty());
    ignore_add(none, "", "#notes\n");
    EXPECT_TRUE(none.rules.empty()) << "without the backslash it is a comment";
}

// Applies one text to a fresh config, so each check starts from unset values. `root` receives what
// editorconfig_apply returned.
Editor_Config applied(std::string_view text, std::string_view path, bool* root = nullptr) {
    Editor_Config c;
    const bool r = editorconfig_apply(text, path, c);
    if (root) *root = r;
    return c;
}

// Covers alternatives, number ranges and the order of sections, where a later match overrides an
// earlier one. Keys and values ignore case, and a property before the first section sets nothing.
// The range up to 2000 isn't expanded: its text is taken literally, so "x1..2000" matches and "x5"
// doesn't.
TEST(Codecore_Editorconfig, SectionsTable) {
    struct Row {
        std::string_view text, path;
        bool spaces_set;  // indent_style ends up space
    } rows[] = {
        {"[*.{js,css}]\nindent_style=space\n", "a.js", true},
        {"[*.{js,css}]\nindent_style=space\n", "b.css", true},
        {"[*.{js,css}]\nindent_style=space\n", "c.html", false},
        {"[{a,b}/*.md]\nindent_style=space\n", "a/x.md", true},
        {"[{a,b}/*.md]\nindent_style=space\n", "c/x.md", false},
        {"[file{1..3}.txt]\nindent_style=space\n", "file2.txt", true},
        {"[file{1..3}.txt]\nindent_style=space\n", "file4.txt", false},
        {"[x{1..2000}]\nindent_style=space\n", "x1..2000", true},
        {"[x{1..2000}]\nindent_style=space\n", "x5", false},
        {"[x{-2..2}]\nindent_style=space\n", "x-1", true},
        {"[/src/*.c]\nindent_style=space\n", "src/a.c", true},
        {"[*.c]\nindent_style=space\n", "src/a.c", true},
        {"[*]\nINDENT_STYLE = SPACE\n", "a", true},
        {"indent_style=space\n[*]\n", "a", false},
        {"[*]\nindent_style=space\n[*.c]\nindent_style=tab\n", "a.c", false},
        {"[{a}]\nindent_style=space\n", "a", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(applied(r.text, r.path).indent_style == Tri::Yes, r.spaces_set) << r.text << " for " << r.path;

    // Values that aren't accepted, 17 and "maybe", leave their fields unset, and the valid line
    // after them still takes effect.
    Editor_Config c = applied("[*]\nindent_size = 17\ntrim_trailing_whitespace = maybe\ninsert_final_newline=true\n",
                              "a");
    EXPECT_EQ(c.indent_size, 0);
    EXPECT_EQ(c.trim_trailing, Tri::Unset);
    EXPECT_EQ(c.final_newline, Tri::Yes);
    // The text after ";" belongs to the value, which is then no number.
    EXPECT_EQ(applied("[*]\nindent_size = 2 ; two\n", "a").indent_size, 0);
    // -1 records "tab", which indent_from_config later resolves through the tab width.
    EXPECT_EQ(applied("[*]\nindent_size = tab\ntab_width=8\n", "a").indent_size, -1);
    bool root = false;
    (void)applied("root = true\n[*]\n", "a", &root);
    EXPECT_TRUE(root);
    (void)applied("[*]\nroot = true\n", "a", &root);
    EXPECT_FALSE(root) << "root inside a section counts for nothing";
    // Nesting: an inner file applied after the outer one overrides it.
    Editor_Config nested;
    // Each file sees the path relative to its own folder. The inner one sets only the style, so
    // the outer tab width of 8 survives.
    editorconfig_apply("[*]\nindent_style=tab\ntab_width=8\n", "sub/a.c", nested);
    editorconfig_apply("[*.c]\nindent_style=space\n", "a.c", nested);
    EXPECT_EQ(nested.indent_style, Tri::Yes);
    EXPECT_EQ(nested.tab_width, 8);
}

// Nine groups of 1001 numbers would make about 10^27 strings. Expansion has to stop at the cap,
// keep what it has and return false.
TEST(Codecore_Editorconfig, BraceBombStopsAtTheCap) {
    std::string bomb;
    for (int i = 0; i < 9; ++i) bomb += "{0..1000}";
    std::vector<std::string> out;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(expand_braces(bomb, out));
    EXPECT_EQ(out.size(), brace_expansions_max);
    std::string alternatives = "{";
    // This time the size lies in a single group, of 200001 alternatives, rather than in the
    // product alone.
    for (int i = 0; i < 200000; ++i) alternatives += "a,";
    alternatives += "b}";
    std::string wide;
    for (int i = 0; i < 9; ++i) wide += alternatives;
    out.clear();
    EXPECT_FALSE(expand_braces(wide, out));
    EXPECT_EQ(out.size(), brace_expansions_max);
    // A section of such a pattern matches what the first expansions match, and no more.
    const std::string text = "[" + bomb + "]\nindent_style=space\n";
    // Nine zeros take the first value of each group and so fall within the cap; nine nines come
    // far behind it.
    EXPECT_EQ(applied(text, "000000000").indent_style, Tri::Yes);
    EXPECT_EQ(applied(text, "999999999").indent_style, Tri::Unset);
    // The clock has run since before the first expansion, so the limit covers matching as well.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_LT(ms.count(), 5000);
}

// The width comes from the steps between lines, not from the depths. A smaller step seen once can
// beat a larger one seen twice: 8, 8 and 4 give 4. The single extra column of a block comment's
// "*" lines isn't taken for an indent.
TEST(Codecore_Indent, DetectTable) {
    struct Row {
        std::string_view text;
        bool found, spaces;
        int width;
    } rows[] = {
        {"a\n  b\n    c\n  /**\n   * doc\n   */\n  d\n", true, true, 2},
        {"\ta\nb\n  c\n", true, true, 2},                                  // one of each: spaces
        {"\ta\n\tb\n  c\n", true, false, 4},                               // more tabs
        {"a\n  b\nc\n    d\ne\n", true, true, 2},                          // steps of 2 and 4, once each
        {"a\n   b\nc\n    d\ne\n", true, true, 4},                         // 3 and 4 once each
        {"a\n      b\nc\n      d\n", true, true, 6},                       // 6 only
        {"a\n      b\nc\n      d\ne\n   f\n", true, true, 3},              // 6 and one step of 3
        {"a\nb\n\n", false, false, 4},
        {"a\n        b\nc\n        d\ne\n    f\n", true, true, 4},         // 8 with a 4
    };
    for (const Row& r : rows) {
        Detected d = detect_indent(r.text);
        EXPECT_EQ(d.found, r.found) << r.text;
        // When nothing is detected, the row's style and width are not compared.
        if (!r.found) continue;
        EXPECT_EQ(d.indent.spaces, r.spaces) << r.text;
        EXPECT_EQ(d.indent.width, r.width) << r.text;
    }
}

// Each fallback differs from the expected result, except in the last check, where the fallback
// itself must come back.
TEST(Codecore_Indent, FromConfig) {
    const Indent tabs4{false, 4}, spaces2{true, 2};
    Editor_Config c{.indent_style = Tri::Yes, .indent_size = -1, .tab_width = 8};
    // An indent size of -1 takes the tab width, here 8.
    EXPECT_EQ(indent_from_config(c, {}, tabs4), (Indent{true, 8}));
    c = {.indent_style = Tri::No, .indent_size = 2};
    // With tabs and no tab width, the indent size serves as the width; the next case shows that a
    // tab width of 3 wins over a size of 2.
    EXPECT_EQ(indent_from_config(c, {}, spaces2), (Indent{false, 2}));
    c = {.indent_style = Tri::No, .indent_size = 2, .tab_width = 3};
    EXPECT_EQ(indent_from_config(c, {}, spaces2), (Indent{false, 3}));
    // An empty config leaves the choice to what was detected in the text, which ranks above the
    // fallback.
    EXPECT_EQ(indent_from_config({}, {{true, 3}, true}, tabs4), (Indent{true, 3}));
    EXPECT_EQ(indent_from_config({}, {}, spaces2), spaces2);
}

}  // namespace
}  // namespace codecore
