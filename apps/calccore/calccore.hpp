// The calculator's engine: a typed sum evaluated to a double (or one of six errors with the
// text the user sees), and numbers written for display. Shared by tanvo-calculator and the
// shell's launcher; pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace calccore {

enum class Angle : std::uint8_t { Degrees, Radians };

// The order indexes ERROR_TEXT.
enum class Calc_Error : std::uint8_t { None, Empty, Unfinished, Not_A_Sum, Divide_By_Zero, Undefined, Too_Big };

// What the user is shown for each error; empty for those the calculator shows nothing for.
inline constexpr std::array<std::string_view, 7> ERROR_TEXT = {
    "",
    "",
    "",
    "That isn't a sum I can work out",
    "Can't divide by zero",
    "Not defined for that number",
    "Too big to work out",
};

// The longest sum, in bytes as typed, and the deepest nesting of brackets, signs, function
// arguments and powers together; beyond either a sum is Not_A_Sum.
inline constexpr std::size_t max_sum_bytes = 4096;
inline constexpr int max_depth = 64;

struct Evaluation {
    double value = 0;  // 0 whenever `error` is set
    Calc_Error error = Calc_Error::None;
};

// The sum as typed (typographic operators, digit-group commas and open brackets at the end
// allowed), with trigonometry in `angle` and the name "ans" standing for `ans`.
Evaluation evaluate(std::string_view text, Angle angle, double ans);

// `digits` significant digits; exponent form ("1.5e20", "9.999e-10") at 1e15 and above or
// below 1e-9; never trailing zeros, a plus sign or "-0"; digit groups when `group`.
std::string format(bool group, int digits, double value);
// A plain number ("-1234567.5") with "," before each group of three integer digits.
std::string grouped(std::string_view plain);

}  // namespace calccore
