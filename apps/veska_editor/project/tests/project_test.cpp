// Folder projects: the listing and its order, new documents, renaming, moving to the Bin,
// the cards file and the outline of headings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_editor/core/state.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace fs = std::filesystem;

namespace veska_editor::project_test {
namespace {

// Tests folder projects in two ways: direct calls to the scan, order, cards and outline functions,
// and messages sent through `update` by a fixture that opens a temporary folder. A fixture test
// sends a message, lets the runtime settle where work is pending, then compares the state with the
// files on disk. Files a test writes behind the editor's back reach the listing only through a
// later scan, so such tests send Project_Changed before reading it. This helper replaces a file's
// whole text, and its stream closes at the end of the statement, so the next call sees the bytes.
void write(const fs::path& p, std::string_view text) {
    std::ofstream(p) << text;
}

// Keeps the order of the items, so a comparison with its result checks the sorting as well as
// which files are listed.
std::vector<std::string> names_of(const std::vector<Project_Item>& items) {
    std::vector<std::string> out;
    for (const auto& it : items) out.push_back(it.name);
    return out;
}

TEST(Editor_Project, ListsTextAndCodeFilesOnly) {
    testkit::Temp_Dir dir;
    // A name without an extension and one with an upper-case extension are listed; the picture and
    // the dot file are not.
    for (const char* f : {"Notes.md", "notes", "ideas.TXT", "script.py", "photo.jpg", ".hidden.md"})
        write(dir.path / f, "one two three");
    // A folder is left out even when its name ends like a document's.
    fs::create_directory(dir.path / "sub.md");
    auto items = project_scan(dir.path.string());
    // The sort ignores case: by bytes "Notes.md" would come first, but here it follows "notes",
    // which is the shorter of two names that begin alike.
    EXPECT_EQ(names_of(items), (std::vector<std::string>{"ideas.TXT", "notes", "Notes.md", "script.py"}));
    for (const auto& it : items) {
        EXPECT_EQ(it.words, 3) << it.name;
        EXPECT_GT(it.mtime, 0) << it.name;
    }
    // A folder that can't be read as one gives an empty list, not an error.
    EXPECT_TRUE(project_scan((dir.path / "missing").string()).empty());
}

TEST(Editor_Project, TheOrderFileLeads) {
    testkit::Temp_Dir dir;
    for (const char* f : {"a.md", "b.md", "C.md", "c.md"}) write(dir.path / f, "");
    // The untidy lines each test a rule: the header, the blank line, a path with a slash, a name
    // not in the folder and the second b.md add nothing, and spaces and a carriage return around a
    // name are trimmed. That leaves b.md and a.md in front, with C.md and c.md after them in the
    // usual sort.
    write(dir.path / ".tanvo-editor-order", "# header\r\n  b.md  \r\n\nsub/x.md\ngone.md\na.md\nb.md\n");
    EXPECT_EQ(names_of(project_scan(dir.path.string())), (std::vector<std::string>{"b.md", "a.md", "C.md", "c.md"}));
}

TEST(Editor_Project, OrderMovesAndText) {
    const std::vector<std::string> n{"a", "b", "c", "d"};
    // The last argument is a distance, not a target index: "a" goes from 0 to 2 and the names
    // between close up.
    EXPECT_EQ(order_move(n, 0, 2), (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_EQ(order_move(n, 3, -1), (std::vector<std::string>{"a", "b", "d", "c"}));
    // A move that would leave the list changes nothing, with no clamping to the ends: 0 - 1 and 3
    // + 9 are both outside 0 to 3, and 7 is no item at all.
    EXPECT_EQ(order_move(n, 0, -1), n);
    EXPECT_EQ(order_move(n, 3, 9), n);
    EXPECT_EQ(order_move(n, 7, 1), n);
    EXPECT_EQ(order_text({"a.md", "b.md"}),
              "# The order this folder's documents are shown in, by Tanvo's text editor.\na.md\nb.md\n");
    // The header line is skipped on reading, so the names survive a round trip.
    EXPECT_EQ(parse_order(order_text(n)), n);
    EXPECT_EQ(words_text(1), "1 word");
    EXPECT_EQ(words_text(0), "0 words");
}

// A project opened on a folder, its listings run through `update`.
struct Editor_Project_Folder : ::testing::Test {
    testkit::Temp_Dir dir;
    testkit::Temp_Dir data;
    // Both guards take their paths from `data`, so it has to be declared above them. They come
    // before the state, so the variables are set before it is built and outlive it.
    testkit::Env_Guard xdg_data{"XDG_DATA_HOME", data.path.string()};
    testkit::Env_Guard state_home{"XDG_STATE_HOME", (data.path / "state").string()};
    State s;
    // Declared after the state it is built on, so that it is destroyed first.
    std::unique_ptr<veska_test::Cmd_Runtime<State, Msg>> rt;
    std::string root() const { return dir.path.string(); }

    // Gives each file one word, so the folder's total equals the number of files. The blank tab is
    // added first because opening a project is expected to replace it. The function must return
    // void, as ASSERT_TRUE returns from the function it stands in.
    void open_project(std::initializer_list<const char*> files) {
        for (const char* f : files) write(dir.path / f, "word");
        doc_add(s, "", "", Mode::Text);
        rt = std::make_unique<veska_test::Cmd_Runtime<State, Msg>>(s, update);
        rt->send(Msg{msg::Project_Opened{root()}});
        ASSERT_TRUE(rt->settle());
    }
    std::vector<std::string> listed() { return names_of(s.project.items); }
    std::string order_file_text() { return e2e::file_text(dir.path / ".tanvo-editor-order"); }
};

TEST_F(Editor_Project_Folder, OpensTheFirstDocumentInPlaceOfTheBlankTab) {
    open_project({"b.md", "a.md"});
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.md", "b.md"}));
    EXPECT_EQ(s.project.total_words, 2);
    EXPECT_EQ(s.project.name, dir.path.filename().string());
    ASSERT_EQ(s.docs.size(), 1u);
    EXPECT_EQ(s.docs[0]->path, root() + "/a.md");
    // Listing the folder again must not open its first document a second time.
    rt->send(Msg{msg::Project_Changed{}});
    ASSERT_TRUE(rt->settle());
    EXPECT_EQ(s.docs.size(), 1u);
    // A listing of an older scan is dropped.
    rt->send(Msg{msg::Project_Listed{0, root(), {{"old.md", 1, 1}}}});
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.md", "b.md"}));
    // An empty path leaves the open project as it was.
    rt->send(Msg{msg::Project_Opened{""}});
    EXPECT_EQ(s.project.root, root());
}

TEST_F(Editor_Project_Folder, ASaveRecountsTheFolder) {
    open_project({"a.md"});
    Doc& a = *s.docs[0];
    // Inserts at the very start, giving "two more word", which is three words where the scan had
    // counted one.
    veska::document_replace(&a.document, {0, 0}, {0, 0}, "two more ", a.document.version + 1);
    rt->send(Msg{msg::Save{a.id}});
    ASSERT_TRUE(rt->settle());
    EXPECT_EQ(e2e::file_text(dir.path / "a.md"), "two more word");
    ASSERT_EQ(s.project.items.size(), 1u);
    // The test sends no Project_Changed, so the new count has to follow from the save.
    EXPECT_EQ(s.project.items[0].words, 3);
    EXPECT_EQ(s.project.total_words, 3);
}

TEST_F(Editor_Project_Folder, NewDocumentsAndMoves) {
    open_project({"Untitled.md", "Untitled 2.md"});
    rt->send(Msg{msg::Project_New{}});
    ASSERT_TRUE(rt->settle());
    // Both earlier names are taken, so the number goes up to the first free one.
    EXPECT_TRUE(fs::exists(dir.path / "Untitled 3.md"));
    EXPECT_EQ(doc_active(s)->path, root() + "/Untitled 3.md");
    rt->send(Msg{msg::Project_Changed{}});
    ASSERT_TRUE(rt->settle());
    // By name alone "Untitled 3.md" would be second, since a space sorts before a dot. The new
    // document is expected at the end instead.
    EXPECT_EQ(listed(), (std::vector<std::string>{"Untitled 2.md", "Untitled.md", "Untitled 3.md"}));
    rt->send(Msg{msg::Project_Move{0, 1}});
    ASSERT_TRUE(rt->settle());
    EXPECT_EQ(listed(), (std::vector<std::string>{"Untitled.md", "Untitled 2.md", "Untitled 3.md"}));
    // A move writes the whole listing to the order file, not only the item that moved.
    EXPECT_EQ(parse_order(order_file_text()), listed());
}

TEST_F(Editor_Project_Folder, Renaming) {
    open_project({"a.md", "b.md"});
    // Written after the listing and of a kind that is never listed, so refusing this name takes a
    // look at the folder itself.
    write(dir.path / "notes.jpg", "");
    struct Case {
        std::string name, message;
    } cases[] = {
        {"  ", "A document needs a name."},
        {"x/y.md", "A name can\u2019t have a \u201C/\u201D in it."},
        {".secret.md", "A name starting with a dot is hidden."},
        {"b.md", "\u201Cb.md\u201D is already in this folder."},
        {"notes.jpg", "\u201Cnotes.jpg\u201D is already in this folder."},
        {" a.md ", ""},
    };
    // Every refusal leaves a.md in place and ends the renaming. The last case trims to the file's
    // own name, which is neither a clash nor worth a message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a case that expects no message would see the toast of the one before.
        s.toasts.clear();
        rt->send(Msg{msg::Project_Rename_Ask{0}});
        EXPECT_EQ(veska::text_view(s.rename_text), "a.md");
        veska::text_set(s.rename_text, c.name);
        rt->send(Msg{msg::Project_Rename_Do{}});
        ASSERT_TRUE(rt->settle());
        EXPECT_EQ(s.rename_index, -1);
        EXPECT_EQ(s.toasts.empty() ? "" : s.toasts.back().text, c.message);
        EXPECT_TRUE(fs::exists(dir.path / "a.md"));
    }
    rt->send(Msg{msg::Project_Rename_Ask{0}});
    veska::text_set(s.rename_text, "First.md");
    rt->send(Msg{msg::Project_Rename_Do{}});
    ASSERT_TRUE(rt->settle());
    // The renamed file keeps its place at the top, although b.md would sort before First.md.
    EXPECT_EQ(listed(), (std::vector<std::string>{"First.md", "b.md"}));
    EXPECT_EQ(s.docs[0]->path, root() + "/First.md");  // the open tab follows its file
}

TEST_F(Editor_Project_Folder, MovingToTheBinKeepsUnsavedEdits) {
    open_project({"a.md", "b.md"});
    Doc& a = *s.docs[0];
    ASSERT_EQ(a.path, root() + "/a.md");
    veska::document_replace(&a.document, {0, 0}, {0, 0}, "more ", a.document.version + 1);
    rt->send(Msg{msg::Project_Delete_Ask{0}});
    EXPECT_EQ(s.delete_index, 0);
    rt->send(Msg{msg::Project_Answer_No{}});
    // Answering no clears the index, so the question has to be asked again before the file can be
    // moved.
    EXPECT_EQ(s.delete_index, -1);
    rt->send(Msg{msg::Project_Delete_Ask{0}});
    rt->send(Msg{msg::Project_Delete_Do{}});
    const fs::path trash = data.path / "Trash";
    // Polls for the file in the Bin, which lies under the XDG_DATA_HOME set by the fixture, with
    // the file in `files` and its record in `info`.
    ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(trash / "files/a.md"); }));
    EXPECT_TRUE(fs::exists(trash / "info/a.md.trashinfo"));
    EXPECT_FALSE(fs::exists(dir.path / "a.md"));
    // The folder's watch lists it again once the file has gone.
    rt->send(Msg{msg::Project_Changed{}});
    ASSERT_TRUE(rt->settle());
    ASSERT_EQ(s.docs.size(), 1u);
    // The tab stays open with the edit that was never saved, and is marked as missing its file.
    EXPECT_EQ(veska::document_text(s.docs[0]->document), "more word");
    EXPECT_TRUE(s.docs[0]->missing);
    EXPECT_EQ(listed(), (std::vector<std::string>{"b.md"}));
}

TEST_F(Editor_Project_Folder, ExportsTheFolderAsOneDocument) {
    open_project({"a.md", "b.md", "c.md", "d.md"});
    // These texts replace the ones the scan saw and no new listing follows, so the export has to
    // read the files as they are now.
    write(dir.path / "a.md", "# One\n\nfirst  \n\n\n");
    write(dir.path / "b.md", " \n\t\n");
    // The length is given because the zero byte would otherwise end the string after "bin"; that
    // byte makes the file one that can't be read as text.
    write(dir.path / "c.md", std::string("bin\0ary", 7));
    write(dir.path / "d.md", "caf\xe9 last");
    const fs::path target = dir.path / "out" ;
    fs::create_directory(target);
    rt->send(Msg{msg::Project_Export_To{(target / "all.md").string()}});
    ASSERT_TRUE(rt->settle());
    // Trailing blanks are cut from each document, one blank line goes between them and one newline
    // ends the file. The blank b.md adds no gap and, unlike c.md, isn't reported.
    EXPECT_EQ(e2e::file_text(target / "all.md"), "# One\n\nfirst\n\ncaf\u00e9 last\n");
    ASSERT_FALSE(s.toasts.empty());
    EXPECT_EQ(s.toasts.back().text, "Exported to \u201call.md\u201d. Left out, as they couldn\u2019t be read: c.md.");
    // Nothing can be created under /proc, so the write fails whoever runs the test.
    rt->send(Msg{msg::Project_Export_To{"/proc/none/all.md"}});
    ASSERT_TRUE(rt->settle());
    EXPECT_EQ(s.toasts.back().text, "The folder couldn\u2019t be exported there.");
    EXPECT_EQ(s.toasts.back().tone, veska::Tone::Danger);
}

// In the second case the empty "[ ]" doesn't start a card or end the current one, so the synopsis
// below it still goes to "a".
TEST(Editor_Cards, Parse) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Card> cards;
    } cases[] = {
        {"a whole card with CRLF",
         "# What each document is about\r\n\r\n[ Chapter one.md ]\r\n  status = DRAFT \r\ntarget=2000\r\nsynopsis = "
         "Storm at sea\r\n",
         {{"Chapter one.md", "Storm at sea", Status::Draft, 2000}}},
        {"keys before a card and an empty name are passed over",
         "status = done\n[a]\ntarget = 5\n[ ]\nsynopsis = still a\n",
         {{"a", "still a", Status::None, 5}}},
        {"the later key wins, unknown keys and a bad status are ignored",
         "[a]\nstatus = draft\nstatus = odd\nStatus = done\ncolour = red\ntarget = 1\ntarget = 0x10\nno equals\n",
         {{"a", "", Status::Draft, 16}}},
        {"targets capped, negative or not a number ignored",
         "[a]\ntarget = 5000000\n[b]\ntarget = 7\ntarget = -5\n[c]\ntarget = abc\n",
         {{"a", "", Status::None, 1000000}, {"b", "", Status::None, 7}, {"c", "", Status::None, 0}}},
    };
    // In the third case `Status` is unknown because keys are matched with their case, "odd" leaves
    // draft standing, and 0x10 is read as hexadecimal 16. In the fourth, 5000000 is cut to 1000000
    // and -5 leaves the earlier 7.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cards_parse(c.text), c.cards);
    }
}

TEST(Editor_Cards, SavedTextReadsBackTheSame) {
    const std::vector<Card> cards{{"a.md", "Storm at sea", Status::Revised, 1200}, {"b.md", "", Status::Done, 0}};
    const std::string text = cards_text(cards);
    // Empty fields get no line: b.md has no target and no synopsis, so only its status is written.
    EXPECT_EQ(text,
              "# What each document is about, for Tanvo's text editor.\n\n[a.md]\nstatus = revised\ntarget = 1200\n"
              "synopsis = Storm at sea\n\n[b.md]\nstatus = done\n");
    EXPECT_EQ(cards_parse(text), cards);
    EXPECT_EQ(cards_text(cards_parse(text)), text);
    // The ends are trimmed and each line-break character becomes one space, so CRLF leaves two.
    EXPECT_EQ(card_one_line(" one\r\ntwo\n"), "one  two");
}

TEST_F(Editor_Project_Folder, TheCardDialogWritesTheFile) {
    open_project({"a.md", "b.md"});
    // Holds a card for a file that isn't there and two cards for b.md, of which the dialog shows
    // the first.
    write(dir.path / ".tanvo-editor-cards", "[gone.md]\nstatus = done\n[b.md]\nsynopsis = first\n[b.md]\nsynopsis = second\n");
    rt->send(Msg{msg::Project_Changed{}});
    ASSERT_TRUE(rt->settle());
    rt->send(Msg{msg::Card_Open{1}});
    EXPECT_EQ(veska::text_view(s.card_synopsis), "first");
    veska::text_set(s.card_synopsis, "Line one\nline two");
    veska::text_set(s.card_target, " 5000000 ");
    // The number is beyond the known statuses and is saved as `done`, which b.md's card did not
    // have before.
    rt->send(Msg{msg::Card_Status{9}});
    rt->send(Msg{msg::Card_Save{}});
    EXPECT_EQ(s.card_index, -1);
    // Saving rewrites the file from the listed documents: the card of gone.md and the second one
    // of b.md are dropped, the line break becomes a space and the target is capped. No settle
    // comes before this read, so the file has to be written by the time `send` returns.
    EXPECT_EQ(e2e::file_text(dir.path / ".tanvo-editor-cards"),
              "# What each document is about, for Tanvo's text editor.\n\n[b.md]\nstatus = done\ntarget = 1000000\n"
              "synopsis = Line one line two\n");
    rt->send(Msg{msg::Card_Open{0}});
    veska::text_set(s.card_target, "-5");
    rt->send(Msg{msg::Card_Save{}});
    EXPECT_EQ(card_of(s.project, "a.md")->target, 0);
    // The folder has two items, so index 7 opens no dialog.
    rt->send(Msg{msg::Card_Open{7}});
    EXPECT_EQ(s.card_index, -1);
}

TEST(Editor_Outline, Headings) {
    const auto doc = veska::document_make(
        "## Title ##\n# #\n####### seven\n  # indented\n~~~\n# in a fence\n```\n### Three\nplain\n#none\n# One");
    EXPECT_EQ(outline_headings(doc), (std::vector<Heading>{{0, 2, "Title"}, {7, 3, "Three"}, {10, 1, "One"}}));
}

TEST(Editor_Outline, JumpSelectsTheDocumentAndItsHeading) {
    State s;
    Doc& a = doc_add(s, "", "# A\ntext\n## B", Mode::Markdown);
    doc_add(s, "", "other", Mode::Text);
    ASSERT_EQ(s.active, 1);
    // No document has this id, so neither the active tab nor the waiting view request may change.
    update(s, Msg{msg::Outline_Jump{a.id + 100, 2}});
    EXPECT_EQ(s.active, 1);
    EXPECT_FALSE(a.view_request.pending);
    update(s, Msg{msg::Outline_Jump{a.id, 2}});
    EXPECT_EQ(s.active, 0);
    EXPECT_TRUE(a.view_request.pending);
    // Lines count from zero, so 2 is "## B". The jump only leaves a request in the document; the
    // view carries it out on its next pass.
    EXPECT_EQ(a.view_request.caret, (veska::Pos{2, 0}));
    EXPECT_EQ(a.view_request.at, veska::Reveal_At::Center);
}

}  // namespace
}  // namespace veska_editor
