// The window's dialogs and toasts: the close question's three answers and Escape, the tree
// dialogs shown only for rows that are there, the replace-all question's counts and answers,
// the compare dialog's lines and buttons, and at most three toasts, each gone after 5 s.
#include <gtest/gtest.h>

#include "apps/veska_code/view/tests/code_rig.hpp"

namespace veska_code {
namespace {

// Each answer runs in a rig of its own, and the message it sends is only looked at, not handed to
// update. What is checked is which button or key leads to which Close_Kind, not what closing then
// does.
TEST(Code_Editor_Dialogs, CloseQuestionAnswers) {
    struct Case {
        std::string_view press;  // a button's name, or "" for Escape
        Close_Kind want;
    } cases[] = {{"Don't Save", Close_Kind::Discard},
                 {"Cancel", Close_Kind::Cancel},
                 {"Save", Close_Kind::Save},
                 {"", Close_Kind::Cancel}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        Code_Rig r;
        // The document has no path, so the expected question is built from whatever name doc_add
        // gave it.
        Doc& d = r.loaded("", "text");
        r.w().close_ask = d.id;
        r.show();
        EXPECT_TRUE(r.shows(std::format("Save the changes to \u201c{}\u201d?", d.name)));
        EXPECT_TRUE(r.shows("If you don't, they're lost."));
        // Empties the queue first, so that the single message counted below can only come from the
        // press.
        r.taken();
        // For the empty name press sends Escape and returns true without looking for a button; for
        // the other three a missing button fails here.
        ASSERT_TRUE(r.press(c.press));
        const std::vector<Msg> got = r.taken();
        ASSERT_EQ(got.size(), 1u);
        const auto* a = std::get_if<msg::Close_Answer>(&got[0]);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->kind, c.want);
        EXPECT_EQ(a->w, r.w().id);
    }
    // "Don't Save" stands apart at the start, the other two together at the end.
    Code_Rig r;
    Doc& d = r.loaded("", "text");
    r.w().close_ask = d.id;
    r.show();
    // Positions are taken after layout. With Don't Save at 100 and 80 wide, Cancel at 300 and 60
    // wide and Save at 370, the gaps compared below would be 120 and 10.
    const float dont = r.abs(r.named("Don't Save")).x, cancel = r.abs(r.named("Cancel")).x,
                save = r.abs(r.named("Save")).x;
    EXPECT_LT(dont, cancel);
    EXPECT_LT(cancel, save);
    EXPECT_GT(cancel - (dont + r.abs(r.named("Don't Save")).w), save - (cancel + r.abs(r.named("Cancel")).w));
    // A question about a document that is gone shows nothing.
    r.w().close_ask = d.id + 100;
    // named skips nodes that are on their way out, so a dialog still leaving the tree counts as
    // gone.
    r.show();
    r.show();
    EXPECT_EQ(r.named("Don't Save"), veska::no_node);
}

// Rename names the folder that holds the row (node 1 gives "In p"), while a new file names the row
// itself ("In src"). Nothing is asked for the dead node 2, for index 9 past the end, or for
// deleting the project's own row 0.
TEST(Code_Editor_Dialogs, TreeDialogsOnlyForRowsThatAreThere) {
    struct Case {
        Name_Kind kind;
        // Indexes into tree.nodes, with -1 for no row; each case sets at most one of them.
        std::int64_t name_node, delete_node;
        std::string_view shows;  // "" for nothing
    } cases[] = {{Name_Kind::Rename, 1, -1, "In p"},
                 {Name_Kind::New_File, 1, -1, "In src"},
                 {Name_Kind::Rename, 2, -1, ""},
                 {Name_Kind::New_Folder, 9, -1, ""},
                 {Name_Kind::None, -1, 0, ""},
                 {Name_Kind::None, -1, 1, "Everything in this folder goes with it. You can get it back from the Rubbish Bin."},
                 {Name_Kind::None, -1, 2, ""}};
    for (const Case& c : cases) {
        Code_Rig r;
        r.w().folder = "/p";
        r.w().folder_name = "p";
        r.w().side_hidden = true;
        // name_at is where the name starts within path: 1 gives "p", 3 gives "src" and 7 gives
        // "x.c". Parents are indexes too, so the order of these three nodes matters to the cases
        // above.
        r.w().tree.nodes = {Tree_Node{.path = "/p", .name_at = 1, .is_dir = true},
                            Tree_Node{.path = "/p/src", .name_at = 3, .is_dir = true, .parent = 0},
                            Tree_Node{.path = "/p/src/x.c", .name_at = 7, .parent = 1, .dead = true}};
        r.w().name_kind = c.kind;
        r.w().name_node = c.name_node;
        r.w().delete_node = c.delete_node;
        r.show();
        // The name dialogs and the delete question all have a Cancel button, so finding it stands
        // for any of them being open.
        const bool any = r.named("Cancel") != veska::no_node;
        EXPECT_EQ(any, !c.shows.empty()) << int(c.kind) << " " << c.name_node << " " << c.delete_node;
        if (!c.shows.empty()) EXPECT_TRUE(r.shows(c.shows)) << c.shows;
    }
}

TEST(Code_Editor_Dialogs, ReplaceQuestionCountsAndAnswers) {
    for (const bool confirm : {true, false}) {
        Code_Rig r;
        r.w().folder = "/p";
        veska::text_set(r.w().replace_text, "pin");
        r.w().searched_query = "needle";
        // Two default results are enough: the question takes its file count from the number of
        // results and its match count from total.
        r.w().results.resize(2);
        r.w().total = 3;
        r.w().replace_ask = true;
        r.show();
        EXPECT_TRUE(r.shows("Replace all?"));
        EXPECT_TRUE(r.shows("3 matches of \u201cneedle\u201d in 2 files become \u201cpin\u201d."));
        r.taken();
        // A fresh rig for each answer lets both start from an open question.
        const veska::Node b = r.named(confirm ? "Replace All" : "Cancel");
        ASSERT_NE(b, veska::no_node);
        r.click(r.centre(b));
        const std::vector<Msg> got = r.taken();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(confirm ? std::holds_alternative<msg::Replace_Do>(got[0])
                            : std::holds_alternative<msg::Replace_Cancel>(got[0]));
    }
}

TEST(Code_Editor_Dialogs, CompareShowsTheLinesAndGoesWithItsDocument) {
    Code_Rig r;
    Doc& d = r.loaded("/p/a.txt", "x");
    r.w().compare_doc = d.id;
    // After the kind and the text come the line's number on disk and its number here, with 0 where
    // that side has no such line.
    r.w().compare_lines = {{codecore::Diff_Kind::Same, "kept", 1, 1},
                           {codecore::Diff_Kind::Gap, "", 0, 0},
                           {codecore::Diff_Kind::Only_Disk, "old", 7, 0},
                           {codecore::Diff_Kind::Only_Here, "", 0, 123456}};
    r.show();
    EXPECT_TRUE(r.shows("\u201ca.txt\u201d: on disk, and here"));
    // Numbers are padded to five places, then a space and the sign: 7 becomes four spaces, "7" and
    // a minus. 123456 is wider than that and must still be shown whole.
    for (std::string_view want : {"    1  ", "kept", "\u22ef", "    7 \u2212", "old", "123456 +", " "})
        EXPECT_TRUE(r.shows(want)) << want;
    r.taken();
    r.click(r.centre(r.named("Keep Mine")));
    std::vector<Msg> got = r.taken();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<msg::Keep_Mine>(got[0]));
    EXPECT_EQ(std::get<msg::Keep_Mine>(got[0]).id, d.id);
    // Keep_Mine was not handed to update, so the comparison is still open and Escape has something
    // to close.
    r.key(platform::Key::Escape);
    got = r.taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<msg::Compare_Close>(got[0]));
    // Equal texts: the note and the buttons only.
    r.w().compare_lines.clear();
    r.w().compare_note = "They're the same now: nothing differs.";
    r.show();
    EXPECT_TRUE(r.shows("They're the same now: nothing differs."));
    EXPECT_NE(r.named("Reload"), veska::no_node);
    EXPECT_NE(r.named("Close"), veska::no_node);
    // The document closed meanwhile: the next pass drops the comparison.
    doc_remove(r.w(), d);
    r.show();
    // No message is handed to update in between: building the window is what sets compare_doc back
    // to 0.
    EXPECT_EQ(r.w().compare_doc, 0);
    EXPECT_EQ(r.named("Keep Mine"), veska::no_node);
}

TEST(Code_Editor_Dialogs, ThreeToastsEachGoneAfterFiveSeconds) {
    Code_Rig r;
    // The clock is set by hand, so the toasts' age is exact and the test never waits.
    r.rt.now_ms = 1000;
    // The fourth toast pushes out the oldest, which leaves "two", "three" and "four".
    for (std::string_view t : {"one", "two", "three", "four"}) toast_add(r.w(), t, veska::Tone::Neutral);
    ASSERT_EQ(r.w().toasts.size(), 3u);
    r.show();
    EXPECT_FALSE(r.shows("one"));
    for (std::string_view t : {"two", "three", "four"}) EXPECT_TRUE(r.shows(t)) << t;
    r.taken();
    // 4999 ms after the toasts were added, one short of their time; at 6000 the full 5000 ms have
    // passed.
    r.rt.now_ms = 5999;
    r.turn();
    EXPECT_TRUE(r.taken().empty());
    r.rt.now_ms = 6000;
    r.turn();
    const std::vector<Msg> done = r.taken();
    EXPECT_EQ(done.size(), 3u);
    // Running out only sends Toast_Done. The toasts leave the window's list when update handles
    // those messages, one for each toast.
    for (const Msg& m : done) {
        ASSERT_TRUE(std::holds_alternative<msg::Toast_Done>(m));
        update(r.s, m);
    }
    EXPECT_TRUE(r.w().toasts.empty());
}

}  // namespace
}  // namespace veska_code
