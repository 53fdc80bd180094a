/*
 * Converts amounts between units of one kind, using tables that give each unit's size in the
 * kind's base unit. units_of() picks the table, convert() does the arithmetic on indexes into it,
 * and converted() passes the typed amount through evaluate() and convert() and writes the result
 * for display. A kind outside the catalogue gets an empty table, so every index fails the range
 * checks for it.
 */
#include "apps/calccore/convert.hpp"

#include <charconv>
#include <cmath>

namespace calccore {

namespace {

constexpr Unit length[] = {
    {"Millimetres", "mm", 0.001}, {"Centimetres", "cm", 0.01}, {"Metres", "m", 1},
    {"Kilometres", "km", 1000},   {"Inches", "in", 0.0254},    {"Feet", "ft", 0.3048},
    {"Yards", "yd", 0.9144},      {"Miles", "mi", 1609.344},   {"Nautical miles", "nmi", 1852},
};
constexpr Unit weight[] = {
    {"Milligrams", "mg", 0.000001},   {"Grams", "g", 0.001},        {"Kilograms", "kg", 1},      {"Tonnes", "t", 1000},
    {"Ounces", "oz", 0.028349523125}, {"Pounds", "lb", 0.45359237}, {"Stone", "st", 6.35029318},
};
// These scales differ in zero point as well as in size, so the third field is a tag that convert()
// branches on, not a multiplier.
constexpr Unit temperature[] = {
    {"Celsius", "\u00b0C", 0},
    {"Fahrenheit", "\u00b0F", 1},
    {"Kelvin", "K", 2},
};
constexpr Unit volume[] = {
    {"Millilitres", "ml", 0.001},
    {"Litres", "l", 1},
    {"Cubic metres", "m\u00b3", 1000},
    {"Teaspoons", "tsp", 0.005},
    {"Tablespoons", "tbsp", 0.015},
    {"Fluid ounces (UK)", "fl oz", 0.0284130625},
    {"Pints (UK)", "pt", 0.56826125},
    {"Gallons (UK)", "gal", 4.54609},
    {"Fluid ounces (US)", "US fl oz", 0.0295735295625},
    {"Cups (US)", "cup", 0.2365882365},
    {"Pints (US)", "US pt", 0.473176473},
    {"Gallons (US)", "US gal", 3.785411784},
};
constexpr Unit area[] = {
    {"Square centimetres", "cm\u00b2", 0.0001},
    {"Square metres", "m\u00b2", 1},
    {"Hectares", "ha", 10000},
    {"Square kilometres", "km\u00b2", 1000000},
    {"Square inches", "in\u00b2", 0.00064516},
    {"Square feet", "ft\u00b2", 0.09290304},
    {"Square yards", "yd\u00b2", 0.83612736},
    {"Acres", "ac", 4046.8564224},
    {"Square miles", "mi\u00b2", 2589988.110336},
};
constexpr Unit speed[] = {
    {"Metres a second", "m/s", 1},     {"Kilometres an hour", "km/h", 0.2777777777777778},
    {"Miles an hour", "mph", 0.44704}, {"Knots", "kn", 0.5144444444444445},
    {"Feet a second", "ft/s", 0.3048},
};
constexpr Unit time[] = {
    {"Milliseconds", "ms", 0.001}, {"Seconds", "s", 1},     {"Minutes", "min", 60},    {"Hours", "h", 3600},
    {"Days", "d", 86400},          {"Weeks", "wk", 604800}, {"Years", "yr", 31557600},
};
// The base is the byte, so a bit is 0.125 and a kilobit is 1000 / 8 = 125.
constexpr Unit data[] = {
    {"Bits", "bit", 0.125},           {"Bytes", "B", 1},
    {"Kilobytes", "kB", 1000},        {"Megabytes", "MB", 1000000},
    {"Gigabytes", "GB", 1000000000},  {"Terabytes", "TB", 1000000000000},
    {"Kibibytes", "KiB", 1024},       {"Mebibytes", "MiB", 1048576},
    {"Gibibytes", "GiB", 1073741824}, {"Tebibytes", "TiB", 1099511627776},
    {"Kilobits", "kbit", 125},        {"Megabits", "Mbit", 125000},
    {"Gigabits", "Gbit", 125000000},
};
constexpr Unit energy[] = {
    {"Joules", "J", 1},         {"Kilojoules", "kJ", 1000},
    {"Calories", "cal", 4.184}, {"Kilocalories", "kcal", 4184},
    {"Watt-hours", "Wh", 3600}, {"Kilowatt-hours", "kWh", 3600000},
};

// Indexed by Unit_Kind, so the tables must stand in the order of that enum.
constexpr std::array<std::span<const Unit>, unit_kind_count> catalogue = {
    length, weight, temperature, volume, area, speed, time, data, energy,
};

std::string_view trimmed(std::string_view s) {
    // evaluate() does not skip line breaks around a sum, so they have to go here.
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::span<const Unit> units_of(Unit_Kind kind) {
    return std::size_t(kind) < catalogue.size() ? catalogue[std::size_t(kind)] : std::span<const Unit>{};
}

double convert(double value, Unit_Kind kind, std::int64_t from, std::int64_t to) {
    std::span<const Unit> units = units_of(kind);
    auto n = std::int64_t(units.size());
    if (from < 0 || from >= n || to < 0 || to >= n) return 0;
    // 5 miles in kilometres is 5 * 1609.344 / 1000 = 8.04672.
    if (kind != Unit_Kind::Temperature) return value * units[std::size_t(from)].factor / units[std::size_t(to)].factor;
    double scale_from = units[std::size_t(from)].factor, scale_to = units[std::size_t(to)].factor;
    // Celsius is the middle step: 100 °F becomes 68 * 5 / 9, about 37.78 °C, and the next line
    // takes that to the wanted scale.
    double t = scale_from == 0 ? value : scale_from == 1 ? (value - 32) * 5 / 9 : value - 273.15;
    return scale_to == 0 ? t : scale_to == 1 ? t * 9 / 5 + 32 : t + 273.15;
}

Conversion converted(std::string_view amount, Unit_Kind kind, std::int64_t from, std::int64_t to, Angle angle,
                     double ans) {
    Conversion c;
    std::span<const Unit> units = units_of(kind);
    auto n = std::int64_t(units.size());
    if (trimmed(amount).empty() || from < 0 || from >= n || to < 0 || to >= n) return c;
    Evaluation v = evaluate(trimmed(amount), angle, ans);
    if (v.error != Calc_Error::None) return c;
    double out = convert(v.value, kind, from, to);
    // A finite amount can still overflow in the multiplication, and this keeps infinity out of the
    // text.
    if (!std::isfinite(out)) return c;
    c.result = format(true, 6, out);
    // from_chars stops at a comma, so the read-back test needs the number without groups.
    std::string plain = format(false, 6, out);
    double back = 0;
    auto [ptr, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), back);
    // 8.04672 reads back as the same value and is exact. 1.609344 is shown as 1.60934, off by
    // about 2.5e-6 of its size, so the summary gets the "about equal" sign.
    c.exact =
        ec != std::errc{} || ptr != plain.data() + plain.size() || std::fabs(back - out) <= std::fabs(out) * 1e-13;
    // The amount appears as typed, blanks included: " 2 " gives " 2  kg = 2 kg".
    c.summary = std::string(amount) + " " + std::string(units[std::size_t(from)].symbol) +
                (c.exact ? " = " : " \u2248 ") + c.result + " " + std::string(units[std::size_t(to)].symbol);
    return c;
}

}  // namespace calccore
