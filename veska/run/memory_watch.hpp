// The heap watch, a debugging aid: with VESKA_DEBUG_MEMORY set, every allocation made
// through the run's memory resource is counted with the call stack that made it, a report
// goes to standard error every so many seconds of activity, listing the source lines whose
// allocations grew, and a last one when the run ends.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veska {

// Where an allocation was made: the first frame of its call stack outside the watch and
// the standard library. Without line tables the file is the program or library and the
// line 0.
struct Memory_Site {
    std::string file;
    int line = 0;
    int column = 0;
    std::string procedure;
};

// One frame of a resolved return address; an address that was inlined gives several,
// innermost first.
struct Memory_Frame {
    std::string file;
    int line = 0;
    std::string procedure;
};

// Count and bytes of one site.
struct Memory_Site_Total {
    Memory_Site site;
    std::int64_t count = 0, bytes = 0;
};

struct Memory_Stack_Hash {
    std::size_t operator()(const std::vector<std::uintptr_t>& pcs) const noexcept;
};

// Counts what passes through it on the way to the resource it wraps.
struct Memory_Watch : std::pmr::memory_resource {
    struct Live {
        std::size_t size = 0, align = 0;
        std::uint32_t stack = 0;  // index into `stacks`
    };
    std::pmr::memory_resource* backing = nullptr;
    std::mutex mu;  // guards the table, the stacks and the totals
    std::unordered_map<void*, Live> live;
    std::vector<std::vector<std::uintptr_t>> stacks;  // return addresses, each stack once
    std::unordered_map<std::vector<std::uintptr_t>, std::uint32_t, Memory_Stack_Hash> stack_ids;
    std::int64_t live_bytes = 0, peak_bytes = 0, untracked_frees = 0;
    bool active = false;
    double period_ms = 10000;
    double last_ms = 0;  // loop time of the last report; 0 until the first turn
    std::int64_t last_count = 0, last_bytes = 0;
    // The reports' own state, on the loop thread: each site's totals as of the last
    // report (keyed by file and line), the site of every stack resolved so far (-1 not
    // yet) and the frames of every return address looked up.
    std::unordered_map<std::string, Memory_Site_Total> sites;
    std::vector<std::int32_t> stack_site;
    std::vector<Memory_Site> site_table;
    std::unordered_map<std::string, std::int32_t> site_index;
    std::unordered_map<std::uintptr_t, std::vector<Memory_Frame>> frames;

    void* do_allocate(std::size_t bytes, std::size_t align) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t align) override;
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

// The watch VESKA_DEBUG_MEMORY asks for (unset, empty or "0": none), over `backing`; it
// prints "veska/memory: watching the heap; a report every %.0f s of activity". The watch
// lives as long as the process, so memory counted by it can be freed at any time.
Memory_Watch* memory_watch_start(std::pmr::memory_resource* backing);
// One report; an empty title makes a periodic one. Below the header come the sites whose
// count or bytes grew since the last report, most bytes first, at most 12 of them.
void memory_watch_report(Memory_Watch& w, std::string_view title);
// The periodic check of a loop turn: the first turn sets the reference, later turns
// report once a period has passed since the last report.
void memory_watch_tick(Memory_Watch* w, double now_ms);
// The last report, "left after the run (the app's own state is here too)", which lists
// every site still holding memory; the watch then stops reporting. Nothing for none or a
// stopped watch.
void memory_watch_stop(Memory_Watch* w);

// The frames of return addresses of this process, through addr2line where it is installed
// (inlined calls included), else through the dynamic symbol tables.
std::vector<std::vector<Memory_Frame>> memory_frames(std::span<const std::uintptr_t> pcs);
// The site of the frames of a stack, from the allocating call outwards: the first frame
// outside the standard library.
Memory_Site memory_site(std::span<const Memory_Frame> frames);

std::string memory_size(std::int64_t n);
std::string memory_count(std::int64_t n);
std::string memory_signed(std::int64_t n, std::string_view s);

}  // namespace veska
