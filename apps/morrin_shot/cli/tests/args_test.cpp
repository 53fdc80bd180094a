// The command line: which road each set of words takes.
#include <gtest/gtest.h>

#include <vector>

#include "apps/morrin_shot/cli/args.hpp"

namespace {

using namespace morrin_shot;

// Compares whole plans from parse_args without starting a program, so a row also pins the fields
// it leaves at their defaults.
TEST(Morrin_Shot_Args, EachWordSetTakesItsRoad) {
    struct Case {
        std::vector<std::string_view> args;
        Plan plan;
    };
    // Among repeated words the last wins: "region window" gives Window, and "--save --copy" gives
    // Copy. An overlay word beats a mode, while --record without one changes nothing. A --window
    // with its value beats --help. An option takes the next word as its value whatever it looks
    // like, so "--window -o" means the window "-o" with no path, not a missing value.
    const Case cases[] = {
        {{}, Run_Overlay{}},
        {{"--copy"}, Run_Overlay{}},
        {{"--record"}, Run_Overlay{.record = false}},
        {{"overlay", "--record"}, Run_Overlay{.record = true}},
        {{"--record", "--overlay"}, Run_Overlay{.record = true}},
        {{"region", "--overlay", "--save"}, Run_Overlay{}},
        {{"region"}, Run_Quick{Mode::Region, Delivery::None}},
        {{"region", "window"}, Run_Quick{Mode::Window, Delivery::None}},
        {{"display", "--copy"}, Run_Quick{Mode::Display, Delivery::Copy}},
        {{"--save", "--copy", "window"}, Run_Quick{Mode::Window, Delivery::Copy}},
        {{"--copy", "region", "--save"}, Run_Quick{Mode::Region, Delivery::Save}},
        {{"display", "--help"}, Run_Usage{}},
        {{"-h", "region"}, Run_Usage{}},
        {{"--window"}, Run_Usage{.missing = "--window"}},
        {{"region", "--window"}, Run_Usage{.missing = "--window"}},
        {{"-o"}, Run_Usage{.missing = "-o"}},
        {{"--window", "3", "-o"}, Run_Usage{.missing = "-o"}},
        {{"--window", "-o"}, Run_Window{"-o", ""}},
        {{"--window", "42"}, Run_Window{"42", ""}},
        {{"--window", "4'2", "-o", "/x/a b'c.png"}, Run_Window{"4'2", "/x/a b'c.png"}},
        {{"-o", "a.png", "--window", "1", "--window", "7", "-o", "b.png"}, Run_Window{"7", "b.png"}},
        {{"--window", "3", "--help"}, Run_Window{"3", ""}},
        {{"Region", "--COPY"}, Run_Usage{"Region"}},
        {{"--bogus"}, Run_Usage{"--bogus"}},
        {{"region", "--copy", "--bogus", "x"}, Run_Usage{"--bogus"}},
        {{"--window", "--bogus", "-o", "-x.png"}, Run_Window{"--bogus", "-x.png"}},
    };
    for (const Case& c : cases) {
        // The row's words, joined for the failure message, since EXPECT_EQ goes on to the next row
        // and the plans alone would not tell which one failed.
        std::string words;
        for (auto a : c.args) words += std::string(a) + " ";
        EXPECT_EQ(parse_args(c.args), c.plan) << words;
    }
}

}  // namespace
