// Back, forward and up keep their histories; the title follows; the sidebar's tags.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::nav_test {
namespace {

// Walks one window through a small tree and checks both histories after the moves. Each command is
// settled before the next message, so the listing is loaded when the next step relies on it.
TEST(Nav, BackForwardAndUp) {
    testkit::Temp_Dir t("files-nav");
    const std::string T = t.path.string();
    std::filesystem::create_directories(T + "/Music/Jazz");
    State s = testing::state_for({T});
    testing::settle(s, start(s));
    testing::settle(s, update(s, Msg(msg::Nav_To{T + "/Music"})));
    EXPECT_EQ(s.win->title, "Music \u2014 Files");
    testing::settle(s, update(s, Msg(msg::Nav_To{T + "/Music"})));
    EXPECT_EQ(s.win->back.size(), 1u) << "going to the shown folder only reloads";
    testing::settle(s, update(s, Msg(msg::Nav_To{T + "/Music/Jazz"})));
    testing::settle(s, update(s, Msg(msg::Go_Back{})));
    EXPECT_EQ(s.win->path, T + "/Music");
    // The folder left by Back moves to the forward list, which the next step uses to return to it.
    EXPECT_EQ(s.win->fwd, std::vector<std::string>{T + "/Music/Jazz"});
    testing::settle(s, update(s, Msg(msg::Go_Fwd{})));
    EXPECT_EQ(s.win->path, T + "/Music/Jazz");
    // The back list runs oldest first: its last entry, Music, is where the next Back goes.
    EXPECT_EQ(s.win->back, (std::vector<std::string>{T, T + "/Music"}));
    EXPECT_TRUE(s.win->fwd.empty());
    // Going back first puts Jazz in the forward list, so the check that a new navigation empties
    // it has something to lose.
    testing::settle(s, update(s, Msg(msg::Go_Back{})));
    testing::settle(s, update(s, Msg(msg::Nav_To{T})));
    EXPECT_TRUE(s.win->fwd.empty()) << "a new navigation after Back empties forward";
    testing::settle(s, update(s, Msg(msg::Nav_To{T + "/Music/Jazz"})));
    testing::settle(s, update(s, Msg(msg::Go_Up{})));
    EXPECT_EQ(s.win->path, T + "/Music");
    EXPECT_EQ(testing::selected(s), std::vector<std::string>{"Jazz"}) << "the folder left is selected";
    testing::settle(s, update(s, Msg(msg::Nav_To{"/"})));
    EXPECT_EQ(s.win->title, "Filesystem \u2014 Files");
    // The root has no parent, so Up must leave the path alone and start no load.
    auto r = testing::settle(s, update(s, Msg(msg::Go_Up{})));
    EXPECT_EQ(s.win->path, "/");
    EXPECT_EQ(r.jobs, 0);
}

// Whichever way the window changes folder, the keyboard cursor lands on a row of the new
// listing: its first item, or the folder just left when the way leads up to its parent. It
// never keeps the index it had in the folder left, and names no row in an empty folder.
TEST(Nav, TheCurrentItemAfterChangingFolder) {
    testkit::Temp_Dir t("files-nav-cursor");
    const std::string T = t.path.string();
    testing::put(T + "/One/only.txt");
    // The folders differ in length on purpose. Row 3 exists in Four but not in Three, so a cursor
    // index carried over from one to the other would name no row and fail the check.
    for (const char* f : {"a1.txt", "b2.txt", "c3.txt", "d4.txt"}) testing::put(T + "/Four/" + f);
    for (const char* f : {"e1.txt", "f2.txt", "g3.txt"}) testing::put(T + "/Three/" + f);
    std::filesystem::create_directories(T + "/Void");
    testing::put(T + "/z.txt");
    // In T the rows are Four, One, Three, Void, z.txt.
    using Step = std::function<void(State&)>;
    // The steps run later, from the table, so `sub` is captured by value, while `T` may be a
    // reference because it outlives them all.
    auto to = [&](std::string sub) -> Step {
        return [&T, sub](State& s) { testing::settle(s, update(s, Msg(msg::Nav_To{T + sub}))); };
    };
    auto send = [](auto m) -> Step { return [m](State& s) { testing::settle(s, update(s, Msg(m))); }; };
    auto cursor_on = [](std::int64_t row) -> Step {
        return [row](State& s) { veska::selection_set(s.win->selection, row); };
    };
    // A double click selects the row and activates it; Return activates the cursor's row.
    auto activate = [](std::int64_t row) -> Step {
        return [row](State& s) {
            veska::selection_set(s.win->selection, row);
            testing::settle(s, update(s, Msg(msg::Activate_Row{row})));
        };
    };
    // `where` is added to the temporary folder's path, so "" means that folder itself. `selected`
    // is filled only for the ways that lead up to a parent, where the folder just left is marked.
    struct Case {
        const char* way;
        std::vector<Step> steps;
        std::string where, current;  // "" when the cursor names no row
        std::vector<std::string> selected;
    };
    // Row numbers refer to the listing shown at that step. In "forward", activate(2) opens Three,
    // Back returns to the top, cursor_on(4) moves to z.txt, and Forward must then land on e1.txt
    // rather than on row 4, which Three doesn't have.
    const Case cases[] = {
        {"Return or a double click on a folder", {cursor_on(2), activate(2)}, "/Three", "e1.txt", {}},
        {"into a folder of one item", {cursor_on(4), activate(1)}, "/One", "only.txt", {}},
        {"Open on the selected folder", {cursor_on(2), send(msg::Open_Sel{})}, "/Three", "e1.txt", {}},
        {"into an empty folder", {cursor_on(4), activate(3)}, "/Void", "", {}},
        {"a sidebar place or a crumb", {to("/Four"), cursor_on(3), to("/Three")}, "/Three", "e1.txt", {}},
        {"up", {to("/Four"), cursor_on(3), send(msg::Go_Up{})}, "", "Four", {"Four"}},
        {"back to the folder above", {activate(2), cursor_on(2), send(msg::Go_Back{})}, "", "Three", {"Three"}},
        {"back to another folder",
         {to("/Four"), to("/Three"), cursor_on(2), send(msg::Go_Back{})},
         "/Four",
         "a1.txt",
         {}},
        {"forward", {activate(2), send(msg::Go_Back{}), cursor_on(4), send(msg::Go_Fwd{})}, "/Three", "e1.txt", {}},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, so no history or selection leaks from the one before.
        State s = testing::state_for({T});
        testing::settle(s, start(s));
        ASSERT_EQ(testing::row_names(s), (std::vector<std::string>{"Four", "One", "Three", "Void", "z.txt"}));
        for (const Step& step : c.steps) step(s);
        EXPECT_EQ(s.win->path, T + c.where) << c.way;
        const std::vector<std::string> rows = testing::row_names(s);
        const std::int64_t cur = s.win->selection.cursor;
        // An index outside the listing is turned into "", so a wrong cursor shows up as a failed
        // comparison and not as a read past the end of `rows`.
        const bool valid = cur >= 0 && std::size_t(cur) < rows.size();
        EXPECT_EQ(valid ? rows[std::size_t(cur)] : std::string(), c.current) << c.way << ", cursor " << cur;
        // The anchor must move with the cursor; left behind, it would still hold an index from the
        // old folder. In an empty folder it is -1.
        EXPECT_EQ(s.win->selection.anchor, c.current.empty() ? -1 : cur) << c.way;
        EXPECT_EQ(testing::selected(s), c.selected) << c.way;
    }
}

TEST(Nav, UpFromVirtualPlaces) {
    State s = testing::state_for({});
    // Inside an archive, Up drops one inner folder; from the archive's own root it goes to the
    // real folder holding the file, here "/srv". A share leads to the network place, and the
    // backup and recent places have nothing above them.
    const std::pair<std::string, std::string> cases[] = {
        {"uri:smb://nas/share", "network://"},
        {"backup://", "backup://"},
        {"archive:/srv/a.zip!/in/deep", "archive:/srv/a.zip!/in"},
        {"archive:/srv/a.zip!", "/srv"},
        {"recent://", "recent://"},
    };
    for (const auto& [from, to] : cases) {
        // The path is set directly, which adds nothing to the history, so what `back` holds at the
        // end comes from Go_Up alone.
        s.win->path = from;
        testing::run(update(s, Msg(msg::Go_Up{})));
        EXPECT_EQ(s.win->path, to) << from;
    }
    // Three of the five cases move. The two that stay where they are must not add an entry.
    EXPECT_EQ(s.win->back.size(), 3u);
}

TEST(Nav, LockedBackupsSayWhyTheyShowNothing) {
    State s = testing::state_for({});
    struct Case {
        bool set_up;
        Bk_Kind kind;
        std::string mount, root, key_err, want;
    };
    // The cases follow the stages of getting at a backup: not set up, drive or share not mounted,
    // mounted but holding no backup, and found but with a key error. In the last, the error text
    // itself is what the window shows.
    const Case cases[] = {
        {false, Bk_Kind::None, "", "", "", "Backups aren't set up. Choose where they go in Settings \u203a Backups."},
        {true, Bk_Kind::Drive, "", "", "", "Plug in Ext to see your backups."},
        {true, Bk_Kind::Share, "", "", "", "Connect to Ext to see your backups."},
        {true, Bk_Kind::Drive, "/media/ext", "", "", "There are no backups on Ext yet."},
        {true, Bk_Kind::Drive, "/media/ext", "/media/ext/b", "The key is gone.", "The key is gone."},
    };
    // One state serves all the cases, so every field is written each time, even when empty.
    for (const Case& c : cases) {
        s.bk_set_up = c.set_up;
        s.bk_kind = c.kind;
        s.bk_name = "Ext";
        s.bk_mount = c.mount;
        s.bk_root = c.root;
        s.bk_key_err = c.key_err;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // The error is stamped with the present monotonic time in nanoseconds, so it is as fresh
        // as can be. The cast comes before the multiplication to keep it in 64 bits: 12 s and 5 ns
        // give 12,000,000,005.
        s.bk_key_err_at = std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        auto r = testing::settle(s, update(s, Msg(msg::Nav_To{"backup://"})));
        // The reason is known from the state alone, so no job is started and the window isn't left
        // loading.
        EXPECT_EQ(r.jobs, 0) << c.want;
        EXPECT_EQ(s.win->err, c.want);
        EXPECT_FALSE(s.win->loading);
        EXPECT_EQ(s.win->sort_col, 1) << "backups start newest first";
    }
}

// A tag is a group's base in millions plus an index within it: 2'000'000 is the first bookmark and
// 2'000'001 would be the second, which doesn't exist here and so gives "". A number below the
// first group gives "" too.
TEST(Nav, SidebarTags) {
    State s = testing::state_for({});
    s.devices = {{.label = "USB", .path = "/media/usb"}};
    s.bookmarks = {{"/srv/b", "b"}};
    EXPECT_EQ(side_path(s, 1'900'000), "backup://");
    EXPECT_EQ(side_path(s, 1'000'000), "recent://");
    EXPECT_EQ(side_path(s, 1'000'001), s.home);
    EXPECT_EQ(side_path(s, 2'000'000), "/srv/b");
    EXPECT_EQ(side_path(s, 2'000'001), "");
    EXPECT_EQ(side_path(s, 3'000'000), "/media/usb");
    EXPECT_EQ(side_path(s, 4'000'000), "");
    EXPECT_EQ(side_path(s, 6'000'123), "network://");
    EXPECT_EQ(side_path(s, 999'999), "");
}

TEST(Nav, ChangesOnDiskSettleIntoOneReload) {
    testkit::Temp_Dir t("files-nav");
    State s = testing::state_for({t.path.string()});
    testing::settle(s, start(s));
    std::vector<testing::Ran::Delayed> settles;
    // The delayed messages are collected and not delivered, as if all 500 changes came within one
    // waiting time.
    for (int i = 0; i < 500; ++i) {
        auto r = testing::run(update(s, Msg(msg::Fs_Changed{s.win->id})));
        ASSERT_EQ(r.delays.size(), 1u);
        EXPECT_EQ(r.delays[0].ms, 350);
        settles.push_back(std::move(r.delays[0]));
    }
    int loads = 0;
    // All 500 waits now end. A settle message carries a generation number, and 499 of them must
    // start nothing.
    for (auto& d : settles) loads += testing::run(update(s, std::move(d.msg))).jobs;
    EXPECT_EQ(loads, 1);
    s.jobs_running = 1;
    EXPECT_EQ(testing::run(update(s, Msg(msg::Fs_Changed{s.win->id}))).delays.at(0).ms, 1000) << "while transfers run";
    // During an inline rename the settled reload waits for the rename's end.
    s.win->edit_row = 0;
    // Built with the current generation, so it isn't turned away as outdated and the open rename
    // is what holds it back. The wish to reload is remembered in `reload_wanted`.
    auto r = testing::run(update(s, Msg(msg::Reload_Settle{s.win->settle_gen, s.win->id})));
    EXPECT_EQ(r.jobs, 0);
    EXPECT_TRUE(s.win->reload_wanted);
}

}  // namespace
}  // namespace veska_files::nav_test
