// Letters and decimal digits by the General_Category of the Unicode data.
#pragma once

#include <cstdint>

namespace ostel::ucd {

// General_Category L (Lu, Ll, Lt, Lm, Lo).
bool is_letter(std::int32_t cp);
// General_Category Nd.
bool is_decimal_digit(std::int32_t cp);

}  // namespace ostel::ucd
