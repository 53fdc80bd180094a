// What the taskbar's clicks, scrolls and drops ask of the compositor and the launcher, and
// how long a launch bounces.
#include "apps/tanvo_shell/taskbar/taskbar_actions.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/taskbar/taskbar_thumbs.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"

namespace taskbar_actions_test {

namespace {

using namespace tanvo_shell;
using platform::Toplevel_Action;
using veska::Cmd_Kind;

// World times and bounce starts are in nanoseconds, while a bounce's duration is in milliseconds;
// this factor turns one into the other.
constexpr std::int64_t ms = 1000000;

veska::Toplevel_Info win(std::uint64_t id, std::string app, bool active = false, bool minimized = false) {
    return {.id = id, .app_id = std::move(app), .outputs = {"A"}, .activated = active, .minimized = minimized};
}

// Both applications are pinned, so their groups exist even without a window. Only files has %U in
// its exec_raw, which makes it the one that accepts dropped files; term is there to refuse them.
// The index values must match the order of the push_backs.
State desk() {
    State s;
    auto db = std::make_shared<App_Db>();
    auto list = std::make_shared<appdb::App_List>();
    list->apps.push_back(appdb::App{.name = "Files", .exec = "files", .exec_raw = "files %U", .id = "files"});
    list->apps.push_back(appdb::App{.name = "Term", .exec = "term", .exec_raw = "term", .id = "term"});
    list->index["files"] = 0;
    list->index["term"] = 1;
    db->list = list;
    s.apps = db;
    s.pins = {"files", "term"};
    s.bars = {shelltest::bar("main", "edge = bottom\nstart = taskbar\n")};
    return s;
}

std::vector<veska::Screen> screens = {shelltest::screen("A")};

// The time matters only to tests about bounces, so the others leave it at 1.
Taskbar_World on_bar(std::span<const veska::Toplevel_Info> ws, std::int64_t now = 1) {
    return {bar_surface_key("main", "A"), screens, ws, now};
}

// A command as "id Action" and "start line" lines, batches flattened.
std::vector<std::string> said(const veska::Cmd_Core& c) {
    if (c.kind == Cmd_Kind::Batch) {
        std::vector<std::string> out;
        for (const auto& k : c.cmds)
            for (auto& l : said(k)) out.push_back(l);
        return out;
    }
    if (c.kind == Cmd_Kind::None) return {};
    // This check has to come before the general one for jobs: both kinds are Job, but this one's
    // data is a Thumb_Job and not a string, and only the work function tells them apart.
    if (c.kind == Cmd_Kind::Job && c.work == &thumb_work) {
        const Thumb_Job* job = veska::job_peek<Thumb_Job>(c.data);
        return {"thumb " + std::to_string(job->window)};
    }
    if (c.kind == Cmd_Kind::Job) {
        // The start owns its command line until it runs; these never run.
        const std::string* line = veska::job_peek<std::string>(c.data);
        return {"start " + *line};
    }
    if (c.kind != Cmd_Kind::Toplevel) return {"other"};
    // The names are looked up by the enumerator's number, so they must stand in the order of
    // Toplevel_Action. An action added there needs its name at the same place here.
    static const char* names[] = {"Activate",   "Minimize",   "Unminimize",   "Maximize",
                                  "Unmaximize", "Fullscreen", "Unfullscreen", "Close"};
    return {std::to_string(c.id) + " " + names[int(c.toplevel_action)]};
}
using Lines = std::vector<std::string>;

// One pixel of four bytes. The tests only look at whether a picture is still kept, not at what it
// shows.
veska::Image pixel() {
    return *veska::image_from_rgba(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
}

TEST(Taskbar_Actions, ClicksMinimizeRaiseOrLaunch) {
    State s = desk();
    const std::uint64_t files = taskbar_key("files"), term = taskbar_key("term");
    struct Case {
        const char* what;
        std::vector<veska::Toplevel_Info> windows;
        Lines want;
    } cases[] = {
        {"the focused only window minimizes", {win(4, "files", true)}, {"4 Minimize"}},
        {"a minimized one comes back and takes focus", {win(4, "files", true, true)}, {"4 Unminimize", "4 Activate"}},
        {"an unfocused one is raised", {win(4, "files")}, {"4 Activate"}},
    };
    for (const Case& c : cases) {
        // A menu is opened before each click, so the check below shows that the click closed it
        // and not that none was open.
        s.taskbar.menu = Taskbar_Menu::Context;
        EXPECT_EQ(said(taskbar_update(s, Taskbar_Click{files}, on_bar(c.windows)).core), c.want) << c.what;
        EXPECT_EQ(s.taskbar.menu, Taskbar_Menu::None) << c.what;
    }
    // No window: a start, and the cell bounces.
    EXPECT_EQ(said(taskbar_update(s, Taskbar_Click{term}, on_bar({}, 5 * ms)).core), Lines{"start term"});
    // An ASSERT, because the operator[] below would quietly add an entry that is missing.
    ASSERT_TRUE(s.bounces.contains(term));
    // The bounce starts at the time the world gives, not at one read from a clock.
    EXPECT_EQ(s.bounces[term].start, 5 * ms);
    // A middle click starts another even while one runs.
    std::vector<veska::Toplevel_Info> one = {win(4, "files", true)};
    EXPECT_EQ(said(taskbar_update(s, Taskbar_Middle{files}, on_bar(one)).core), Lines{"start files"});
    EXPECT_TRUE(s.bounces.contains(files));
    // A surface of no bar, or a key of no group, does nothing.
    EXPECT_TRUE(said(taskbar_update(s, Taskbar_Click{files}, {12345, screens, one, 1}).core).empty());
    EXPECT_TRUE(said(taskbar_update(s, Taskbar_Click{77}, on_bar(one)).core).empty());
    // A drag resting on a cell of one window raises it.
    EXPECT_EQ(said(taskbar_update(s, Taskbar_Rest{files}, on_bar(one)).core), Lines{"4 Activate"});
}

TEST(Taskbar_Actions, ScrollingCyclesTheGroupsWindows) {
    State s = desk();
    const std::uint64_t files = taskbar_key("files");
    // Makes windows 10, 11 and 12 of one group with the one at position `active` focused; -1
    // focuses none.
    auto abc = [](int active) {
        std::vector<veska::Toplevel_Info> ws;
        for (int i = 0; i < 3; ++i) ws.push_back(win(std::uint64_t(10 + i), "files", i == active));
        return ws;
    };
    struct Case {
        int active;
        std::array<std::int64_t, 2> steps;
        Lines want;
    } cases[] = {
        {1, {0, 1}, {"12 Activate"}},
        {1, {0, -1}, {"10 Activate"}},
        {-1, {0, 1}, {"11 Activate"}},
        {2, {0, 1}, {"10 Activate"}},
        {0, {0, -2}, {"12 Activate"}},
        {1, {1, 0}, {"12 Activate"}},
        {1, {0, 0}, {}},
    };
    // Only the direction of a scroll counts, not its size: from window 10 a step of -2 goes back
    // one and wraps to 12, where two steps back would reach 11. With no window focused the count
    // starts from the first, so one step on gives 11. A sideways step works like a vertical one,
    // and a step of zero asks for nothing.
    for (const Case& c : cases) {
        auto ws = abc(c.active);
        EXPECT_EQ(said(taskbar_update(s, Taskbar_Scroll{files, c.steps}, on_bar(ws)).core), c.want)
            << c.active << " " << c.steps[1];
    }
    std::vector<veska::Toplevel_Info> one = {win(4, "files")};
    // A group of one window has nothing to cycle to, so it isn't even raised.
    EXPECT_TRUE(said(taskbar_update(s, Taskbar_Scroll{files, {0, 1}}, on_bar(one)).core).empty());
}

TEST(Taskbar_Actions, BouncesFinishTheirHopOnceAWindowShows) {
    State s = desk();
    const std::uint64_t files = taskbar_key("files"), term = taskbar_key("term");
    s.bounces[files] = {.start = 0};
    s.bounces[term] = {.start = 0};
    // The app id is spelt "Files" while the bounce is keyed by "files": letter case must not keep
    // a window from ending its bounce.
    std::vector<veska::Toplevel_Info> shown = {win(4, "Files")};
    bounce_settle(s, shown, 700 * ms);
    // A hop takes 560 ms. At 700 ms the second hop is under way, so the end is set to 2 * 560 =
    // 1120 and the icon lands before it stops.
    EXPECT_EQ(s.bounces[files].duration, 1120);  // two hops
    // Zero means that no end is set yet, since term has no window.
    EXPECT_EQ(s.bounces[term].duration, 0);
    bounce_settle(s, shown, 1119 * ms);
    EXPECT_TRUE(s.bounces.contains(files));
    // The end itself already counts as over: the bounce is there at 1119 ms and gone at 1120.
    bounce_settle(s, shown, 1120 * ms);
    EXPECT_FALSE(s.bounces.contains(files));
    // A bounce whose window never shows is dropped at 6000 ms, so a failed start can't bounce for
    // ever.
    bounce_settle(s, shown, 5999 * ms);
    EXPECT_TRUE(s.bounces.contains(term));
    bounce_settle(s, shown, 6000 * ms);
    EXPECT_TRUE(s.bounces.empty());
}

TEST(Taskbar_Actions, DroppedFilesOpenAndBounceOnlyAStart) {
    State s = desk();
    const std::uint64_t files = taskbar_key("files"), term = taskbar_key("term");
    std::vector<veska::Toplevel_Info> none, running = {win(4, "files")};
    Lines got = said(taskbar_update(s, Taskbar_Open_Files{files, {"/tmp/a b.txt"}}, on_bar(running)).core);
    // The path is passed as a file URI, with the space as %20, and each word of the command line
    // is quoted.
    EXPECT_EQ(got, Lines{"start 'files' 'file:///tmp/a%20b.txt'"});
    EXPECT_FALSE(s.bounces.contains(files));
    got = said(taskbar_update(s, Taskbar_Open_Files{files, {"/tmp/a", "/tmp/b"}}, on_bar(none)).core);
    // Several files go to one start, not one start for each file.
    EXPECT_EQ(got, (Lines{"start 'files' 'file:///tmp/a' 'file:///tmp/b'"}));
    EXPECT_TRUE(s.bounces.contains(files));
    // An application that takes no files opens nothing.
    EXPECT_TRUE(said(taskbar_update(s, Taskbar_Open_Files{term, {"/tmp/a"}}, on_bar(none)).core).empty());
    EXPECT_FALSE(s.bounces.contains(term));
}

std::vector<veska::Toplevel_Info> several() {
    // The files group has three windows with 5 focused; the term group has two with 9 minimized.
    // Both have more than one, so a click opens the list rather than raising a window.
    return {win(4, "files"), win(5, "files", true), win(6, "files"), win(8, "term"), win(9, "term", false, true)};
}

bool open_on(const State& s, Taskbar_Menu kind, std::uint64_t group) {
    // The surface is compared too, since a popup belongs to one bar and the same group can be
    // shown on others.
    return s.taskbar.menu == kind && s.taskbar.menu_group == group &&
           s.taskbar.menu_surface == bar_surface_key("main", "A");
}

TEST(Taskbar_Menus, ClicksOnSeveralWindowsToggleTheWindowListAndAskForPictures) {
    State s = desk();
    const std::uint64_t files = taskbar_key("files"), term = taskbar_key("term");
    auto ws = several();
    EXPECT_EQ(said(taskbar_update(s, Taskbar_Click{files}, on_bar(ws)).core), (Lines{"thumb 4", "thumb 5", "thumb 6"}));
    EXPECT_TRUE(open_on(s, Taskbar_Menu::Windows, files));
    // Kept to see below that switching to another group counts as a new opening of the menu.
    const std::uint64_t gen = s.taskbar.menu_generation;
    // Another group's cell switches the list to that group; pictures of the first go.
    s.taskbar.thumbs[4] = pixel();
    EXPECT_EQ(said(taskbar_update(s, Taskbar_Click{term}, on_bar(ws)).core), (Lines{"thumb 8", "thumb 9"}));
    EXPECT_TRUE(open_on(s, Taskbar_Menu::Windows, term));
    // The picture put in for window 4 must go, as that window is not in the list now shown.
    EXPECT_TRUE(s.taskbar.thumbs.empty());
    EXPECT_GT(s.taskbar.menu_generation, gen);
    // The same cell again closes it.
    EXPECT_TRUE(said(taskbar_update(s, Taskbar_Click{term}, on_bar(ws)).core).empty());
    EXPECT_EQ(s.taskbar.menu, Taskbar_Menu::None);
    // A drag resting opens it and never closes it.
    EXPECT_EQ(said(taskbar_update(s, Taskbar_Rest{term}, on_bar(ws)).core), (Lines{"thumb 8", "thumb 9"}));
    // The list is already open for this group, so the pictures are not asked for a second time
    // either.
    EXPECT_TRUE(said(taskbar_update(s, Taskbar_Rest{term}, on_bar(ws)).core).empty());
    EXPECT_TRUE(open_on(s, Taskbar_Menu::Windows, term));
    // The context menu of another cell replaces the list and drops its pictures.
    s.taskbar.thumbs[8] = pixel();
    // The context menu shows no windows' pictures, so opening it gives no command.
    EXPECT_TRUE(said(taskbar_update(s, Taskbar_Context{files}, on_bar(ws)).core).empty());
    EXPECT_TRUE(open_on(s, Taskbar_Menu::Context, files));
    EXPECT_TRUE(s.taskbar.thumbs.empty());
    taskbar_update(s, Taskbar_Context{files}, on_bar(ws));
    EXPECT_EQ(s.taskbar.menu, Taskbar_Menu::None) << "a second secondary click closes it";
    taskbar_update(s, Taskbar_Context{files}, on_bar(ws));
    taskbar_update(s, Taskbar_Menu_Close{}, on_bar(ws));
    EXPECT_EQ(s.taskbar.menu, Taskbar_Menu::None);
}

TEST(Taskbar_Menus, ItemsActOnTheGroupOfThePopupsBar) {
    State s = desk();
    // The list and the App_Db around it are copied, changed and put in place as new objects; the
    // ones desk() made stay as they were.
    auto list = std::make_shared<appdb::App_List>(*s.apps->list);
    // A launch names an action by its position here: 0 is "New Window" and 1 is "Trash", while -1
    // stands for the application itself.
    list->apps[0].actions = {{.name = "New Window", .exec = "files --new"}, {.name = "Trash", .exec = "files trash"}};
    auto db = std::make_shared<App_Db>(*s.apps);
    db->list = list;
    s.apps = db;
    const std::uint64_t files = taskbar_key("files"), term = taskbar_key("term");
    auto ws = several();
    struct Case {
        const char* what;
        Msg msg;
        Lines want;
    } cases[] = {
        {"a window picked", Taskbar_Pick{5}, {"5 Activate"}},
        {"a minimized window picked", Taskbar_Pick{9}, {"9 Unminimize", "9 Activate"}},
        {"a drag resting on a card", Taskbar_Rest_Pick{6}, {"6 Activate"}},
        {"a window gone", Taskbar_Pick{77}, {}},
        {"a desktop action", Taskbar_Launch{files, 1}, {"start files trash"}},
        {"the application", Taskbar_Launch{files, -1}, {"start files"}},
        {"an action beyond the list", Taskbar_Launch{files, 2}, {}},
        {"close all windows", Taskbar_Close{files}, {"4 Close", "5 Close", "6 Close"}},
        {"an overflow item of a window", Taskbar_More_Pick{term, 9}, {"9 Unminimize", "9 Activate"}},
        {"an overflow item of a group with windows", Taskbar_More_Pick{files, 0}, {"4 Activate"}},
    };
    for (Case& c : cases) {
        s.taskbar.menu = Taskbar_Menu::Context;
        // The items look up their group on the bar this names. Both fields are set again for each
        // case because the one before has closed the popup.
        s.taskbar.menu_surface = bar_surface_key("main", "A");
        Cmd cmd = std::visit(
            [&](auto& m) -> Cmd {
                // Msg also holds messages that no taskbar_update takes with these arguments. The
                // visitor has to compile for each alternative, so those give an empty command.
                if constexpr (requires { taskbar_update(s, m, on_bar(ws)); })
                    return taskbar_update(s, m, on_bar(ws));
                else
                    return {};
            },
            c.msg);
        EXPECT_EQ(said(cmd.core), c.want) << c.what;
        // The popup closes even when the item did nothing, as with window 77, which is gone, or
        // action 2 of a list of two.
        EXPECT_EQ(s.taskbar.menu, Taskbar_Menu::None) << c.what << ": the popup closes";
    }
    // Closing one window is one command, not a batch.
    std::vector<veska::Toplevel_Info> one = {win(4, "files")};
    s.taskbar.menu_surface = bar_surface_key("main", "A");
    Cmd close = taskbar_update(s, Taskbar_Close{files}, on_bar(one));
    EXPECT_EQ(close.core.kind, Cmd_Kind::Toplevel);
    // A launch bounces even when the action index is beyond the list.
    s.bounces.clear();
    taskbar_update(s, Taskbar_Launch{files, 7}, on_bar(ws));
    EXPECT_TRUE(s.bounces.contains(files));
    // An overflow item of a group without windows starts it; the popup's bar counts, not
    // the message's.
    Taskbar_World elsewhere = on_bar({});
    elsewhere.from = 12345;
    // The message comes from a surface that is no bar, yet term starts, since menu_surface still
    // names the bar. Window 0 stands for an item without a window.
    EXPECT_EQ(said(taskbar_update(s, Taskbar_More_Pick{term, 0}, elsewhere).core), Lines{"start term"});
    // Now the other way round: the message comes from a real bar, but the popup's surface is none,
    // so the group can't be found.
    s.taskbar.menu_surface = 12345;
    EXPECT_TRUE(said(taskbar_update(s, Taskbar_Launch{files, -1}, on_bar(ws)).core).empty())
        << "the popup's surface is no bar";
}

TEST(Taskbar_Menus, APopupWhoseGroupIsGoneClosesButTheOverflowMenuStays) {
    State s = desk();
    // With files unpinned its group exists only as long as it has windows, while term stays on the
    // bar without any.
    s.pins = {"term"};
    const std::uint64_t files = taskbar_key("files"), term = taskbar_key("term");
    auto ws = several();
    std::vector<veska::Toplevel_Info> none;
    said(taskbar_update(s, Taskbar_Click{files}, on_bar(ws)).core);
    ASSERT_TRUE(open_on(s, Taskbar_Menu::Windows, files));
    // The group still has its windows, so a change to the window list alone must not close the
    // popup.
    taskbar_update(s, Windows_Changed{}, on_bar(ws));
    EXPECT_TRUE(open_on(s, Taskbar_Menu::Windows, files));
    taskbar_update(s, Windows_Changed{}, on_bar(none));
    EXPECT_EQ(s.taskbar.menu, Taskbar_Menu::None) << "the unpinned group went with its windows";
    // The pinned group stays without windows, and so does its context menu.
    taskbar_update(s, Taskbar_Context{term}, on_bar(ws));
    taskbar_update(s, Windows_Changed{}, on_bar(none));
    EXPECT_TRUE(open_on(s, Taskbar_Menu::Context, term));
    taskbar_update(s, Taskbar_More{}, on_bar(ws));
    // The overflow menu is kept under a fixed key that belongs to no application's group. Looking
    // it up among the groups would find nothing and close the menu at the next window change.
    EXPECT_TRUE(open_on(s, Taskbar_Menu::More, taskbar_more_group));
    taskbar_update(s, Windows_Changed{}, on_bar(none));
    EXPECT_EQ(s.taskbar.menu, Taskbar_Menu::More);
    // A second click on the overflow cell closes its menu, as with the window list and the context
    // menu.
    taskbar_update(s, Taskbar_More{}, on_bar(ws));
    EXPECT_EQ(s.taskbar.menu, Taskbar_Menu::None);
}

}  // namespace

}  // namespace taskbar_actions_test
