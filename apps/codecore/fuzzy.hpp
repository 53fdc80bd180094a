// Fuzzy matching of a typed query against command names and project-relative paths, for
// the command palette and Go to File: the query's bytes in order, scored for consecutive
// runs, word starts and the last path component. Pure, on bytes: any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace codecore {

inline constexpr int fuzzy_query_max = 64;             // normalised query bytes matched
inline constexpr int line_suffix_max = 100'000'000;   // largest ":N" taken as a line

struct Fuzzy_Score {
    int score = 0;  // only orders results; higher is better, may be negative
    bool matched = false;
};

// Spaces dropped, ASCII letters lower-cased, cut to fuzzy_query_max bytes.
std::string fuzzy_normalise(std::string_view query);

// One attempt from byte `from` with the normalised query; `component` is where the last
// path component starts. `positions` receives one path offset per query byte.
bool match_from(std::string_view query, std::string_view path, int from, int component,
                std::vector<int>& positions, int& score);

// Scores `path` for `query`; when it matches and `positions` is given, that list is
// replaced by the winning match's byte offsets. An empty query matches with 0.
Fuzzy_Score fuzzy_score(std::string_view query, std::string_view path,
                        std::vector<int>* positions = nullptr);

struct Line_Suffix {
    std::string name;  // the query without ":N", or the whole query
    int line = 0;      // N, or 0 when there is no valid suffix
};

// "main.c:42" → {"main.c", 42}; a suffix that is empty, not all digits or above
// line_suffix_max leaves the query whole.
Line_Suffix split_line_suffix(std::string_view query);

}  // namespace codecore
