// What a piece of work costs: the processor time of the calling thread and the most heap
// held at once. Tests of bounded time and memory use it, and so do the fuzz drivers'
// limits. The heap meter counts through the sanitizer allocator's hooks, so it runs in the
// sanitized (test) build only; elsewhere it reports nothing.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace testkit {

bool heap_meter_available();
// Bytes allocated and not yet freed since the meter started (the first call of any of these).
std::int64_t heap_live();
// Starts a new peak at the current live count; the highest live count since.
void heap_peak_reset();
std::int64_t heap_peak();

// A tripwire for limits: set when the live count rises more than `bytes` above where it
// stands now, until disarmed. Only the heap meter trips it.
void heap_tripwire_arm(std::int64_t bytes);
void heap_tripwire_disarm();
bool heap_tripwire_tripped();

// Allocations the calling thread has made since the meter started; 0 without the meter.
std::int64_t heap_allocations();
// Prints the call stacks of the calling thread's next `count` counted allocations to
// standard error (sanitized builds only): where a test finds allocations, this says whose.
void heap_trace_next(int count);
// While one lives, the calling thread's allocations go uncounted by `heap_allocations`: a
// test wraps outside libraries (a driver) in one to count only the code it tests.
struct Heap_Count_Pause {
    Heap_Count_Pause();
    ~Heap_Count_Pause();
    Heap_Count_Pause(const Heap_Count_Pause&) = delete;
    Heap_Count_Pause& operator=(const Heap_Count_Pause&) = delete;
};

// The process's resident memory now and at its highest since the peak was last reset, in
// bytes (0 where /proc doesn't say): what memory given back to the system spares, which the
// heap meter doesn't see.
struct Resident {
    std::int64_t now = 0, peak = 0;
};
Resident resident();
// Starts the resident peak again from what is resident now; false where it cannot.
bool resident_peak_reset();

// The most resident memory a piece of work takes over this process and every process below
// it (children, theirs, those inside a sandbox), in bytes: a thread looks at them about every
// millisecond and keeps the highest sum of the peaks (VmHWM) of the processes there at one
// look, to which it adds this process's own highest rise of anonymous memory (its program's
// pages read in as its code first runs are not counted). A process that ends within a look of
// starting can go unseen, having had no time to touch much; one started before the work (the
// last of earlier work, still ending) is left out.
struct Tree_Peak {
    std::int64_t own = 0;    // this process's rise
    std::int64_t below = 0;  // the processes below it
    std::int64_t total() const { return own + below; }
};
struct Tree_Watch;
Tree_Watch* tree_watch_start();
Tree_Peak tree_watch_end(Tree_Watch* watch);
template <class F>
Tree_Peak tree_resident_peak(F&& work) {
    Tree_Watch* w = tree_watch_start();
    work();
    return tree_watch_end(w);
}

// Processor time the calling thread has used.
std::chrono::nanoseconds thread_cpu_time();

// The threads of this process that worked on over the next `span` (looked at now and once it
// has passed): those that took more than half of it in processor time, by their ids. Work a
// program gave up on shows here, still running on a thread of its own.
std::vector<int> busy_threads(std::chrono::milliseconds span);
// The threads this process has now.
int thread_count();

struct Cost {
    std::chrono::nanoseconds cpu{};
    std::int64_t peak_bytes = 0;  // most heap held at once above what was held before; 0 without the meter
};

// The cost of one call of `work` on this thread.
template <class F>
Cost cost_of(F&& work) {
    heap_peak_reset();
    const std::int64_t before = heap_live();
    const auto t0 = thread_cpu_time();
    work();
    const auto t1 = thread_cpu_time();
    return Cost{.cpu = t1 - t0, .peak_bytes = std::max<std::int64_t>(heap_peak() - before, 0)};
}

// The least processor time of `tries` calls of `work`.
template <class F>
std::chrono::nanoseconds best_cpu(F&& work, int tries = 3) {
    auto best = std::chrono::nanoseconds::max();
    for (int i = 0; i < tries; ++i) best = std::min(best, cost_of(work).cpu);
    return best;
}

// How many times longer `big` runs than `small` (the best of a few calls each): about 10
// for work linear in an input ten times larger, about 100 for quadratic work.
template <class F, class G>
double cpu_ratio(F&& small, G&& big, int tries = 3) {
    const auto a = best_cpu(small, tries), b = best_cpu(big, tries);
    return static_cast<double>(b.count()) / static_cast<double>(std::max<std::int64_t>(a.count(), 1000));
}

}  // namespace testkit
