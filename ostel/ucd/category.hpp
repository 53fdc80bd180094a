// Letters and digits by the General_Category and Numeric_Type of the Unicode data.
#pragma once

#include <cstdint>

namespace ostel::ucd {

// General_Category L (Lu, Ll, Lt, Lm, Lo).
bool is_letter(std::int32_t cp);
// General_Category Nd.
bool is_decimal_digit(std::int32_t cp);
// Numeric_Type Decimal or Digit: the decimal digits and the superscript, subscript,
// circled and similar digits.
bool is_digit(std::int32_t cp);

}  // namespace ostel::ucd
