// A line diff of a file on disk against the editor's text, for the compare view: common
// start and end stripped, a longest common subsequence over the middles while its table
// stays within 4,000,000 cells (past that, all middle disk lines removed then all middle
// editor lines added), then only the changes with 3 lines of context. Pure: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace codecore {

enum class Diff_Kind : std::uint8_t { Same, Only_Disk, Only_Here, Gap };

struct Diff_Line {
    Diff_Kind kind = Diff_Kind::Same;
    std::string text;   // without its line feed; empty for a gap
    int disk_line = 0;  // 1-based; 0 for lines only here and gaps
    int here_line = 0;  // 1-based; 0 for lines only on disk and gaps
};

inline constexpr std::int64_t diff_table_max = 4'000'000;
inline constexpr int diff_context = 3;

// Every line of both texts, split at "\n" (a final "\n" leaves an empty last line).
std::vector<Diff_Line> line_diff(std::string_view disk, std::string_view here);

// The changed lines with diff_context lines around each; one gap between runs.
std::vector<Diff_Line> diff_with_context(std::vector<Diff_Line> raw);

}  // namespace codecore
