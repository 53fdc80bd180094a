// Pinning, unpinning and reordering from the taskbar and the launcher, and the writes of
// pins.conf that follow each change.
#include "apps/tanvo_shell/taskbar/pin_edit.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace tanvo_shell;
namespace fs = std::filesystem;
using Ids = std::vector<std::string>;

// The window sits on output "A", the one screen and bar the tests use, so on_bar can find it
// there. A title is passed only by the case whose window has no app id.
veska::Toplevel_Info win(std::uint64_t id, std::string app, std::string title = {}) {
    return {.id = id, .title = std::move(title), .app_id = std::move(app), .outputs = {"A"}};
}

// Installed: a, b, c, org.example.Files and term; pinned: a, b, c. Writes go to a folder
// of the test's own.
State desk(const std::string& conf_dir = "") {
    // Being static, this one folder is shared by each desk() made without a conf_dir and lasts
    // until the process ends, so a write job can still use it after its State is gone. Tests that
    // read pins.conf pass a folder of their own.
    static testkit::Temp_Dir scratch{"pin-edit"};
    State s;
    s.conf_dir = conf_dir.empty() ? scratch.path.string() : conf_dir;
    auto db = std::make_shared<App_Db>();
    auto list = std::make_shared<appdb::App_List>();
    for (const char* id : {"a", "b", "c", "org.example.Files", "term"}) {
        std::string lower = id;
        for (char& ch : lower) ch = char(std::tolower(std::uint8_t(ch)));
        // The index maps a lower-case id to a position in apps, so "org.example.Files" is found as
        // "org.example.files". The size is taken before the push_back below and is therefore the
        // position the new entry gets: 0 for "a", 3 for the Files entry.
        list->index[lower] = std::ptrdiff_t(list->apps.size());
        list->apps.push_back(appdb::App{.name = id, .exec = id, .exec_raw = id, .id = id});
    }
    db->list = list;
    s.apps = db;
    s.pins = {"a", "b", "c"};
    s.bars = {shelltest::bar("main", "edge = bottom\nstart = taskbar\n")};
    return s;
}

// At namespace scope so that the list outlives each Taskbar_World built from it.
std::vector<veska::Screen> screens = {shelltest::screen("A")};

// The span owns nothing: the vector of windows behind it has to live until the update has
// returned.
Taskbar_World on_bar(std::span<const veska::Toplevel_Info> ws) {
    return {bar_surface_key("main", "A"), screens, ws, 1};
}

// Runs a write command's job here, as its thread would.
void run_write(Cmd c) {
    // A failed ASSERT returns from this helper only, not from the test that called it, but it does
    // keep a command that is no job from having its work called below.
    ASSERT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    veska::Job job;
    job.data = std::move(c.core.data);
    c.core.work(job);
}
// The write of a change whose file the test does not look at.
void drop_write(Cmd c) {
    // A command of another kind passes silently, so a test that cares whether a write was asked
    // for checks the kind itself before calling this.
    if (c.core.kind == veska::Cmd_Kind::Job) run_write(std::move(c));
}

TEST(Pin_Edit, ReorderMovesOrPinsAtTheDropPlace) {
    const auto key = [](std::string_view id) { return taskbar_key(id); };
    struct Case {
        const char* what;
        Ids pins;
        std::vector<veska::Toplevel_Info> windows;
        std::string from, to;
        bool before;
        Ids want;  // empty: nothing changes and nothing is written
    } cases[] = {
        {"a pin before a later one", {"a", "b", "c"}, {}, "a", "c", true, {"b", "a", "c"}},
        {"a pin after a later one", {"a", "b", "c"}, {}, "a", "c", false, {"b", "c", "a"}},
        {"a pin before an earlier one", {"a", "b", "c"}, {}, "c", "a", true, {"c", "a", "b"}},
        {"a running app is pinned where it is dropped",
         {"a", "b", "c"},
         {win(5, "term")},
         "term",
         "b",
         true,
         {"a", "term", "b", "c"}},
        {"on a cell that is no pin it goes to the end",
         {"a", "b", "c"},
         {win(5, "term"), win(6, "zed")},
         "a",
         "zed",
         false,
         {"b", "c", "a"}},
        {"a pin spelt unlike its desktop id moves without a twin", {"a", "Term"}, {}, "Term", "a", true, {"term", "a"}},
        {"the target is found by its own pin", {"a", "Term", "b"}, {}, "a", "Term", false, {"Term", "a", "b"}},
    };
    for (const Case& c : cases) {
        State s = desk();
        s.pins = c.pins;
        Cmd cmd = taskbar_update(s, Taskbar_Reorder{key(c.from), key(c.to), c.before}, on_bar(c.windows));
        // The drop place is found among the pins left once the moved one is taken out: "a" dropped
        // after "c" in a, b, c leaves b, c and gives b, c, a. The moved pin is put back under its
        // desktop id, so "Term" becomes "term", while a pin that is only the target keeps its
        // spelling.
        EXPECT_EQ(s.pins, c.want) << c.what;
        EXPECT_EQ(cmd.core.kind, veska::Cmd_Kind::Job) << c.what;
        drop_write(std::move(cmd));
    }
}

// The cases hold finished keys rather than names, so that 77 can stand for a key no group has. A
// comma separates the ids in pins.conf and a line feed ends the line, so an id holding either
// would read back as something else. A window without an app id is keyed by "title:" and its
// title, and there is no id to pin.
TEST(Pin_Edit, ReorderRefusesWhatCannotBePinned) {
    struct Case {
        const char* what;
        std::vector<veska::Toplevel_Info> windows;
        std::uint64_t from, to;
    } cases[] = {
        {"a pin onto itself", {}, taskbar_key("a"), taskbar_key("a")},
        {"an unknown group", {}, 77, taskbar_key("a")},
        {"onto an unknown group", {}, taskbar_key("a"), 77},
        {"an app id holding a comma", {win(5, "x,y")}, taskbar_key("x,y"), taskbar_key("b")},
        {"an app id holding a line feed", {win(5, "x\npins = evil")}, taskbar_key("x\npins = evil"), taskbar_key("b")},
        {"a window without an app id", {win(5, "", "Notes")}, taskbar_key("title:Notes"), taskbar_key("b")},
    };
    for (const Case& c : cases) {
        State s = desk();
        Cmd cmd = taskbar_update(s, Taskbar_Reorder{c.from, c.to, true}, on_bar(c.windows));
        EXPECT_EQ(s.pins, (Ids{"a", "b", "c"})) << c.what;
        // A refusal must also leave the file alone, so no command may come back.
        EXPECT_EQ(cmd.core.kind, veska::Cmd_Kind::None) << c.what;
    }
}

TEST(Pin_Edit, PinAndUnpinFromTheMenu) {
    State s = desk();
    s.pins = {"a"};
    // The steps below share this state and each builds on the pins the last one left. Window 5 has
    // an id with a suffix, window 6 belongs to the pin "a", and window 7 has a space in its id.
    std::vector<veska::Toplevel_Info> ws = {win(5, "term.desktop"), win(6, "a"), win(7, "bad id")};
    const std::uint64_t bar = bar_surface_key("main", "A");

    // The window's app id ends in ".desktop": the pin is the application's desktop id.
    s.taskbar = {.menu = Taskbar_Menu::Context, .menu_group = taskbar_key("term.desktop"), .menu_surface = bar};
    drop_write(taskbar_update(s, Taskbar_Pin{taskbar_key("term.desktop")}, on_bar(ws)));
    EXPECT_EQ(s.pins, (Ids{"a", "term"}));
    EXPECT_EQ(s.taskbar.menu, Taskbar_Menu::None) << "the menu closes";

    // Unpinned with a window open, the cell stays as a group of its own at the end.
    drop_write(taskbar_update(s, Taskbar_Pin{taskbar_key("a")}, on_bar(ws)));
    EXPECT_EQ(s.pins, (Ids{"term"}));
    auto groups = taskbar_entries(s, s.bars[0], "A", ws);
    // An ASSERT, because the lines below index up to groups[2].
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_TRUE(groups[0].pinned);
    EXPECT_EQ(groups[2].id, "a");
    EXPECT_FALSE(groups[2].pinned);

    // An id no list may hold is left out; the write still goes.
    Cmd c = taskbar_update(s, Taskbar_Pin{taskbar_key("bad id")}, on_bar(ws));
    EXPECT_EQ(s.pins, (Ids{"term"}));
    // Unlike a refused reorder, this gives a job although the pins are unchanged. Only a key of no
    // group, such as 99 below, gives no command.
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    drop_write(std::move(c));
    EXPECT_EQ(taskbar_update(s, Taskbar_Pin{99}, on_bar(ws)).core.kind, veska::Cmd_Kind::None);
}

TEST(Pin_Edit, TheLauncherTogglesByApplication) {
    State s = desk();
    s.pins = {"files", "a"};
    // The pin "files" and the id "org.example.Files" lead to the same application, so the toggle
    // removes the pin instead of adding a second one.
    drop_write(taskbar_toggle_pin_id(s, "org.example.Files"));
    EXPECT_EQ(s.pins, (Ids{"a"})) << "the pin naming the same application goes";
    drop_write(taskbar_toggle_pin_id(s, "A"));
    EXPECT_TRUE(s.pins.empty()) << "letter case does not count";
    drop_write(taskbar_toggle_pin_id(s, "term"));
    drop_write(taskbar_toggle_pin_id(s, "x,y"));
    // "term" was added and "x,y" left out, whatever command the second toggle returned.
    EXPECT_EQ(s.pins, (Ids{"term"}));
}

std::string read(const fs::path& p) {
    // A file that can't be opened reads as an empty string, so a missing pins.conf fails the
    // comparison rather than the read.
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Pin_Edit, TheNewestListIsTheOneOnDisk) {
    testkit::Temp_Dir dir{"pin-writes"};
    State s = desk(dir.path.string());
    s.pins = {"a"};
    // The command takes the list as it is now: the pins change on the next line, before either job
    // runs. The order in which commands are made, not run, decides which list wins.
    Cmd first = taskbar_pins_write(s);
    s.pins = {"b", "a"};
    Cmd second = taskbar_pins_write(s);
    // The later job's thread may well run first; the older list must not come back.
    run_write(std::move(second));
    run_write(std::move(first));
    EXPECT_EQ(read(dir.path / "pins.conf"), "pins = b, a\n");

    // Many writes on threads of their own, started in any order.
    std::vector<Cmd> cmds;
    for (int i = 0; i < 24; ++i) {
        // Each command carries a different list, a0 to a23, so the text on disk tells which write
        // won; a23 is made last and must be the one.
        s.pins = {"a" + std::to_string(i)};
        cmds.push_back(taskbar_pins_write(s));
    }
    std::vector<std::thread> threads;
    for (int i = 23; i >= 0; --i)
        threads.emplace_back([c = std::move(cmds[std::size_t(i)])]() mutable { run_write(std::move(c)); });
    // The file may be read only after the last thread has ended, or an older write could still be
    // under way.
    for (auto& t : threads) t.join();
    EXPECT_EQ(read(dir.path / "pins.conf"), "pins = a23\n");
    EXPECT_EQ(panelconf::read_pins(s.conf_dir), (Ids{"a23"}));
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path)) ++files, (void)e;
    EXPECT_EQ(files, 1) << "no temporary file is left behind";
}

TEST(Pin_Edit, AFailedWriteSaysSoAndKeepsTheChange) {
    testkit::Temp_Dir dir{"pin-fail"};
    // A regular file stands where the path needs a folder, so nothing can be created below it and
    // the write has to fail.
    std::ofstream(dir.path / "file") << "x";
    State s = desk((dir.path / "file" / "below").string());
    testing::internal::CaptureStderr();
    run_write(taskbar_toggle_pin_id(s, "term"));
    // The whole of stderr is compared, so the message must come once and with nothing beside it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tanvo-shell: " + s.conf_dir + "/pins.conf couldn't be written\n");
    // The new pin stays in memory although it never reached the disk.
    EXPECT_EQ(s.pins, (Ids{"a", "b", "c", "term"}));
}

}  // namespace
