// Typed lengths, countdowns and the stopwatch, and their texts.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "apps/veska_clock/core/timers.hpp"

using namespace veska_clock;

namespace {

// Rows with 0 must give no value at all, not a length of zero. The limit itself is allowed:
// "99:59:60" is 356,400 + 3,540 + 60 = 360,000 seconds, exactly 100 hours, while "100h 1s" is one
// second too long.
TEST(ClockTimers, TypedLengths) {
    struct Case {
        std::string text;
        std::int64_t ms;  // 0: refused
    } cases[] = {
        {"25", 1'500'000},
        {"1:30", 90'000},
        {"1:30:00", 5'400'000},
        {" 0:90 ", 90'000},
        {"2h", 7'200'000},
        {"2H 15M", 8'100'000},
        {"2 h 30 min", 9'000'000},
        {"2h30m", 9'000'000},
        {"1h 30", 5'400'000},
        {"90s", 90'000},
        {"10 minutes 30 seconds", 630'000},
        {"0.5", 30'000},
        {"1.5", 90'000},
        {"5 10", 900'000},
        {"100h", 360'000'000},
        {"99:59:60", 360'000'000},
        {"100h 1s", 0},
        {"0", 0},
        {"0:00", 0},
        {"", 0},
        {"   ", 0},
        {"1:2:3:4", 0},
        {"1:", 0},
        {":30", 0},
        {"1: 30", 90'000},
        {"-5", 0},
        {"1:-5", 0},
        {"+5", 0},
        {"1.2.3", 0},
        {"1 hour and 5 minutes", 0},
        {"5\t10", 0},
        {"2e1", 0},
        {"inf", 0},
        {"nan", 0},
        {"0.00001", 0},  // under a millisecond
        {"1e300", 0},
        {"99999999999999999999", 0},
        {"99999999999999999999h", 0},
        {"99999999999999999999:00", 0},
        {"1:99999999999999999999", 0},
        {"6000000000000000:00:00", 0},
        {"1h 99999999999999999999s", 0},
    };
    for (const Case& c : cases) {
        std::optional<std::int64_t> got = parse_length(c.text);
        if (c.ms)
            EXPECT_EQ(got, c.ms) << '"' << c.text << '"';
        else
            EXPECT_FALSE(got) << '"' << c.text << "\" gave " << got.value_or(0);
    }
    // This builds 400 parts joined by colons, where three is the most a clock face can have. The
    // 5000 nines below are too large for a double, so the number itself is refused before its unit
    // matters.
    std::string many = "1";
    for (int i = 1; i < 400; ++i) many += ":1";
    EXPECT_FALSE(parse_length(many));
    EXPECT_FALSE(parse_length(std::string(5000, '9') + "s"));
}

// Without tenths 59,001 ms counts as 60 seconds and shows 1:00; with tenths 59,999 ms is cut to
// 0:59.9. The largest value checks that rounding up to a whole second does not overflow.
TEST(ClockTimers, ClockFaces) {
    struct Case {
        std::int64_t ms;
        bool tenths;
        const char* text;
    } cases[] = {
        {0, false, "0:00"},          {1, false, "0:01"},
        {59'001, false, "1:00"},     {245'000, false, "4:05"},
        {3'600'000, false, "1:00:00"}, {3'723'000, false, "1:02:03"},
        {86'400'000, false, "24:00:00"}, {-5, false, "0:00"},
        {7'349, true, "0:07.3"},     {59'999, true, "0:59.9"},
        {3'723'999, true, "1:02:03.9"}, {0, true, "0:00.0"},
        {std::numeric_limits<std::int64_t>::max(), false, "2562047788015:12:56"},
    };
    for (const Case& c : cases) EXPECT_EQ(clock_text(c.ms, c.tenths), c.text) << c.ms;
}

// Lengths go to the nearest second first, so 3,599,600 ms reads as 1 hour and 499 ms as 0 seconds.
// From an hour upwards the seconds are left out: 3,630,000 ms is also 1 hour.
TEST(ClockTimers, LengthsInWords) {
    struct Case {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {60'000, "1 minute"},       {90'000, "1 minute 30 seconds"}, {3'599'600, "1 hour"},
        {5'400'000, "1 hour 30 minutes"}, {3'630'000, "1 hour"},     {45'400, "45 seconds"},
        {499, "0 seconds"},         {1'000, "1 second"},             {7'260'000, "2 hours 1 minute"},
        {-1, "0 seconds"},          {std::numeric_limits<std::int64_t>::max(), "2562047788015 hours 12 minutes"},
    };
    for (const Case& c : cases) EXPECT_EQ(clockfile::length_text(c.ms), c.text) << c.ms;
}

TEST(ClockTimers, TimeLeftAndTheStopwatch) {
    const std::int64_t now = 1'700'000'000'000;
    // The fourth field depends on the state: the full length when reset, what is left when paused,
    // and the wall-clock end when running.
    Timer five{"t1", 300'000, Timer_State::Reset, 300'000, ""};
    EXPECT_EQ(time_left(five, now), 300'000);
    // Paused after two minutes: three minutes left for as long as it stays paused.
    Timer paused = five;
    paused.state = Timer_State::Pause;
    paused.value = 180'000;
    EXPECT_EQ(time_left(paused, now), 180'000);
    EXPECT_EQ(time_left(paused, now + 86'400'000), 180'000);
    EXPECT_EQ(clock_text(time_left(paused, now), false), "3:00");
    Timer running{"t1", 300'000, Timer_State::Run, now + 1, ""};
    EXPECT_EQ(time_left(running, now), 1);
    EXPECT_FALSE(finished(running, now));
    EXPECT_TRUE(finished(running, now + 1));
    EXPECT_EQ(time_left(running, now + 1), 0);
    EXPECT_EQ(time_left(running, now + 999'999), 0);
    // Taking now from the smallest value overflows; the result must be 0 and not a huge wrapped
    // time.
    running.value = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(time_left(running, now), 0);

    // The laps play no part in the elapsed time, which is the stored part plus the run since the
    // start.
    clockfile::Stopwatch w{true, now, 0, {1'200, 3'500}};
    EXPECT_EQ(watch_elapsed(w, now + 4'000), 4'000);
    // A stopped watch ignores its start, so the four seconds since then add nothing to the stored
    // ten.
    w = {false, now, 10'000, {}};
    EXPECT_EQ(watch_elapsed(w, now + 4'000), 10'000);
    // Both steps overflow here, first now minus start and then the sum with the stored part; each
    // has to stop at the largest value.
    w = {true, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), {}};
    EXPECT_EQ(watch_elapsed(w, std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
