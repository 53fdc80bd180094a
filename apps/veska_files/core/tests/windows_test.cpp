// Messages reach the window they name; a closed window's late results do no harm.
#include <gtest/gtest.h>

#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::windows_test {
namespace {

// Checks that update() finds a message's window by the id it carries and not by which window is
// current. testing::run() hands back posted messages and delays undelivered, so a test can change
// or close windows before passing them on; testing::settle() carries the work through to the end.
// The tests therefore point s.win at a different window on purpose before they deliver. The later
// tests cover what a new, reopened or last closed window leaves in the state.
TEST(Windows, TheMiddleOfThreeClosedWhileItsListingIsOnItsWay) {
    testkit::Temp_Dir t("files-win");
    const std::string T = t.path.string();
    for (const char* f : {"one/a", "two/b", "three/c"}) testing::put(T + "/" + f);
    State s = testing::state_for({T + "/one"});
    testing::settle(s, load(s));
    // The middle window's listing is made but not delivered yet.
    auto late = testing::run(win_open(s, T + "/two", ""));
    testing::settle(s, win_open(s, T + "/three", ""));
    ASSERT_EQ(s.windows.size(), 3u);
    Window* two = s.windows[1].get();
    // Copied now because the close moves the record to s.closing and the next update() frees it,
    // after which the pointer is dead.
    const std::int64_t two_id = two->id;
    // Close_Requested carries no window id, so it closes whichever window is current.
    s.win = two;
    auto closed = testing::run(update(s, Msg(msg::Close_Requested{})));
    EXPECT_EQ(closed.cancels.size(), 8u);
    // A job's tag holds the window id in the upper 32 bits and the kind of job in the lower ones.
    // For window 2 the listing is (2 << 32) + 1, and no other window's jobs match it.
    EXPECT_EQ(closed.cancels.front(), (std::uint64_t(two_id) << 32) + 1);
    EXPECT_EQ(closed.cancels.back(), (std::uint64_t(two_id) << 32) + 30035) << "its disk-usage measurement";
    ASSERT_EQ(s.windows.size(), 2u);
    EXPECT_EQ(s.win, s.windows[0].get()) << "the first window is current";
    ASSERT_EQ(late.posted.size(), 1u);
    // Delivered after the close: it lands on the spare window, the record is freed.
    testing::run(update(s, std::move(late.posted[0])));
    // That update() freed the closed record before routing. The id then matched no window, so the
    // listing went to the spare one, and afterwards s.win was set back to the first window, whose
    // rows are read below.
    EXPECT_TRUE(s.closing.empty());
    EXPECT_TRUE(s.spare_win->entries.empty()) << "the spare window shows nothing, even for a late listing";
    EXPECT_EQ(testing::row_names(s), std::vector<std::string>{"a"});
    // A change on disk reported for the closed window, and its settle, start nothing.
    auto changed = testing::run(update(s, Msg(msg::Fs_Changed{two_id})));
    // The change still asks for its delay; it is the settle message that finds no window to list
    // again.
    ASSERT_EQ(changed.delays.size(), 1u);
    EXPECT_EQ(testing::settle(s, update(s, std::move(changed.delays[0].msg))).jobs, 0);
    EXPECT_EQ(testing::row_names(s), std::vector<std::string>{"a"});
    s.win = s.windows[1].get();
    EXPECT_EQ(testing::row_names(s), std::vector<std::string>{"c"});
    // A message of the third window still reaches it, whichever is current.
    s.win = s.windows[0].get();
    auto settle = testing::run(update(s, Msg(msg::Fs_Changed{s.windows[1]->id})));
    // Only the named window's count moves, though the first one was current.
    EXPECT_EQ(s.windows[1]->settle_gen, 1);
    EXPECT_EQ(s.windows[0]->settle_gen, 0);
    ASSERT_EQ(settle.delays.size(), 1u);
    EXPECT_EQ(settle.delays[0].ms, 350);
}

TEST(Windows, EachListingGoesToItsOwnWindow) {
    testkit::Temp_Dir t("files-win");
    const std::string T = t.path.string();
    testing::put(T + "/x/1");
    testing::put(T + "/y/2");
    State s = testing::state_for({T + "/x"});
    auto a = testing::run(load(s));
    auto b = testing::run(win_open(s, T + "/y", ""));
    // The other window is made current before each delivery, so a listing that simply went to
    // s.win would land in the wrong place.
    s.win = s.windows[1].get();
    testing::run(update(s, std::move(a.posted[0])));
    s.win = s.windows[0].get();
    testing::run(update(s, std::move(b.posted[0])));
    EXPECT_EQ(s.windows[0]->entries.size(), 1u);
    EXPECT_EQ(s.windows[0]->entries[0].name, "1");
    EXPECT_EQ(s.windows[1]->entries[0].name, "2");
    // A message naming no window leaves the current one.
    s.win = s.windows[1].get();
    // Id 0 means no window, so update() leaves s.win alone.
    testing::run(update(s, Msg(msg::Filter_Focus_Done{0})));
    EXPECT_EQ(s.win, s.windows[1].get());
}

TEST(Windows, ANewWindowOnAFileOrAMissingPathShowsTheHomeFolder) {
    testkit::Temp_Dir t("files-win");
    const std::string T = t.path.string();
    testing::put(T + "/file");
    State s = testing::state_for({T});
    for (std::string p : {T + "/file", T + "/missing"}) {
        // win_open() takes the path unchecked; the listing job finds that it isn't a folder and
        // falls back to home, so the path is right only after settling.
        testing::settle(s, win_open(s, p, ""));
        EXPECT_EQ(s.win->path, s.home) << p;
        EXPECT_EQ(s.win->title, "Home \u2014 Files");
    }
    testing::settle(s, win_open(s, "recent://", ""));
    EXPECT_EQ(s.win->path, "recent://") << "a virtual place is taken as it is";
    EXPECT_EQ(s.windows.size(), 4u);
    // Ids count up from 1 as windows are added, so the fourth window has id 4.
    EXPECT_EQ(s.windows.back()->id, 4);
}

TEST(Windows, ReopenShowsAFolderOrStaysWhereItWas) {
    testkit::Temp_Dir t("files-win");
    const std::string T = t.path.string();
    testing::put(T + "/a/x");
    testing::put(T + "/b/y");
    State s = testing::state_for({T + "/a"});
    testing::settle(s, start(s));
    // Stands for a program still running with nothing on screen; reopen() has to show it again.
    s.shown = false;
    testing::settle(s, reopen(s, T + "/b", "y"));
    EXPECT_TRUE(s.shown);
    EXPECT_EQ(s.win->path, T + "/b");
    EXPECT_EQ(testing::selected(s), std::vector<std::string>{"y"});
    // A missing folder leaves the path and rows as they were, unlike a new window, which goes
    // home.
    testing::settle(s, reopen(s, T + "/missing", ""));
    EXPECT_EQ(s.win->path, T + "/b");
    EXPECT_EQ(testing::row_names(s), std::vector<std::string>{"y"});
}

TEST(Windows, ClosingTheLastWindowSavesAndLeavesNothingShown) {
    testkit::Temp_Dir t("files-win");
    State s = testing::state_for({t.path.string()});
    // The folder "p" doesn't exist yet, so saving has to create it.
    s.prefs_path = (t.path / "p/prefs.conf").string();
    // run() doesn't deliver the delayed save, so the file found below was written by the close.
    testing::run(update(s, Msg(msg::Toggle_Hidden{})));
    testing::run(update(s, Msg(msg::Close_Requested{})));
    EXPECT_FALSE(s.shown);
    EXPECT_FALSE(s.prefs_dirty);
    EXPECT_TRUE(std::filesystem::exists(s.prefs_path));
    std::vector<veska::Surface_Desc> out;
    surfaces(s, out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(keep_running(s));
}

}  // namespace
}  // namespace veska_files::windows_test
