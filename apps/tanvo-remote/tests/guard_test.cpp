#include <gtest/gtest.h>

#include "apps/tanvo-remote/guard/guard.hpp"

namespace {

constexpr std::uint64_t minute = 60'000, hour = 3'600'000;

TEST(RemoteGuard, RefusalsDoubleFromTheSixthFailureWithinTheHour) {
    remote::Guard g;
    std::uint64_t now = 1'000;
    const std::uint64_t expected[] = {0, 0, 0, 0, 0, 30'000, 60'000, 120'000, 240'000, 480'000, 900'000, 900'000};
    for (std::uint64_t want : expected) {
        EXPECT_EQ(remote::guard_fail(g, "10.0.0.5", now), want);
        EXPECT_EQ(remote::guard_until(g, "10.0.0.5") > now, want > 0);
        now += minute;
    }
    EXPECT_LE(remote::guard_until(g, "10.0.0.6"), now);  // another peer is not refused
    remote::guard_ok(g, "10.0.0.5");
    EXPECT_EQ(remote::guard_until(g, "10.0.0.5"), 0u);
    EXPECT_EQ(remote::guard_fail(g, "10.0.0.5", now), 0u);  // counting starts again
}

TEST(RemoteGuard, FailuresMoreThanAnHourApartNeverRefuse) {
    remote::Guard g;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(remote::guard_fail(g, "h", 5 + i * (hour + 1)), 0u);
}

TEST(RemoteGuard, AllPeersTogetherAreRefusedAfterTwenty) {
    remote::Guard g;
    std::uint64_t now = 0, last = 0;
    for (int i = 0; i < 25; ++i) {
        // Forty peers, each failing at most once: only the all-peers count refuses.
        last = remote::guard_fail(g, "peer" + std::to_string(i), now += 1000);
        if (i < 20) EXPECT_EQ(last, 0u) << i;
    }
    EXPECT_EQ(last, 300'000u);
    EXPECT_GT(remote::guard_until(g, "newcomer"), now);
}

TEST(RemoteGuard, FullTableReusesTheOldestSlotNotRefusing) {
    remote::Guard g;
    for (int i = 0; i < 32; ++i) remote::guard_fail(g, "p" + std::to_string(i), 10 + i);
    remote::guard_fail(g, "late", 100);
    bool p0 = false, late = false;
    for (const auto& s : g.peers) {
        p0 = p0 || s.key == "p0";
        late = late || s.key == "late";
    }
    EXPECT_FALSE(p0);
    EXPECT_TRUE(late);
}

}  // namespace
