/*
 * Answers a typed query as a unit conversion, a percentage or an arithmetic expression, tried in
 * that order, and gives no result for other text. The first two parse the lowered query
 * themselves; the last only decides whether the text looks like arithmetic and leaves the
 * evaluation to calccore. An empty optional means "not mine" at each step, so calculate can simply
 * go on to the next.
 */
#include "apps/launchsearch/calc.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "apps/calccore/calccore.hpp"
#include "apps/conf/conf.hpp"
#include "apps/launchsearch/search.hpp"

namespace launchsearch {

using conf::trim;

namespace {

// Bytes above ASCII stay as they are, so "°C" becomes "°c", the spelling in the unit table.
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
    // strtod needs a terminating NUL, which a view does not promise.
    std::string text(s);
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Text left over means that it was not a number as a whole: "1.2.3" stops after "1.2" and is
    // refused.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

// Rows with fewer than five words leave the rest as empty views, which unit_of must pass over.
struct Unit_Row {
    std::array<std::string_view, 5> words;
    Unit unit;
};

// For lengths and weights the factor is the size in metres or kilograms. For temperatures it is
// only a mark, 0 for Celsius and 1 for Fahrenheit, and must not be multiplied with. Words are in
// lower case because the query is lowered first.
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
    // " to " is looked for first, as it cannot be mistaken for a unit.
    std::size_t sep = rest.find(" to ");
    // The last " in " is taken because "in" is also the inch: "5 in in cm" splits before the
    // second one, giving inches to centimetres and "12.7 cm".
    if (sep == std::string_view::npos) sep = rest.rfind(" in ");
    if (sep == std::string_view::npos) return std::nullopt;
    // Both separators are four characters long, hence the 4.
    auto from = unit_of(rest.substr(0, sep)), to = unit_of(rest.substr(sep + 4));
    if (!from || !to || from->dimension != to->dimension) return std::nullopt;
    double answer;
    std::string_view label;
    if (from->dimension == Dimension::Temperature) {
        // Goes by way of Celsius: 100 °F is 68 * 5 / 9, shown as "37.7778 °C".
        double c = from->factor == 0 ? *number : (*number - 32) * 5 / 9;
        answer = to->factor == 0 ? c : c * 9 / 5 + 32;
        label = "Temperature";
    } else {
        // To the base unit and out again: 5 km to miles is 5 * 1000 / 1609.344, shown as "3.1069
        // mi".
        answer = *number * from->factor / to->factor;
        label = from->dimension == Dimension::Length ? "Length" : "Weight";
    }
    return Calc_Result{format_number(answer, 4) + " " + std::string(to->symbol), label};
}

// "15% of 80" splits at the sign into 15 and "of 80", giving 0.15 * 80 and the text "12".
std::optional<Calc_Result> percentage(std::string_view q) {
    std::size_t pct = q.find('%');
    if (pct == std::string_view::npos || pct == 0) return std::nullopt;
    std::string_view after = trim(q.substr(pct + 1));
    // A "%" without "of" after it is left for the arithmetic step, where the sign counts as an
    // operator.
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
        // A run of letters is compared as a whole, so one unknown word such as "apples" rules the
        // query out. A known word counts as the operator: "sqrt 16" passes, while a bare "2024"
        // does not. The query must be lowered already.
        if (c >= 'a' && c <= 'z') {
            std::size_t j = i;
            while (j < q.size() && q[j] >= 'a' && q[j] <= 'z') ++j;
            if (std::ranges::find(words, q.substr(i, j - i)) == words.end()) return false;
            op = true;
            i = j;
            continue;
        }
        // Bytes from 128 up count as operators, so a sign written in UTF-8 can qualify. Spaces,
        // dots and brackets decide nothing.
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
    // Very large and very small values are written with an exponent. This also bounds the fixed
    // form below: under 1e15 it has at most 16 digits before the point, which leaves ample room in
    // the buffer for the decimals used here.
    if (mag >= 1e15 || (mag != 0 && mag < 1e-6)) {
        std::snprintf(buf, sizeof buf, "%g", value);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    // Zeros are cut only behind a decimal point; with no decimals asked for, "100" must keep its
    // own.
    if (s.find('.') != std::string::npos) {
        while (s.ends_with('0')) s.pop_back();
        if (s.ends_with('.')) s.pop_back();
    }
    // A small negative value can round to zero: -0.00001 with four decimals prints "-0.0000",
    // which is cut to "-0".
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
    // Gets the query in its original case; the lowered copy served only the checks above. Angles
    // are taken in degrees.
    calccore::Evaluation v = calccore::evaluate(trimmed, calccore::Angle::Degrees, 0);
    // An infinite or undefined value gives no answer, the same as an evaluation error.
    if (v.error != calccore::Calc_Error::None || !std::isfinite(v.value)) return std::nullopt;
    return Calc_Result{calccore::format(false, 12, v.value), "Arithmetic"};
}

}  // namespace launchsearch
