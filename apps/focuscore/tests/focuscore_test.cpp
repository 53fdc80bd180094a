/*
 * Pins the behaviour of the focus timer's record: how text becomes settings and a run, how those
 * are written back, and which phase a given moment falls in. The load tests feed literal text or
 * files in a temporary folder and compare whole records, so a stray change in one field fails too.
 * The phase tests pass wall-clock times in as plain numbers, so nothing waits or depends on the
 * machine's clock. The run tests chain the transitions, handing the run from one call to the next
 * and reading the result through `where_at`, the way a reader of the file would see it.
 */
#include "apps/focuscore/focuscore.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>

#include "testkit/testkit.hpp"

namespace {

using namespace focuscore;

TEST(FocusLoad, NoFileGivesTheDefaultsAndAStoppedRun) {
    testkit::Temp_Dir dir;
    Loaded l = load((dir.path / "focus.conf").string());
    EXPECT_EQ(l, Loaded{});
    EXPECT_EQ(l.settings, (Settings{25, 5, 15, 4, false, true}));
    // The qualified name is needed inside a test body: gtest's Test base class has a member
    // function called Run, which would hide the struct.
    EXPECT_EQ(l.run, (focuscore::Run{Run_State::Stop, 0, 0, 0}));
    EXPECT_EQ(load(dir.path.string()), Loaded{}) << "a folder reads as no file";
}

TEST(FocusLoad, TheFileTheFocusProgramWritesReadsBack) {
    testkit::Temp_Dir dir;
    const std::string path = (dir.path / "focus.conf").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before `load` opens it. The first two lines end in CRLF and the rest in LF, so a
    // carriage return must not spoil the last number, here the count 3.
    std::ofstream(path) << "# Focus: its lengths (minutes) and the session going; tanvo-shelld chimes from it. "
                           "Written by Focus.\r\n"
                           "lengths = 50 2.5 0.75 3\r\n"
                           "dnd = true\n"
                           "sound = false\n"
                           "run = pause 1700000000000 120000 1700000600000\n";
    Loaded l = load(path);
    EXPECT_EQ(l.settings, (Settings{50, 2.5, 0.75, 3, true, false}));
    EXPECT_EQ(l.run, (focuscore::Run{Run_State::Pause, 1700000000000, 120000, 1700000600000}));
}

TEST(FocusLoad, BadLinesAreIgnoredWholeAndLaterGoodOnesWin) {
    struct Case {
        const char* text;
        Settings settings;
        focuscore::Run run;
    };
    const Settings d{};
    // A lengths line counts only as a whole: one bad field drops it and the earlier values stay,
    // while extra words after the fourth are ignored. A run line is looser: an unknown state word
    // keeps the state so far and a bad number reads as 0, so "later x 7 8" after a running line
    // gives Run, 0, 7, 8. A number too large stops at INT64_MAX. The literal with Unicode spaces
    // is cut into pieces because a hex escape would otherwise swallow the digits after it.
    const Case cases[] = {
        {"lengths = 0 5 15 4\n", d, {}},
        {"lengths = 25 5 15 0\n", d, {}},
        {"lengths = 25 0 0 1\n", {25, 0, 0, 1}, {}},
        {"lengths = 25 5 15\n", d, {}},
        {"lengths = 25 5 15 4.5\n", d, {}},
        {"lengths = 30 5 15 4 extra\n", {30, 5, 15, 4}, {}},
        {"lengths = 30 -1 15 4\n", d, {}},
        {"lengths = nan 5 15 4\n", d, {}},
        {"lengths = +30 1e1 15 4\n", {30, 10, 15, 4}, {}},
        {"lengths = 30x 5 15 4\n", d, {}},
        {"lengths = 30 5 15 4\nlengths = 0 5 15 4\nlengths = 40 5 15 2\n", {40, 5, 15, 2}, {}},
        {"Lengths = 30 5 15 4\n", d, {}},
        {"lengths\xC2\xA0=\xE3\x80\x80"
         "30\xE2\x80\x83"
         "5 15 4\n",
         {30, 5, 15, 4},
         {}},
        {"dnd = yes\n", {25, 5, 15, 4, true, true}, {}},
        {"dnd = True\n", {25, 5, 15, 4, true, true}, {}},
        {"dnd\n", d, {}},
        {"dnd = true\ndnd = 1\n", {25, 5, 15, 4, true, true}, {}},
        {"sound = no\n", {25, 5, 15, 4, false, false}, {}},
        {"sound = 0\n", {25, 5, 15, 4, false, false}, {}},
        {"sound = false now\n", {25, 5, 15, 4, false, false}, {}},
        {"run = pause 12\n", d, {}},
        {"run = run 12abc 3 -4\n", d, {Run_State::Run, 12, 3, -4}},
        {"run = run 5 0 0\nrun = later x 7 8\n", d, {Run_State::Run, 0, 7, 8}},
        {"run = running 99999999999999999999 0 0\n", d, {Run_State::Stop, INT64_MAX, 0, 0}},
        {"# a person's note\nwho = me\n\n", d, {}},
    };
    for (const Case& c : cases) {
        Loaded l = parse(c.text);
        EXPECT_EQ(l.settings, c.settings) << c.text;
        EXPECT_EQ(l.run, c.run) << c.text;
    }
}

}  // namespace

namespace {

constexpr std::int64_t minute = 60'000;

// Text is compared exactly once, for the defaults; the other records go through `save` and `load`
// and must compare equal as doubles, so the writer has to print enough digits to recover each
// value.
TEST(FocusSave, WritesTheFiveLinesAndReadsBackBitExact) {
    testkit::Temp_Dir dir;
    const std::string path = (dir.path / "focus.conf").string();
    {
        std::ofstream(path) << "# a note of mine\nextra = 1\n";
    }
    // Saving replaces the whole file: the note and the unknown key written above must be gone from
    // the text read next.
    ASSERT_TRUE(save(path, Settings{}, focuscore::Run{}));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text,
              "# Focus: its lengths (minutes) and the session going; tanvo-shelld chimes from it. Written by Focus.\n"
              "lengths = 25 5 15 4\ndnd = false\nsound = true\nrun = stop 0 0 0\n");

    // Values that short or fixed formatting would damage: 0.1 + 0.2 differs from 0.3 only in its
    // last bits, and the last row holds the smallest and the largest positive double.
    const Settings odd[] = {
        {2.5, 0.75, 0, 1, true, false},
        {0.1 + 0.2, 1.0 / 3, 1e-5, 12, false, true},
        {1e6, 1234567.25, 0.0001, 7, true, true},
        {5e-324, 1.7976931348623157e308, 3, 2, false, false},
    };
    const focuscore::Run runs[] = {{Run_State::Run, 1700000000123, 0, 0},
                                   {Run_State::Pause, -5, 120000, 1700000600000},
                                   {Run_State::Stop, 0, 0, 0},
                                   {Run_State::Run, std::numeric_limits<std::int64_t>::min(), 1, 2}};
    // Settings and runs are paired by index, so `runs` needs at least as many rows as `odd`.
    for (std::size_t i = 0; i < std::size(odd); ++i) {
        ASSERT_TRUE(save(path, odd[i], runs[i]));
        Loaded back = load(path);
        EXPECT_EQ(back.settings, odd[i]) << compose(odd[i], runs[i]);
        EXPECT_EQ(back.run, runs[i]) << compose(odd[i], runs[i]);
    }
    // The text form is pinned too: large and tiny numbers take an exponent, as 1234567.25 does,
    // while 0.0001 stays plain.
    EXPECT_NE(compose(odd[2], {}).find("lengths = 1e+06 1.23456725e+06 0.0001 7\n"), std::string::npos);
    EXPECT_NE(compose(odd[1], {}).find(" 1e-05 12\n"), std::string::npos);
    EXPECT_FALSE(save((dir.path / "no" / "focus.conf").string(), Settings{}, {}));
}

// A count above 12 is cut to 12 and the line is kept, but a length that isn't finite drops the
// line, including 1e400, which is past the range of a double. 1e300 is finite and so is kept.
TEST(FocusLoad, CountsAndLengthsThatWouldHangOrOverflow) {
    struct Case {
        const char* line;
        Settings want;
    } cases[] = {
        {"lengths = 25 5 15 1000000000", {25, 5, 15, 12}},
        {"lengths = 25 5 15 13", {25, 5, 15, 12}},
        {"lengths = 25 5 15 12", {25, 5, 15, 12}},
        {"lengths = inf 5 15 4", {}},
        {"lengths = 25 nan 15 4", {}},
        {"lengths = 25 5 1e400 4", {}},
        {"lengths = 1e300 5 15 4", {1e300, 5, 15, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.line).settings, c.want) << c.line;
}

// With the defaults a cycle lasts 4 × 25 + 3 × 5 + 15 = 130 minutes. At 120 the long break, which
// began at 115, has 10 left; at 140 the next cycle is 10 minutes in, with 4 focus phases done.
// After 1000 cycles and 26 minutes, 4001 are done and the short break has 4 minutes left.
TEST(FocusWhere, ThePhaseOfAMoment) {
    const focuscore::Run running{Run_State::Run, 1'000 * minute, 0, 0};
    struct Case {
        Settings settings;
        std::int64_t active_ms;
        Where want;  // ends_at is filled in below
    } cases[] = {
        {{}, 0, {Phase::Focus, 0, 0, 25 * minute, 25 * minute, 0}},
        {{}, 25 * minute - 1, {Phase::Focus, 0, 0, 1, 25 * minute, 0}},
        {{}, 25 * minute, {Phase::Short_Break, 0, 1, 5 * minute, 5 * minute, 0}},
        {{}, 30 * minute, {Phase::Focus, 1, 1, 25 * minute, 25 * minute, 0}},
        {{}, 120 * minute, {Phase::Long_Break, 3, 4, 10 * minute, 15 * minute, 0}},
        {{}, 140 * minute, {Phase::Focus, 0, 4, 15 * minute, 25 * minute, 0}},
        {{}, 1000 * 130 * minute + 26 * minute, {Phase::Short_Break, 0, 4001, 4 * minute, 5 * minute, 0}},
        // Breaks of 0 are never current; a count of 1 is a focus phase and the long break.
        {{25, 0, 0, 1}, 25 * minute, {Phase::Focus, 0, 1, 25 * minute, 25 * minute, 0}},
        {{25, 5, 15, 1}, 30 * minute, {Phase::Long_Break, 0, 1, 10 * minute, 15 * minute, 0}},
        {{1, 1, 1, 12}, 23 * minute, {Phase::Long_Break, 11, 12, minute, minute, 0}},
        // Under a millisecond of focus counts as a minute.
        {{0.00001, 5, 15, 4}, 30 * 1000, {Phase::Focus, 0, 0, 30 * 1000, minute, 0}},
        // A count of a billion given directly is held to 12.
        {{1, 1, 1, 1'000'000'000}, 23 * minute, {Phase::Long_Break, 11, 12, minute, minute, 0}},
    };
    for (const Case& c : cases) {
        std::int64_t now = running.started + c.active_ms;
        Where want = c.want;
        want.ends_at = now + want.left;
        EXPECT_EQ(where_at(c.settings, running, now), want) << c.active_ms;
    }
}

// A paused session ignores `now` except in `ends_at`: 12 − 2 = 10 minutes were active, so 15 are
// left at minute 13 and still at minute 900.
TEST(FocusWhere, PausedStoppedAndClockSetBack) {
    Settings st;
    const focuscore::Run paused{Run_State::Pause, 0, 2 * minute, 12 * minute};  // 10 min active
    Where a = where_at(st, paused, 13 * minute), b = where_at(st, paused, 900 * minute);
    EXPECT_EQ(a.left, 15 * minute);
    EXPECT_EQ(b.left, a.left);
    EXPECT_EQ(b.done, a.done);
    EXPECT_EQ(b.ends_at, 900 * minute + 15 * minute);
    Where first{Phase::Focus, 0, 0, 25 * minute, 25 * minute, 7 + 25 * minute};
    EXPECT_EQ(where_at(st, focuscore::Run{}, 7), first);
    // Here `now` is earlier than `started`, as after the clock is set back; the active time counts
    // as 0 rather than negative.
    EXPECT_EQ(where_at(st, focuscore::Run{Run_State::Run, 100 * minute, 0, 0}, 7), first);
    // Stamps at the ends of the range neither overflow nor hang.
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    // Subtracting these stamps directly would overflow 64 bits, and `now` is already the largest
    // value, so `ends_at` has to stop there instead of wrapping.
    Where far = where_at(Settings{1e300, 1e300, 1e300, 12}, focuscore::Run{Run_State::Run, bottom, bottom, 0}, top);
    EXPECT_GT(far.left, 0);
    EXPECT_LE(far.left, far.length);
    EXPECT_EQ(far.ends_at, top);
}

}  // namespace

namespace {

TEST(FocusRun, TheRunLineThroughStartPauseResumeSkipAndStop) {
    const Settings st;
    const std::int64_t t0 = 1'700'000'000'000, sec = 1000, min = 60 * sec;
    auto left = [&](const focuscore::Run& r, std::int64_t now) { return where_at(st, r, now).left; };

    focuscore::Run r = started_run(t0);
    EXPECT_EQ(r, (focuscore::Run{Run_State::Run, t0, 0, 0}));
    // Paused 10 s in, resumed 5 minutes later: 24 min 50 s left.
    r = paused_run(r, t0 + 10 * sec);
    EXPECT_EQ(r, (focuscore::Run{Run_State::Pause, t0, 0, t0 + 10 * sec}));
    EXPECT_EQ(left(r, t0 + 99 * min), 24 * min + 50 * sec);
    // Resuming folds the pause into `paused_for` (5 minutes) and clears `paused_at`; `started`
    // doesn't move, so the 10 seconds already spent still count.
    r = resumed_run(r, t0 + 10 * sec + 5 * min);
    EXPECT_EQ(r, (focuscore::Run{Run_State::Run, t0, 5 * min, 0}));
    EXPECT_EQ(left(r, t0 + 10 * sec + 5 * min), 24 * min + 50 * sec);
    // A second pause must keep the first stamp; taking the later one would count the 3 minutes
    // between them as focus time.
    EXPECT_EQ(paused_run(paused_run(r, t0 + 6 * min), t0 + 9 * min).paused_at, t0 + 6 * min) << "pausing twice";
    EXPECT_EQ(resumed_run(r, t0 + 7 * min), r) << "resuming a running session";

    // Skip: focus → short break; in the last focus phase → the long break; the long break
    // → the next cycle's first focus phase.
    focuscore::Run s = started_run(t0);
    std::int64_t now = t0 + 3 * min;
    s = skipped_run(st, s, now);
    EXPECT_EQ(where_at(st, s, now).phase, Phase::Short_Break);
    EXPECT_EQ(where_at(st, s, now).done, 1);
    s = started_run(t0);
    // Three rounds of 25 + 5 minutes end at minute 90, so this is 2 minutes into the phase with
    // index 3.
    now = t0 + 3 * 30 * min + 2 * min;  // in the fourth focus phase
    ASSERT_EQ(where_at(st, s, now).index, 3);
    s = skipped_run(st, s, now);
    EXPECT_EQ(where_at(st, s, now), (Where{Phase::Long_Break, 3, 4, 15 * min, 15 * min, now + 15 * min}));
    // Skipping the long break starts a new cycle at index 0 but leaves `done` at 4, since only the
    // end of a focus phase raises it.
    s = skipped_run(st, s, now);
    EXPECT_EQ(where_at(st, s, now), (Where{Phase::Focus, 0, 4, 25 * min, 25 * min, now + 25 * min}));
    // A skip while paused stays paused at the start of the next phase.
    focuscore::Run p = paused_run(started_run(t0), t0 + min);
    // The skip comes 49 minutes into the pause, and that time must not leak into the break: read
    // at minute 90 it still has its full 5 minutes.
    p = skipped_run(st, p, t0 + 50 * min);
    EXPECT_EQ(p.state, Run_State::Pause);
    EXPECT_EQ(where_at(st, p, t0 + 90 * min).phase, Phase::Short_Break);
    EXPECT_EQ(where_at(st, p, t0 + 90 * min).left, 5 * min);
    EXPECT_EQ(skipped_run(st, focuscore::Run{}, now), focuscore::Run{});

    // Stop records the focus phases finished.
    Stopped done = stopped_run(st, s, now);
    EXPECT_EQ(done.run, focuscore::Run{});
    EXPECT_EQ(done.done, 4);
    EXPECT_EQ(stopped_run(st, focuscore::Run{}, now).done, 0);
}

// Fractions of a minute survive above 1, while counts are cut toward zero before the limits apply:
// 4.9 gives 4. The last rows matter because converting NaN, an infinity or 1e30 straight to an
// integer is undefined in C++.
TEST(FocusRun, WhatTheSettingsFieldsSend) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Length {
        float in;
        double out;
    } lengths[] = {{25, 25}, {0.5f, 1}, {-3, 1}, {nan, 1}, {inf, 180}, {-inf, 1}, {2.5f, 2.5}};
    for (const Length& c : lengths) EXPECT_EQ(length_minutes(c.in), c.out) << c.in;
    struct Every {
        float in;
        std::int64_t out;
    } counts[] = {{4, 4}, {4.9f, 4}, {1.5f, 1}, {0, 1}, {-7, 1}, {nan, 1}, {inf, 12}, {-inf, 1}, {1e30f, 12}, {13, 12}};
    for (const Every& c : counts) EXPECT_EQ(every_count(c.in), c.out) << c.in;
}

}  // namespace
