/*
 * Tests the engine through its public functions alone: evaluate(), format() and grouped(). Fixed
 * tables pin the grammar, the errors and the display text, while a separate test drives nesting
 * and length past their limits. Another writes 10,000 random sums to a file, has python3 work them
 * out and compares the doubles bit by bit. That one needs python3 and a writable HOME directory.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "apps/calccore/calccore.hpp"
#include "testkit/testkit.hpp"

using namespace calccore;

namespace {

// `n` must not be negative, because it is cast to an unsigned size for the reservation.
std::string repeat(std::string_view s, int n) {
    std::string out;
    out.reserve(s.size() * std::size_t(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(Evaluate, TheTableOfSums) {
    // NaN can mark the failing rows because evaluate() turns a NaN result into an error, so no row
    // could want it as a value.
    constexpr double error = NAN;
    struct Case {
        std::string sum;
        double value;  // NAN: an error is wanted
        Calc_Error error;
        // Defaulted together with `ans`, so only the rows about radians or the last answer need to
        // spell them out.
        Angle angle = Angle::Degrees;
        double ans = 0;
    };
    const std::vector<Case> cases = {
        {"", error, Calc_Error::Empty},
        {"   ", error, Calc_Error::Empty},
        {"\u2003\n\u3000", error, Calc_Error::Empty},
        {"2+", error, Calc_Error::Unfinished},
        {"2*", error, Calc_Error::Unfinished},
        {"2^", error, Calc_Error::Unfinished},
        {"sin", error, Calc_Error::Unfinished},
        {"(", error, Calc_Error::Unfinished},
        {"-", error, Calc_Error::Unfinished},
        {"2 3", error, Calc_Error::Not_A_Sum},
        {")", error, Calc_Error::Not_A_Sum},
        {"1.2.3", error, Calc_Error::Not_A_Sum},
        {".", error, Calc_Error::Not_A_Sum},
        {"2,", error, Calc_Error::Not_A_Sum},
        {"sine 30", error, Calc_Error::Not_A_Sum},
        {"log10", error, Calc_Error::Not_A_Sum},
        {"2 model", error, Calc_Error::Not_A_Sum},
        {"1, 2", error, Calc_Error::Not_A_Sum},
        {"2\n+1", error, Calc_Error::Not_A_Sum},
        {"1,234+1", 1235, Calc_Error::None},
        {"1,234,567", 1234567, Calc_Error::None},
        {"6÷3×2", 4, Calc_Error::None},
        {"5−2", 3, Calc_Error::None},
        {"3·4", 12, Calc_Error::None},
        {"√16", 4, Calc_Error::None},
        {"2√9", 6, Calc_Error::None},
        {"∛8", 2, Calc_Error::None},
        {"√√16", error, Calc_Error::Not_A_Sum},  // one name, sqrtsqrt
        {"3²", 9, Calc_Error::None},
        {"2³", 8, Calc_Error::None},
        {"2⁻¹", 0.5, Calc_Error::None},
        {"1\u00a0+\u20092", 3, Calc_Error::None},
        {"2π", 6.283185307179586, Calc_Error::None},
        {"200+10%", 220, Calc_Error::None},
        {"200-10%", 180, Calc_Error::None},
        {"200*10%", 20, Calc_Error::None},
        {"10%", 0.1, Calc_Error::None},
        {"100+10%+10%", 121, Calc_Error::None},
        {"200+(10%)", 200.1, Calc_Error::None},
        {"200+10%*2", 200.2, Calc_Error::None},
        {"200 - -10%", 220, Calc_Error::None},
        {"50%%", 0.005, Calc_Error::None},
        {"-2^2", -4, Calc_Error::None},
        {"2^3^2", 512, Calc_Error::None},
        {"2^-1", 0.5, Calc_Error::None},
        {"2^3!", 64, Calc_Error::None},
        {"3!!", 720, Calc_Error::None},
        {"-3!", -6, Calc_Error::None},
        {"7 mod 3", 1, Calc_Error::None},
        {"-7 mod 3", -1, Calc_Error::None},
        {"7 mod -3", 1, Calc_Error::None},
        {"8 mod 3", 2, Calc_Error::None},
        {"5 mod 0", error, Calc_Error::Divide_By_Zero},
        {"1/0", error, Calc_Error::Divide_By_Zero},
        {"0/0", error, Calc_Error::Divide_By_Zero},
        {"0^-1", error, Calc_Error::Divide_By_Zero},
        {"0^0", 1, Calc_Error::None},
        {"0!", 1, Calc_Error::None},
        {"1!", 1, Calc_Error::None},
        {"171!", error, Calc_Error::Too_Big},
        {"(-1)!", error, Calc_Error::Undefined},
        {"0.5!", 0.886226925452758, Calc_Error::None},
        {"sin 30", 0.5, Calc_Error::None},
        {"cos 90", 0, Calc_Error::None},
        {"tan 45", 1, Calc_Error::None},
        {"tan 180", 0, Calc_Error::None},
        {"sin -90", -1, Calc_Error::None},
        {"cos 180", -1, Calc_Error::None},
        {"sin 450", 1, Calc_Error::None},
        {"tan 90", error, Calc_Error::Undefined},
        {"tan -270", error, Calc_Error::Undefined},
        {"asin 2", error, Calc_Error::Undefined},
        {"sin(30)^2", 0, Calc_Error::None},
        {"sin 30 + 1", 1.5, Calc_Error::None},
        {"2 sin 30", 1, Calc_Error::None},
        {"sqrt 4!", std::sqrt(24.0), Calc_Error::None},
        {"asin 0.5", 30, Calc_Error::None},
        {"acos 0", 90, Calc_Error::None},
        {"arctan 1", 45, Calc_Error::None},
        {"sin pi", 0, Calc_Error::None, Angle::Radians},
        {"cos pi", -1, Calc_Error::None, Angle::Radians},
        {"sqrt(-1)", error, Calc_Error::Undefined},
        {"ln 0", error, Calc_Error::Undefined},
        {"log -1", error, Calc_Error::Undefined},
        {"(-8)^(1/3)", error, Calc_Error::Undefined},
        {"cbrt(-8)", -2, Calc_Error::None},
        {"abs(-3)", 3, Calc_Error::None},
        {"10^400", error, Calc_Error::Too_Big},
        {"exp 1000", error, Calc_Error::Too_Big},
        {"1e400", error, Calc_Error::Too_Big},
        {"(2+3", 5, Calc_Error::None},
        {"2*(3", 6, Calc_Error::None},
        {"(1+2)(3+4)", 21, Calc_Error::None},
        {repeat("(", 64) + "1", 1, Calc_Error::None},
        {repeat("(", 64) + "1" + repeat(")", 64), 1, Calc_Error::None},
        {repeat("(", 65) + "1", error, Calc_Error::Not_A_Sum},
        {repeat("(", 65) + "1" + repeat(")", 65), error, Calc_Error::Not_A_Sum},
        {"2e3", 2000, Calc_Error::None},
        {"2e", 5.43656365691809, Calc_Error::None},
        {"2exp 1", 5.43656365691809, Calc_Error::None},
        {"5.", 5, Calc_Error::None},
        {".5", 0.5, Calc_Error::None},
        {"log2 8", 3, Calc_Error::None},
        {"log 100", 2, Calc_Error::None},
        {"LOG 100", 2, Calc_Error::None},
        {"log 1000", 2.9999999999999996, Calc_Error::None},
        {"ln e", 1, Calc_Error::None},
        {"SIN 30", 0.5, Calc_Error::None},
        {"ans*2", 42, Calc_Error::None, Angle::Degrees, 21},
        {"ANS", 21, Calc_Error::None, Angle::Degrees, 21},
    };
    for (const Case& c : cases) {
        Evaluation r = evaluate(c.sum, c.angle, c.ans);
        // Cuts the long bracket rows short so that a failure message stays readable.
        SCOPED_TRACE(c.sum.size() > 40 ? c.sum.substr(0, 40) + "…" : c.sum);
        EXPECT_EQ(r.error, c.error);
        if (std::isnan(c.value))
            EXPECT_EQ(r.value, 0);
        else
            EXPECT_EQ(r.value, c.value);
    }
    // 170! is the largest factorial, and finite.
    Evaluation big = evaluate("170!", Angle::Degrees, 0);
    EXPECT_EQ(big.error, Calc_Error::None);
    // 170! is about 7.257e306, still below the largest double of about 1.8e308; multiplying by 171
    // would pass it.
    EXPECT_TRUE(std::isfinite(big.value) && big.value > 7e306);
    // The texts are found by the error's number, so these two lines fail if the enum and the array
    // drift apart.
    EXPECT_EQ(ERROR_TEXT[std::size_t(Calc_Error::Not_A_Sum)], "That isn't a sum I can work out");
    EXPECT_EQ(ERROR_TEXT[std::size_t(Calc_Error::Too_Big)], "Too big to work out");
}

// Chains that deepen the recursion without brackets end in Not_A_Sum, not in a stack overflow.
TEST(Evaluate, DeepChainsAreNoSum) {
    // The first four are longer than 4096 bytes and are refused before parsing. The other four are
    // short enough to parse and stop at the 65th level, through signs, exponents, function
    // arguments and brackets in turn.
    const std::vector<std::string> sums = {
        repeat("-", 100000) + "1", repeat("√", 10000) + "4", repeat("sin(", 10000) + "30", "1" + repeat("!", 10000),
        repeat("-", 65) + "1",     repeat("2^", 70) + "1",   repeat("sin ", 70) + "1",     repeat("(", 3000),
    };
    for (const std::string& s : sums) {
        SCOPED_TRACE(s.substr(0, 12));
        EXPECT_EQ(evaluate(s, Angle::Degrees, 0).error, Calc_Error::Not_A_Sum);
    }
    // Within the limit the same chains still work.
    EXPECT_EQ(evaluate(repeat("-", 64) + "1", Angle::Degrees, 0).value, 1);
    // The space after each root sign matters: without it the signs become one long run of letters,
    // which is no known name.
    EXPECT_EQ(evaluate(repeat("√ ", 20) + "1", Angle::Degrees, 0).value, 1);
    // Postfix signs are handled in a loop and open no level, so a thousand of them pass where 65
    // minus signs would not. 1! is 1, so the value stays 1 throughout.
    EXPECT_EQ(evaluate("1" + repeat("!", 1000), Angle::Degrees, 0).value, 1);
    // One byte over the length limit, yet Empty: blank text is recognised before the length is
    // looked at.
    EXPECT_EQ(evaluate(std::string(max_sum_bytes + 1, ' '), Angle::Degrees, 0).error, Calc_Error::Empty);
}

// Random sums of + − × ÷ and brackets give python3's doubles to the last bit.
TEST(Evaluate, AgreesWithPythonDoubles) {
    // The fixed seed gives the same sums on each run, so a failure can be repeated.
    std::mt19937_64 rng(172);
    // Makes one of three shapes: a whole number below 1000, a decimal below 100000, or a small
    // fraction with up to three zeros after the point. The first two can be zero, which is how
    // divisions by zero get into the sums.
    auto number = [&] {
        std::ostringstream s;
        switch (rng() % 3) {
            case 0:
                s << rng() % 1000;
                break;
            case 1:
                s << rng() % 100000 << "." << rng() % 1000;
                break;
            default:
                // Adding 1 keeps the last digits from being 0, so this shape is never zero.
                s << "0." << std::string(rng() % 4, '0') << 1 + rng() % 9999;
                break;
        }
        return s.str();
    };
    // Builds one to four terms joined by random operators. A std::function is used because the
    // lambda has to call itself for the bracketed terms.
    std::function<std::string(int)> expr = [&](int depth) -> std::string {
        int terms = 1 + int(rng() % 4);
        std::string out;
        for (int t = 0; t < terms; ++t) {
            // Index 0 is the space, which the added 1 steps over, so one of the four operators is
            // picked.
            if (t > 0) out += " +-*/"[1 + rng() % 4];
            // About one term in four becomes a bracket. The depth test ends the recursion after
            // four levels, far inside the engine's limit of 64.
            if (depth < 4 && rng() % 4 == 0)
                out += "(" + expr(depth + 1) + ")";
            else
                out += number();
        }
        return out;
    };
    std::vector<std::string> sums;
    for (int i = 0; i < 10000; ++i) sums.push_back(expr(0));
    // HOME must be set, since the file of sums is written there.
    std::string dir = std::getenv("HOME");
    {
        // The inner block closes the file, and so flushes it, before python3 opens it.
        std::ofstream f(dir + "/sums");
        for (const auto& s : sums) f << s << "\n";
    }
    // Each number is wrapped in float(), because Python would otherwise work on whole numbers with
    // unlimited integers and not with doubles. The results are printed by hex(), which is exact,
    // and a division by zero prints a word in place of a number, so each sum still gets one line.
    const char* script =
        "import re, sys\n"
        "for line in open(sys.argv[1]):\n"
        "    line = re.sub(r'[0-9.]+', lambda m: 'float(\"%s\")' % m.group(0), line)\n"
        "    try: print(float(eval(line)).hex())\n"
        "    except ZeroDivisionError: print('div0')\n";
    testkit::Run_Result r = testkit::run({"python3", "-c", script, dir + "/sums"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream answers(r.output);
    std::string want;
    int compared = 0;
    for (const std::string& s : sums) {
        // Answers are matched to sums by line order, so a missing line ends the test at once.
        ASSERT_TRUE(std::getline(answers, want)) << s;
        Evaluation got = evaluate(s, Angle::Degrees, 0);
        // Python raises an error for x/0 and for 0/0 alike, and the engine likewise gives
        // Divide_By_Zero for both.
        if (want == "div0") {
            EXPECT_EQ(got.error, Calc_Error::Divide_By_Zero) << s;
            continue;
        }
        double w = 0;
        std::string_view hex = want;
        // The minus comes before the 0x in Python's output, so it has to be taken off first to
        // bring the prefix to the front.
        bool negative = hex.starts_with('-');
        if (negative) hex.remove_prefix(1);
        // from_chars in hex format expects the digits without a prefix; given "0x1.8p+1" it would
        // stop after the 0.
        hex.remove_prefix(2);  // 0x
        auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), w, std::chars_format::hex);
        ASSERT_EQ(ec, std::errc{}) << want;
        // Negating also restores the sign of -0x0.0p+0, which the bit comparison below can tell
        // from plus zero.
        if (negative) w = -w;
        ASSERT_EQ(got.error, Calc_Error::None) << s;
        // Compares bit patterns, because == on doubles treats 0 and -0 as equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.value), std::bit_cast<std::uint64_t>(w)) << s << " = " << want;
        ++compared;
    }
    // Sums that divide by zero skip the comparison, so this makes sure that they are few and that
    // the test has really compared values.
    EXPECT_GT(compared, 9000);
}

TEST(Format, TheTableOfNumbers) {
    struct Case {
        double value;
        // The number after each name is the count of significant digits asked for, 12 or 6.
        const char* grouped12;
        const char* plain12;
        const char* grouped6;
    } cases[] = {
        {0, "0", "0", "0"},
        {-0.0, "0", "0", "0"},
        {0.1 + 0.2, "0.3", "0.3", "0.3"},
        {2.0 / 3, "0.666666666667", "0.666666666667", "0.666667"},
        {1000, "1,000", "1000", "1,000"},
        {1234567.891, "1,234,567.891", "1234567.891", "1,234,568"},
        {-1234.5, "-1,234.5", "-1234.5", "-1,234.5"},
        {12345.678901234567, "12,345.6789012", "12345.6789012", "12,345.7"},
        {999999999999999, "999,999,999,999,999", "999999999999999", "999,999,999,999,999"},
        {1e15, "1e15", "1e15", "1e15"},
        {1.5e20, "1.5e20", "1.5e20", "1.5e20"},
        {1e-9, "0.000000001", "0.000000001", "0.000000001"},
        {9.999e-10, "9.999e-10", "9.999e-10", "9.999e-10"},
        {-2.5e-12, "-2.5e-12", "-2.5e-12", "-2.5e-12"},
        {2.9999999999999996, "3", "3", "3"},
        {1000000, "1,000,000", "1000000", "1,000,000"},
        {-1e-300, "-1e-300", "-1e-300", "-1e-300"},
        {9.9999999999999e15, "1e16", "1e16", "1e16"},
        {100, "100", "100", "100"},
    };
    // The rows include both ends of the plain form: 1e-9 is still written out while 9.999e-10 is
    // not, and 999999999999999 is written in full while 1e15 is not. With 6 digits, 1234567.891
    // still shows all seven integer digits, as "1,234,568", since only decimals are dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain12);
        EXPECT_EQ(format(true, 12, c.value), c.grouped12);
        EXPECT_EQ(format(false, 12, c.value), c.plain12);
        EXPECT_EQ(format(true, 6, c.value), c.grouped6);
    }
}

TEST(Format, GroupedPlainNumbers) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"0", "0"},
        {"123", "123"},
        {"-123.456", "-123.456"},
        {"1234", "1,234"},
        {"-1234.5", "-1,234.5"},
        {"1234567.8901", "1,234,567.8901"},
        {"123456", "123,456"},
        {"", ""},
    };
    // Covers the cases around the four-digit threshold: "123" stays as it is, "1234" gets its
    // first comma, and "123456" gets no comma at the front although its digits divide evenly by
    // three. Decimals are never grouped, and the empty string comes back empty.
    for (const Case& c : cases) EXPECT_EQ(grouped(c.in), c.out) << c.in;
}
