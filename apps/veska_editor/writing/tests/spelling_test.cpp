// Spelling in the documents: the marks of each mode, the user dictionary, the fixes of
// the context menu and "Copy as Formatted Text".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/spell/spell.hpp"
#include "apps/veska_editor/core/state.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace veska_editor::spelling_test {
namespace {

// The list goes into data before load_words runs, because load_words is handed nothing but the
// Dict. With user_at left empty, an added word has no file to go to, which is what brings up the
// toast further down.
std::shared_ptr<spell::Dict> dict_of(std::string_view words, std::string user_at = {}) {
    auto d = std::make_shared<spell::Dict>();
    d->lang = "en-GB";
    d->data.assign(words.begin(), words.end());
    spell::load_words(*d);
    d->user_at = std::move(user_at);
    return d;
}

// One word to a line. "teh", "http", "org" and "Zorp" are not among them, so those are the words
// the tests expect to see marked.
constexpr std::string_view words = "the\ncat\nsat\non\na\nmat\nis\nhere\n";

// Gives each mark as its block and the text it covers, cut from the document as it is now: a mark
// over 0 to 3 of "teh cat" in block 0 reads "0:teh". A mark left behind by an edit would therefore
// show up as the wrong text.
std::vector<std::string> marked(const Doc& d) {
    std::vector<std::string> out;
    for (const veska::Mark& m : d.spell_marks)
        out.push_back(std::format("{}:{}", m.from.block,
                                  d.document.blocks[std::size_t(m.from.block)].text.substr(
                                      std::size_t(m.from.off), std::size_t(m.to.off - m.from.off))));
    return out;
}

// Stands in for the editor after an edit: it reports the current version, then lets the delayed
// count fire. count_gen is read only once Edited has been handled, so the tick carries the
// generation that is current by then.
void tick(State& s, Doc& d) {
    update(s, msg::Edited{d.id, std::int64_t(d.document.version)});
    update(s, msg::Count_Tick{d.id, d.count_gen});
}

TEST(Editor_Spelling, MarksByMode) {
    // Blocks count from 0, so the fenced word is block 2. Block 4 holds a plain word, a code span,
    // a link and a bare address: Markdown marks just the plain word and the link's label there,
    // while Text marks nine pieces, with both addresses cut into http, teh and org.
    const std::string text = "teh cat\n```\nteh\n```\nteh `teh` [teh](http://teh.org) http://teh.org\nteh cat";
    struct Case {
        Mode mode;
        bool large;
        std::vector<std::string> want;
    } cases[] = {
        {Mode::Markdown, false, {"0:teh", "4:teh", "4:teh", "5:teh"}},
        {Mode::Text,
         false,
         {"0:teh", "2:teh", "4:teh", "4:teh", "4:teh", "4:http", "4:teh", "4:org", "4:http", "4:teh", "4:org", "5:teh"}},
        {Mode::Code, false, {}},
        {Mode::Markdown, true, {}},
    };
    for (const Case& c : cases) {
        // Markdown is tried twice, so the mode alone would not tell which case failed; the last
        // digit is the large flag.
        SCOPED_TRACE(int(c.mode) * 10 + c.large);
        State s;
        Doc& d = doc_add(s, "", text, c.mode);
        // This has to be set before the word list arrives, since the Spell_Loaded update makes the
        // marks compared below.
        d.large = c.large;
        update(s, msg::Spell_Loaded{dict_of(words)});
        EXPECT_EQ(marked(d), c.want);
    }
}

TEST(Editor_Spelling, MarksFollowEditsAndTheModeSwitch) {
    State s;
    Doc& d = doc_add(s, "", "teh cat\nteh cat", Mode::Markdown);
    tick(s, d);
    EXPECT_TRUE(d.spell_marks.empty()) << "no marks before the word lists arrive";
    update(s, msg::Spell_Loaded{dict_of(words)});
    EXPECT_EQ(marked(d), (std::vector<std::string>{"0:teh", "1:teh"})) << "two lines alike are both marked";
    // The document is changed directly, without a message, so the tick that follows is what makes
    // the check run again.
    veska::document_replace(&d.document, {0, 0}, {0, 3}, "the", 5);
    tick(s, d);
    EXPECT_EQ(marked(d), (std::vector<std::string>{"1:teh"}));
    // The lines now differ, "the cat" and "teh cat", so each has an entry of its own.
    EXPECT_EQ(d.spell_cache.size(), 2u) << "the cache holds the lines of this check";
    // No tick follows: the switch itself has to drop the marks and the cache.
    update(s, msg::Set_Mode{d.id, Mode::Code});
    EXPECT_TRUE(d.spell_marks.empty());
    EXPECT_TRUE(d.spell_cache.empty());
}

TEST(Editor_Spelling, AddToTheDictionaryClearsEveryDocument) {
    testkit::Temp_Dir dir;
    // The test makes neither tanvo nor editor, so saving the word has to create both folders.
    const fs::path file = dir.path / "tanvo/editor/user_dict.txt";
    State s;
    // This reference is still used after the second doc_add, so a document must keep its address
    // when another one is added.
    Doc& a = doc_add(s, "", "teh cat", Mode::Markdown);
    Doc& b = doc_add(s, "", "a teh", Mode::Text);
    update(s, msg::Spell_Loaded{dict_of(words, file.string())});
    ASSERT_EQ(marked(b), (std::vector<std::string>{"0:teh"}));
    update(s, msg::Ctx_Open{a.id, {0, 3}});
    EXPECT_TRUE(s.ctx_open);
    EXPECT_TRUE(s.ctx_word);
    // After the id come the block and the range, end not included: 0 to 3 in block 0 is "teh".
    update(s, msg::Spell_Add{a.id, 0, 0, 3});
    EXPECT_FALSE(s.ctx_open);
    EXPECT_TRUE(a.spell_marks.empty());
    EXPECT_TRUE(b.spell_marks.empty()) << "the word is known in every open document";
    // Cleared marks would not prove that the word was saved, so the file is read back.
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "teh");
    EXPECT_TRUE(s.toasts.empty());

    // Nowhere to keep it: known for this run, and the user is told.
    State t;
    Doc& c = doc_add(t, "", "Zorp", Mode::Text);
    update(t, msg::Spell_Loaded{dict_of(words)});
    update(t, msg::Spell_Add{c.id, 0, 0, 4});
    EXPECT_TRUE(c.spell_marks.empty());
    ASSERT_EQ(t.toasts.size(), 1u);
    EXPECT_EQ(t.toasts[0].text, "The word couldn't be kept for next time.");
    // A range that no longer fits does nothing.
    update(t, msg::Spell_Add{c.id, 0, 2, 9});
    // "Zorp" is four characters long, so 2 to 9 runs past its end. The one toast is still the
    // earlier one.
    EXPECT_EQ(t.toasts.size(), 1u);
}

TEST(Editor_Spelling, ASuggestionReplacesTheWordAsOneUndoStep) {
    State s;
    Doc& d = doc_add(s, "", "Teh cat sat", Mode::Markdown);
    update(s, msg::Spell_Loaded{dict_of(words)});
    update(s, msg::Ctx_Open{d.id, {0, 3}});
    ASSERT_TRUE(s.ctx_word) << "the end of a word still finds it";
    ASSERT_FALSE(s.ctx_suggestions.empty());
    EXPECT_EQ(s.ctx_suggestions[0], "The");
    // The last field is the index of the suggestion, here 0 for "The".
    Cmd c = update(s, msg::Spell_Fix{d.id, 0, 0, 3, 0});
    EXPECT_NE(c.core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(veska::document_text(d.document), "The cat sat");
    EXPECT_TRUE(d.spell_marks.empty());
    EXPECT_EQ(d.view_request.caret, (veska::Pos{0, 3}));
    EXPECT_TRUE(d.view_request.focus);
    // A single undo has to bring the old word back; a fix recorded as a removal and an insertion
    // would need two.
    veska::document_undo(&d.document);
    EXPECT_EQ(veska::document_text(d.document), "Teh cat sat");
    // A choice that is not there changes nothing.
    update(s, msg::Spell_Fix{d.id, 0, 0, 3, 40});
    EXPECT_EQ(veska::document_text(d.document), "Teh cat sat");
}

TEST(Editor_Spelling, CopyAsFormattedText) {
    State s;
    Doc& d = doc_add(s, "", "# Title\n\n[x](javascript:alert(1)) **bold**", Mode::Markdown);
    // Block 2 is the line with the link; the heading is block 0 and the empty line block 1.
    d.sel_from = {2, 0};
    d.sel_to = {2, 34};
    Cmd c = update(s, msg::Copy_Formatted{d.id});
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Copy_Html);
    const std::string sel = "[x](javascript:alert(1)) **bold**";
    std::string want = "<meta charset=\"utf-8\">";
    // The expected text comes from the same converter, so this comparison shows that the selection
    // alone was converted and put behind the charset tag. That the script link is dropped is
    // checked separately below.
    html_body(want, sel);
    EXPECT_EQ(c.core.html, want);
    EXPECT_EQ(c.core.text, sel);
    EXPECT_EQ(c.core.html.find("javascript"), std::string::npos);
    // Nothing selected: the whole document.
    d.sel_to = d.sel_from;
    c = update(s, msg::Copy_Formatted{d.id});
    // The heading lay outside the earlier selection, so finding it shows that the copy now covers
    // more than block 2.
    EXPECT_NE(c.core.html.find("<h1>Title</h1>"), std::string::npos);
    Doc& t = doc_add(s, "", "plain", Mode::Text);
    EXPECT_EQ(update(s, msg::Copy_Formatted{t.id}).core.kind, veska::Cmd_Kind::None);
}

}  // namespace
}  // namespace veska_editor::spelling_test
