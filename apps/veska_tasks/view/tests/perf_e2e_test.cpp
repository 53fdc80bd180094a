// The performance pages end to end on the project's compositor: a click on the CPU row of
// the sidebar shows its page with the chart of the last three minutes in the page's
// colour and the processor's facts; the memory row its own page.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "apps/veska_tasks/testing/heard.hpp"

using namespace e2e;

namespace veska_tasks::perf_e2e_test {
using e2e::Window;  // not the task list's own, which a neighbour's headers bring in
namespace {

TEST(Tasks_End_To_End, TheCpuAndMemoryPages) {
    std::string error;
    auto t = testing::hear_tasks(error);
    ASSERT_TRUE(t) << error;
    Session* s = &*t->s;
    const Window win = t->win;
    dbus::Connection& c = *t->reader;
    const Object app = t->app;
    const std::string id = t->id;

    std::vector<Seen> all;
    ASSERT_TRUE(wait_tree(c, app, all, [](const auto& now) { return named(now, "push button", "CPU") != nullptr; }))
        << listing(all);
    ASSERT_TRUE(click_seen(*s, win, c, *named(all, "push button", "CPU")));
    ASSERT_NE(wait_named(c, app, all, "", "Logical processors"), nullptr) << listing(all);
    EXPECT_NE(named(all, "", "Up for"), nullptr);
    EXPECT_NE(named(all, "", "CPU use"), nullptr) << "the chart\n" << listing(all);

    // The chart fills under its line in the CPU colour once a few samples are in.
    const Rgba cpu{0x2a, 0x78, 0xd6, 255};
    auto page = capture_until(
        *s, win.id, [&](const compipc::Picture& p) { return count_like(p, 270, 60, 840, 330, cpu, 40) > 40; },
        std::chrono::seconds(30));
    ASSERT_TRUE(page) << s->log();
    const std::string kept = keep(*page, "tasks-cpu.png");
    EXPECT_GT(count_like(*page, 270, 60, 840, 330, cpu, 40), 40) << kept;

    ASSERT_TRUE(click_seen(*s, win, c, *named(all, "push button", "Memory")));
    ASSERT_NE(wait_named(c, app, all, "", "Swap in use"), nullptr) << listing(all);
    EXPECT_NE(named(all, "", "Memory in use"), nullptr) << listing(all);
    EXPECT_EQ(named(all, "", "Logical processors"), nullptr);
    auto memory = capture_until(*s, win.id, [&](const compipc::Picture& p) {
        return count_like(p, 270, 60, 840, 330, {0xeb, 0x68, 0x34, 255}, 40) > 40;
    });
    ASSERT_TRUE(memory);
    keep(*memory, "tasks-memory.png");
}

}  // namespace
}  // namespace veska_tasks
