// The Search place's worker: files below a folder found by name (a walk that leaves out
// version control, caches and build output) or by contents (through rg), with kind, age
// and size filters, answered as one Search_Done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_files/listing/entry.hpp"
#include "veska/run/job.hpp"

namespace veska_files {

inline constexpr std::size_t search_results_max = 2000;
inline constexpr std::size_t search_examined_max = 400000;
inline constexpr int search_depth_max = 16;  // folder levels below the root that are read
inline constexpr int search_rg_seconds = 60;

// Kinds, as the search bar labels them: 0 "Any type", 1 "Folders", 2 "Images",
// 3 "Documents", 4 "Audio", 5 "Video", 6 "Archives", 7 "Code"; other values restrict nothing.
struct Search_Filter {
    std::int64_t kind = 0;
    std::int64_t after = 0;  // ns since the epoch; 0: any age
    std::int64_t min_size = 0, max_size = 0;  // bytes, inclusive; 0: no bound
};

struct Search_Request {
    std::int64_t gen = 0;
    std::string root;   // a folder, or an archive place
    std::string query;  // trimmed, not empty
    bool content = false;
    bool show_hidden = false;
    Search_Filter filter;
    std::int64_t win = 0;
};

// The greedy in-order match of a lower-cased query against a name (ASCII letters lowered)
// and its score: 7 for the first byte or a byte after a blank, "-", ".", "/" or "_", else 1,
// 4 more right after the previous match, plus (query length + 24 − name length) when
// positive. None when the name does not hold the query's bytes in order.
std::optional<std::int64_t> name_score(std::string_view query_lower, std::string_view name);
bool search_passes(const Search_Filter& f, std::string_view name, bool is_dir, std::int64_t size, std::int64_t mtime);

// The request's filter from the bar's choices (kind 0–7; age 1 a day, 2 a week, 3 thirty
// days, 4 a year; size 1 under 100 KiB, 2 under 1 MiB, 3 under 100 MiB, 4 over 100 MiB),
// ages counted back from `now_ns` on the real-time clock.
Search_Filter search_filter(std::int64_t kind, std::int64_t age, std::int64_t size, std::int64_t now_ns);

struct Search_Answer {
    std::vector<File_Entry> entries;
    bool truncated = false;
};
// The name search: levels 0 to 16 below the root, at most 2000 results and 400,000
// examined entries; `stop` is looked at before each folder.
Search_Answer search_names(const Search_Request& r, const std::atomic<bool>* stop = nullptr);
// The name search inside an archive place: its index's entries at any depth below the
// inner path, by the same score, hidden rule, filters and result limit.
Search_Answer search_archive(const Search_Request& r, const std::atomic<bool>* stop = nullptr);
// The content search through rg (empty when rg is missing), 60 s at most; `stop` ends rg.
Search_Answer search_contents(const Search_Request& r, const std::atomic<bool>* stop = nullptr);
// The rg line the content search runs through /bin/sh, every outside word quoted.
std::string search_rg_line(const Search_Request& r);

// The job: one Search_Request in, one Search_Done out (nothing when it was stopped).
void search_work(veska::Job& job);

}  // namespace veska_files
