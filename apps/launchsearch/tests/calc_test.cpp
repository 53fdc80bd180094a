/*
 * Checks calculate and format_number against fixed texts, and checks those results again with two
 * outside programs, GNU units for conversions and bc for arithmetic. The oracle helper runs the
 * program and turns its output into a number, which each table test compares with the number
 * leading calculate's text. Queries that must be refused have tests of their own, up to chains of
 * many thousand signs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "apps/launchsearch/calc.hpp"
#include "testkit/testkit.hpp"

using namespace launchsearch;

namespace {

// The number an outside program prints, or NaN.
double oracle(const std::vector<std::string>& argv, const std::string& input = {}) {
    testkit::Run_Result r;
    if (input.empty()) {
        r = testkit::run(argv);
    } else {
        // The expression travels as the shell's $1, so its brackets and stars reach bc without
        // being read as shell syntax. The second "sh" only fills $0.
        std::vector<std::string> sh = {"sh", "-c", "printf '%s\\n' \"$1\" | bc -l", "sh", input};
        r = testkit::run(sh);
    }
    // NaN marks a failed run; the tests assert against it, so a missing answer cannot pass for a
    // match.
    if (r.status != 0) return NAN;
    return std::strtod(r.output.c_str(), nullptr);
}

double leading_number(const std::string& text) {
    // strtod stops at the unit, so "12.7 cm" gives 12.7.
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace

TEST(Calculate, ConversionsAgreeWithUnits) {
    struct Case {
        const char* query;
        const char* text;
        const char* label;
        std::vector<std::string> units;  // GNU units' own question
    } cases[] = {
        {"5 in in cm", "12.7 cm", "Length", {"units", "-t", "5 in", "cm"}},
        {"5 km to mi", "3.1069 mi", "Length", {"units", "-t", "5 km", "mi"}},
        {"1 mile in km", "1.6093 km", "Length", {"units", "-t", "1 mile", "km"}},
        {"1 kg to lb", "2.2046 lb", "Weight", {"units", "-t", "1 kg", "lb"}},
        {"3 st to kg", "19.0509 kg", "Weight", {"units", "-t", "3 stone", "kg"}},
        {"-40 fahrenheit in celsius", "-40 °C", "Temperature", {"units", "-t", "tempF(-40)", "tempC"}},
        {"100 °c to f", "212 °F", "Temperature", {"units", "-t", "tempC(100)", "tempF"}},
        {"100 degf in degc", "37.7778 °C", "Temperature", {"units", "-t", "tempF(100)", "tempC"}},
        {"12 FT TO Yd", "4 yd", "Length", {"units", "-t", "12 ft", "yd"}},
    };
    for (const Case& c : cases) {
        auto r = calculate(c.query);
        ASSERT_TRUE(r) << c.query;
        EXPECT_EQ(r->text, c.text) << c.query;
        EXPECT_EQ(r->label, c.label) << c.query;
        double want = oracle(c.units);
        ASSERT_FALSE(std::isnan(want)) << c.query;
        // Half a unit of the fourth decimal, scaled up for values above 1: "1.6093 km" is 0.000044
        // off 1.609344, with about 0.00008 allowed.
        EXPECT_NEAR(leading_number(r->text), want, 5e-5 * std::max(1.0, std::fabs(want))) << c.query;
    }
}

TEST(Calculate, ArithmeticAndPercentagesAgreeWithBc) {
    // The last column puts the query in bc's syntax: percentages as a division, no thousands
    // commas, and * and / for × and ÷.
    struct Case {
        const char* query;
        const char* text;
        const char* label;
        const char* bc;
    } cases[] = {
        {"15% of 80", "12", "Percentage", "15/100*80"},
        {"12.5%of 8", "1", "Percentage", "12.5/100*8"},
        {"1,000 + 1", "1001", "Arithmetic", "1000+1"},
        {"-42", "-42", "Arithmetic", "-42"},
        {"2*(3+4)", "14", "Arithmetic", "2*(3+4)"},
        {"12,000 / 7", "1714.28571429", "Arithmetic", "12000/7"},
        {"2×3", "6", "Arithmetic", "2*3"},
        {"6÷2", "3", "Arithmetic", "6/2"},
        {"2^10 - 1", "1023", "Arithmetic", "2^10-1"},
        {"sqrt(2)", "1.41421356237", "Arithmetic", "sqrt(2)"},
        {"1/3", "0.333333333333", "Arithmetic", "1/3"},
        {"2*(3", "6", "Arithmetic", "2*3"},  // a bracket left open at the end counts as closed
    };
    for (const Case& c : cases) {
        auto r = calculate(c.query);
        ASSERT_TRUE(r) << c.query;
        EXPECT_EQ(r->text, c.text) << c.query;
        EXPECT_EQ(r->label, c.label) << c.query;
        double want = oracle({}, c.bc);
        ASSERT_FALSE(std::isnan(want)) << c.query;
        // The texts carry twelve significant digits, so this bound is far tighter than the one for
        // conversions.
        EXPECT_NEAR(leading_number(r->text), want, 1e-9 * std::max(1.0, std::fabs(want))) << c.query;
    }
    // Kept out of the table because bc's own sine takes radians.
    auto sin30 = calculate("sin 30");
    ASSERT_TRUE(sin30);
    EXPECT_EQ(sin30->text, "0.5");  // degrees
}

TEST(Calculate, WhatIsNoCalculation) {
    // A lone number is refused, though "-42" counts as arithmetic above. So are a unit without a
    // target, a weight turned into a length, and results that are not finite real numbers.
    for (const char* q : {"", "   ", "42", "3.5", "5 apples", "e^2", "2 km", "5 kg to m", "1e3+1", "1e3+1 / 42",
                          "sine 30", "%5 of 10", "1/0", "firefox", "- 5 km to mi", "sqrt(-1)"})
        EXPECT_FALSE(calculate(q)) << q;
}

TEST(FormatNumber, DecimalsAndTheGeneralForm) {
    EXPECT_EQ(format_number(3.10685596, 4), "3.1069");
    EXPECT_EQ(format_number(12.0, 4), "12");
    // A negative value that rounds to zero must not keep its minus sign.
    EXPECT_EQ(format_number(-0.00001, 4), "0");
    EXPECT_EQ(format_number(0.00001, 4), "0");
    EXPECT_EQ(format_number(1e20, 4), "1e+20");
    // 1e-8 takes the general form, while 0.00001 above still rounds to 0.
    EXPECT_EQ(format_number(1e-8, 4), "1e-08");
    EXPECT_EQ(format_number(0, 4), "0");
}

// Pasted chains that would nest without end are no calculation, and the shell lives on.
TEST(Calculate, DeepChainsAreNoCalculation) {
    auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // The last chain is a valid sum inside 200 open brackets. One open bracket is accepted in the
    // arithmetic table, so it is the number of them that gets this one refused.
    for (const std::string& q : {repeat("-", 100000) + "1", repeat("\u221a", 10000) + "4", repeat("sin(", 10000) + "30",
                                 "1" + repeat("!", 10000), repeat("(", 200) + "1+1"})
        EXPECT_FALSE(calculate(q)) << q.substr(0, 12);
}
