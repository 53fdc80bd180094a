// The background checks' rules on a clock of the test's: the on-screen display's delay
// and time, wpctl's volume line, the counts of commands and the update notice's words.
#include <gtest/gtest.h>

#include "apps/morrin_panel/checks/checks.hpp"

namespace mp = morrin_panel;

namespace {

TEST(PanelChecks, OsdReadLaterAndRestartedByAnotherKey) {
    mp::Osd o;
    int reads = 0;
    auto read = [&](int kind) {
        ++reads;
        return mp::Osd_Level{kind == 1 ? 0.4f : 0.7f, kind == 1};
    };
    mp::osd_key(o, 1, 1000);
    EXPECT_FALSE(mp::osd_step(o, 1119, read));
    EXPECT_EQ(reads, 0) << "the key's own command runs first";
    EXPECT_TRUE(mp::osd_step(o, 1120, read));
    EXPECT_EQ(o.kind, 1);
    EXPECT_FLOAT_EQ(o.level, 0.4f);
    EXPECT_TRUE(o.muted);
    mp::osd_key(o, 2, 2000);
    EXPECT_TRUE(mp::osd_step(o, 2130, read));
    EXPECT_EQ(o.kind, 2);
    EXPECT_FALSE(mp::osd_step(o, 2621, read)) << "the first key's 1.5 s are over, the second's not";
    EXPECT_EQ(o.kind, 2);
    EXPECT_FALSE(mp::osd_step(o, 3630, read));
    EXPECT_TRUE(mp::osd_step(o, 3631, read));
    EXPECT_EQ(o.kind, 0);
    // An unknown level shows nothing.
    mp::osd_key(o, 2, 5000);
    EXPECT_TRUE(mp::osd_step(o, 5200, [](int) { return mp::Osd_Level{}; }));
    EXPECT_EQ(o.kind, 0);
    EXPECT_EQ(o.pending, 0);
}

TEST(PanelChecks, UpdateNotices) {
    EXPECT_EQ(mp::count_in("3\n"), 3);
    EXPECT_EQ(mp::count_in("  12 \n"), 12);
    EXPECT_EQ(mp::count_in("grep: no\n"), 0);
    long long last = 0;
    EXPECT_EQ(mp::update_notice(3, last), "3 packages can be upgraded.");
    EXPECT_EQ(mp::update_notice(3, last), "") << "the same count is not announced again";
    EXPECT_EQ(mp::update_notice(1, last), "1 package can be upgraded.");
    EXPECT_EQ(mp::update_notice(0, last), "");
    EXPECT_EQ(mp::update_notice(1, last), "1 package can be upgraded.") << "after none, announced again";
}

}  // namespace
