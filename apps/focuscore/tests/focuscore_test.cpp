#include "apps/focuscore/focuscore.hpp"

#include <gtest/gtest.h>

#include <fstream>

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
