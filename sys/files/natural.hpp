// The natural order of names: numbers compared by value (comic pages, a folder's videos).
#pragma once

#include <string_view>

namespace files {

// True when name a sorts before b: ASCII letters without regard to case, other bytes as
// they are, runs of digits by value (leading zeros dropped, any length). Names such as
// "p7" and "p007" compare equal either way.
bool natural_less(std::string_view a, std::string_view b);

}  // namespace files
