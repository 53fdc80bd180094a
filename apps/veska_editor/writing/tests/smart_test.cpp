// Smart typing: curly quotes and em dashes as the user types, each its own undo step.
#include <gtest/gtest.h>

#include "apps/veska_editor/core/state.hpp"

namespace veska_editor::smart_test {
namespace {

// Types `text` one byte at a time at the end of the first line, as the text area does,
// each keystroke followed by the smart-typing step.
void type(State& s, Doc& d, std::string_view text, std::int64_t line = -1) {
    for (char c : text) {
        // A negative line stands for the document's last line, which is also the first in a
        // document of one line.
        const std::int64_t b = line < 0 ? std::int64_t(d.document.blocks.size()) - 1 : line;
        // Worked out again for each character, because the smart step may have changed the length:
        // a straight quote is one byte and a curly one three.
        const veska::Pos end{b, std::int64_t(d.document.blocks[std::size_t(b)].text.size())};
        veska::document_replace(&d.document, end, end, std::string_view(&c, 1), d.document.version + 1);
        // Must run after every single byte, since the step looks at the character just typed and
        // at what stands before it.
        smart_after_edit(s, d);
    }
}

// The text in "before" is put in when the document is made and stays as it is; only "typed" goes
// through the smart step. In `say "hi"` the first quote follows a blank and opens, the second
// follows a letter and closes. In "well---" the second hyphen makes the dash, and the third then
// follows a dash instead of a hyphen and stays.
TEST(Editor_Smart, Typing) {
    struct Case {
        const char* what;
        Mode mode;
        std::string before, typed, after;
    } cases[] = {
        {"a double quote at the line start opens", Mode::Text, "", "\"", "\u201C"},
        {"after a space it opens, after a letter it closes", Mode::Text, "say", " \"hi\"", "say \u201Chi\u201D"},
        {"after a bracket it opens", Mode::Text, "(", "\"", "(\u201C"},
        {"after an em dash it opens", Mode::Text, "a\u2014", "\"", "a\u2014\u201C"},
        {"after a digit or a stop it closes", Mode::Text, "3.", "\"", "3.\u201D"},
        {"an apostrophe inside a word", Mode::Text, "don", "'t", "don\u2019t"},
        {"'tis at a line start opens", Mode::Text, "", "'tis", "\u2018tis"},
        {"two hyphens after a word", Mode::Markdown, "well", "--", "well\u2014"},
        {"a third hyphen stays", Mode::Text, "well", "---", "well\u2014-"},
        {"hyphens at a line start stay", Mode::Markdown, "", "--", "--"},
        {"hyphens after spaces stay", Mode::Markdown, "   ", "--", "   --"},
        {"a malformed byte before counts as a letter", Mode::Text, "a\xff", "\"", "a\xff\u201D"},
        {"a no-break space opens", Mode::Text, "a\u00a0", "'", "a\u00a0\u2018"},
        {"Code mode keeps it straight", Mode::Code, "x = ", "\"a\"", "x = \"a\""},
        {"inline code keeps it straight", Mode::Markdown, "see `a", "\"", "see `a\""},
        {"after inline code it curls", Mode::Markdown, "see `a` ", "\"", "see `a` \u201C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State s;
        Doc& d = doc_add(s, "", c.before, c.mode);
        type(s, d, c.typed);
        EXPECT_EQ(veska::document_text(d.document), c.after);
    }
}

TEST(Editor_Smart, FencedCodeStaysStraight) {
    State s;
    Doc& d = doc_add(s, "", "```\nx\n```\n", Mode::Markdown);
    type(s, d, "\"", 1);
    type(s, d, "\"", 3);
    EXPECT_EQ(veska::document_text(d.document), "```\nx\"\n```\n\u201C");
}

TEST(Editor_Smart, OneUndoGivesTheStraightCharacterBack) {
    State s;
    Doc& d = doc_add(s, "", "well", Mode::Text);
    type(s, d, "--");
    ASSERT_EQ(veska::document_text(d.document), "well\u2014");
    // The replacement is an undo step apart from the typing, so the first undo brings back both
    // hyphens and the next one goes on to the typing itself.
    veska::document_undo(&d.document);
    EXPECT_EQ(veska::document_text(d.document), "well--");
    veska::document_undo(&d.document);
    EXPECT_NE(veska::document_text(d.document), "well--");
    Doc& q = doc_add(s, "", "it", Mode::Text);
    type(s, q, "'");
    ASSERT_EQ(veska::document_text(q.document), "it\u2019");
    ASSERT_TRUE(q.view_request.pending);
    // The curly apostrophe takes three bytes where the typed one took one, so the caret has to
    // move from 3 to 2 + 3 = 5 to stay behind it.
    EXPECT_EQ(q.view_request.caret, (veska::Pos{0, 5}));
    // The caret is moved without asking for the keyboard focus.
    EXPECT_FALSE(q.view_request.focus);
    veska::document_undo(&q.document);
    EXPECT_EQ(veska::document_text(q.document), "it'");
}

TEST(Editor_Smart, OffPastedAndReadOnlyStayStraight) {
    State s;
    s.settings.smart_off = true;
    Doc& d = doc_add(s, "", "", Mode::Text);
    type(s, d, "\"a\"");
    EXPECT_EQ(veska::document_text(d.document), "\"a\"");
    s.settings.smart_off = false;
    // The setting is off no longer, so what keeps these quotes straight is that four bytes arrive
    // in one edit instead of one at a time.
    veska::document_replace(&d.document, {0, 3}, {0, 3}, " \"b\"", d.document.version + 1);
    smart_after_edit(s, d);
    EXPECT_EQ(veska::document_text(d.document), "\"a\" \"b\"");  // a paste stays as it came
    Doc& r = doc_add(s, "", "", Mode::Text);
    // The helper writes to the document directly, so the character arrives even here; the test
    // shows that the smart step itself leaves a read-only document alone.
    r.readonly = true;
    type(s, r, "'");
    EXPECT_EQ(veska::document_text(r.document), "'");
}

}  // namespace
}  // namespace veska_editor::smart_test
