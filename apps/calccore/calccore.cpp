/*
 * Evaluates a typed sum by recursive descent straight to a double, with no syntax tree, and writes
 * doubles as display text. evaluate() normalises the text, then one Parser goes by reference
 * through parse_sum, parse_term and parse_unary, each handling tighter-binding operators than the
 * one before. Numbers, names and brackets finish in postfix_and_power, which comes back to
 * parse_unary for an exponent. The first error stays in the Parser, and callers test it before
 * using a nested result. Text the grammar leaves unread makes evaluate() refuse the sum.
 */
#include "apps/calccore/calccore.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace calccore {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double e = 2.718281828459045;

enum class Func : std::uint8_t {
    Sin,
    Cos,
    Tan,
    Asin,
    Acos,
    Atan,
    Sinh,
    Cosh,
    Tanh,
    Ln,
    Log,
    Log2,
    Sqrt,
    Cbrt,
    Abs,
    Exp
};

// The state of one evaluation. `src` is only a view, so the normalised string must outlive the
// parser.
struct Parser {
    std::string_view src;
    std::size_t pos = 0;
    int depth = 0;  // brackets, signs, function arguments and exponents open here
    Angle angle = Angle::Degrees;
    double ans = 0;
    Calc_Error err = Calc_Error::None;
};

// The mark says that the last postfix was `%`, which parse_sum needs to read 200+10% as 220. It
// survives a sign but not brackets, powers, functions or the operators of parse_term.
struct Operand {
    double value = 0;
    bool percent = false;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Skips spaces and tabs, then returns the next character without consuming it. A line break is not
// skipped, so inside a sum it is a character no rule accepts.
char peek(Parser& p) {
    while (p.pos < p.src.size() && (p.src[p.pos] == ' ' || p.src[p.pos] == '\t')) ++p.pos;
    return p.pos < p.src.size() ? p.src[p.pos] : '\0';
}

bool at_end(Parser& p) {
    return peek(p) == '\0';
}

// Keeps the first error, since later ones only follow from it. The 0 lets a caller record the
// error and return a value in one statement.
double fail(Parser& p, Calc_Error e) {
    if (p.err == Calc_Error::None) p.err = e;
    return 0;
}

// The remainder with the sign of `a`: |a| less the nearest multiple of |b|, moved up by |b|
// when that went below zero.
double remainder_of(double a, double b) {
    double aa = std::fabs(a), ab = std::fabs(b);
    // For 8 and 3, round(2.67) is 3, so r is 8 - 9 = -1 and the next line makes it 2.
    double r = aa - std::round(aa / ab) * ab;
    if (r < 0) r += ab;
    return std::copysign(r, a);
}

// Results within 1e-12 of zero or of a multiple of one half are taken as exact.
double tidy(double r) {
    // Without this test a tiny negative result, such as the sine of -pi, would round to -0.
    if (std::fabs(r) < 1e-12) return 0;
    double m = std::round(r * 2) / 2;
    return std::fabs(r - m) <= 1e-12 ? m : r;
}

double apply(Parser& p, Func f, double x) {
    bool degrees = p.angle == Angle::Degrees;
    double in = degrees ? pi / 180 : 1, out = degrees ? 180 / pi : 1;
    switch (f) {
        case Func::Sin:
        case Func::Cos:
        case Func::Tan: {
            // Whole multiples of 90 degrees are looked up, because pi / 180 is rounded: tan 90
            // would come out as a huge number instead of Undefined.
            if (degrees && std::fmod(std::fabs(x), 90) == 0) {
                // The inner remainder keeps the sign of x, so 4 is added and the remainder taken
                // again to land in 0 to 3. For -90 that gives -1, then 3, and sin picks -1.
                double q = remainder_of(remainder_of(x / 90, 4) + 4, 4);
                int quarter = int(q) & 3;
                if (f == Func::Sin) return std::array{0.0, 1.0, 0.0, -1.0}[quarter];
                if (f == Func::Cos) return std::array{1.0, 0.0, -1.0, 0.0}[quarter];
                if (quarter % 2 == 1) return fail(p, Calc_Error::Undefined);
                return 0;
            }
            double s = std::sin(x * in), c = std::cos(x * in);
            return tidy(f == Func::Sin ? s : f == Func::Cos ? c : s / c);
        }
        case Func::Asin:
            if (std::fabs(x) > 1) return fail(p, Calc_Error::Undefined);
            return tidy(std::asin(x) * out);
        case Func::Acos:
            if (std::fabs(x) > 1) return fail(p, Calc_Error::Undefined);
            return tidy(std::acos(x) * out);
        case Func::Atan:
            return tidy(std::atan(x) * out);
        case Func::Sinh:
            return std::sinh(x);
        case Func::Cosh:
            return std::cosh(x);
        case Func::Tanh:
            return std::tanh(x);
        case Func::Ln:
        case Func::Log:
        case Func::Log2:
            if (x <= 0) return fail(p, Calc_Error::Undefined);
            if (f == Func::Ln) return std::log(x);
            // The natural logarithm divided by ln 10 or ln 2. The division rounds, so `log 1000`
            // is 2.9999999999999996, which format() shows as 3 at 12 digits.
            return std::log(x) / (f == Func::Log ? 2.302585092994046 : 0.6931471805599453);
        case Func::Sqrt:
            if (x < 0) return fail(p, Calc_Error::Undefined);
            return std::sqrt(x);
        case Func::Cbrt:
            return std::cbrt(x);
        case Func::Abs:
            return std::fabs(x);
        case Func::Exp:
            return std::exp(x);
    }
    return fail(p, Calc_Error::Not_A_Sum);
}

// A whole x is multiplied out; a fraction goes through gamma(x + 1), so 0.5! is 0.886226925452758.
// Negative whole numbers are poles of gamma, hence Undefined.
double factorial(Parser& p, double x) {
    bool whole = std::isinf(x) || x == std::floor(x);
    if (x < 0 && whole) return fail(p, Calc_Error::Undefined);
    if (x >= 0 && whole) {
        // 170! is the largest factorial a double holds. The test also keeps infinity, which counts
        // as whole, away from the int conversion below.
        if (x > 170) return fail(p, Calc_Error::Too_Big);
        double r = 1;
        for (int k = 2; k <= int(x); ++k) r *= k;
        return r;
    }
    double r = std::tgamma(x + 1);
    if (r == 0 || std::isinf(r)) return fail(p, Calc_Error::Too_Big);
    return r;
}

struct Name {
    std::string_view name;
    int func;  // a Func, or -1 e, -2 pi, -3 ans
};

// For parse_name to find it, a new name must be lower case, at most 8 long and made of letters
// only; `log2` has a special case there.
constexpr std::array<Name, 22> names = {{
    {"e", -1},
    {"pi", -2},
    {"ans", -3},
    {"sin", int(Func::Sin)},
    {"cos", int(Func::Cos)},
    {"tan", int(Func::Tan)},
    {"asin", int(Func::Asin)},
    {"arcsin", int(Func::Asin)},
    {"acos", int(Func::Acos)},
    {"arccos", int(Func::Acos)},
    {"atan", int(Func::Atan)},
    {"arctan", int(Func::Atan)},
    {"sinh", int(Func::Sinh)},
    {"cosh", int(Func::Cosh)},
    {"tanh", int(Func::Tanh)},
    {"ln", int(Func::Ln)},
    {"log", int(Func::Log)},
    {"log2", int(Func::Log2)},
    {"sqrt", int(Func::Sqrt)},
    {"cbrt", int(Func::Cbrt)},
    {"abs", int(Func::Abs)},
    {"exp", int(Func::Exp)},
}};

Operand parse_unary(Parser& p);
double parse_sum(Parser& p);

// One level deeper into the text; false (and Not_A_Sum) past the deepest nesting.
bool nest(Parser& p) {
    // A failed step is not counted back down, because the error already ends the parse. With a
    // limit of 64, the 65th open level fails.
    if (++p.depth > max_depth) {
        fail(p, Calc_Error::Not_A_Sum);
        return false;
    }
    return true;
}

// A unary one level deeper: the operand of a sign, a function's argument, an exponent.
Operand nested_unary(Parser& p) {
    if (!nest(p)) return {};
    Operand o = parse_unary(p);
    --p.depth;
    return o;
}

// Applies a run of `%` and `!` from the left, then at most one `^`. The exponent is read by
// nested_unary, which comes back here, so powers group from the right: 2^3^2 is 2^9 = 512, and
// 2^3! is 2^6 = 64.
Operand postfix_and_power(Parser& p, double v) {
    Operand o{v, false};
    while (p.err == Calc_Error::None) {
        char c = peek(p);
        if (c == '%') {
            ++p.pos;
            o.value /= 100;
            o.percent = true;
        } else if (c == '!') {
            ++p.pos;
            o.percent = false;
            o.value = factorial(p, o.value);
        } else {
            break;
        }
    }
    if (p.err != Calc_Error::None) return {};
    if (peek(p) != '^') return o;
    ++p.pos;
    if (at_end(p)) return {fail(p, Calc_Error::Unfinished), false};
    Operand exponent = nested_unary(p);
    if (p.err != Calc_Error::None) return {};
    // Tested before pow, whose infinity for 0^-1 would end up reported as Too_Big.
    if (o.value == 0 && exponent.value < 0) return {fail(p, Calc_Error::Divide_By_Zero), false};
    double r = std::pow(o.value, exponent.value);
    if (std::isnan(r)) return {fail(p, Calc_Error::Undefined), false};
    return {r, false};
}

Operand parse_number(Parser& p) {
    std::size_t start = p.pos, end = p.pos;
    int dots = 0;
    while (end < p.src.size() && (is_digit(p.src[end]) || p.src[end] == '.')) {
        if (p.src[end] == '.') ++dots;
        ++end;
    }
    // The exponent is taken only when a digit follows, after an optional sign. In `2e` the `e`
    // stays unread, and parse_term multiplies 2 by that name.
    if (end < p.src.size() && (p.src[end] == 'e' || p.src[end] == 'E')) {
        std::size_t at = end + 1;
        if (at < p.src.size() && (p.src[at] == '+' || p.src[at] == '-')) ++at;
        if (at < p.src.size() && is_digit(p.src[at])) {
            end = at;
            while (end < p.src.size() && is_digit(p.src[end])) ++end;
        }
    }
    p.pos = end;
    std::string_view text = p.src.substr(start, end - start);
    if (dots >= 2 || text == ".") return {fail(p, Calc_Error::Not_A_Sum), false};
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: infinity (Too_Big at the end), or zero below it.
        v = std::strtod(std::string(text).c_str(), nullptr);
    } else if (ec != std::errc{} || ptr != text.data() + text.size()) {
        return {fail(p, Calc_Error::Not_A_Sum), false};
    }
    return postfix_and_power(p, v);
}

Operand parse_name(Parser& p) {
    std::size_t start = p.pos;
    while (p.pos < p.src.size() && is_letter(p.src[p.pos])) ++p.pos;
    // A single digit is taken, so `log10` becomes `log1`, which is not in the table, and is
    // refused.
    if (p.pos - start == 3 && p.src.substr(start, 3) == "log" && p.pos < p.src.size() && is_digit(p.src[p.pos]))
        ++p.pos;
    std::string_view typed = p.src.substr(start, p.pos - start);
    char lower[8];
    // Keeps the copy below inside `lower`. The longest name has six letters, so a longer run could
    // not match anyway.
    if (typed.size() > sizeof lower) return {fail(p, Calc_Error::Not_A_Sum), false};
    for (std::size_t i = 0; i < typed.size(); ++i)
        lower[i] = typed[i] >= 'A' && typed[i] <= 'Z' ? char(typed[i] - 'A' + 'a') : typed[i];
    std::string_view name(lower, typed.size());
    const Name* found = nullptr;
    for (const Name& n : names)
        if (n.name == name) found = &n;
    if (!found) return {fail(p, Calc_Error::Not_A_Sum), false};
    if (found->func < 0) {
        double v = found->func == -1 ? e : found->func == -2 ? pi : p.ans;
        return postfix_and_power(p, v);
    }
    if (at_end(p)) return {fail(p, Calc_Error::Unfinished), false};
    // The argument includes its own postfixes and power: `sqrt 4!` is the root of 24, and
    // `sin(30)^2` is the sine of 900 degrees, which is 0.
    Operand arg = nested_unary(p);
    if (p.err != Calc_Error::None) return {};
    double v = apply(p, Func(found->func), arg.value);
    if (p.err != Calc_Error::None) return {};
    return postfix_and_power(p, v);
}

Operand parse_unary(Parser& p) {
    if (p.err != Calc_Error::None) return {};
    char c = peek(p);
    if (c == '\0') return {fail(p, Calc_Error::Unfinished), false};
    if (c == '+' || c == '-') {
        ++p.pos;
        if (at_end(p)) return {fail(p, Calc_Error::Unfinished), false};
        Operand o = nested_unary(p);
        if (p.err != Calc_Error::None) return {};
        // Negated after the operand's power, so -2^2 is -4. The percent mark is kept, so 200 -
        // -10% is 220.
        if (c == '-') o.value = -o.value;
        return o;
    }
    if (c == '(') {
        ++p.pos;
        if (!nest(p)) return {};
        if (at_end(p)) return {fail(p, Calc_Error::Unfinished), false};
        // parse_sum returns a bare double, so a bracketed percentage is a plain fraction:
        // 200+(10%) is 200.1.
        double v = parse_sum(p);
        if (p.err != Calc_Error::None) return {};
        // A bracket still open when the text ends counts as closed: `2*(3` is 6.
        if (peek(p) == ')')
            ++p.pos;
        else if (!at_end(p))
            return {fail(p, Calc_Error::Not_A_Sum), false};
        --p.depth;
        return postfix_and_power(p, v);
    }
    if (is_digit(c) || c == '.') return parse_number(p);
    if (is_letter(c)) return parse_name(p);
    return {fail(p, Calc_Error::Not_A_Sum), false};
}

// `*`, `/`, `mod` and unwritten multiplication share one precedence and group from the left, so
// 6/2(3) is 9.
Operand parse_term(Parser& p) {
    Operand t = parse_unary(p);
    while (p.err == Calc_Error::None) {
        char c = peek(p);
        if (c == '\0') break;
        char op;
        if (c == '*' || c == '/') {
            op = c;
            ++p.pos;
        } else if (c == 'm' && p.src.substr(p.pos, 3) == "mod" &&
                   (p.pos + 3 >= p.src.size() || !is_letter(p.src[p.pos + 3]))) {
            // A letter after `mod` rules this case out, so `2 model` goes to the next one and
            // fails as an unknown name.
            op = 'm';
            p.pos += 3;
        } else if (c == '(' || is_letter(c)) {
            op = '*';  // 2pi, 2(3), 2 sin 30
        } else {
            // A digit stops the term too, so the 3 of `2 3` stays unread and evaluate() refuses
            // the sum.
            break;
        }
        if (at_end(p)) return {fail(p, Calc_Error::Unfinished), false};
        double right = parse_unary(p).value;
        if (p.err != Calc_Error::None) return {};
        // A product is no longer a percentage: 200+10%*2 adds 0.2.
        t.percent = false;
        if (op == '*') {
            t.value *= right;
        } else if (right == 0) {
            return {fail(p, Calc_Error::Divide_By_Zero), false};
        } else {
            t.value = op == '/' ? t.value / right : remainder_of(t.value, right);
        }
    }
    return t;
}

// A percentage is taken of the running total, not of the first number: 100+10%+10% goes to 110,
// then 121.
double parse_sum(Parser& p) {
    double v = parse_term(p).value;
    while (p.err == Calc_Error::None) {
        char c = peek(p);
        if (c != '+' && c != '-') break;
        ++p.pos;
        if (at_end(p)) return fail(p, Calc_Error::Unfinished);
        Operand t = parse_term(p);
        if (p.err != Calc_Error::None) return 0;
        double term = t.percent ? t.value * v : t.value;  // 200+10% is 220
        v = c == '+' ? v + term : v - term;
    }
    return v;
}

// The length of the white-space character at `s[i]` (ASCII or Unicode), or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
    unsigned char c = s[i];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    auto is = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
    if (is("\u0085") || is("\u00a0")) return 2;
    for (std::string_view w : {"\u1680", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"})
        if (is(w)) return 3;
    if (c == 0xe2 && i + 2 < s.size() && (unsigned char)s[i + 1] == 0x80 && (unsigned char)s[i + 2] <= 0x8a)
        return 3;  // U+2000 to U+200A
    return 0;
}

// Accepts more than peek() skips: a lone line break is blank, though inside a sum it is an error.
bool blank_text(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = space_at(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> typographic = {{
    {"\u00d7", "*"},
    {"\u00f7", "/"},
    {"\u2212", "-"},
    {"\u00b7", "*"},
    {"\u03c0", "pi"},
    {"\u221a", "sqrt"},
    {"\u221b", "cbrt"},
    {"\u00b2", "^2"},
    {"\u00b3", "^3"},
    {"\u207b\u00b9", "^-1"},
    {"\u00a0", " "},
    {"\u2009", " "},
}};

// The typographic operators in the engine's notation, then the digit-group commas left out.
// No pattern holds another and every replacement is ASCII, so one pass equals the passes in
// turn.
std::string normalised(std::string_view text) {
    std::string t;
    // The greatest growth is a three-byte root sign becoming four letters, so a third more is
    // enough.
    t.reserve(text.size() + text.size() / 3);
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if ((unsigned char)text[i] >= 0x80)
            for (auto [from, to] : typographic)
                if (text.substr(i, from.size()) == from) {
                    t += to;
                    i += from.size();
                    replaced = true;
                    break;
                }
        if (!replaced) t += text[i++];
    }
    // Compacts in place. `out` never passes `i`, so t[i - 1] is still the original character.
    // `1,234` loses its comma, while `1, 2` keeps it and is refused later.
    std::size_t out = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == ',' && i > 0 && is_digit(t[i - 1]) && i + 1 < t.size() && is_digit(t[i + 1])) continue;
        t[out++] = t[i];
    }
    t.resize(out);
    return t;
}

std::string strip_zeros(std::string s) {
    // Without a point the zeros carry value, so "100" must stay as it is.
    if (s.find('.') != std::string::npos) {
        while (s.ends_with('0')) s.pop_back();
        if (s.ends_with('.')) s.pop_back();
    }
    return s;
}

}  // namespace

Evaluation evaluate(std::string_view text, Angle angle, double ans) {
    // Comes before the length test, so white space of any length is Empty.
    if (blank_text(text)) return {0, Calc_Error::Empty};
    if (text.size() > max_sum_bytes) return {0, Calc_Error::Not_A_Sum};
    std::string src = normalised(text);
    Parser p{src, 0, 0, angle, ans, Calc_Error::None};
    double v = parse_sum(p);
    peek(p);
    if (p.err != Calc_Error::None) return {0, p.err};
    // Catches what no rule took, as in `2 3` or `(1))`, and also a NUL byte, which peek() reports
    // like the end.
    if (p.pos < src.size()) return {0, Calc_Error::Not_A_Sum};
    // Infinities met on the way can cancel to NaN, as in 1e400-1e400.
    if (std::isnan(v)) return {0, Calc_Error::Undefined};
    // Of all non-zero doubles only the infinities equal their own half.
    if (v != 0 && v == v / 2) return {0, Calc_Error::Too_Big};
    return {v, Calc_Error::None};
}

std::string format(bool group, int digits, double value) {
    if (value == 0) return "0";
    double a = std::fabs(value);
    char buf[400];
    if (a >= 1e15 || a < 1e-9) {
        std::snprintf(buf, sizeof buf, "%.*e", std::max(0, digits - 1), value);
        std::string_view s = buf;
        std::size_t at = s.find('e');
        std::string mantissa = strip_zeros(std::string(s.substr(0, at)));
        std::string_view exp = s.substr(at + 1);
        // from_chars refuses a leading plus. Reading the exponent as a number also drops padding,
        // so "1.00000e-09" ends as 1e-9.
        if (exp.starts_with('+')) exp.remove_prefix(1);
        int e10 = 0;
        std::from_chars(exp.data(), exp.data() + exp.size(), e10);
        return mantissa + "e" + std::to_string(e10);
    }
    int f = int(std::floor(std::log(a) / 2.302585092994046));
    // For 1234567.891 `f` is 6, so 12 digits leave 5 decimals. With 6 digits the count is -1,
    // clamped to 0: integer digits are never cut, and the text is 1234568.
    int decimals = std::clamp(digits - 1 - f, 0, 20);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = strip_zeros(buf);
    // Rounding can leave only the sign: with `digits` 0, -0.3 prints as "-0".
    if (s == "-0") return "0";
    return group ? grouped(s) : s;
}

std::string grouped(std::string_view plain) {
    std::string_view sign, rest = plain;
    if (rest.starts_with('-')) {
        sign = "-";
        rest.remove_prefix(1);
    }
    std::size_t point = rest.find('.');
    std::string_view whole = rest.substr(0, point);
    if (whole.size() < 4) return std::string(plain);
    std::string out(sign);
    out.reserve(plain.size() + whole.size() / 3);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // Counts the digits from here to the end: in 1234567 that is 6 at index 1 and 3 at index
        // 4, giving 1,234,567.
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    if (point != std::string_view::npos) out += rest.substr(point);
    return out;
}

}  // namespace calccore
