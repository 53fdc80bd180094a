// INI text read line by line: white space trimmed, empty and "#" lines skipped, "[name]"
// opens a section, "key = value" splits at the first "=". Sections and keys compare
// exactly. The views point into the text.
#pragma once

#include <string_view>
#include <vector>

namespace files {

struct Ini_Line {
    std::string_view section, key, value;
};

std::vector<Ini_Line> ini_parse(std::string_view text);

// The text without ASCII white space (space, tab, CR, LF, FF, VT) at either end.
std::string_view trim_ascii(std::string_view s);

}  // namespace files
