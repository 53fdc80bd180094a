/*
 * Searches a project's files on several threads and reports hits file by file. search_project
 * collects the paths, then workers take them one at a time from a shared counter until the list
 * ends, the hit cap is reached or the search is cancelled. The file list and the job are only read
 * while workers run; the atomics in Shared are all that they change together.
 */
#include "apps/codecore/project_search.hpp"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "apps/codecore/files.hpp"

namespace codecore {
namespace {

struct Shared {
    const Project_Search& job;
    const std::vector<std::string>& files;
    std::atomic<std::size_t> next{0};
    std::atomic<int> total{0};
    std::atomic<bool> stop{false};
};

// A job without a flag can't be cancelled. The flag is looked at only between files, so a file
// already begun is still reported.
bool cancelled(const Project_Search& job) { return job.cancelled && job.cancelled->load(); }

// The hits' lines, found by counting line feeds forward from the previous hit.
std::vector<std::string> hit_lines(std::string_view text, const std::vector<Hit>& hits) {
    std::vector<std::string> lines;
    lines.reserve(hits.size());
    int line_no = 0;
    std::size_t start = 0;
    for (const Hit& h : hits) {
        while (line_no < h.line) {
            start = text.find('\n', start) + 1;
            ++line_no;
        }
        std::size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    }
    return lines;
}

void worker(Shared& w) {
    // Each worker compiles its own, because matching writes to the expression's capture buffer.
    Searcher s;
    if (!searcher_make(w.job.query, w.job.options, s)) return;
    std::vector<Hit> hits;
    while (!cancelled(w.job) && !w.stop.load()) {
        // fetch_add gives each index to one worker only.
        std::size_t index = w.next.fetch_add(1);
        if (index >= w.files.size()) break;
        const std::string& rel = w.files[index];
        File_Hits out;
        textfile::Loaded loaded;
        std::string_view text;
        if (auto it = w.job.open_texts.find(rel); it != w.job.open_texts.end()) {
            text = it->second;
            out.open = true;
        } else {
            std::string path = join(w.job.root, rel);
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0 || st.st_size > search_file_max) continue;
            loaded = textfile::load(path, true);
            // A file grown past the limit since the look above is skipped all the same.
            if (loaded.problem != textfile::Problem::None || loaded.stamp.size > search_file_max) continue;
            text = loaded.text;
            out.stamp = loaded.stamp;
        }
        // With cap 10000 and 9990 found, this file may add 10. Two workers can both see that 10,
        // which is how the total passes the cap.
        int remaining = w.job.cap - w.total.load();
        if (remaining < 1) {
            w.stop.store(true);
            break;
        }
        hits.clear();
        find_in_text(s, text, hits, static_cast<std::size_t>(remaining));  // a runaway expression ends this file
        if (hits.empty()) continue;
        int now = w.total.fetch_add(static_cast<int>(hits.size())) + static_cast<int>(hits.size());
        if (now >= w.job.cap) w.stop.store(true);
        out.rel = rel;
        out.lines = hit_lines(text, hits);
        // Copied, not moved, so the vector keeps its capacity for the next file.
        out.hits = hits;
        if (w.job.found) w.job.found(std::move(out));
    }
}

}  // namespace

int search_workers(std::size_t files) {
    cpu_set_t set;
    int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    // The inner limit keeps the cast to int in range. With 320 files and 8 CPUs the result is
    // min(8, 4, 10) = 4.
    int by_files = std::max<int>(1, static_cast<int>(std::min<std::size_t>(files / 32, 1 << 20)));
    return std::min({search_threads_max, std::max(1, cpus / 2), by_files});
}

Search_Outcome search_project(const Project_Search& job) {
    Searcher probe;
    std::vector<std::string> files = walk(job.root).files;
    if (!searcher_make(job.query, job.options, probe)) return {};
    std::unordered_set<std::string> walked(files.begin(), files.end());
    for (const auto& [rel, text] : job.open_texts)
        if (!walked.contains(rel)) files.push_back(rel);  // edited, even when ignored or not on disk
    // Holds references, so `files` must be complete by now.
    Shared w{job, files};
    int n = search_workers(files.size());
    // A single worker runs on the caller's thread, and so does `found`.
    if (n == 1) {
        worker(w);
    } else {
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i) threads.emplace_back([&w] { worker(w); });
        for (std::thread& t : threads) t.join();
    }
    return {w.total.load(), w.stop.load(), true};
}

}  // namespace codecore
