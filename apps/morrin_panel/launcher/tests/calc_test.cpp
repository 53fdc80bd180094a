// The launcher's calculator: conversions, percentages and arithmetic, and queries that are
// no calculation, long hostile ones included.
#include <gtest/gtest.h>

#include <limits>

#include "apps/morrin_panel/launcher/launcher.hpp"

namespace mp = morrin_panel;

namespace {

// A null result marks a query that must give no calculation. The label is not looked at for such a
// row, so it is null as well.
struct Case {
    const char* query;
    const char* result;  // nullptr: no calculation
    const char* label;
};

TEST(PanelLauncherCalc, Table) {
    // The rows fix rules that are easy to upset. A leading minus binds tighter than ^, so -2^2 is
    // (-2)^2 = 4, while ^ groups from the right, so 2^3^2 is 2^9 = 512. The remainder takes the
    // sign of the left operand. A lone number, bracketed or not, is no calculation. Exponents such
    // as 1e3 are read before a unit but refused in arithmetic. Results keep up to eight decimals
    // with trailing zeros dropped, and a converted weight repeats the unit as asked for, lbs and
    // not lb.
    const Case cases[] = {
        {"2+2", "4", "Arithmetic"},
        {"1/3", "0.33333333", "Arithmetic"},
        {"2/3", "0.66666667", "Arithmetic"},
        {"0.1+0.2", "0.3", "Arithmetic"},
        {"10 % 3", "1", "Arithmetic"},
        {"-7 % 3", "-1", "Arithmetic"},
        {"7 % -3", "1", "Arithmetic"},
        {"5 / 0", nullptr, nullptr},
        {"5 % 0", nullptr, nullptr},
        {"5 / (2-2)", nullptr, nullptr},
        {"-2^2", "4", "Arithmetic"},
        {"2^3^2", "512", "Arithmetic"},
        {"2^-1", "0.5", "Arithmetic"},
        {"(2+3)*4^2", "80", "Arithmetic"},
        {"--3", "3", "Arithmetic"},
        {"-5", "-5", "Arithmetic"},
        {"0^-1", "+Inf", "Arithmetic"},
        {"42", nullptr, nullptr},
        {"(5)", nullptr, nullptr},
        {"2(3)", nullptr, nullptr},
        {"5*", nullptr, nullptr},
        {"5%", nullptr, nullptr},
        {"((1)", nullptr, nullptr},
        {"1.2.3+1", nullptr, nullptr},
        {".5*2", "1", "Arithmetic"},
        {"1e3+1", nullptr, nullptr},
        {"+1+1", nullptr, nullptr},
        {"100 c to f", "212 °F", "Celsius → Fahrenheit"},
        {"100 Fahrenheit in °C", "37.77777778 °C", "Fahrenheit → Celsius"},
        {"212 °f to celsius", "100 °C", "Fahrenheit → Celsius"},
        {"5 c to c", nullptr, nullptr},
        {"5 km to mi", "3.10686368 mi", "Length conversion"},
        {"5 KM TO MI", "3.10686368 mi", "Length conversion"},
        {"10 km to mi", "6.21372737 mi", "Length conversion"},
        {"12 in to cm", "30.48 cm", "Length conversion"},
        {"10 kg to lb", "22.0462442 lb", "Weight conversion"},
        {"5 stone to lbs", "70.00002205 lbs", "Weight conversion"},
        {"5 kg to m", nullptr, nullptr},
        {"5 km mi", nullptr, nullptr},
        {"5 km to mi now", nullptr, nullptr},
        {"1e3 km to m", "1000000 m", "Length conversion"},
        {"15% of 80", "12", "Percentage"},
        {"15 % of 80", "12", "Percentage"},
        {"% of 80", nullptr, nullptr},
        {"abc% of 80", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"   ", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto got = mp::try_compute(c.query);
        if (!c.result) {
            // The streamed text is built only when the check fails, which is when got holds a
            // value, so the dereference is sound.
            EXPECT_FALSE(got) << got->result;
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(got->result, c.result);
        EXPECT_EQ(got->label, c.label);
    }
}

TEST(PanelLauncherCalc, NestingLimit) {
    // Wraps 1 in n pairs of brackets. The trailing +0 is needed because a bracketed number alone
    // is no calculation, so without it even a shallow nesting would be refused.
    auto nested = [](int n) { return std::string(std::size_t(n), '(') + "1" + std::string(std::size_t(n), ')') + "+0"; };
    auto ok = mp::try_compute(nested(64));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->result, "1");
    EXPECT_FALSE(mp::try_compute(nested(65)));
}

// Pasted hostile queries answer without exhausting the stack.
TEST(PanelLauncherCalc, LongQueriesDoNotOverflow) {
    std::string minus = std::string(100000, '-') + "2";
    EXPECT_FALSE(mp::try_compute(minus));  // past the length cap
    // An even number of signs cancels out, leaving 2. The bracket limit of 64 does not apply to
    // signs.
    std::string minus_short = std::string(4000, '-') + "2";
    auto m = mp::try_compute(minus_short);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->result, "2");
    std::string powers;
    for (int i = 0; i < 10000; ++i) powers += "2^";
    powers += "1";
    EXPECT_FALSE(mp::try_compute(powers));
    std::string powers_short;
    // Grouping from the right makes this 1 to the power of everything after it, which is 1
    // whatever the final 2 adds. A thousand chained powers must still be answered.
    for (int i = 0; i < 1000; ++i) powers_short += "1^";
    powers_short += "2";
    auto p = mp::try_compute(powers_short);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->result, "1");
    std::string parens(100000, '(');
    EXPECT_FALSE(mp::try_compute(parens + "1"));
}

TEST(PanelLauncherCalc, FmtNum) {
    EXPECT_EQ(mp::fmt_num(12.5), "12.5");
    EXPECT_EQ(mp::fmt_num(4), "4");
    EXPECT_EQ(mp::fmt_num(0), "0");
    EXPECT_EQ(mp::fmt_num(-std::numeric_limits<double>::infinity()), "-Inf");
    EXPECT_EQ(mp::fmt_num(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

}  // namespace
