// The counts and reading time, the sitting's written words and the focus fade.
#include <gtest/gtest.h>

#include "apps/veska_editor/core/state.hpp"

namespace veska_editor::focus_test {
namespace {

// Checks the numbers a writer sees and the text that focus mode leaves undimmed. Plain calls cover
// counting and reading time, from a table of inputs and wanted results. The sitting test instead
// sends messages through update, because the written words depend on an order: a count must have
// run before focus goes on, and a new count must run after each edit. The fade is checked twice,
// first as the lit range cut back out of the document and then as the dim marks around that range.
TEST(Editor_Counts, CountText) {
    struct Case {
        const char* what;
        std::string text;
        std::int64_t words, chars;
    } cases[] = {
        {"empty", "", 0, 0},
        {"a greeting", "Hello, world!", 2, 13},
        {"the line break counts", "a\nb", 2, 3},
        {"apostrophes and underscores join", "don't don\u2019t snake_case 42", 4, 25},
        {"markdown markers separate", "# Title\n- **bold** and [a](b)", 5, 29},
        {"CJK without spaces is one run of letters", "\u65e5\u672c\u8a9e\u306e\u6587", 1, 5},
        {"an emoji with a skin tone is no word", "hi \U0001F44D\U0001F3FD there", 2, 11},
        {"superscript digits are digits", "x\u00b2", 1, 2},
        {"a malformed byte is one character", "a\xffz", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at -1 makes a count that was never written fail, even in the cases that want 0.
        // Characters are code points, not bytes: the emoji line is 3 for "hi ", 2 for the emoji
        // and its skin tone, and 6 for " there", so 11.
        std::int64_t words = -1, chars = -1;
        count_text(c.text, words, chars);
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(chars, c.chars);
        // A document's lines counted one by one come to the same.
        count_document(veska::document_make(c.text), words, chars);
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(chars, c.chars);
    }
    // Every ASCII byte counts as the word characters of the search say.
    for (int c = 1; c < 128; ++c) {
        // The apostrophe is the one ASCII character that counts as a word here although the search
        // does not treat it as a word character. The loop stops at 127 because a single higher
        // byte is not a whole UTF-8 character.
        std::int64_t words = -1, chars = -1;
        count_text(std::string(1, char(c)), words, chars);
        EXPECT_EQ(words, find_word_char(c) || c == '\'' ? 1 : 0) << c;
        EXPECT_EQ(chars, 1) << c;
    }
}

// The limits fit 230 words a minute, rounded to the nearest minute: 114 words are just under half
// a minute and 115 are exactly half, which gives 1. The hour form starts where the rounded minutes
// reach 60, at 59.5 * 230 = 13685 words.
TEST(Editor_Counts, ReadingTime) {
    struct Case {
        std::int64_t words;
        const char* want;
    } cases[] = {{0, ""},         {1, "under a minute to read"}, {114, "under a minute to read"},
                 {115, "1 min read"}, {344, "1 min read"},       {345, "2 min read"},
                 {13684, "59 min read"}, {13685, "1 h 0 min read"}, {30000, "2 h 10 min read"}};
    for (const Case& c : cases) EXPECT_EQ(reading_time(c.words), c.want) << c.words;
}

TEST(Editor_Counts, TheSittingCountsFromItsStart) {
    State s;
    Doc& d = doc_add(s, "", "one two three", Mode::Markdown);
    // Edited goes first and Count_Tick second, with count_gen read only after the edit was
    // handled, so that the tick carries the current generation.
    auto tick = [&] {
        update(s, msg::Edited{d.id, std::int64_t(d.document.version)});
        update(s, msg::Count_Tick{d.id, d.count_gen});
    };
    // The three words must be counted before focus goes on, since the sitting measures from the
    // count at its start.
    tick();
    update(s, msg::Focus_Toggle{true});
    EXPECT_TRUE(s.focus_on);
    EXPECT_TRUE(d.view_request.focus);
    EXPECT_EQ(sitting_written(s), 0);
    // Offset 13 is the end of "one two three", so this appends two words. The total becomes 5 and
    // the sitting 5 - 3 = 2.
    veska::document_replace(&d.document, {0, 13}, {0, 13}, " four five", 9);
    tick();
    EXPECT_EQ(d.words, 5);
    EXPECT_EQ(sitting_written(s), 2);
    // Another tab is not the sitting's document.
    Doc& other = doc_add(s, "", "x y z w", Mode::Markdown);
    // The new document is now the active one. Its four words are counted, yet none of them may
    // show up as written in this sitting.
    update(s, msg::Count_Tick{other.id, other.count_gen});
    EXPECT_EQ(sitting_written(s), 0);
    // Going back to the first tab brings its 2 back, so visiting another tab does not end the
    // sitting.
    update(s, msg::Tab_Select{0});
    EXPECT_EQ(sitting_written(s), 2);
    // Off and on again: a new sitting.
    update(s, msg::Focus_Toggle{false});
    update(s, msg::Focus_Toggle{true});
    // The new sitting starts from the five words already there, so the earlier two no longer
    // count.
    EXPECT_EQ(sitting_written(s), 0);
}

// Offsets are bytes, so caret 3 in the curly quote case is just behind the three-byte opening
// quote. In "One.  Two." the caret at 5 stands between two blanks, and the lit range starts at the
// caret itself, which is why the second blank is lit with "Two.".
TEST(Editor_Focus, TheFadeLeavesTheCaretsSentenceOrParagraph) {
    struct Case {
        const char* what;
        const char* text;
        veska::Pos caret;
        Focus_Fade fade;
        const char* lit;  // the undimmed text
    } cases[] = {
        {"an abbreviation", "He met Dr. Smith. She left.", {0, 16}, Focus_Fade::Sentence, "He met Dr. Smith."},
        {"the next sentence", "He met Dr. Smith. She left.", {0, 26}, Focus_Fade::Sentence, "She left."},
        {"a decimal point", "It cost 3.5 dollars. Next.", {0, 2}, Focus_Fade::Sentence, "It cost 3.5 dollars."},
        {"initials", "J. R. wrote it. Done.", {0, 8}, Focus_Fade::Sentence, "J. R. wrote it."},
        {"an ellipsis", "Wait\u2026 then go.", {0, 1}, Focus_Fade::Sentence, "Wait\u2026"},
        {"a closing curly quote", "\u201cGo.\u201d Then more.", {0, 3}, Focus_Fade::Sentence, "\u201cGo.\u201d"},
        {"the caret in the gap before a sentence", "One.  Two.", {0, 5}, Focus_Fade::Sentence, " Two."},
        {"a line without an end", "no end here", {0, 3}, Focus_Fade::Sentence, "no end here"},
        {"a paragraph of three lines", "before\n\na\nb\nc\n\nafter", {3, 0}, Focus_Fade::Paragraph, "a\nb\nc"},
        {"a blank line alone", "a\n  \nb", {1, 1}, Focus_Fade::Paragraph, "  "},
        {"a caret past the end is clamped", "a\n\nb", {9, 9}, Focus_Fade::Paragraph, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        veska::Document doc = veska::document_make(c.text);
        const Focus_Range r = focus_range(doc, c.caret, c.fade);
        std::string lit;
        // Puts the lit text together from the range: only the first and last lines are cut, at
        // from.off and to.off, and the lines between are taken whole. A range within one line is
        // cut at both ends.
        for (std::int64_t b = r.from.block; b <= r.to.block; ++b) {
            const std::string& line = doc.blocks[std::size_t(b)].text;
            const std::int64_t from = b == r.from.block ? r.from.off : 0;
            const std::int64_t to = b == r.to.block ? r.to.off : std::int64_t(line.size());
            if (b > r.from.block) lit += '\n';
            lit += line.substr(std::size_t(from), std::size_t(to - from));
        }
        EXPECT_EQ(lit, c.lit);
    }
}

TEST(Editor_Focus, DimMarksCoverTheRestOfTheDocument) {
    veska::Document doc = veska::document_make("First. Second. Third.");
    std::vector<veska::Mark> marks;
    // "Second." runs from byte 7 to 14. That leaves 0 to 7 and 14 to 21 to dim, so the blanks on
    // both sides belong to the dimmed parts.
    focus_marks(doc, {0, 9}, Focus_Fade::Sentence, marks);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].kind, veska::Mark_Kind::Dim);
    EXPECT_EQ(marks[0].from, (veska::Pos{0, 0}));
    EXPECT_EQ(marks[0].to, (veska::Pos{0, 7})) << "the blank before the sentence is dimmed";
    EXPECT_EQ(marks[1].from, (veska::Pos{0, 14}));
    EXPECT_EQ(marks[1].to, (veska::Pos{0, 21}));
    // Emptied first, so that a mark found below can only come from the next call.
    marks.clear();
    focus_marks(doc, {0, 1}, Focus_Fade::Off, marks);
    EXPECT_TRUE(marks.empty());
    veska::Document one = veska::document_make("Only.");
    // The lit sentence reaches both ends of the document, and no empty marks may be left for the
    // missing parts before and after it.
    focus_marks(one, {0, 2}, Focus_Fade::Sentence, marks);
    EXPECT_TRUE(marks.empty()) << "the whole document is lit";
}

}  // namespace
}  // namespace veska_editor::focus_test
