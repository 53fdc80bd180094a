#include <gtest/gtest.h>

#include "apps/tanvo-remote/guard/guard.hpp"

namespace {

constexpr std::uint64_t minute = 60'000, hour = 3'600'000;
constexpr auto out = remote::Origin::Outside, relay = remote::Origin::Relay;

TEST(RemoteGuard, RefusalsDoubleFromTheSixthFailureWithinTheHour) {
    remote::Guard g;
    std::uint64_t now = 1'000;
    const std::uint64_t expected[] = {0, 0, 0, 0, 0, 30'000, 60'000, 120'000, 240'000, 480'000, 900'000, 900'000};
    for (std::uint64_t want : expected) {
        EXPECT_EQ(remote::guard_fail(g, out, "10.0.0.5", now), want);
        EXPECT_EQ(remote::guard_until(g, out, "10.0.0.5") > now, want > 0);
        now += minute;
    }
    EXPECT_LE(remote::guard_until(g, out, "10.0.0.6"), now);  // another peer is not refused
    remote::guard_ok(g, out, "10.0.0.5");
    EXPECT_EQ(remote::guard_until(g, out, "10.0.0.5"), 0u);
    EXPECT_EQ(remote::guard_fail(g, out, "10.0.0.5", now), 0u);  // counting starts again
}

TEST(RemoteGuard, FailuresMoreThanAnHourApartNeverRefuse) {
    remote::Guard g;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(remote::guard_fail(g, out, "h", 5 + i * (hour + 1)), 0u);
}

TEST(RemoteGuard, AllPeersTogetherAreRefusedAfterTwenty) {
    remote::Guard g;
    std::uint64_t now = 0, last = 0;
    for (int i = 0; i < 25; ++i) {
        // Forty peers, each failing at most once: only the all-peers count refuses.
        last = remote::guard_fail(g, out, "peer" + std::to_string(i), now += 1000);
        if (i < 20) EXPECT_EQ(last, 0u) << i;
    }
    EXPECT_EQ(last, 300'000u);
    EXPECT_GT(remote::guard_until(g, out, "newcomer"), now);
}

TEST(RemoteGuard, FullTableReusesTheOldestSlotNotRefusing) {
    remote::Guard g;
    for (int i = 0; i < 32; ++i) remote::guard_fail(g, out, "p" + std::to_string(i), 10 + i);
    remote::guard_fail(g, out, "late", 100);
    bool p0 = false, late = false;
    for (const auto& s : g.peers) {
        p0 = p0 || s.key == "p0";
        late = late || s.key == "late";
    }
    EXPECT_FALSE(p0);
    EXPECT_TRUE(late);
}

// Outside connections never refuse the relay agent's: the all-peers count they fill is not
// its own, and its own failures refuse it alone.
TEST(RemoteGuard, TheRelaysCounterIsItsOwn) {
    remote::Guard g;
    std::uint64_t now = 0;
    for (int i = 0; i < 30; ++i) remote::guard_fail(g, out, "peer" + std::to_string(i), now += 1000);
    ASSERT_GT(remote::guard_until(g, out, "newcomer"), now);
    EXPECT_LE(remote::guard_until(g, relay, "local"), now);
    remote::guard_ok(g, relay, "local");
    EXPECT_GT(remote::guard_until(g, out, "newcomer"), now) << "a relayed sign-in clears no outside count";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(remote::guard_fail(g, relay, "local", now += 1000), 0u) << i;
    EXPECT_EQ(remote::guard_fail(g, relay, "local", now += 1000), 30'000u);
    EXPECT_GT(remote::guard_until(g, relay, "local"), now);
    remote::guard_ok(g, out, "peer3");
    EXPECT_LE(remote::guard_until(g, out, "newcomer"), now);
    EXPECT_GT(remote::guard_until(g, relay, "local"), now) << "an outside sign-in clears no relayed count";
    remote::guard_ok(g, relay, "local");
    EXPECT_EQ(remote::guard_until(g, relay, "local"), 0u);
}

}  // namespace
