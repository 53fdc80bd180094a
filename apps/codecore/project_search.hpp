// A query over every text file of a project, on up to eight threads, with edited open
// documents searched in their editor text. Results are handed over file by file from the
// worker threads; the caller posts them to its window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/codecore/search.hpp"
#include "apps/textfile/textfile.hpp"

namespace codecore {

inline constexpr int search_hit_cap = 10000;
inline constexpr std::int64_t search_file_max = 4 << 20;  // larger files are not read
inline constexpr int search_threads_max = 8;

struct File_Hits {
    std::string rel;                 // relative to the project folder
    std::vector<Hit> hits;           // in text order
    std::vector<std::string> lines;  // each hit's whole line, once per hit
    textfile::Stamp stamp;           // of the file as read; zero for an open document
    bool open = false;               // the text came from an open document
};

struct Project_Search {
    std::string root;
    std::string query;
    Search_Options options;
    std::map<std::string, std::string> open_texts;  // relative path → editor text
    int cap = search_hit_cap;
    std::shared_ptr<std::atomic<bool>> cancelled;  // set by whoever starts a newer search
    std::function<void(File_Hits&&)> found;        // called on worker threads
};

struct Search_Outcome {
    int total = 0;  // may pass the cap a little: workers check it before each file
    bool capped = false;
    bool ok = false;  // false when the query did not make a searcher
};

// Workers: min(8, max(1, CPUs of this process / 2), max(1, files / 32)).
int search_workers(std::size_t files);

// Walks the project, adds the open texts the walk left out, and searches them all.
Search_Outcome search_project(const Project_Search& job);

}  // namespace codecore
