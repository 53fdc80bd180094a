// The heap watch, a debugging aid: with VESKA_DEBUG_MEMORY set, every allocation made
// through the run's memory resource is counted, a report goes to standard error every so
// many seconds of activity, and a last one when the run ends.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace veska {

// Counts what passes through it on the way to the resource it wraps.
struct Memory_Watch : std::pmr::memory_resource {
    std::pmr::memory_resource* backing = nullptr;
    std::mutex mu;  // guards the table and the totals
    std::unordered_map<void*, std::size_t> live;
    std::int64_t live_bytes = 0, peak_bytes = 0, untracked_frees = 0;
    bool active = false;
    double period_ms = 10000;
    double last_ms = 0;  // loop time of the last report; 0 until the first turn
    std::int64_t last_count = 0, last_bytes = 0;

    void* do_allocate(std::size_t bytes, std::size_t align) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t align) override;
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

// The watch VESKA_DEBUG_MEMORY asks for (unset, empty or "0": none), over `backing`; it
// prints "veska/memory: watching the heap; a report every %.0f s of activity". The watch
// lives as long as the process, so memory counted by it can be freed at any time.
Memory_Watch* memory_watch_start(std::pmr::memory_resource* backing);
// One report; an empty title makes a periodic one.
void memory_watch_report(Memory_Watch& w, std::string_view title);
// The periodic check of a loop turn: the first turn sets the reference, later turns
// report once a period has passed since the last report.
void memory_watch_tick(Memory_Watch* w, double now_ms);
// The last report, "left after the run (the app's own state is here too)"; the watch
// then stops reporting. Nothing for none or a stopped watch.
void memory_watch_stop(Memory_Watch* w);

std::string memory_size(std::int64_t n);
std::string memory_count(std::int64_t n);
std::string memory_signed(std::int64_t n, std::string_view s);

}  // namespace veska
