// The Privacy and Sharing pane as the window builds it: its rows, the choices they show
// for values written by hand, the Clear buttons and the questions they open.
#include <gtest/gtest.h>

#include "apps/veska_settings/testing/pane_tree.hpp"

using namespace settings_test;
using veska::Node;
using veska::Node_Data;

namespace {

// These tests build the pane's view from a State filled in by hand and look at the resulting tree
// by row key, visible text, button name or role. No update function or job runs: a click only
// returns the message the control would send, and the test then sets the State itself to what
// should be shown next. The tree is a picture of the State at the time of build, so each change
// needs another build before it can be checked.
struct Privacy_Tree : Pane_Tree {
    Privacy_Tree() : Pane_Tree(privacy_view) {}
};

// A state whose files are read already, so the view reads none.
State loaded() {
    // Only the loaded marks are set. The counts stay unknown, so the view uses its general
    // sentences until a test fills them in.
    State s;
    s.privacy.clip.loaded = s.privacy.opened.loaded = true;
    return s;
}

TEST(Privacy_View, ChoicesShowTheNearestForValuesWrittenByHand) {
    // The last three numbers are positions in the choice lists, not values. For forgetting,
    // positions 0 to 3 are 0, 7, 30 and 90 days; for thumbnails they are 1, 7 and 30 days and then
    // 0, so "no limit" comes first in one and last in the other. Keeping for 5 days is 4 away from
    // a day and 2 from a week, which gives position 1.
    struct Case {
        int max, forget, keep;
        std::int64_t max_at, forget_at, keep_at;
    } cases[] = {
        {300, 14, 3, 2, 1, 0},   // 300 is nearer 200; 14 days nearer a week; 3 days nearer a day
        {350, 0, 5, 2, 0, 1},    // a tie between 200 and 500: the earlier
        {500, 90, 0, 3, 3, 3},   // 0 is "Until cleared"
        {1, 200, 1000, 0, 3, 2}, // far beyond a month: a month
        {200, 30, 7, 2, 2, 1},
    };
    for (const Case& c : cases) {
        State s = loaded();
        s.privacy.clip.max_entries = c.max;
        s.privacy.clip.forget_after_days = c.forget;
        s.privacy.opened.keep_days = c.keep;
        Privacy_Tree t;
        t.build(s);
        EXPECT_EQ(t.chosen(1903), c.max_at) << c.max;
        EXPECT_EQ(t.chosen(1904), c.forget_at) << c.forget;
        EXPECT_EQ(t.chosen(1921), c.keep_at) << c.keep;
    }
    State s = loaded();
    s.privacy.clip.forget_after_days = 14;
    Privacy_Tree t;
    t.build(s);
    // The choice shows the nearest, a week, but the description gives the stored 14 days, so a
    // value written by hand isn't misreported.
    EXPECT_TRUE(t.shows("Anything copied more than 14 days ago is forgotten. Pinned entries stay."));
}

TEST(Privacy_View, RowsAndTheirDescriptionsFollowTheCounts) {
    State s = loaded();
    Privacy_Tree t;
    t.build(s);
    // Exactly one node for each key: a missing row and a doubled one both fail.
    for (int row : {1901, 1902, 1903, 1904, 1905, 1921, 1922, 1923, 1924, 1925})
        EXPECT_EQ(t.keyed(std::uint64_t(row)).size(), 1u) << row;
    EXPECT_TRUE(t.shows("Everything you copy is kept, so you can reach it again with Super+V."));
    EXPECT_TRUE(t.shows("Forget everything that's been copied."));
    EXPECT_TRUE(t.shows("Remove every thumbnail kept for your files."));
    EXPECT_TRUE(t.shows("The start menu and the search put the apps you started lately first."));
    for (std::string_view b : {"Clear what's been copied", "Clear thumbnails", "Clear recent files", "Clear recent apps"})
        EXPECT_FALSE(t.disabled(t.button(b))) << b << ": nothing is disabled before the counts";

    // Counted: nothing unpinned, no thumbnails, no files, no apps.
    s.privacy.clip = {.loaded = true, .kept = 2, .pinned = 2, .counted = true};
    // Assigning a whole new value resets the fields left out, so loaded has to be given again or
    // the view would go and read the files.
    s.privacy.opened = {.loaded = true, .counted = true, .thumbs = 0, .recent = 0, .apps = 0};
    t.build(s);
    // The clipboard button is disabled although two entries are kept, because both are pinned and
    // clearing would remove nothing.
    for (std::string_view b : {"Clear what's been copied", "Clear thumbnails", "Clear recent files", "Clear recent apps"})
        EXPECT_TRUE(t.disabled(t.button(b))) << b;
    EXPECT_TRUE(t.shows("Everything you copy is kept, so you can reach it again with Super+V. 2 entries so far."));
    EXPECT_TRUE(t.shows("The start menu and the search put the apps you started lately first. None are listed."));
    EXPECT_FALSE(t.disabled(t.with_role("Private for now", veska::Role::Switch)));

    s.privacy.clip.on = false;
    s.privacy.opened.remember = false;
    // The counts are unchanged here; the different sentences come from the two switches alone.
    t.build(s);
    EXPECT_TRUE(t.disabled(t.with_role("Private for now", veska::Role::Switch))) << "no pause while off";
    EXPECT_TRUE(t.shows("Nothing you copy is kept. The applet shows only what is on the clipboard now."));
    EXPECT_TRUE(t.shows("Nothing keeps a list of the files you open."));

    s.privacy.clip.on = true;
    s.privacy.clip.paused = true;
    t.build(s);
    EXPECT_TRUE(t.shows("Paused: nothing new is being kept. What was already there is still there."));
}

TEST(Privacy_View, ClearButtonsOpenTheirQuestionsAndTheQuestionsClear) {
    State s = loaded();
    s.privacy.clip = {.loaded = true, .kept = 5, .pinned = 2, .counted = true};
    s.privacy.opened = {.loaded = true, .counted = true, .thumbs = 4, .recent = 1, .apps = 3};
    Privacy_Tree t;
    t.build(s);
    const Msg* m = t.click(t.button("Clear what's been copied"));
    // Both the pointer and the kind are checked before std::get, which throws when the message
    // holds another type.
    ASSERT_TRUE(m && m->kind() == Msg_Kind::Priv_Clear);
    EXPECT_TRUE(std::get<Priv_Clear>(*m).ask);
    m = t.click(t.button("Clear recent apps"));
    ASSERT_TRUE(m && m->kind() == Msg_Kind::Opened_Clear);
    EXPECT_EQ(std::get<Opened_Clear>(*m).list, Opened_List::Recent_Apps);
    EXPECT_EQ(t.button("Forget them"), Node{}) << "no question before it is asked";

    // Set by hand, since the click above only returned its message and no update acted on it.
    s.privacy.clip.clear_ask = true;
    t.build(s);
    EXPECT_TRUE(t.shows("Forget what's been copied?"));
    EXPECT_TRUE(t.shows("There's no getting them back afterwards."));
    EXPECT_EQ(std::ranges::count(t.texts(), "Forget 3; the 2 you pinned stay."), 2) << "the row and the question";
    m = t.click(t.button("Forget them"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind(), Msg_Kind::Priv_Clear_Do);
    m = t.click(t.button("Keep them"));
    // Cancelling uses the same message as opening the question, with ask false.
    ASSERT_TRUE(m && m->kind() == Msg_Kind::Priv_Clear);
    EXPECT_FALSE(std::get<Priv_Clear>(*m).ask);

    // Closed first, so that the questions below are tested without this one on the screen.
    s.privacy.clip.clear_ask = false;
    struct Case {
        // The last field is the label of the confirming button. The thumbnails sentence says 0 KB
        // because the State above gives a count of files but no bytes.
        Opened_List list;
        std::string_view title, first, go;
    } cases[] = {
        {Opened_List::Thumbnails, "Clear thumbnails?", "4 kept, taking 0 KB.", "Clear thumbnails"},
        {Opened_List::Recent_Files, "Clear recent files?", "One file is listed.", "Clear the list"},
        {Opened_List::Recent_Apps, "Clear recent apps?", "3 apps are listed.", "Clear the list"},
    };
    for (const Case& c : cases) {
        s.privacy.opened.clear = c.list;
        t.build(s);
        EXPECT_TRUE(t.shows(c.title)) << c.title;
        EXPECT_TRUE(t.shows(c.first)) << c.title;
        // The question's button; the row's own "Clear thumbnails" only opens the question.
        m = nullptr;
        // For thumbnails this name matches two buttons, so each is clicked and the one whose
        // message does the clearing is kept. The pointer is emptied before the loop, so a match
        // from the case before can't pass for this one.
        for (Node n : t.all([&](const Node_Data& d) { return d.access.name == c.go && d.access.role == veska::Role::Button; }))
            if (const Msg* got = t.click(n); got && got->kind() == Msg_Kind::Opened_Clear_Do) m = got;
        ASSERT_TRUE(m && m->kind() == Msg_Kind::Opened_Clear_Do) << c.title;
        EXPECT_EQ(std::get<Opened_Clear_Do>(*m).list, c.list);
        m = t.click(t.button("Keep it"));
        ASSERT_TRUE(m && m->kind() == Msg_Kind::Opened_Clear);
        // The cancel button sends the opening message with None as its list, and that is what
        // closes the question.
        EXPECT_EQ(std::get<Opened_Clear>(*m).list, Opened_List::None);
    }
}

TEST(Privacy_View, SwitchesShowTheState) {
    State s = loaded();
    s.privacy.clip.on = true;
    s.privacy.clip.paused = true;
    s.privacy.opened.remember = false;
    Privacy_Tree t;
    t.build(s);
    // The switch state is one bit of a mask, at the position given by the enum's value. A switch
    // that isn't found also gives false, so a false result alone doesn't prove that the switch is
    // there.
    auto checked = [&](std::string_view name) {
        veska::Node n = t.with_role(name, veska::Role::Switch);
        return n != veska::Node{} && (t.at(n).access.states & (1u << unsigned(veska::A11y_State::Checked))) != 0;
    };
    EXPECT_TRUE(checked("Remember what you copy"));
    EXPECT_TRUE(checked("Private for now"));
    EXPECT_FALSE(checked("Remember the files you open"));
    // Needed beside the false result above, which a missing switch would also have produced.
    EXPECT_NE(t.with_role("Remember the files you open", veska::Role::Switch), veska::Node{});
}

}  // namespace
