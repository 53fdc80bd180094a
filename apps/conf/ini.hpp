// INI text read line by line: white space trimmed, empty and "#" lines skipped, "[name]"
// opens a section, "key = value" splits at the first "=". Sections and keys compare
// exactly. The views point into the text.
#pragma once

#include <string_view>
#include <vector>

#include "apps/conf/conf.hpp"

namespace conf {

struct Ini_Line {
    std::string_view section, key, value;
};

std::vector<Ini_Line> ini_parse(std::string_view text);

}  // namespace conf
