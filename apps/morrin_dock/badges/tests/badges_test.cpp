// The badge table: keys, slots and the dump, and the listener on a private session bus
// receiving real launcher-entry signals.
#include <gtest/gtest.h>

#include "apps/morrin_dock/badges/badges.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

using namespace morrin_dock;

namespace {

// Cuts the buffer to the returned length, which drops the terminating zero and the unused rest. A
// small size makes the dump run out of room.
std::string dump(const Badge_Table& t, std::size_t size = 8192) {
    std::string buf(size, '\0');
    std::size_t n = badge_dump(t, buf.data(), buf.size());
    return buf.substr(0, n);
}

}  // namespace

TEST(DockBadges, AnUpdateGivesItsDumpLine) {
    Badge_Table t;
    EXPECT_TRUE(badge_apply(t, {.uri = "application://org.example.App.desktop", .count = 3, .count_visible = true}));
    EXPECT_EQ(dump(t), "org.example.app\t3\t1\t0.0000\t0\t0\n");
    // The sequence starts at 1, so one accepted update makes it 2.
    EXPECT_EQ(badge_seq(t), 2);
    // Absent values keep what the last signal said.
    badge_apply(t, {.uri = "org.example.App", .progress = 0.5, .progress_visible = true});
    // Both spellings of the id, with and without scheme and suffix, must reach the same slot, or
    // there would be two lines here.
    EXPECT_EQ(dump(t), "org.example.app\t3\t1\t0.5000\t1\t0\n");
}

TEST(DockBadges, NothingVisibleFreesTheSlot) {
    Badge_Table t;
    badge_apply(t, {.uri = "application://mail.desktop", .count = 3, .count_visible = true});
    badge_apply(t, {.uri = "application://mail.desktop", .count_visible = false});
    EXPECT_EQ(dump(t), "");
    badge_apply(t, {.uri = "mail", .urgent = true});
    EXPECT_EQ(dump(t), "mail\t0\t0\t0.0000\t0\t1\n");  // a new slot starts from zero
}

TEST(DockBadges, TheSixtyFifthApplicationIsIgnoredUntilASlotFrees) {
    Badge_Table t;
    // Urgent alone is enough to keep a slot, so these 64 updates fill the table.
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(badge_apply(t, {.uri = "app" + std::to_string(i), .urgent = true}));
    std::int64_t seq = badge_seq(t);
    EXPECT_FALSE(badge_apply(t, {.uri = "late", .urgent = true}));
    // A refused update returns before the sequence is raised, so readers are not woken for
    // nothing.
    EXPECT_EQ(badge_seq(t), seq);
    EXPECT_EQ(dump(t).find("late"), std::string::npos);
    // Urgent was the only thing app7 showed, so withdrawing it empties the slot that "late" then
    // takes.
    badge_apply(t, {.uri = "app7", .urgent = false});
    EXPECT_TRUE(badge_apply(t, {.uri = "late", .urgent = true}));
    EXPECT_NE(dump(t).find("late\t"), std::string::npos);
}

TEST(DockBadges, KeysThatWouldBreakTheDumpAreRefused) {
    Badge_Table t;
    EXPECT_FALSE(badge_apply(t, {.uri = "application://", .urgent = true}));
    // Unrefused, the line break would end this key's line early and begin a forged one for firefox
    // with a count of 99.
    EXPECT_FALSE(badge_apply(t, {.uri = "evil\nfirefox\t99", .urgent = true}));
    EXPECT_EQ(dump(t), "");
}

TEST(DockBadges, ADumpStopsBeforeALineThatDoesNotFit) {
    Badge_Table t;
    badge_apply(t, {.uri = "a", .count = 1, .count_visible = true});
    badge_apply(t, {.uri = "b", .count = 2, .count_visible = true});
    const std::string first = "a\t1\t1\t0.0000\t0\t0\n";
    // Each line is 17 bytes, so the buffer of 27 holds the first line but not the 35 bytes that
    // two lines and the zero need.
    EXPECT_EQ(dump(t, first.size() + 10), first);
    // The two-field line is skipped, and the second line for "a" replaces the count of 1 from the
    // dump.
    auto map = badges_from_dump(dump(t) + "short\t1\n" + "a\t7\t1\t0.2500\t1\t1\n");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map["a"].count, 7);
    EXPECT_TRUE(map["a"].urgent);
    EXPECT_DOUBLE_EQ(map["a"].progress, 0.25);
    EXPECT_EQ(map["b"].count, 2);
}

TEST(DockBadges, TheListenerReadsSignalsFromTheSessionBus) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    // Set before the listener starts, because the thread takes the bus address from the
    // environment when it connects.
    testkit::Env_Guard env("DBUS_SESSION_BUS_ADDRESS", bus->address);
    std::int64_t seq = tq_badges_seq();
    ASSERT_EQ(tq_badges_start(), 0);
    auto emit = [&](const std::string& props) {
        return testkit::run({"gdbus", "emit", "--session", "--object-path", "/", "--signal",
                             "com.canonical.Unity.LauncherEntry.Update", "application://org.example.App.desktop",
                             props},
                            {"DBUS_SESSION_BUS_ADDRESS=" + bus->address})
            .status;
    };
    auto line = [] {
        std::string buf(8192, '\0');
        buf.resize(tq_badges_dump(buf.data(), buf.size()));
        return buf;
    };
    // The match may not be in place yet: send until a signal lands.
    ASSERT_TRUE(testkit::wait_for([&] {
        // Sending this more than once does no harm: each repeat merges the same values into the
        // same slot and only raises the sequence.
        emit("{'count': <int64 3>, 'count-visible': <true>}");
        return tq_badges_seq() != seq;
    }));
    EXPECT_EQ(line(), "org.example.app\t3\t1\t0.0000\t0\t0\n");
    // A count sent as a 32-bit number is not a count.
    seq = tq_badges_seq();
    // The int32 variant has type "i" where "x" is expected, so it is skipped and the count stays
    // 3, while progress from the same signal is still applied.
    ASSERT_EQ(emit("{'count': <int32 9>, 'progress': <0.75>, 'progress-visible': <true>}"), 0);
    ASSERT_TRUE(testkit::wait_for([&] { return tq_badges_seq() != seq; }));
    EXPECT_EQ(line(), "org.example.app\t3\t1\t0.7500\t1\t0\n");
    seq = tq_badges_seq();
    // Urgent was never set, so hiding the count and the progress leaves nothing visible and frees
    // the slot.
    ASSERT_EQ(emit("{'count-visible': <false>, 'progress-visible': <false>}"), 0);
    ASSERT_TRUE(testkit::wait_for([&] { return tq_badges_seq() != seq; }));
    EXPECT_EQ(line(), "");
}
