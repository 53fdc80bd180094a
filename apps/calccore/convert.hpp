// The unit converter's catalogue of nine kinds of quantity and its arithmetic. The order of
// each kind's units is stored in calculator.conf by index: append, never reorder.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "apps/calccore/calccore.hpp"

namespace calccore {

enum class Unit_Kind : std::uint8_t { Length, Weight, Temperature, Volume, Area, Speed, Time, Data, Energy };
inline constexpr std::size_t unit_kind_count = 9;

inline constexpr std::array<std::string_view, unit_kind_count> UNIT_KIND_NAMES = {
    "Length", "Weight", "Temperature", "Volume", "Area", "Speed", "Time", "Data", "Energy",
};

struct Unit {
    std::string_view name;    // "Miles"
    std::string_view symbol;  // "mi"
    double factor = 0;        // one unit in the kind's base unit; for Temperature 0 °C, 1 °F, 2 K
};

// The units of one kind, in their stored order.
std::span<const Unit> units_of(Unit_Kind kind);

// `value` of unit `from` in unit `to` of `kind`; 0 when either index is not the kind's.
double convert(double value, Unit_Kind kind, std::int64_t from, std::int64_t to);

struct Conversion {
    std::string result;   // grouped, 6 significant digits; empty when there is no value
    bool exact = false;   // the result reads back within 1e-13 of the converted value
    std::string summary;  // "5 mi = 8.04672 km"
};

// The converter's amount (any sum, evaluated with `angle` and `ans`) converted for display.
Conversion converted(std::string_view amount, Unit_Kind kind, std::int64_t from, std::int64_t to, Angle angle,
                     double ans);

}  // namespace calccore
