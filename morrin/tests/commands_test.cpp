// Commands as `update` returns them: messages, batches, delays, thread work, themes, quit.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>

#include "morrin/command.hpp"
#include "morrin/testing/loop_parts.hpp"

using namespace morrin;

namespace {

using testing_cmd::Loop_Parts;

// Feeds commands to process_command and checks what they leave in a Loop_Parts, whose env points
// at its own message list, pending delays, theme and quit flag. Tag numbers the messages so that
// tags can turn the list into plain ints. Plain messages land in the list at once, delays wait in
// pending until delays_due moves them over, and thread results arrive while wait_msgs drains the
// pool.
struct Tag {
    int n;
};

std::vector<int> tags(const std::vector<std::any>& msgs) {
    std::vector<int> out;
    // The cast throws std::bad_any_cast on a message of another type, so a stray one fails the
    // test.
    for (const auto& m : msgs) out.push_back(std::any_cast<Tag>(m).n);
    return out;
}

TEST(Morrin_Commands, BatchesRunInOrderAndNest) {
    Loop_Parts l(false);
    auto env = l.env();
    // Nested batches run depth first, in place, which gives 1, 2, 3, 4. The command of kind 42
    // adds no message and does not end the batch: the quit after it still takes effect.
    process_command(cmd_batch({cmd_msg(Tag{1}), cmd_batch({cmd_msg(Tag{2}), cmd_batch({cmd_msg(Tag{3})})}),
                               cmd_msg(Tag{4}), Command{.kind = Command_Kind(42)}, cmd_quit()}),
                    env);
    EXPECT_EQ(tags(l.msgs), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(l.quit);
}

TEST(Morrin_Commands, DelaysFollowTheMonotonicClock) {
    Loop_Parts l(false);
    // The clock the loop hands in; wall-clock time plays no part, so stepping it (an hour
    // back, say) cannot hold a delay back or fire it early.
    const std::int64_t t0 = 5'000'000'000;
    // The env carries t0 as its time, so the delays below fall due at t0 plus 1.5 s, 0 s and 0.25
    // s.
    auto env = l.env(t0);
    process_command(cmd_delay(1.5f, Tag{1}), env);
    process_command(cmd_delay(0.0f, Tag{2}), env);
    process_command(cmd_delay(0.25f, Tag{3}), env);
    EXPECT_EQ(delays_wait_ms(l.pending, t0), 0);
    delays_due(l.pending, t0, l.msgs);
    EXPECT_EQ(tags(l.msgs), (std::vector<int>{2})) << "a 0 s delay is due at once";
    // The nearest deadline counts, not the first one queued: 250 ms less the 100 ms gone by leaves
    // 150.
    EXPECT_EQ(delays_wait_ms(l.pending, t0 + 100'000'000), 150);
    EXPECT_EQ(delays_wait_ms(l.pending, t0 + 249'999'000), 1) << "under a millisecond left is waited for, not spun on";
    // One nanosecond short of 1.5 s, so Tag 3 is delivered and Tag 1 stays pending.
    delays_due(l.pending, t0 + 1'499'999'999, l.msgs);
    EXPECT_EQ(tags(l.msgs), (std::vector<int>{2, 3}));
    delays_due(l.pending, t0 + 1'500'000'000, l.msgs);
    EXPECT_EQ(tags(l.msgs), (std::vector<int>{2, 3, 1}));
    // With nothing pending the wait is -1, distinct from the 0 that means due now.
    EXPECT_EQ(delays_wait_ms(l.pending, t0), -1);
    // The loop's clock is the monotonic one.
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    EXPECT_NEAR(double(monotonic_ns()), double(mono.tv_sec) * 1e9 + double(mono.tv_nsec), 1e9);
}

TEST(Morrin_Commands, ThreadWorkComesBackAsMessages) {
    Loop_Parts l(false);
    auto env = l.env();
    for (int i = 0; i < 8; ++i) process_command(cmd_thread<Tag>([i] { return Tag{i * 10}; }), env);
    ASSERT_TRUE(l.wait_msgs(8));
    EXPECT_TRUE(testkit::wait_for([&] { return l.pool.in_flight.load() == 0; }));
    auto got = tags(l.msgs);
    // The work may finish in any order, so the results are sorted before they are compared.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70}));
}

TEST(Morrin_Commands, SetThemeCopiesTheTheme) {
    Loop_Parts l(false);
    auto env = l.env();
    Theme dark;
    dark.bg = {0.1f, 0.2f, 0.3f, 1};
    process_command(cmd_set_theme(dark), env);
    EXPECT_EQ(l.theme.bg, dark.bg);
    process_command(Command{.kind = Command_Kind::Set_Theme}, env);  // without a theme: ignored
    EXPECT_EQ(l.theme.bg, dark.bg);
}

}  // namespace
