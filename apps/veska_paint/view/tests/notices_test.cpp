// The window's own dialogs: the help guides walked with Next, the shortcut sheet with the
// chords the window binds, the help pages from the Help menu and F1, the safety copies'
// rows, and the reset notice over the recovery question.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/view/dialogs.hpp"
#include "apps/veska_paint/view/menus.hpp"
#include "apps/veska_paint/view/tests/panel_rig.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"

using namespace veska_paint;

namespace notices_test {
namespace {

// Builds once in the constructor, so a test can read the window's texts before it has sent
// anything. Clicks and keys leave messages behind; a test takes them from `sent`, hands them to
// `update` itself, then builds again to see the result.
struct Notice_Rig : Paint_View_Rig {
    Notice_Rig() : Paint_View_Rig(32, 24) { build(); }
    // Matches the beginning of a text, so a test can rule out every Next button without knowing
    // the title after it.
    bool shows_starting(std::string_view what) {
        return std::ranges::any_of(texts(), [&](const std::string& t) { return t.starts_with(what); });
    }
    void open(std::int64_t topic) {
        update(s, msg::Help_Open{topic});
        build();
        build();
    }
};

TEST(Paint_Help, NextWalksTheGuidesAndTheLastHasNoTip) {
    Notice_Rig r;
    EXPECT_FALSE(r.shows("Done")) << "no page before one is asked for";
    r.open(0);
    EXPECT_TRUE(r.shows(HELP_PAGES[0].title));
    EXPECT_TRUE(r.shows("1.") && r.shows("5."));
    EXPECT_TRUE(r.shows(HELP_PAGES[0].tip));
    for (std::int64_t topic = 0; topic < 10; ++topic) {
        // The label carries the following page's title: at topic 0 that of page 1, at topic 9 that
        // of page 10, so the table is read no further than index 10.
        const std::string next = "Next: " + std::string(HELP_PAGES[std::size_t(topic + 1)].title);
        ASSERT_TRUE(r.shows(next)) << topic;
        // What was gathered before the click is taken and dropped, so the loop after it applies
        // the click's messages alone.
        r.sent();
        r.click(r.centre(veska_test::find_named(r.t(), next)));
        for (Msg& m : r.sent()) update(r.s, std::move(m));
        r.build();
        r.build();
        ASSERT_EQ(r.s.help_topic, topic + 1);
    }
    EXPECT_TRUE(r.shows("Undo, and go back further"));
    EXPECT_FALSE(r.shows_starting("Next: ")) << "the last guide leads nowhere";
    EXPECT_TRUE(r.shows("2.") && !r.shows("3."));
    EXPECT_TRUE(HELP_PAGES[10].tip.empty());
    r.sent();
    r.click(r.centre(veska_test::find_named(r.t(), "Done")));
    for (Msg& m : r.sent()) update(r.s, std::move(m));
    r.build();
    EXPECT_EQ(r.s.help_topic, -1);
}

TEST(Paint_Help, TheSheetListsEveryChordTheWindowBinds) {
    Notice_Rig r;
    r.open(help_sheet);
    EXPECT_TRUE(r.shows("Keyboard shortcuts"));
    EXPECT_FALSE(r.shows_starting("Next: "));
    EXPECT_TRUE(r.shows("Shift+F5") && r.shows("Content-Aware Fill"));
    // Every chord of the sheet but the brush's brackets is one the window binds.
    auto bound = [](std::string_view chord) {
        // A chord counts as bound if it stands in either table: the window's key bindings,
        // compared by their `keys`, or the tools' own keys.
        for (const Key_Binding& k : key_bindings())
            if (k.keys == chord) return true;
        return std::ranges::find(TOOL_KEYS, chord) != TOOL_KEYS.end();
    };
    for (const auto& [chord, what] : SHORTCUT_SHEET)
        if (chord != "[  ]") EXPECT_TRUE(bound(chord)) << chord;
    // Topics past the sheet and below -1 are held to it and to none.
    update(r.s, msg::Help_Open{99});
    EXPECT_EQ(r.s.help_topic, help_sheet);
    update(r.s, msg::Help_Open{-7});
    EXPECT_EQ(r.s.help_topic, -1);
}

TEST(Paint_Help, TheHelpMenuAndF1OpenThePages) {
    Notice_Rig r;
    r.key(platform::Key::F1);
    for (Msg& m : r.sent()) update(r.s, std::move(m));
    EXPECT_EQ(r.s.help_topic, help_sheet);
    // Back to no page, so a topic of 3 further down can only come from the menu's row.
    update(r.s, msg::Help_Open{-1});
    // The Help menu's items, none disabled, each sending its page.
    r.build();
    r.click(r.centre(veska_test::find_named(r.t(), "Help")));
    // Building again is enough to show the menu's rows; nothing is handed to `update` for its
    // opening.
    r.build();
    const std::string item = "How to: " + std::string(HELP_PAGES[3].title);
    const veska::Node row = veska_test::find_named(r.t(), item);
    ASSERT_NE(row, veska::Node{});
    EXPECT_FALSE(r.shows(item + " (disabled)"));
    r.sent();
    r.click(r.centre(row));
    for (Msg& m : r.sent()) update(r.s, std::move(m));
    EXPECT_EQ(r.s.help_topic, 3);
}

TEST(Paint_Notices, SafetyCopyRowsNameTheirFolderAndTime) {
    struct Case {
        std::string path, want;
    };
    const Case cases[] = {{"", "12:30"},
                          {"/pictures/cat.ora", "/pictures \u00b7 12:30"},
                          {"/cat.ora", "/ \u00b7 12:30"}};
    // Without a path the time stands alone, with no folder and no dot; a file directly under the
    // root still names its folder, as "/".
    for (const Case& c : cases) EXPECT_EQ(recovery_detail({"f", "cat", c.path, "12:30"}), c.want) << c.path;
}

TEST(Paint_Notices, TheResetNoticeLiesOverTheRecoveryQuestion) {
    Notice_Rig r;
    r.s.recovery = {{"/tmp/a.ora", "Holiday", "/pictures/holiday.ora", "Yesterday"}};
    r.s.reset_note = "Your picture was kept.";
    r.build();
    r.build();
    // Kept in one list, since the two positions found in it are measured from the same beginning
    // below.
    const auto all = r.texts();
    const auto offer = std::ranges::find(all, "Paint closed before these were saved");
    const auto reset = std::ranges::find(all, "The graphics card was reset");
    ASSERT_NE(offer, all.end());
    ASSERT_NE(reset, all.end());
    EXPECT_LT(offer - all.begin(), reset - all.begin()) << "built after, so above";
    EXPECT_TRUE(r.shows("Holiday"));
    // The folder comes from the picture's own path, the third field, and not from the copy's place
    // under /tmp.
    EXPECT_TRUE(r.shows("/pictures \u00b7 Yesterday"));
    EXPECT_TRUE(r.shows("Something on the computer made the card start again; every app using it was affected."));
}

}  // namespace

}  // namespace notices_test
