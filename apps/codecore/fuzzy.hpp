// Fuzzy matching of a typed query against command names and project-relative paths, for
// the command palette and Go to File: the query's bytes in order, scored for consecutive
// runs, word starts and the last path component. Pure, on bytes: any thread.
#pragma once

#include <cstddef>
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


inline constexpr std::size_t rank_keep = 200;        // matches a ranking keeps
inline constexpr std::size_t recent_files_max = 50;  // paths a recent list keeps

struct Ranked {
    int file = 0;  // index into the ranked list of paths
    int score = 0;
};

struct Ranking {
    std::vector<Ranked> matches;  // best first, at most rank_keep
    int line = 0;                 // from a ":N" suffix of the query, else 0
};

// Ranks `files` for a Go to File query. `recent` is most recent first; `open` holds the
// relative paths of open documents. A recent path at k gains min(len - k, 20) + 20, an open
// one at least 21. An empty query lists the recent files found in `files`, then the files
// that are neither recent nor open, in order.
Ranking rank_files(std::string_view query, const std::vector<std::string>& files,
                   const std::vector<std::string>& recent, const std::vector<std::string>& open);

// Moves `rel` to the front of a recent list, keeping recent_files_max.
void note_recent(std::vector<std::string>& recent, std::string_view rel);

}  // namespace codecore
