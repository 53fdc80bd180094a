// The subscriptions follow the state: a watch per shown folder, the timers only while
// their work runs, nothing of the windows in the background.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::subs_test {
namespace {

std::vector<veska::Sub<Msg>> subs_of(State& s) {
    std::vector<veska::Sub<Msg>> out;
    subscriptions(s, out);
    return out;
}
// Points into the given vector, so the result is good only as long as that vector is. The calls on
// subs_of(s) below use it within the same expression, before the temporary goes.
const veska::Sub_Core* with_tag(const std::vector<veska::Sub<Msg>>& subs, std::uint64_t tag) {
    for (const auto& s : subs)
        if (s.core.tag == tag) return &s.core;
    return nullptr;
}

// A folder watch has the window's id in the upper 32 bits of its tag and 1 in the lower ones:
// window 2 gives 2 * 2^32 + 1. That keeps it apart from the small fixed tags such as 3, 4 and 5.
TEST(Subs, FolderWatchesFollowTheWindows) {
    testkit::Temp_Dir t("files-subs");
    const std::string T = t.path.string();
    State s = testing::state_for({T});
    // The state starts with window 1 on T, so these two become windows 2 and 3.
    testing::run(win_open(s, T, ""));
    testing::run(win_open(s, "search://", ""));
    auto subs = subs_of(s);
    const veska::Sub_Core* one = with_tag(subs, (1ull << 32) + 1);
    const veska::Sub_Core* two = with_tag(subs, (2ull << 32) + 1);
    ASSERT_TRUE(one && two) << "two windows on one folder: two watches";
    EXPECT_EQ(one->path, T);
    EXPECT_EQ(one->kind, veska::Sub_Kind::Watch);
    EXPECT_FALSE(with_tag(subs, (3ull << 32) + 1)) << "no watch for a search";
    EXPECT_FALSE(with_tag(subs, 3)) << "no transfer tick without transfers";
    EXPECT_FALSE(with_tag(subs, 5)) << "no zoom timer without a zoom";
    EXPECT_TRUE(with_tag(subs, 4));
    // The path is set directly, without navigating, since subscriptions looks at nothing but the
    // state.
    s.windows[2]->path = "recent://";
    EXPECT_EQ(with_tag(subs_of(s), (3ull << 32) + 1)->path, s.recent_list);
    // The backups shown follow the repository's records: a backup made or deleted meanwhile.
    s.windows[2]->path = "backup://";
    EXPECT_FALSE(with_tag(subs_of(s), (3ull << 32) + 1)) << "no backups set up";
    s.bk_root = T + "/Tanvo Backups";
    EXPECT_EQ(with_tag(subs_of(s), (3ull << 32) + 1)->path, s.bk_root + "/snapshots");

    s.jobs_present = true;
    s.zoom_anim = true;
    s.shown = false;
    // Replaces the vector that one and two point into; neither may be used from here on.
    subs = subs_of(s);
    EXPECT_EQ(with_tag(subs, 3)->every_ms, 200);
    EXPECT_EQ(with_tag(subs, 5)->every_ms, 16);
    EXPECT_FALSE(with_tag(subs, (1ull << 32) + 1)) << "in the background no folder is watched";
    EXPECT_FALSE(with_tag(subs, 4));
    EXPECT_TRUE(with_tag(subs, 2)) << "the settings watches stay";
}

}  // namespace
}  // namespace veska_files::subs_test
