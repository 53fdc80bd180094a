// Settings files: one "key = value" per line, split at the first "=", both
// sides trimmed; lines without "=" are skipped. Views point into the text.
#pragma once

#include <string_view>
#include <vector>

namespace conf {

struct Line {
    std::string_view key, value;
};

std::vector<Line> lines(std::string_view text);

}  // namespace conf
