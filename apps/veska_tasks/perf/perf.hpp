// The whole machine's figures of the performance pages, their rates between two
// snapshots, and the three-minute histories behind the graphs.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_tasks/sample/snapshot.hpp"

namespace veska_tasks {

// The newest 90 values of a figure, oldest first: one every 2 seconds, three minutes.
inline constexpr std::size_t history_max = 90;
using History = std::vector<float>;
void push(History& h, float value);

using History_Pair = std::array<History, 2>;
using History_Map = std::map<std::string, History_Pair, std::less<>>;
// The pair kept for a device, made (two empty histories) the first time its name is seen.
History_Pair& hist_pair(History_Map& map, std::string_view name);

struct Perf {
    float cpu_pct = 0, cpu_mhz = 0, cpu_temp = 0, load = 0;
    double uptime_s = 0;
    std::int64_t nprocs = 0, nthreads = 0;
    std::int64_t mem_total_kb = 0, mem_used_kb = 0, mem_cached_kb = 0, swap_total_kb = 0, swap_used_kb = 0;
    std::vector<Disk_Sample> disks;
    std::vector<Net_Sample> nets;
    std::vector<Gpu_Sample> gpus;
    History cpu_hist, mem_hist;
    History_Map disk_hist;  // read, write bytes a second
    History_Map net_hist;   // received, sent bytes a second
    std::map<std::string, History, std::less<>> gpu_hist;  // busy per cent
    std::uint64_t last_total = 0, last_idle = 0;
    std::int64_t last_mono = 0;
};

// Takes the figures of a snapshot and its device lists (leaving them empty in it), with
// rates against the previous snapshot; its processes and windows stay for the model.
void adopt_figures(Perf& p, Snapshot& snap);

}  // namespace veska_tasks
