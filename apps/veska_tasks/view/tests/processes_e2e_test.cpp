// The processes page end to end on the project's compositor, heard through the
// accessibility bus: three children of a program named tasks-herd, found by typing its
// name into the search field through the seat, selected and ended with Delete; the capture
// shows the sidebar's mini graphs and the table's rows, and after the next sample the
// group is gone. A second click on a column header flips its arrow; a number finds a
// process by the start of its pid; Right and Left open and close the group. The row menu's
// "Sort by" sorts the table from the keyboard.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "apps/veska_tasks/testing/heard.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_tasks {
namespace {

bool has_name(const std::vector<Seen>& all, std::string_view name) {
    return std::ranges::any_of(all, [&](const Seen& s) { return s.name == name; });
}
bool has_prefix(const std::vector<Seen>& all, std::string_view prefix) {
    return std::ranges::any_of(all, [&](const Seen& s) { return s.name.starts_with(prefix); });
}

// Pixels of the colour in a box, within a small tolerance.
int count_color(const compipc::Picture& p, int x, int y, int w, int h, Rgba c) { return count_like(p, x, y, w, h, c, 40); }

TEST(Tasks_End_To_End, SearchSelectAndEndAGroupWithDelete) {
    std::string error;
    auto t = testing::hear_tasks(error);
    ASSERT_TRUE(t) << error;
    Session* s = &*t->s;
    const Window win = t->win;
    dbus::Connection& c = *t->reader;
    const Object app = t->app;
    const std::string id = t->id;

    const fs::path bin = s->dir.path / "herd";
    fs::create_directories(bin);
    fs::copy_file("/bin/sleep", bin / "tasks-herd");
    std::vector<testkit::Process> herd;
    for (int i = 0; i < 3; ++i) {
        auto p = testkit::spawn({(bin / "tasks-herd").string(), "300"});
        ASSERT_TRUE(p) << p.error();
        herd.push_back(std::move(*p));
    }

    std::vector<Seen> all;
    ASSERT_TRUE(wait_tree(c, app, all, [](const auto& now) { return has_prefix(now, "Background processes ("); }))
        << listing(all) << s->log();

    // The arrow of the CPU column, heard in its description, flipped by a second click on
    // its header; a click on Name moves it there, ascending.
    auto header = [&](std::string_view start) { return testing::header(all, start); };
    auto sort_heard = [&](std::string_view start, std::string_view want) {
        return testkit::wait_for([&] {
            all = tree_of(c, app);
            auto h = header(start);
            return h && testing::description(c, *h) == want;
        });
    };
    ASSERT_TRUE(sort_heard("CPU  ", "Sorted descending")) << listing(all);
    auto cpu = header("CPU  ");
    ASSERT_TRUE(click_seen(*s, win, c, *cpu));
    ASSERT_TRUE(sort_heard("CPU  ", "Sorted ascending")) << listing(all);
    ASSERT_TRUE(click_seen(*s, win, c, *header("Name")));
    ASSERT_TRUE(sort_heard("Name", "Sorted ascending")) << listing(all);
    EXPECT_EQ(testing::description(c, *header("CPU  ")), "");

    // The name typed into the search field through the seat: the group alone is left, its row
    // read as its name and count.
    const Seen* field = nullptr;
    for (const Seen& e : all)
        if (e.name == "Search processes" && e.role != "label") field = &e;
    ASSERT_NE(field, nullptr) << listing(all);
    ASSERT_TRUE(click_seen(*s, win, c, *field));
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in " + id + " " + comptest::hex_of("tasks-herd")));
    ASSERT_TRUE(wait_tree(c, app, all, [](const auto& now) {
        return has_name(now, "Background processes (1)") && has_name(now, "tasks-herd (3)");
    })) << listing(all) << s->log();

    // Captured: the sidebar's mini graphs have the CPU and memory colours; the table rows ink.
    auto shot = capture_until(*s, win.id, [&](const compipc::Picture& p) {
        return count_color(p, 0, 60, 250, 200, {0x2a, 0x78, 0xd6, 255}) > 20 &&
               count_color(p, 0, 60, 250, 260, {0xeb, 0x68, 0x34, 255}) > 20;
    });
    ASSERT_TRUE(shot) << s->log();
    const std::string kept = keep(*shot, "tasks-processes.png");
    EXPECT_GT(count_color(*shot, 0, 60, 250, 200, {0x2a, 0x78, 0xd6, 255}), 20) << "the CPU graph: " << kept;
    const Rgba table_bg = shot->at(700, 500);
    EXPECT_GT(count_unlike(*shot, 270, 95, 300, 25, table_bg, 60), 50) << "the section heading's ink: " << kept;
    EXPECT_GT(count_unlike(*shot, 270, 130, 300, 30, table_bg, 60), 50) << "the group row's ink: " << kept;
    EXPECT_EQ(count_unlike(*shot, 270, 200, 800, 300, table_bg, 60), 0) << "no other row: " << kept;

    // Select the group's row, open it with Right and close it with Left.
    // A click while the filtered table is still being laid out can miss the row and leave the
    // search field focused (Right then moves its caret): the row is clicked again, read afresh.
    const std::string first_pid = "tasks-herd " + std::to_string(herd[0].pid);  // its row, name and pid
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        all = tree_of(c, app);
        if (has_name(all, first_pid)) break;
        const Seen* row_name = named(all, "table cell", "tasks-herd (3)");
        ASSERT_NE(row_name, nullptr) << listing(all);
        ASSERT_TRUE(click_seen(*s, win, c, *row_name));
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Right"));
        opened = wait_tree(c, app, all, [&](const auto& now) { return has_name(now, first_pid); },
                           std::chrono::seconds(8));
    }
    ASSERT_TRUE(wait_tree(c, app, all, [&](const auto& now) { return has_name(now, first_pid); })) << listing(all);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Left"));
    ASSERT_TRUE(wait_tree(c, app, all, [&](const auto& now) { return !has_name(now, first_pid); })) << listing(all);

    // Delete ends every process of the group with SIGTERM.
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Delete"));
    for (testkit::Process& p : herd) {
        int status = -1;
        ASSERT_TRUE(testkit::wait_for([&] { return ::waitpid(p.pid, &status, WNOHANG) == p.pid; },
                                      std::chrono::seconds(20)))
            << p.pid << "\n" << s->log();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        p.pid = -1;
    }
    ASSERT_TRUE(wait_tree(c, app, all, [](const auto& now) { return has_prefix(now, "tasks-herd was asked to close."); }))
        << listing(all);
    ASSERT_TRUE(wait_tree(c, app, all, [](const auto& now) { return !has_name(now, "tasks-herd (3)"); })) << listing(all);
    auto after = capture_until(*s, win.id, [&](const compipc::Picture& p) {
        return count_changed(*shot, p, 280, 100, 800, 200) > 200;
    });
    ASSERT_TRUE(after);
    keep(*after, "tasks-processes-ended.png");

    // A number finds a process by the start of its pid.
    auto one = testkit::spawn({(bin / "tasks-herd").string(), "301"});
    ASSERT_TRUE(one);
    const std::string pid = std::to_string(one->pid);
    ASSERT_TRUE(click_seen(*s, win, c, *named(all, "", "Search processes")));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " ctrl+a"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in " + id + " " + comptest::hex_of(pid)));
    ASSERT_TRUE(wait_tree(c, app, all, [&](const auto& now) {
        return has_name(now, "tasks-herd") && !has_prefix(now, "Apps (");
    })) << "the task manager's own window is no match\n" << listing(all);
}

// The table sorted from the keyboard, its headers being no Tab stops: the row menu (the Menu
// key on the selected row) has "Sort by", whose columns and directions sort the rows.
TEST(Tasks_End_To_End, SortedFromTheKeyboardThroughTheRowMenu) {
    std::string error;
    auto t = testing::hear_tasks(error);
    ASSERT_TRUE(t) << error;
    Session* s = &*t->s;
    const Window win = t->win;
    dbus::Connection& c = *t->reader;
    const Object app = t->app;
    const std::string id = t->id;

    const fs::path bin = s->dir.path / "herd";
    fs::create_directories(bin);
    std::vector<testkit::Process> herd;
    for (std::string name : {"tasks-sort-b", "tasks-sort-a", "tasks-sort-c"}) {
        fs::copy_file("/bin/sleep", bin / name);
        auto p = testkit::spawn({(bin / name).string(), "300"});
        ASSERT_TRUE(p) << p.error();
        herd.push_back(std::move(*p));
    }
    std::vector<Seen> all;
    const Seen* field = wait_named(c, app, all, "", "Search processes");
    ASSERT_NE(field, nullptr) << listing(all);
    ASSERT_TRUE(click_seen(*s, win, c, *field));
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in " + id + " " + comptest::hex_of("tasks-sort")));
    // The rows' names in the order the table shows them.
    const auto order = [](const std::vector<Seen>& now) {
        std::string out;
        for (const Seen& e : now)
            if (e.role == "table cell" && e.name.starts_with("tasks-sort-")) out += e.name.back();
        return out;
    };
    ASSERT_TRUE(wait_tree(c, app, all, [&](const auto& now) { return order(now).size() == 3; })) << listing(all);

    // The first row selected with a click; then keys alone.
    const Seen* first = nullptr;
    for (const Seen& e : all)
        if (e.role == "table cell" && e.name.starts_with("tasks-sort-")) {
            first = &e;
            break;
        }
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(click_seen(*s, win, c, *first));
    const auto sort_through_menu = [&](std::string_view in_submenu, std::string_view want) {
        SCOPED_TRACE(std::string(in_submenu) + " for " + std::string(want));
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Menu"));
        ASSERT_NE(wait_named(c, app, all, "", "Copy the command"), nullptr) << listing(all);
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " End"));
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Right"));
        ASSERT_NE(wait_named(c, app, all, "radio menu item", "Name"), nullptr) << listing(all);
        if (want == "abc") {
            // The menu and its "Sort by" open beside the selected row, captured for a look.
            auto shot = capture_until(*s, win.id, [&](const compipc::Picture& p) {
                return count_unlike(p, 0, 0, p.w, p.h, p.at(700, 600), 60) > 0;
            });
            ASSERT_TRUE(shot);
            keep(*shot, "tasks-sort-menu.png");
        }
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " " + std::string(in_submenu)));
        ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Return"));
        EXPECT_TRUE(wait_tree(c, app, all, [&](const auto& now) { return order(now) == want; })) << listing(all);
        EXPECT_EQ(named(all, "", "Copy the command"), nullptr) << "the menu closed";
    };
    sort_through_menu("Home", "abc");  // Name, A to Z
    auto name = testing::header(all, "Name");
    ASSERT_TRUE(name);
    EXPECT_EQ(testing::description(c, *name), "Sorted ascending");
    sort_through_menu("End", "cba");  // Z to A
    EXPECT_EQ(testing::description(c, *testing::header(all, "Name")), "Sorted descending");
}

}  // namespace
}  // namespace veska_tasks
