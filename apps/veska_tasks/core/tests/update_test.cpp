// The update step: the sampling cycle on the virtual clock (with an nvidia-smi that hangs),
// the sort requests, the selection and the row menu, open groups, toasts, the sidebar, the
// theme rebuilt only when its settings changed.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/veska_tasks/core/state.hpp"
#include "apps/veska_tasks/sample/sample.hpp"
#include "apps/veska_tasks/testing/proc_tree.hpp"
#include "apps/veska_tasks/testing/rows.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_tasks {
namespace {

using testing::row;
namespace fs = std::filesystem;

// A state holding one windowed group of two processes and two background groups.
State with_rows() {
    State s = init();
    auto snap = std::make_shared<Snapshot>();
    snap->rows = {row(10, 1, "app"), row(11, 10, "app"), row(20, 1, "solo"), row(30, 1, "zz")};
    snap->windows = {{5, 10, "app", "t"}};
    snap->total = 100;
    snap->mono_ns = 1;
    update(s, Msg{msg::Sampled{snap}});
    return s;
}

std::vector<veska::Cmd_Kind> kinds(const Cmd& c) {
    std::vector<veska::Cmd_Kind> out;
    for (const veska::Cmd_Core* k : veska_test::cmd_leaves(c.core)) out.push_back(k->kind);
    return out;
}

TEST(Update, SortRequests) {
    State s = init();
    EXPECT_EQ(s.model.sort_col, 1);
    EXPECT_FALSE(s.model.sort_asc);
    const std::tuple<int, int, bool> steps[] = {{3, 3, false}, {3, 3, true}, {9, 5, false}, {-2, 0, true}, {0, 0, false}};
    for (auto [col, want_col, want_asc] : steps) {
        update(s, Msg{msg::Sort_By{col}});
        EXPECT_EQ(s.model.sort_col, want_col) << col;
        EXPECT_EQ(s.model.sort_asc, want_asc) << col;
    }
    // From the "Sort by" menu: the column chosen keeps its direction, which is chosen apart, and
    // the menu closes.
    s.menu_shown = true;
    update(s, Msg{msg::Sort_By{0, false}});
    EXPECT_EQ(s.model.sort_col, 0);
    EXPECT_FALSE(s.model.sort_asc) << "the sorted column chosen again keeps its direction";
    EXPECT_FALSE(s.menu_shown);
    update(s, Msg{msg::Sort_By{2, false}});
    EXPECT_EQ(s.model.sort_col, 2);
    EXPECT_FALSE(s.model.sort_asc) << "a figure column starts descending";
    s.menu_shown = true;
    update(s, Msg{msg::Sort_Dir{false}});
    EXPECT_TRUE(s.model.sort_asc);
    EXPECT_EQ(s.model.sort_col, 2);
    EXPECT_FALSE(s.menu_shown);
    update(s, Msg{msg::Sort_Dir{true}});
    EXPECT_FALSE(s.model.sort_asc);
}

TEST(Update, SelectionMenusAndOpenGroups) {
    State s = with_rows();
    // Lines: heading, =app, heading, =solo, =zz (sorted by CPU, all 0: by name).
    ASSERT_EQ(s.model.lines.size(), 5u);
    update(s, Msg{msg::Select{0}});
    EXPECT_TRUE(s.sel_key.empty() && s.sel.rows.empty()) << "a heading";
    update(s, Msg{msg::Select{99}});
    EXPECT_TRUE(s.sel_key.empty() && s.sel.rows.empty());
    update(s, Msg{msg::Row_Menu{0}});
    EXPECT_FALSE(s.menu_shown);
    // The heading's menu key says why nothing opens, once while that is shown.
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text,
              "\u201cApps\u201d is a section heading, with no menu: each program's row under it has one.");
    EXPECT_FALSE(s.toasts[0].alert);
    update(s, Msg{msg::Row_Menu{0}});
    EXPECT_EQ(s.toasts.size(), 1u);
    update(s, Msg{msg::Row_Menu{2}});
    EXPECT_EQ(s.toasts.size(), 2u);
    EXPECT_TRUE(s.toasts[1].text.starts_with("\u201cBackground processes\u201d")) << s.toasts[1].text;
    s.toasts.clear();
    update(s, Msg{msg::Force_Ask{}});
    EXPECT_FALSE(s.force_shown) << "nothing selected";

    // A group with one process doesn't open; the windowed group opens and closes.
    update(s, Msg{msg::Select{3}});
    update(s, Msg{msg::Open_Selected{true}});
    EXPECT_EQ(s.model.lines.size(), 5u);
    update(s, Msg{msg::Select{1}});
    EXPECT_EQ(s.sel_key, "g:w:app");
    update(s, Msg{msg::Open_Selected{true}});
    ASSERT_EQ(s.model.lines.size(), 7u);
    update(s, Msg{msg::Open_Selected{true}});
    EXPECT_EQ(s.model.lines.size(), 7u) << "already open";
    update(s, Msg{msg::Row_Menu{2}});
    EXPECT_TRUE(s.menu_shown);
    EXPECT_EQ(s.sel_key, "p:10/100");
    update(s, Msg{msg::Open_Selected{false}});
    EXPECT_EQ(s.model.lines.size(), 7u) << "a process line is selected";
    update(s, Msg{msg::Force_Ask{}});
    EXPECT_FALSE(s.menu_shown);
    EXPECT_TRUE(s.force_shown);
    update(s, Msg{msg::Force_Cancel{}});
    EXPECT_FALSE(s.force_shown);
    update(s, Msg{msg::Toggle{0}});
    EXPECT_EQ(s.model.lines.size(), 5u);
    EXPECT_TRUE(s.sel.rows.empty()) << "the selected process line is gone";
    update(s, Msg{msg::Toggle{-1}});
    update(s, Msg{msg::Toggle{99}});
    EXPECT_EQ(s.model.lines.size(), 5u);

    // Activate: a group with a window is focused, not opened; one without opens; a
    // process line is only selected.
    Cmd go = update(s, Msg{msg::Activate{1}});
    EXPECT_EQ(kinds(go), std::vector{veska::Cmd_Kind::Job});
    EXPECT_EQ(*veska::job_peek<std::uint32_t>(veska_test::cmd_leaves(go.core)[0]->data), 5u) << "its window";
    EXPECT_EQ(s.model.lines.size(), 5u);
    EXPECT_EQ(s.sel_key, "g:w:app");
    EXPECT_TRUE(kinds(update(s, Msg{msg::Activate{3}})).empty());
    EXPECT_EQ(s.model.lines.size(), 5u) << "one process: nothing to open";
    update(s, Msg{msg::Select{3}});
    EXPECT_EQ(kinds(update(s, Msg{msg::Go_To_Window{}})), std::vector<veska::Cmd_Kind>{}) << "no window";
}

TEST(Update, ToastsSidebarAndClose) {
    State s = init();
    s.toasts = {{1, "one"}, {2, "two"}};
    update(s, Msg{msg::Toast_Done{7}});
    EXPECT_EQ(s.toasts.size(), 2u);
    update(s, Msg{msg::Toast_Done{1}});
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].id, 2);
    for (auto [w, want] : {std::pair{100.0f, 190.0f}, {500.0f, 360.0f}, {250.0f, 250.0f}}) {
        update(s, Msg{msg::Sidebar_Width{w}});
        EXPECT_EQ(s.sidebar_w, want);
    }
    EXPECT_EQ(kinds(update(s, Msg{msg::Close{}})), std::vector{veska::Cmd_Kind::Quit});
}

TEST(Update, TheThemeIsRebuiltWhenItsSettingsChange) {
    State s = init();
    const std::string before = s.theme.name;
    update(s, Msg{msg::Appearance_Changed{}});
    EXPECT_EQ(s.theme.name, before);
    fs::create_directories(fs::path(s.conf_path).parent_path());
    std::ofstream(s.conf_path) << "theme = light\n";
    update(s, Msg{msg::Appearance_Changed{}});
    EXPECT_NE(s.theme.name, before);
    EXPECT_FALSE(s.theme.dark);
    fs::remove(s.conf_path);
}

// The cycle: one sampling thread for the program's life, asked 700 ms after the first
// snapshot and 2000 ms after the others; with an nvidia-smi that never ends, each sample
// waits for the deadline and the next still comes.
TEST(Update, TheSamplingCycleOnTheVirtualClock) {
    testing::Tree t;
    t.put("proc/stat", "cpu  1 2 3 4 5 6 7 8\n");
    t.put("sys/class/drm/card0/device/uevent", "DRIVER=nvidia\nPCI_SLOT_NAME=0000:01:00.0\n");
    t.put("bin/nvidia-smi", "#!/bin/sh\nexec sleep 600\n");
    fs::permissions(t.dir.path / "bin/nvidia-smi", fs::perms::owner_all);
    const std::string old_path = ::getenv("PATH");
    ::setenv("PATH", (t.path("bin") + ":" + old_path).c_str(), 1);
    sample_source() = {.proc = t.path("proc"), .sys = t.path("sys"), .passwd = t.path("passwd"),
                       .nvidia_deadline = std::chrono::milliseconds(300), .windows = false};

    State s = init();
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    Cmd first = start(s);
    EXPECT_TRUE(g_gpu_per_process.load());
    EXPECT_EQ(kinds(first), std::vector{veska::Cmd_Kind::Job});
    rt.run(std::move(first));
    auto sampled = [&] {
        return std::ranges::count_if(rt.delivered, [](const Msg& m) { return std::holds_alternative<msg::Sampled>(m); });
    };
    // The samples delivered once there are `n`.
    auto until = [&](std::ptrdiff_t n) {
        return testkit::wait_for(
            [&] {
                rt.drain();
                return sampled() >= n;
            },
            std::chrono::seconds(20));
    };
    ASSERT_TRUE(until(1));
    EXPECT_EQ(sampled(), 1);
    EXPECT_EQ(s.samples, 1);
    ASSERT_EQ(rt.delays.size(), 1u);
    EXPECT_EQ(rt.delays[0].at_ms, 700);
    EXPECT_TRUE(g_gpu_per_process.load()) << "the snapshot listed an adapter";
    EXPECT_EQ(s.perf.gpus.size(), 1u);
    rt.advance(699);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rt.drain();
    EXPECT_EQ(sampled(), 1) << "no sample before 700 ms";
    rt.advance(1);
    ASSERT_TRUE(until(2)) << "sampling goes on after the deadline";
    EXPECT_EQ(rt.jobs.size(), 1u) << "the same thread";
    ASSERT_EQ(rt.delays.size(), 1u);
    EXPECT_EQ(rt.delays[0].at_ms, 700 + 2000);
    rt.advance(2000);
    ASSERT_TRUE(until(3));
    EXPECT_EQ(s.samples, 3);
    EXPECT_EQ(rt.jobs.size(), 1u);

    // A machine with no adapter turns the per-process scan off.
    fs::remove_all(t.dir.path / "sys");
    rt.advance(2000);
    ASSERT_TRUE(until(4));
    EXPECT_FALSE(g_gpu_per_process.load());
    ::setenv("PATH", old_path.c_str(), 1);
    sample_source() = {};
    g_gpu_per_process = true;
}

}  // namespace
}  // namespace veska_tasks
