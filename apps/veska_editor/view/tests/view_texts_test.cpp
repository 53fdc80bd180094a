// What the window works out from the state: the line style of the caret's line, long-line
// lengths, the counts, and the code editor's language by the file's extension.
#include <gtest/gtest.h>

#include "apps/veska_editor/view/view_parts.hpp"
#include "veska/edit/code_tokens.hpp"

namespace veska_editor::view_texts_test {
namespace {

TEST(Editor_View_Texts, LineStyleOfTheCaretsLine) {
    enum { Body, H1, H2, H3, Quote, Code_Block };
    veska::Document doc = veska::document_make(
        "#### four\n### three\n#letter\n> quote\n  >indented\n~~~\ninside tildes\n~~~\n```js\ninside\n```\nafter");
    struct Case {
        std::int64_t line;
        std::int64_t style;
    } cases[] = {{0, Body},       {1, H3},         {2, Body},       {3, Quote}, {4, Quote}, {5, Body}, {6, Code_Block},
                 {7, Code_Block}, {8, Code_Block}, {9, Code_Block}, {11, Body}, {99, Body}, {-1, Body}};
    for (const Case& c : cases) EXPECT_EQ(line_style_index(doc, c.line), c.style) << "line " << c.line;
    // EXPECT_EQ goes on after a failure, so the document is released even when a case above is
    // wrong.
    veska::document_destroy(&doc);
}

// The last dot of the file name decides the language, whatever its case: "x.tar.c" is C, while the
// dot in "/a.d/file" belongs to a directory and counts for nothing.
TEST(Editor_View_Texts, LengthsCountsAndLanguages) {
    EXPECT_EQ(grouped(12345), "12,345");
    EXPECT_EQ(grouped(1234567), "1,234,567");
    EXPECT_EQ(grouped(999), "999");
    Doc d;
    d.words = 1;
    d.chars = 5;
    EXPECT_EQ(counts_text(d), "1 word, 5 characters");
    d.words = 0;
    EXPECT_EQ(counts_text(d), "0 words, 5 characters");
    struct Case {
        std::string_view path;
        const veska::Language* language;
    } cases[] = {
        {"/a/data.JSON", &veska::LANG_JSON},
        {"/a/x.tar.c", &veska::LANG_C},
        {"/a/Makefile", &veska::LANG_PLAIN},
        {"/a.d/file", &veska::LANG_PLAIN},
        {"/a/b.jsonc", &veska::LANG_JSON},
        {"/a/n.md", &veska::LANG_PLAIN},
        {"", &veska::LANG_PLAIN},
        {"/q.sql", &veska::LANG_SQL},
        {"/q.odin", &veska::LANG_ODIN},
    };
    // The pointers are compared, so the result has to be the shared language object itself.
    for (const Case& c : cases) EXPECT_EQ(code_language(c.path), c.language) << c.path;
}

}  // namespace
}  // namespace veska_editor::view_texts_test

namespace veska_editor::view_texts_test {
namespace {

TEST(Editor_View_Texts, TheLookBarsTexts) {
    EXPECT_EQ(font_label(""), "Default font");
    EXPECT_EQ(font_label("Eighteen Letters X"), "Eighteen Letters X") << "18 code points stay whole";
    EXPECT_EQ(font_label("Nineteen Letters XY"), "Nineteen Letters X\u2026");
    // Nineteen letters of two bytes, 38 bytes in all: the cut comes after 18 letters, at byte 36.
    EXPECT_EQ(font_label("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
              "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u2026")
        << "counted in code points, never cut inside one";
    EXPECT_EQ(font_tip("", ""), "The font the desktop uses");
    EXPECT_EQ(font_tip("Noto Serif", ""),
              "Noto Serif \u2014 the font this editor shows documents in, which isn't part of the file");
    EXPECT_EQ(font_tip("Gone", "Gone"), "\u201cGone\u201d isn't installed any more; showing the default instead");

    // Eight sizes are offered. 18.4 is within half a point of 18 and selects it; 28 is near none,
    // so it is added as a ninth choice at index 8.
    struct Size_Case {
        float size;
        std::int64_t selected;
        std::size_t count;
        const char* shown;
    } sizes[] = {
        {0, 0, 8, "Default"}, {18, 5, 8, "18"}, {18.4f, 5, 8, "18"}, {28, 8, 9, "28"}, {12.4f, 8, 9, "12"},
    };
    for (const Size_Case& c : sizes) {
        const Size_Choices got = size_choices(c.size);
        EXPECT_EQ(got.selected, c.selected) << c.size;
        // Stops the test here on a wrong count, since the next line indexes the list.
        ASSERT_EQ(got.options.size(), c.count) << c.size;
        EXPECT_EQ(got.options[std::size_t(got.selected)], c.shown) << c.size;
    }
    EXPECT_EQ(spacing_index(0), 0);
    EXPECT_EQ(spacing_index(1.255f), 1);
    EXPECT_EQ(spacing_index(1.4f), 0) << "between the offered ones: Normal";
    EXPECT_EQ(spacing_index(2.0f), 3);
}

// Row -1 is the default font, matched by the words "default font"; the others are indexes into the
// list.
TEST(Editor_View_Texts, ThePickersRowsForASearch) {
    const std::vector<Font_Choice> list = {{"DejaVu Sans Mono", true}, {"Noto Serif", false}, {"Liberation Mono", true}};
    struct Case {
        const char* query;
        std::vector<std::int64_t> rows;
    } cases[] = {
        {"", {-1, 0, 1, 2}},
        {"  MONO ", {0, 2}},
        {"default", {-1}},
        {"Font", {-1}},
        {"zzz", {}},
        {"serif", {1}},
    };
    for (const Case& c : cases) EXPECT_EQ(font_rows(list, c.query), c.rows) << c.query;
}

}  // namespace
}  // namespace veska_editor::view_texts_test
