// The Windows pane as drawn: every searchable row once, the workspace rows, the rules and
// the rule editor, and what the controls send.
#include <gtest/gtest.h>

#include "apps/veska_settings/testing/pane_tree.hpp"

using namespace settings_test;
using veska::Node;
using veska::Node_Data;

namespace {

// Each test fills a State by hand and draws it with windows_view. No update step runs, so a click
// only yields the message that the control would send.
struct Windows_Tree : Pane_Tree {
    Windows_Tree() : Pane_Tree(windows_view) {}
};

TEST(Windows_View, EverySearchableRowOnceWithWorkspacesAndRules) {
    State s;
    s.windows.gaps = 12;
    s.windows.spaces[1].name = "Code";
    s.windows.rules.list = {Rule{.app = "org.example.Chat", .open = 1, .workspace = "2"},
                            Rule{.app = "mpv", .open = 3}};
    Windows_Tree t;
    t.build(s);
    int count = 0;
    // The table covers all panes, so other panes' rows are skipped. A row's number is also its key
    // in the tree, which ties each search result to exactly one drawn row.
    for (const Setting_Row& r : SETTING_ROWS) {
        if (r.pane != Pane::Windows) continue;
        ++count;
        auto found = t.keyed(std::uint64_t(r.row));
        // This has to stop the test on failure, since the next line takes the first element.
        ASSERT_EQ(found.size(), 1u) << r.row << " " << r.label;
        EXPECT_EQ(t.texts(found[0]).at(0), r.label) << r.row;
    }
    EXPECT_EQ(count, 14);
    // The first text of a row is its label and the second its description, which here must carry
    // the 12 set above.
    EXPECT_EQ(t.texts(t.keyed(502)[0]).at(1), "12 px between tiled windows, and the same at the screen's edge.");
    for (std::uint64_t i = 0; i < workspace_count; ++i) ASSERT_EQ(t.keyed(600 + i).size(), 1u) << i;
    EXPECT_NE(t.named("Workspace 2's name"), Node{});
    // The rule rows take keys of their own: none of them is a workspace row or a pane row.
    auto chat = t.keyed(1000);
    ASSERT_EQ(chat.size(), 1u);
    auto chat_texts = t.texts(chat[0]);
    ASSERT_GE(chat_texts.size(), 2u);
    EXPECT_EQ(chat_texts[0], "org.example.Chat");
    // The rule stores only "2"; the name is looked up among the workspaces when the row is drawn.
    EXPECT_EQ(chat_texts[1], "Opens floating · goes to 2 · Code");
    const Msg* drop = t.click(t.named("Remove the rule for mpv"));
    ASSERT_TRUE(drop);
    // The button must send the rule's place in the list, and mpv is the second.
    EXPECT_EQ(std::get<Rules_Drop>(*drop).index, 1);
    EXPECT_FALSE(t.shows("No rules yet. Most apps don't need one."));
}

TEST(Windows_View, TheRuleEditorAndTheRemovalQuestion) {
    State s;
    s.windows.rules.list = {Rule{.app = "mpv", .open = 3, .workspace = "Chat"}};
    Windows_Tree t;
    t.build(s);
    EXPECT_FALSE(t.shows("No rules yet. Most apps don't need one."));
    EXPECT_FALSE(t.shows("When mpv opens"));
    // Setting open to a rule's index shows its editor, and -1 closes it. The test sets the state
    // itself because the message from Done isn't applied here.
    s.windows.rules.open = 0;
    t.build(s);
    EXPECT_TRUE(t.shows("When mpv opens"));
    EXPECT_EQ(t.keyed(800).size(), 1u);
    const Msg* done = t.click(t.button("Done"));
    ASSERT_TRUE(done);
    EXPECT_EQ(std::get<Rules_Open>(*done).index, -1);
    s.windows.rules.open = -1;
    // The question is drawn from the index held in drop, which stands apart from the one for the
    // editor.
    s.windows.rules.drop = 0;
    t.build(s);
    EXPECT_TRUE(t.shows("Remove the rule for mpv?"));
    EXPECT_TRUE(t.shows("Opens full screen · workspace Chat"));
    const Msg* yes = t.click(t.button("Remove"));
    ASSERT_TRUE(yes);
    // The confirming message carries no index: the rule to remove is the one the state already
    // holds in drop.
    EXPECT_EQ(yes->kind(), Msg_Kind::Rules_Drop_Do);
}

TEST(Windows_View, TheScreenChoicesFollowTheStoredForm) {
    State s;
    screens::Output a, b;
    a.name = "DP-1", a.make = "Dell", a.model = "U2720", a.serial = "7";
    b.name = "HDMI-A-1";
    s.windows.screens = {a, b};
    s.windows.game_out = "DP-1";                             // a connector name, written by hand
    s.windows.x_out = screens::token(b, s.windows.screens);  // a token, as the pane stores it
    // A workspace's home is held as a plain connector name, so the three selects between them
    // cover both stored forms.
    s.windows.spaces[0].output = "HDMI-A-1";
    Windows_Tree t;
    t.build(s);
    // A select shows its chosen entry first.
    auto shown = [&](std::string_view label) {
        Node n = t.select_named(label);
        EXPECT_NE(n, Node{}) << label;
        // A select that isn't found gives an empty string, so the checks below fail by comparison
        // and the test goes on to the other selects.
        auto texts = n == Node{} ? std::vector<std::string>{} : t.texts(n);
        return texts.empty() ? std::string() : texts[0];
    };
    EXPECT_EQ(shown("Full-screen games open on"), screens::label(a));
    EXPECT_EQ(shown("Older apps' main screen"), screens::label(b));
    EXPECT_EQ(shown("Workspace 1's screen"), screens::label(b));
    // Workspace 2 was given no output, which shows as the first entry.
    EXPECT_EQ(shown("Workspace 2's screen"), "Any screen");
    // The stored "DP-1" is still in the state, but with an empty list there is nothing to match it
    // to.
    s.windows.screens.clear();  // the compositor doesn't answer: only the first entry
    t.build(s);
    EXPECT_EQ(shown("Full-screen games open on"), "Wherever it asks");
}

}  // namespace
