/*
 * Checks how bars that hide on overlap learn that a window covers them. A background job polls the
 * compositor over its socket, parses the window list and posts it when it differs from the last
 * one. The shell stores the posted list and works out a covered flag per bar surface from it, the
 * screens and the places of the open surfaces. hide_sync starts and cancels the job as the bars'
 * settings require, so it has to run after the bars change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "apps/tanvo_shell/bars/hide.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/testing/fake_ipc.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"

namespace {

using namespace tanvo_shell;
using namespace shelltest;
using namespace std::chrono_literals;

TEST(ShellHide, WhatCoversABar) {
    veska::Rect bar{0, 0, 1280, 32};  // a top bar, in its screen's coordinates
    struct Case {
        const char* name;
        Hide_Window w;
        bool covers;
    };
    // Window rectangles are global, so the screen's origin (1280, 0) is taken off first: x 1380
    // becomes 100 on the bar's screen. Overlap is strict: a window starting at y 32 only touches a
    // bar that ends there, while 31 cuts into it. A fullscreen window is judged by its output
    // alone, which is why a 1 × 1 rectangle still covers; minimized overrides both. The last
    // window ends at 900 + 380 = 1280, just short of the screen.
    const Case cases[] = {
        {"a window over it", {"B", false, false, 1380, 10, 400, 300}, true},
        {"a window below it", {"B", false, false, 1380, 40, 400, 300}, false},
        {"touching its edge", {"B", false, false, 1280, 32, 400, 300}, false},
        {"one pixel into it", {"B", false, false, 1280, 31, 400, 300}, true},
        {"fullscreen on this screen", {"B", true, false, 0, 0, 1, 1}, true},
        {"fullscreen on the other screen", {"A", true, false, 1280, 0, 1280, 720}, false},
        {"minimized, even fullscreen", {"B", true, true, 1280, 0, 1280, 720}, false},
        {"left of the screen's origin", {"B", false, false, 900, 0, 380, 300}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(covers(c.w, "B", {1280, 0}, bar), c.covers) << c.name;
}

TEST(ShellHide, TheWatchRunsWhileABarHidesOnOverlap) {
    State s;
    s.bars = {bar("always", "autohide = always\n")};
    EXPECT_EQ(hide_sync(s).core.kind, veska::Cmd_Kind::None);  // always needs no windows
    s.bars.push_back(bar("over", "autohide = overlap\n"));
    auto started = hide_sync(s);
    EXPECT_EQ(started.core.kind, veska::Cmd_Kind::Job);
    EXPECT_EQ(started.core.tag, job_hide);
    EXPECT_EQ(hide_sync(s).core.kind, veska::Cmd_Kind::None);  // already running

    std::vector<veska::Screen> screens = {screen("A"), screen("B", 1280)};
    std::uint64_t on_a = bar_surface_key("over", "A"), on_b = bar_surface_key("over", "B");
    // Each place is relative to its own screen, so both surfaces have the same rectangle and only
    // the output tells them apart.
    std::vector<veska::Known_Surface> places = {{on_a, {0, 688, 1280, 32}, "A"}, {on_b, {0, 688, 1280, 32}, "B"}};
    hide_update(s, Hide_Windows{{{"B", true, false, 1280, 0, 1280, 720}}}, screens, places);
    EXPECT_FALSE(s.hide_covered[on_a]);
    EXPECT_TRUE(s.hide_covered[on_b]);
    // Checked with contains because operator[] would add a missing key and read it as false,
    // hiding the difference.
    EXPECT_FALSE(s.hide_covered.contains(bar_surface_key("always", "A")));
    // A surface that moved to another screen, or is not open yet, is not covered.
    places[1].output = "A";
    hide_covered_all(s, false, screens, places);
    EXPECT_FALSE(s.hide_covered[on_b]);

    // Without the last overlap bar the job has no reader: it is cancelled by the tag it was
    // started with, and its list and flags are cleared so that no stale flag outlives it.
    s.bars.pop_back();
    auto stopped = hide_sync(s);
    EXPECT_EQ(stopped.core.kind, veska::Cmd_Kind::Cancel);
    EXPECT_EQ(stopped.core.tag, job_hide);
    EXPECT_TRUE(s.hide_covered.empty());
    EXPECT_TRUE(s.hide_windows.empty());
    hide_update(s, Hide_Windows{{{"B", true, false, 0, 0, 1, 1}}}, screens, places);  // too late: dropped
    EXPECT_TRUE(s.hide_windows.empty());
}

TEST(ShellHide, OnlyAChangedListIsPosted) {
    // Both are shared between the server's handler and the test body, hence atomic.
    std::atomic<int> polls{0};
    std::atomic<int> x{100};
    Fake_Ipc server([&](const Ipc_Request& r) {
        int n = polls++;
        // The counters of a window drawing change with every poll; what auto-hide reads does not.
        std::string w = R"([{"id":1,"output":"DP-1","fullscreen":false,"minimized":false,"commits":)" +
                        std::to_string(n) + R"(,"idle_ms":)" + std::to_string(n * 400) + R"(,"rect":{"x":)" +
                        std::to_string(x.load()) + R"(,"y":0,"width":300,"height":200}}])";
        return ipc_frame(r.type, w);
    });
    // The socket variable must be set before the job starts. Destruction runs in reverse, so the
    // job goes first, then the variable, then the server.
    Env sock("TANVOSOCK", server.path.c_str());
    Job_Run run(hide_windows_work);
    std::vector<Msg> got;
    auto gather = [&] {
        for (Msg& m : run.take()) got.push_back(std::move(m));
    };
    // Four polls mean that at least three answers with differing counters went out, yet only one
    // message may have been posted.
    ASSERT_TRUE(testkit::wait_for([&] { return polls >= 4; }, 20s));
    gather();
    ASSERT_EQ(got.size(), 1u);
    // A reference into got: use it before gather runs again, since push_back may move the
    // elements.
    auto& first = std::get<Hide_Windows>(got[0]).windows;
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (Hide_Window{"DP-1", false, false, 100, 0, 300, 200}));
    // A moved window is a real change, so exactly one more message must follow.
    x = 500;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            gather();
            return got.size() == 2;
        },
        20s));
    EXPECT_EQ(std::get<Hide_Windows>(got[1]).windows[0].x, 500);
}

// Unknown fields such as the title are skipped and missing ones keep their defaults, so an empty
// object still counts as a window. A top level that isn't an array, or text cut short, fails as a
// whole instead of giving a partial list.
TEST(ShellHide, WindowLists) {
    auto list = parse_windows(
        R"([{"output":"A","fullscreen":true,"minimized":false,"rect":{"x":1,"y":2,"width":3,"height":4},"title":"t"},{}])");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0], (Hide_Window{"A", true, false, 1, 2, 3, 4}));
    EXPECT_EQ((*list)[1], Hide_Window{});
    EXPECT_FALSE(parse_windows("{}"));
    EXPECT_FALSE(parse_windows("[{"));
}

}  // namespace
