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
    EXPECT_EQ(l.run, (focuscore::Run{Run_State::Stop, 0, 0, 0}));
    EXPECT_EQ(load(dir.path.string()), Loaded{}) << "a folder reads as no file";
}

TEST(FocusLoad, TheFileTheFocusProgramWritesReadsBack) {
    testkit::Temp_Dir dir;
    const std::string path = (dir.path / "focus.conf").string();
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

TEST(FocusSave, WritesTheFiveLinesAndReadsBackBitExact) {
    testkit::Temp_Dir dir;
    const std::string path = (dir.path / "focus.conf").string();
    {
        std::ofstream(path) << "# a note of mine\nextra = 1\n";
    }
    ASSERT_TRUE(save(path, Settings{}, focuscore::Run{}));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text,
              "# Focus: its lengths (minutes) and the session going; tanvo-shelld chimes from it. Written by Focus.\n"
              "lengths = 25 5 15 4\ndnd = false\nsound = true\nrun = stop 0 0 0\n");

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
    for (std::size_t i = 0; i < std::size(odd); ++i) {
        ASSERT_TRUE(save(path, odd[i], runs[i]));
        Loaded back = load(path);
        EXPECT_EQ(back.settings, odd[i]) << compose(odd[i], runs[i]);
        EXPECT_EQ(back.run, runs[i]) << compose(odd[i], runs[i]);
    }
    EXPECT_NE(compose(odd[2], {}).find("lengths = 1e+06 1.23456725e+06 0.0001 7\n"), std::string::npos);
    EXPECT_NE(compose(odd[1], {}).find(" 1e-05 12\n"), std::string::npos);
    EXPECT_FALSE(save((dir.path / "no" / "focus.conf").string(), Settings{}, {}));
}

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
    EXPECT_EQ(where_at(st, focuscore::Run{Run_State::Run, 100 * minute, 0, 0}, 7), first);
    // Stamps at the ends of the range neither overflow nor hang.
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    Where far = where_at(Settings{1e300, 1e300, 1e300, 12}, focuscore::Run{Run_State::Run, bottom, bottom, 0}, top);
    EXPECT_GT(far.left, 0);
    EXPECT_LE(far.left, far.length);
    EXPECT_EQ(far.ends_at, top);
}

}  // namespace
