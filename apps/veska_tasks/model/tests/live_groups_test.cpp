// Live grouping on the project's compositor: two sample programs' windows with their ids,
// titles and pids; the first program's windowless grandchild joins its group, and two
// unrelated python3 stay out of it.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/appdb/appdb.hpp"
#include "apps/veska_tasks/model/model.hpp"
#include "apps/veska_tasks/sample/sample.hpp"
#include "apps/veska_tasks/testing/env.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;

namespace veska_tasks {
namespace {

using testing::Env;

// Uses real processes, so each check waits for the state it needs. The outer shell puts an inner
// shell in the background and then becomes the sample through exec, keeping its pid. The true
// after the sleep makes the inner shell stay as the parent, which leaves the sleeper two steps
// below the window's owner.
TEST(Live_Groups, TwoSampleProgramsAndTheirProcesses) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const std::string sample = (bin_dir() / "toolkit-sample").string();
    // The first program's window; its grandchild, a sleeper, owns none.
    ASSERT_TRUE(run_app(*s, {"/bin/sh", "-c", "sh -c 'sleep 300; true' & exec " + sample}, {}, error)) << error;
    // Started directly, so it has to be given the compositor's display and runtime directory
    // itself.
    auto second = testkit::spawn({sample},
                                 {.env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                          "XDG_RUNTIME_DIR=" + s->comp->runtime.string(), "DISPLAY="}});
    ASSERT_TRUE(second);
    // Both run code from the command line and have no script to be named after, so they share the
    // key "python3".
    auto py1 = testkit::spawn({"python3", "-c", "import time; time.sleep(300)"});
    auto py2 = testkit::spawn({"python3", "-c", "import time; time.sleep(301)"});
    ASSERT_TRUE(py1 && py2);
    // Names this session's compositor socket in the environment before the windows are read below.
    Env e("TANVOSOCK", comptest::ipc_path(*s->comp).string());

    std::vector<Window> windows;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            windows = read_windows();
            return windows.size() >= 2;
        },
        std::chrono::seconds(60)))
        << s->log();
    for (const Window& w : windows) {
        EXPECT_EQ(w.app_id, "org.tanvo.ToolkitSample");
        EXPECT_EQ(w.title, "Toolkit sample");
    }
    std::vector<std::int64_t> pids;
    for (const Window& w : windows) pids.push_back(w.pid);
    EXPECT_NE(std::ranges::find(pids, s->app.pid), pids.end()) << "the first program, after its shell's exec";
    EXPECT_NE(std::ranges::find(pids, second->pid), pids.end());

    Model m;
    const appdb::App_List apps;
    Snapshot snap;
    const Proc* sleeper = nullptr;
    ASSERT_TRUE(testkit::wait_for([&] {
        snap = take_sample({});
        model_adopt(m, snap, apps);
        // Each adoption refills m.procs, so a pointer from the try before must not be kept.
        sleeper = nullptr;
        for (const Proc& p : m.procs)
            if (p.s.app == "sleep" && p.s.cmd == "sleep 300") sleeper = &p;
        return sleeper && m.procs.size() > 3;
    }));
    const Group& g = m.groups[std::size_t(sleeper->group)];
    EXPECT_EQ(g.key, "org.tanvo.ToolkitSample");
    EXPECT_TRUE(g.windowed);
    EXPECT_NE(g.window, 0u);
    auto group_of = [&](pid_t pid) {
        auto it = std::ranges::find(m.procs, std::int64_t(pid), [](const Proc& p) { return p.s.pid; });
        // The -1 stands for a pid that is not in the snapshot. It is ruled out for py1 below
        // before its group is used as an index.
        return it == m.procs.end() ? -1 : it->group;
    };
    EXPECT_EQ(group_of(s->app.pid), sleeper->group);
    EXPECT_EQ(group_of(second->pid), sleeper->group) << "two windows of one application id";
    ASSERT_NE(group_of(py1->pid), -1);
    EXPECT_NE(group_of(py1->pid), sleeper->group) << "an unrelated python3 stays out";
    // Their arguments differ, 300 and 301 seconds, yet they form one group because the key is the
    // executable's name.
    EXPECT_EQ(group_of(py1->pid), group_of(py2->pid));
    EXPECT_EQ(m.groups[std::size_t(group_of(py1->pid))].key, "python3");
}

}  // namespace
}  // namespace veska_tasks
