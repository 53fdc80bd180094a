// What the taskbar's clicks, scrolls and drops ask of the compositor and the launcher, and
// how long a launch bounces.
#include "apps/tanvo_shell/taskbar_actions.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "apps/tanvo_shell/apps.hpp"
#include "apps/tanvo_shell/keys.hpp"
#include "apps/tanvo_shell/tests/helpers.hpp"

namespace {

using namespace tanvo_shell;
using platform::Toplevel_Action;
using veska::Cmd_Kind;

// The clock passed to these tests counts nanoseconds, while a bounce's duration is in
// milliseconds: a duration of 1120 is over at 1120 * ms.
constexpr std::int64_t ms = 1000000;

veska::Toplevel_Info win(std::uint64_t id, std::string app, bool active = false, bool minimized = false) {
    return {.id = id, .app_id = std::move(app), .outputs = {"A"}, .activated = active, .minimized = minimized};
}

// Two pinned applications on one bottom bar. Only files has %U in its raw command line, which is
// what lets it take dropped files. The index holds positions in list->apps, so it must follow the
// order of the push_backs.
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

// The key joins the bar desk() sets up with the one screen above; a click from another surface,
// such as 12345 below, matches no bar.
Taskbar_World on_bar(std::span<const veska::Toplevel_Info> ws, std::int64_t now = 1) {
    return {bar_surface_key("main", "A"), screens, ws, now};
}

// A command as "id Action" and "start line" lines, batches flattened.
std::vector<std::string> said(const veska::Cmd_Core& c) {
    // Nested batches are walked in order, so a list such as Unminimize then Activate also checks
    // the sequence.
    if (c.kind == Cmd_Kind::Batch) {
        std::vector<std::string> out;
        for (const auto& k : c.cmds)
            for (auto& l : said(k)) out.push_back(l);
        return out;
    }
    // No command gives no lines, which is how the tests below recognise that an action did
    // nothing.
    if (c.kind == Cmd_Kind::None) return {};
    if (c.kind == Cmd_Kind::Job) {
        // The start owns its command line until it runs; these never run.
        std::unique_ptr<std::string> line(static_cast<std::string*>(c.data));
        return {"start " + *line};
    }
    if (c.kind != Cmd_Kind::Toplevel) return {"other"};
    // Indexed by the enum's value, so the names must stand in the order of Toplevel_Action.
    static const char* names[] = {"Activate", "Minimize", "Unminimize"};
    return {std::to_string(c.id) + " " + names[int(c.toplevel_action)]};
}
using Lines = std::vector<std::string>;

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
        // Set to a nonzero value before each case, so that the 0 checked afterwards proves this
        // click closed the menu.
        s.taskbar_menu = 9;
        EXPECT_EQ(said(taskbar_update(s, Taskbar_Click{files}, on_bar(c.windows)).core), c.want) << c.what;
        EXPECT_EQ(s.taskbar_menu, 0u) << c.what;
    }
    // No window: a start, and the cell bounces.
    EXPECT_EQ(said(taskbar_update(s, Taskbar_Click{term}, on_bar({}, 5 * ms)).core), Lines{"start term"});
    // Checked with contains first, because the [] below would itself add a missing entry.
    ASSERT_TRUE(s.bounces.contains(term));
    EXPECT_EQ(s.bounces[term].start, 5 * ms);
    // A middle click starts another even while one runs.
    std::vector<veska::Toplevel_Info> one = {win(4, "files", true)};
    // The window of files is focused here, so a plain click would minimize it; the middle click
    // starts a second one instead.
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
    // Windows 10, 11 and 12 of one group, with the one at index `active` focused; -1 leaves them
    // all unfocused.
    auto abc = [](int active) {
        std::vector<veska::Toplevel_Info> ws;
        for (int i = 0; i < 3; ++i) ws.push_back(win(std::uint64_t(10 + i), "files", i == active));
        return ws;
    };
    // From index 1, a step of 1 gives window 12 and -1 gives 10; from index 2 a step of 1 wraps to
    // 10. With none focused the count runs as if from the first, so 11 follows. Only the direction
    // matters: -2 from index 0 gives 12, where two real steps back would give 11. A sideways step
    // acts like a vertical one, and no step does nothing.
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
    for (const Case& c : cases) {
        auto ws = abc(c.active);
        EXPECT_EQ(said(taskbar_update(s, Taskbar_Scroll{files, c.steps}, on_bar(ws)).core), c.want)
            << c.active << " " << c.steps[1];
    }
    // A lone window has nothing to cycle to, so it is not even raised, though it is unfocused.
    std::vector<veska::Toplevel_Info> one = {win(4, "files")};
    EXPECT_TRUE(said(taskbar_update(s, Taskbar_Scroll{files, {0, 1}}, on_bar(one)).core).empty());
}

TEST(Taskbar_Actions, BouncesFinishTheirHopOnceAWindowShows) {
    State s = desk();
    const std::uint64_t files = taskbar_key("files"), term = taskbar_key("term");
    s.bounces[files] = {.start = 0};
    s.bounces[term] = {.start = 0};
    // The app_id is spelled with a capital, yet it must count as a window of the files cell.
    // Nothing ever shows for term.
    std::vector<veska::Toplevel_Info> shown = {win(4, "Files")};
    // 1120 for two hops makes one hop 560 ms. The window is noticed at 700 ms, inside the second
    // hop, so the bounce is set to end when that hop does and not at once.
    bounce_settle(s, shown, 700 * ms);
    EXPECT_EQ(s.bounces[files].duration, 1120);  // two hops
    // A duration of 0 means that no end has been set, as no window has come.
    EXPECT_EQ(s.bounces[term].duration, 0);
    bounce_settle(s, shown, 1119 * ms);
    EXPECT_TRUE(s.bounces.contains(files));
    bounce_settle(s, shown, 1120 * ms);
    EXPECT_FALSE(s.bounces.contains(files));
    // With no window the bounce is given up at 6000 ms; the two calls check both sides of that
    // limit.
    bounce_settle(s, shown, 5999 * ms);
    EXPECT_TRUE(s.bounces.contains(term));
    bounce_settle(s, shown, 6000 * ms);
    EXPECT_TRUE(s.bounces.empty());
}

TEST(Taskbar_Actions, DroppedFilesOpenAndBounceOnlyAStart) {
    State s = desk();
    const std::uint64_t files = taskbar_key("files"), term = taskbar_key("term");
    std::vector<veska::Toplevel_Info> none, running = {win(4, "files")};
    // The path travels as a file URI, its space encoded as %20, and each argument is quoted on its
    // own. Since files already has a window, the start leaves no bounce.
    Lines got = said(taskbar_update(s, Taskbar_Open_Files{files, {"/tmp/a b.txt"}}, on_bar(running)).core);
    EXPECT_EQ(got, Lines{"start 'files' 'file:///tmp/a%20b.txt'"});
    EXPECT_FALSE(s.bounces.contains(files));
    // Both files go to a single start, and with no window open this one does bounce.
    got = said(taskbar_update(s, Taskbar_Open_Files{files, {"/tmp/a", "/tmp/b"}}, on_bar(none)).core);
    EXPECT_EQ(got, (Lines{"start 'files' 'file:///tmp/a' 'file:///tmp/b'"}));
    EXPECT_TRUE(s.bounces.contains(files));
    // An application that takes no files opens nothing.
    EXPECT_TRUE(said(taskbar_update(s, Taskbar_Open_Files{term, {"/tmp/a"}}, on_bar(none)).core).empty());
    EXPECT_FALSE(s.bounces.contains(term));
}

}  // namespace
