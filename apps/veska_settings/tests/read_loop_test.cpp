// The loop of reads a pane with live state runs: one read out at a time, the next poll
// timed from its answer, and generations that make older answers and polls void.
#include <gtest/gtest.h>

#include "apps/veska_settings/testing/kit.hpp"

using namespace settings_test;

namespace {

// Passes the loop an answer from generation `gen`, with 1200 as the wait before the next poll. The
// command comes back as the result, and whether the answer was current goes to `current` where a
// test asks for it.
Cmd answered(Read_Loop& loop, int gen, bool shown, bool* current = nullptr) {
    Cmd next;
    bool c = read_answered<Sound_Poll>(loop, gen, shown, sound_read_job, 1200, next);
    if (current) *current = c;
    return next;
}

}  // namespace

TEST(Read_Loop, OneReadAtATimeAndTheNextPollTimedFromItsAnswer) {
    Read_Loop loop;
    EXPECT_EQ(text(read_enter(loop, sound_read_job)), "job sound_read_job");
    // The first enter made this generation 1, so the poll is current and only the read still out
    // holds it back.
    EXPECT_EQ(text(read_poll(loop, 1, true, sound_read_job)), "none") << "a read is out: no second one";
    bool current = false;
    EXPECT_EQ(text(answered(loop, 1, true, &current)), "delay 1200 Sound_Poll{1}");
    EXPECT_TRUE(current);
    // The answer ended the read, so this poll may start one, and that read blocks the poll after
    // it.
    EXPECT_EQ(text(read_poll(loop, 1, true, sound_read_job)), "job sound_read_job");
    EXPECT_EQ(text(read_poll(loop, 1, true, sound_read_job)), "none");
}

TEST(Read_Loop, LeavingThePaneEndsTheLoopAtItsNextStep) {
    Read_Loop loop;
    read_enter(loop, sound_read_job);
    bool current = false;
    EXPECT_EQ(text(answered(loop, 1, false, &current)), "none") << "no next poll for a pane not shown";
    EXPECT_TRUE(current) << "the answer itself is still the current one";
    EXPECT_EQ(text(read_poll(loop, 1, false, sound_read_job)), "none");
    EXPECT_EQ(text(read_poll(loop, 0, true, sound_read_job)), "none") << "an older generation's poll";
}

TEST(Read_Loop, EnteringAgainWhileAReadIsOutWaitsForItsAnswer) {
    Read_Loop loop;
    read_enter(loop, sound_read_job);
    EXPECT_EQ(text(read_enter(loop, sound_read_job)), "none") << "the first read hangs: no second thread";
    EXPECT_EQ(text(read_enter(loop, sound_read_job)), "none");
    // An enter counts up even when it starts no job: three enters give 3, while the read still out
    // belongs to 1.
    EXPECT_EQ(loop.gen, 3);
    bool current = true;
    EXPECT_EQ(text(answered(loop, 1, true, &current)), "job sound_read_job") << "the stale answer starts this one's";
    EXPECT_FALSE(current);
    EXPECT_EQ(text(answered(loop, 3, true, &current)), "delay 1200 Sound_Poll{3}");
    EXPECT_TRUE(current);
    // No read is out by now, so only the generation, 1 against 3, can refuse this poll.
    EXPECT_EQ(text(read_poll(loop, 1, true, sound_read_job)), "none") << "the first generation's delay, late";
}
