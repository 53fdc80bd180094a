/*
 * Answers a query as a unit conversion, a percentage or arithmetic, tried in that order by
 * try_compute, the first match winning. Arithmetic is a recursive descent over one shared
 * Calc_State: calc_expr calls calc_term, that calls calc_factor, that calls calc_unary, which
 * returns to calc_expr for parentheses. A failure is told by the state's ok flag alone; the number
 * returned with it means nothing, so ok must be checked before a result is used.
 */
#include <charconv>
#include <cmath>
#include <cstdio>

#include "apps/launchsearch/search.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"

namespace morrin_panel {

namespace {

// Each open parenthesis nests four more calls, so this limit bounds the stack a query can use.
constexpr int paren_depth_max = 64;
constexpr std::size_t power_chain_max = 4096;

// The whole text as a decimal number (sign, digits, fraction, exponent), nothing else.
std::optional<double> read_number(std::string_view t) {
    std::string_view body = t;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    // from_chars would also take "inf" and "nan"; asking for a digit or point first keeps such
    // words out, and a second sign as well.
    if (body.empty() || !(std::isdigit((unsigned char)body[0]) || body[0] == '.')) return std::nullopt;
    // from_chars accepts a leading minus but no plus.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The number must use up the whole text, so "10km" and "1.2.3" fail, as does a value out of
    // range such as 1e999.
    if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
    return v;
}

struct Calc_State {
    std::string_view text;
    std::size_t pos = 0;
    bool ok = true;
    int depth = 0;

    // Moves pos past spaces as a side effect, so after a false result text[pos] is a character
    // that matters. The parser relies on this to allow spaces between tokens.
    bool at_end() {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        return pos >= text.size();
    }
    // The '\0' at the end matches no operator, which ends the callers' loops.
    char peek() { return at_end() ? '\0' : text[pos]; }
};

double calc_expr(Calc_State& s);

// Minus signs, then a number or a parenthesised expression. The signs are counted in a
// loop, so a long run of them cannot exhaust the stack.
double calc_unary(Calc_State& s) {
    // The sign belongs to the operand and is applied before any power: "-2^2" is (-2)^2 = 4, and
    // "2--3" is 5.
    bool negate = false;
    while (s.peek() == '-') {
        negate = !negate;
        ++s.pos;
    }
    if (s.at_end()) {
        s.ok = false;
        return 0;
    }
    double v = 0;
    if (s.text[s.pos] == '(') {
        ++s.pos;
        if (++s.depth > paren_depth_max) {
            s.ok = false;
            return 0;
        }
        v = calc_expr(s);
        --s.depth;
        if (!s.ok || s.peek() != ')') {
            s.ok = false;
            return 0;
        }
        ++s.pos;
    } else {
        std::size_t end = s.pos;
        while (end < s.text.size() && (std::isdigit((unsigned char)s.text[end]) || s.text[end] == '.')) ++end;
        // The run may hold several points; read_number turns down "1.2.3" or a lone ".".
        std::string_view run = s.text.substr(s.pos, end - s.pos);
        auto n = run.empty() ? std::nullopt : read_number(run);
        if (!n) {
            s.ok = false;
            return 0;
        }
        v = *n;
        s.pos = end;
    }
    return negate ? -v : v;
}

// Powers, right to left; the chain is gathered first and folded, without recursion.
double calc_factor(Calc_State& s) {
    std::vector<double> chain{calc_unary(s)};
    while (s.ok && s.peek() == '^') {
        if (chain.size() >= power_chain_max) {
            s.ok = false;
            return 0;
        }
        ++s.pos;
        chain.push_back(calc_unary(s));
    }
    double v = chain.back();
    // Folds from the right: "2^3^2" gathers {2, 3, 2}, takes 3^2 = 9, then 2^9 = 512.
    for (std::size_t i = chain.size() - 1; i-- > 0;) v = std::pow(chain[i], v);
    return v;
}

double calc_term(Calc_State& s) {
    double v = calc_factor(s);
    while (s.ok) {
        char op = s.peek();
        if (op != '*' && op != '/' && op != '%') break;
        ++s.pos;
        double r = calc_factor(s);
        if (op == '*') {
            // Applied as each operand arrives, so equal operators group from the left: "7/2*2" is
            // 3.5 * 2 = 7.
            v *= r;
        } else if (r == 0) {
            // Dividing by zero, or taking a remainder by it, fails the whole query instead of
            // showing an infinity or NaN.
            s.ok = false;
        } else {
            v = op == '/' ? v / r : std::fmod(v, r);
        }
    }
    return v;
}

double calc_expr(Calc_State& s) {
    double v = calc_term(s);
    while (s.ok) {
        char op = s.peek();
        if (op != '+' && op != '-') break;
        ++s.pos;
        double r = calc_term(s);
        v = op == '+' ? v + r : v - r;
    }
    return v;
}

// Metres per unit; 0 marks an unknown unit, which convert_unit tests for.
double length_factor(std::string_view u) {
    constexpr std::pair<std::string_view, double> t[] = {{"m", 1},       {"km", 1000},      {"cm", 0.01},
                                                         {"mm", 0.001},  {"mi", 1609.34},   {"ft", 0.3048},
                                                         {"in", 0.0254}, {"yd", 0.9144}};
    for (auto [name, f] : t)
        if (name == u) return f;
    return 0;
}

// Kilograms per unit, 0 for an unknown one. Keeping this table apart from the lengths is what
// stops "5 km to kg" from converting.
double weight_factor(std::string_view u) {
    constexpr std::pair<std::string_view, double> t[] = {{"kg", 1},        {"g", 0.001},        {"lb", 0.453592},
                                                         {"lbs", 0.453592}, {"oz", 0.0283495}, {"st", 6.35029},
                                                         {"stone", 6.35029}};
    for (auto [name, f] : t)
        if (name == u) return f;
    return 0;
}

// Other words come back unchanged, so the length and weight lookups can use the result too.
std::string_view temperature_word(std::string_view u) {
    if (u == "fahrenheit" || u == "°f") return "f";
    if (u == "celsius" || u == "°c") return "c";
    return u;
}

std::optional<Calc_Answer> convert_unit(const std::vector<std::string_view>& w) {
    // Position tells the unit "in" from the joining word, so "5 in in cm" works: 5 * 0.0254 / 0.01
    // = 12.7.
    if (w.size() != 4 || (w[2] != "to" && w[2] != "in")) return std::nullopt;
    auto v = read_number(w[0]);
    if (!v) return std::nullopt;
    std::string_view from = temperature_word(w[1]), to = temperature_word(w[3]);
    // Temperatures need an offset as well as a factor, so they cannot use the tables: 212 f gives
    // (212 - 32) * 5 / 9 = 100.
    if (from == "f" && to == "c") return Calc_Answer{fmt_num((*v - 32) * 5 / 9) + " °C", "Fahrenheit → Celsius"};
    if (from == "c" && to == "f") return Calc_Answer{fmt_num(*v * 9 / 5 + 32) + " °F", "Celsius → Fahrenheit"};
    if (double a = length_factor(from), b = length_factor(to); a > 0 && b > 0)
        return Calc_Answer{fmt_num(*v * a / b) + " " + std::string(to), "Length conversion"};
    if (double a = weight_factor(from), b = weight_factor(to); a > 0 && b > 0)
        return Calc_Answer{fmt_num(*v * a / b) + " " + std::string(to), "Weight conversion"};
    return std::nullopt;
}

std::string_view trim_white(std::string_view s) {
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && white(s.front())) s.remove_prefix(1);
    while (!s.empty() && white(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string fmt_num(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    // The largest double has 309 digits before the point; with a sign, the point, eight decimals
    // and the terminator that makes 320 bytes.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.8f", v);
    std::string s = buf;
    while (s.ends_with('0')) s.pop_back();
    // The point stops the loop above, so "100.00000000" becomes "100." and then "100", keeping its
    // own zeros.
    if (s.ends_with('.')) s.pop_back();
    // Zero with a minus sign, or a tiny negative such as -1e-9, would otherwise show as "-0".
    if (s == "-0") s = "0";
    return s;
}

std::optional<Calc_Answer> try_compute(std::string_view query) {
    std::string_view q = trim_white(query);
    if (q.empty() || q.size() > calc_query_max) return std::nullopt;
    std::string lowered = launchsearch::lower(q);
    std::vector<std::string_view> words;
    // The words are views into lowered, which must stay alive and unchanged while they are used.
    launchsearch::each_word(lowered, [&](std::string_view w) { words.push_back(w); });
    if (auto c = convert_unit(words)) return c;

    // The marker is five bytes long, hence at + 5 below. "15% of 80" finds it at 2 and gives 15 /
    // 100 * 80 = 12.
    if (std::size_t at = lowered.find("% of "); at != std::string::npos && at > 0) {
        auto a = read_number(trim_white(std::string_view(lowered).substr(0, at)));
        auto b = read_number(trim_white(std::string_view(lowered).substr(at + 5)));
        if (a && b) return Calc_Answer{fmt_num(*a / 100 * *b), "Percentage"};
    }

    bool digit = false, op = false;
    for (char c : q) {
        if (std::isdigit((unsigned char)c)) {
            digit = true;
        } else if (std::string_view("%*+-/^").contains(c)) {
            op = true;
        } else if (!std::string_view(" ().").contains(c)) {
            return std::nullopt;
        }
    }
    // A bare number such as "42" is no calculation; without an operator there is nothing to
    // answer.
    if (!digit || !op) return std::nullopt;
    Calc_State s{.text = q};
    double v = calc_expr(s);
    // calc_expr stops quietly at the first character it cannot use, so leftovers, as in "2+3)",
    // have to be refused here.
    if (!s.ok || !s.at_end()) return std::nullopt;
    return Calc_Answer{fmt_num(v), "Arithmetic"};
}

}  // namespace morrin_panel
