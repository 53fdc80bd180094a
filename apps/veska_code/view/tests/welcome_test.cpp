// The welcome page's day labels of recent projects, its menu that removes one, and its two
// columns, one under the other in a narrow window.
#include <gtest/gtest.h>

#include "apps/veska_code/state.hpp"
#include "apps/veska_code/view/tests/code_rig.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_code {
namespace {

TEST(Code_Editor_Welcome, RecentDayLabelsInUtc) {
    // Wednesday 2026-12-30 10:00:00 UTC.
    const std::int64_t now = 1798624800, h = 3600, day = 86400;
    struct Row {
        std::int64_t opened;
        std::string_view want;
    } rows[] = {{0, ""},
                {-5, ""},
                {now - 10 * h, "Today"},                // 00:00 the same day
                {now - 10 * h - 1, "Yesterday"},        // 23:59:59 the day before
                {now - 34 * h, "Yesterday"},            // 00:00 the day before
                {now - 34 * h - 1, "Monday"},           // under two days, but the day before yesterday
                {now - 3 * day, "Sunday"},
                {now - 6 * day, "Thursday"},
                {now - 7 * day, "23 Dec"},
                {now - 8 * day, "22 Dec"},
                {now - 363 * day, "1 Jan"},
                {now - 400 * day, "25 Nov 2025"}};
    for (const Row& r : rows) EXPECT_EQ(recent_when(r.opened, now), r.want) << now - r.opened;
}

// A recent project's menu is node -100 - i of the window; only rows that exist get one, and
// removing the project closes it and rewrites recent.conf without it.
TEST(Code_Editor_Welcome, RecentProjectMenuRemovesTheRow) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard state{"XDG_STATE_HOME", dir.path.string()};
    State s;
    Win& w = win_new(s);
    s.recent = {{"/a", 30, false}, {"/b", 20, false}, {"/c", 10, false}};
    for (auto [node, want] : {std::pair<std::int64_t, std::int64_t>{-100, -100}, {-102, -102}, {-103, -1}, {-99, -1}}) {
        w.menu_node = -1;
        (void)update(s, msg::Tree_Menu{w.id, node});
        EXPECT_EQ(w.menu_node, want) << node;
    }
    (void)update(s, msg::Tree_Menu{w.id, -101});
    (void)update(s, msg::Recent_Remove{-100 - w.menu_node});
    EXPECT_EQ(w.menu_node, -1) << "the menu closes with its row gone";
    ASSERT_EQ(s.recent.size(), 2u);
    EXPECT_EQ(s.recent[1].path, "/c");
    EXPECT_EQ(files::read_small_file((dir.path / "tanvo/code/recent.conf").string(), 1 << 16), "30\t/a\n10\t/c\n");
    (void)update(s, msg::Tree_Menu{w.id, -100});
    (void)update(s, msg::Tree_Menu_Close{w.id});
    EXPECT_EQ(w.menu_node, -1);
}

// The start column and the recent projects side by side while they fit, and the recent
// projects under the start column when they don't.
TEST(Code_Editor_Welcome, TheColumnsStackInANarrowWindow) {
    for (auto [width, stacked] : {std::pair{1100.0f, false}, {600.0f, true}}) {
        Code_Rig r({width, 700});
        r.s.recent = {{"/tmp/alpha", 10, true}};
        r.show();
        const veska::Node start = r.named("Open Folder\u2026"), recent = r.named("Open alpha");
        ASSERT_NE(start, veska::no_node) << width;
        ASSERT_NE(recent, veska::no_node) << width;
        const veska::Rect a = veska::node_get(r.t(), start)->abs, b = veska::node_get(r.t(), recent)->abs;
        if (stacked) {
            EXPECT_GE(b.y, a.y + a.h) << "under the start column at " << width;
            EXPECT_LE(b.x + b.w, width) << "inside the window";
        } else {
            EXPECT_GE(b.x, a.x + a.w) << "beside the start column at " << width;
            EXPECT_LT(b.y, a.y + a.h);
        }
    }
}

}  // namespace
}  // namespace veska_code
