#include "apps/launchsearch/calc.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "apps/conf/conf.hpp"
#include "apps/launchsearch/search.hpp"

namespace launchsearch {

using conf::trim;

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// A whole decimal number ("12", "-3.5"); nullopt for anything else.
std::optional<double> parse_float(std::string_view s) {
    s = trim(s);
    if (s.empty()) return std::nullopt;
    std::string text(s);
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

struct Unit_Row {
    std::array<std::string_view, 5> words;
    Unit unit;
};

constexpr std::array<Unit_Row, 15> unit_rows = {{
    {{"km", "kilometre", "kilometer", "kilometres", "kilometers"}, {Dimension::Length, 1000, "km"}},
    {{"m", "metre", "metres", "meter", "meters"}, {Dimension::Length, 1, "m"}},
    {{"cm", "centimetre", "centimetres", "centimeter", "centimeters"}, {Dimension::Length, 0.01, "cm"}},
    {{"mm", "millimetre", "millimetres", "millimeter", "millimeters"}, {Dimension::Length, 0.001, "mm"}},
    {{"mi", "mile", "miles"}, {Dimension::Length, 1609.344, "mi"}},
    {{"yd", "yard", "yards"}, {Dimension::Length, 0.9144, "yd"}},
    {{"ft", "foot", "feet"}, {Dimension::Length, 0.3048, "ft"}},
    {{"in", "inch", "inches"}, {Dimension::Length, 0.0254, "in"}},
    {{"kg", "kilogram", "kilograms", "kilo", "kilos"}, {Dimension::Weight, 1, "kg"}},
    {{"g", "gram", "grams"}, {Dimension::Weight, 0.001, "g"}},
    {{"lb", "lbs", "pound", "pounds"}, {Dimension::Weight, 0.45359237, "lb"}},
    {{"oz", "ounce", "ounces"}, {Dimension::Weight, 0.028349523125, "oz"}},
    {{"st", "stone", "stones"}, {Dimension::Weight, 6.35029318, "st"}},
    {{"c", "°c", "celsius", "degc"}, {Dimension::Temperature, 0, "°C"}},
    {{"f", "°f", "fahrenheit", "degf"}, {Dimension::Temperature, 1, "°F"}},
}};

std::optional<Calc_Result> conversion(std::string_view q) {
    std::size_t n = 0;
    if (!q.empty() && (q[0] == '+' || q[0] == '-')) n = 1;
    while (n < q.size() && ((q[n] >= '0' && q[n] <= '9') || q[n] == '.')) ++n;
    auto number = parse_float(q.substr(0, n));
    if (!number || n == 0 || (n == 1 && (q[0] == '+' || q[0] == '-'))) return std::nullopt;
    std::string_view rest = q.substr(n);
    std::size_t sep = rest.find(" to ");
    if (sep == std::string_view::npos) sep = rest.rfind(" in ");
    if (sep == std::string_view::npos) return std::nullopt;
    auto from = unit_of(rest.substr(0, sep)), to = unit_of(rest.substr(sep + 4));
    if (!from || !to || from->dimension != to->dimension) return std::nullopt;
    double answer;
    std::string_view label;
    if (from->dimension == Dimension::Temperature) {
        double c = from->factor == 0 ? *number : (*number - 32) * 5 / 9;
        answer = to->factor == 0 ? c : c * 9 / 5 + 32;
        label = "Temperature";
    } else {
        answer = *number * from->factor / to->factor;
        label = from->dimension == Dimension::Length ? "Length" : "Weight";
    }
    return Calc_Result{format_number(answer, 4) + " " + std::string(to->symbol), label};
}

std::optional<Calc_Result> percentage(std::string_view q) {
    std::size_t pct = q.find('%');
    if (pct == std::string_view::npos || pct == 0) return std::nullopt;
    std::string_view after = trim(q.substr(pct + 1));
    if (!after.starts_with("of")) return std::nullopt;
    auto p = parse_float(q.substr(0, pct)), base = parse_float(after.substr(2));
    if (!p || !base) return std::nullopt;
    return Calc_Result{format_number(*p / 100 * *base, 8), "Percentage"};
}

// A digit and an operator, and no letters but the function names.
bool looks_arithmetic(std::string_view q) {
    constexpr std::array<std::string_view, 17> words = {"ln",   "pi",   "sin",  "cos",  "tan",  "log",
                                                        "abs",  "exp",  "mod",  "asin", "acos", "atan",
                                                        "sinh", "cosh", "tanh", "sqrt", "cbrt"};
    bool digit = false, op = false;
    for (std::size_t i = 0; i < q.size();) {
        unsigned char c = q[i];
        if (c >= 'a' && c <= 'z') {
            std::size_t j = i;
            while (j < q.size() && q[j] >= 'a' && q[j] <= 'z') ++j;
            if (std::ranges::find(words, q.substr(i, j - i)) == words.end()) return false;
            op = true;
            i = j;
            continue;
        }
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c >= 128 || std::string_view("!%*+-/^").find(char(c)) != std::string_view::npos)
            op = true;
        ++i;
    }
    return digit && op;
}

}  // namespace

std::optional<Unit> unit_of(std::string_view word) {
    word = trim(word);
    for (const Unit_Row& row : unit_rows)
        for (std::string_view w : row.words)
            if (!w.empty() && w == word) return row.unit;
    return std::nullopt;
}

std::string format_number(double value, int decimals) {
    char buf[64];
    double mag = std::fabs(value);
    if (mag >= 1e15 || (mag != 0 && mag < 1e-6)) {
        std::snprintf(buf, sizeof buf, "%g", value);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (s.ends_with('0')) s.pop_back();
        if (s.ends_with('.')) s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

std::optional<Calc_Result> calculate(std::string_view query) {
    std::string_view trimmed = trim(query);
    if (trimmed.empty()) return std::nullopt;
    std::string q = ascii_lower(trimmed);
    if (auto r = conversion(q)) return r;
    if (auto r = percentage(q)) return r;
    if (!looks_arithmetic(q)) return std::nullopt;
    auto v = evaluate(trimmed, Angle::Degrees, 0);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return Calc_Result{format_value(false, 12, *v), "Arithmetic"};
}

// ---- the engine ----

namespace {

struct Parser {
    std::string_view s;
    std::size_t i = 0;
    Angle angle;
    double previous;
    bool failed = false;

    void blanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    bool eat(char c) {
        blanks();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool letter(std::size_t at) const {
        return at < s.size() && ((s[at] >= 'a' && s[at] <= 'z') || (s[at] >= 'A' && s[at] <= 'Z'));
    }
    std::string_view name() {
        blanks();
        std::size_t j = i;
        while (letter(j)) ++j;
        return s.substr(i, j - i);
    }
    double fail() {
        failed = true;
        return 0;
    }

    double sum() {
        double v = product();
        while (!failed) {
            if (eat('+'))
                v += product();
            else if (eat('-'))
                v -= product();
            else
                break;
        }
        return v;
    }
    double product() {
        double v = unary();
        while (!failed) {
            if (eat('*'))
                v *= unary();
            else if (eat('/'))
                v /= unary();
            else if (ascii_lower(name()) == "mod") {
                i += 3;
                double d = unary();
                v = std::fmod(v, d);
            } else
                break;
        }
        return v;
    }
    double unary() {
        if (eat('-')) return -unary();
        if (eat('+')) return unary();
        return power();
    }
    double power() {
        double base = postfix();
        if (eat('^')) return std::pow(base, unary());
        return base;
    }
    double postfix() {
        double v = primary();
        while (!failed) {
            if (eat('!')) {
                if (v < 0 || v != std::floor(v) || v > 170) return fail();
                v = std::tgamma(v + 1);
            } else if (eat('%')) {
                v /= 100;
            } else
                break;
        }
        return v;
    }
    double to_radians(double x) const { return angle == Angle::Degrees ? x * std::numbers::pi / 180 : x; }
    double from_radians(double x) const { return angle == Angle::Degrees ? x * 180 / std::numbers::pi : x; }
    double primary() {
        blanks();
        if (failed || i >= s.size()) return fail();
        if (eat('(')) {
            double v = sum();
            if (!eat(')')) return fail();
            return v;
        }
        char c = s[i];
        if ((c >= '0' && c <= '9') || c == '.') {
            std::size_t j = i;
            bool point = false, digits = false;
            while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == '.')) {
                if (s[j] == '.') {
                    if (point) return fail();
                    point = true;
                } else
                    digits = true;
                ++j;
            }
            if (!digits) return fail();
            std::string text(s.substr(i, j - i));
            i = j;
            return std::strtod(text.c_str(), nullptr);
        }
        std::string fn = ascii_lower(name());
        if (fn.empty()) return fail();
        i += fn.size();
        if (fn == "pi") return std::numbers::pi;
        if (fn == "e") return std::numbers::e;
        if (fn == "ans") return previous;
        double x = postfix();
        if (fn == "sin") return std::sin(to_radians(x));
        if (fn == "cos") return std::cos(to_radians(x));
        if (fn == "tan") return std::tan(to_radians(x));
        if (fn == "asin") return from_radians(std::asin(x));
        if (fn == "acos") return from_radians(std::acos(x));
        if (fn == "atan") return from_radians(std::atan(x));
        if (fn == "sinh") return std::sinh(x);
        if (fn == "cosh") return std::cosh(x);
        if (fn == "tanh") return std::tanh(x);
        if (fn == "sqrt") return std::sqrt(x);
        if (fn == "cbrt") return std::cbrt(x);
        if (fn == "ln") return std::log(x);
        if (fn == "log") return std::log10(x);
        if (fn == "abs") return std::fabs(x);
        if (fn == "exp") return std::exp(x);
        return fail();
    }
};

bool digit_at(const std::string& s, std::size_t i) {
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

}  // namespace

std::expected<double, Calc_Error> evaluate(std::string_view text, Angle angle, double previous) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 13> swaps = {{
        {"×", "*"},
        {"·", "*"},
        {"÷", "/"},
        {"−", "-"},
        {"π", "pi"},
        {"√", "sqrt"},
        {"∛", "cbrt"},
        {"²", "^2"},
        {"³", "^3"},
        {"⁻¹", "^-1"},
        {"\u00a0", " "},
        {"\u2009", " "},
        {"\u202f", " "},
    }};
    std::string t(text);
    for (auto [from, to] : swaps)
        for (std::size_t at = t.find(from); at != std::string::npos; at = t.find(from, at + to.size()))
            t.replace(at, from.size(), to);
    std::string u;
    u.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == ',' && i > 0 && digit_at(t, i - 1) && digit_at(t, i + 1)) continue;
        u += t[i];
    }
    if (trim(u).empty()) return std::unexpected(Calc_Error::Empty);
    Parser p{u, 0, angle, previous};
    double v = p.sum();
    p.blanks();
    if (p.failed || p.i != u.size()) return std::unexpected(Calc_Error::Syntax);
    if (!std::isfinite(v)) return std::unexpected(Calc_Error::Not_Finite);
    return v;
}

std::string format_value(bool grouped, int digits, double value) {
    if (value == 0) return "0";
    char buf[128];
    double mag = std::fabs(value);
    auto strip = [](std::string s) {
        if (s.find('.') != std::string::npos) {
            while (s.ends_with('0')) s.pop_back();
            if (s.ends_with('.')) s.pop_back();
        }
        return s;
    };
    if (mag >= 1e15 || mag < 1e-9) {
        int exp = int(std::floor(std::log10(mag)));
        double mant = value / std::pow(10.0, exp);
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, digits - 1), mant);
        std::string m = strip(buf);
        if (m == "10" || m == "-10") {  // rounding carried into the next power
            m = m[0] == '-' ? "-1" : "1";
            ++exp;
        }
        return m + "e" + std::to_string(exp);
    }
    int decimals = std::max(0, std::min(20, digits - 1 - int(std::floor(std::log10(mag)))));
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = strip(buf);
    if (s == "-0") s = "0";
    if (!grouped) return s;
    std::size_t start = s[0] == '-' ? 1 : 0, end = s.find('.');
    if (end == std::string::npos) end = s.size();
    for (std::ptrdiff_t at = std::ptrdiff_t(end) - 3; at > std::ptrdiff_t(start); at -= 3)
        s.insert(std::size_t(at), ",");
    return s;
}

}  // namespace launchsearch
