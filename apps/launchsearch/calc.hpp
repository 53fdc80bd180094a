// The launcher's calculator: unit conversions (5 km to mi), percentages (15% of 80) and
// arithmetic (2*(3+4), worked out by the calculator's engine in apps/calccore), each giving
// the answer line the result list shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launchsearch {

struct Calc_Result {
    std::string text;        // the answer as shown: "3.1069 mi", "12"
    std::string_view label;  // "Length", "Weight", "Temperature", "Percentage" or "Arithmetic"
    friend bool operator==(const Calc_Result&, const Calc_Result&) = default;
};

enum class Dimension : std::uint8_t { Length, Weight, Temperature };
struct Unit {
    Dimension dimension{};
    double factor = 0;  // metres, kilograms; for temperatures 0 Celsius, 1 Fahrenheit
    std::string_view symbol;
};

// The query's answer, or nullopt when it is no calculation.
std::optional<Calc_Result> calculate(std::string_view query);
// A unit word of the table (lower case), trimmed.
std::optional<Unit> unit_of(std::string_view word);
// `decimals` digits after the point without trailing zeros; "%g" for magnitudes of 1e15 and
// more or below 1e-6.
std::string format_number(double value, int decimals);

}  // namespace launchsearch
