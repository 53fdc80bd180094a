// Frame statistics of a benchmark run: with MORRIN_BENCH_FRAMES=N the loop draws every
// turn, times the frames and, after N, prints one "MORRIN_BENCH_STATS …" line and closes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morrin {

struct Bench {
    std::int64_t frames = 0;  // N; 0: off
    std::int64_t counted = 0;
    std::vector<double> samples_ms;
    std::int64_t rss_start_kb = -1;
};

// N from the variable's text (decimal or with a base prefix); 0 when absent, empty, not a
// number or not above 0.
std::int64_t bench_frames_from(const char* text);
// The resident size in KiB from a statm text's second field; -1 when it has none.
std::int64_t bench_rss_kb(const std::string& statm);
std::int64_t bench_rss_kb();
std::string bench_stats_line(std::vector<double> samples_ms, std::int64_t rss_start_kb, std::int64_t rss_end_kb);

Bench bench_start();
// One drawn turn `frame_ms` after the last; true when the run is over (the line printed).
bool bench_frame(Bench& b, double frame_ms, bool first_turn);

}  // namespace morrin
