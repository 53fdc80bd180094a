#include "testkit/cost.hpp"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <ctime>

// The sanitizer allocator's interface, declared weak so that builds without it still link.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
std::size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
void __sanitizer_print_stack_trace() __attribute__((weak));
}

namespace testkit {

namespace {

std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};
std::atomic<std::int64_t> tripwire{INT64_MAX};
std::atomic<bool> tripped{false};
thread_local std::int64_t allocations = 0;
thread_local int paused = 0;
thread_local int traced = 0;  // counted allocations whose stacks are still to be printed

void on_malloc(const volatile void*, std::size_t n) {
    if (paused == 0) {
        ++allocations;
        if (traced > 0 && __sanitizer_print_stack_trace) {
            --traced;
            ++paused;  // the printing's own allocations
            std::fprintf(stderr, "testkit: allocation of %zu bytes:\n", n);
            __sanitizer_print_stack_trace();
            --paused;
        }
    }
    const std::int64_t now =
        live.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed) + static_cast<std::int64_t>(n);
    std::int64_t p = peak.load(std::memory_order_relaxed);
    while (now > p && !peak.compare_exchange_weak(p, now, std::memory_order_relaxed)) {
    }
    if (now > tripwire.load(std::memory_order_relaxed)) tripped.store(true, std::memory_order_relaxed);
}

void on_free(const volatile void* p) {
    if (p) live.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

bool meter() {
    static const bool running = __sanitizer_install_malloc_and_free_hooks && __sanitizer_get_allocated_size &&
                                __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    return running;
}

}  // namespace

bool heap_meter_available() {
    return meter();
}

std::int64_t heap_live() {
    meter();
    return live.load(std::memory_order_relaxed);
}

void heap_peak_reset() {
    meter();
    peak.store(live.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

std::int64_t heap_peak() {
    return peak.load(std::memory_order_relaxed);
}

void heap_tripwire_arm(std::int64_t bytes) {
    meter();
    tripped.store(false, std::memory_order_relaxed);
    tripwire.store(live.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
}

void heap_tripwire_disarm() {
    tripwire.store(INT64_MAX, std::memory_order_relaxed);
}

bool heap_tripwire_tripped() {
    return tripped.load(std::memory_order_relaxed);
}

std::int64_t heap_allocations() {
    meter();
    return allocations;
}

void heap_trace_next(int count) {
    meter();
    traced = count;
}

Heap_Count_Pause::Heap_Count_Pause() { ++paused; }
Heap_Count_Pause::~Heap_Count_Pause() { --paused; }

Resident resident() {
    Resident r;
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (!f) return r;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        long long kb = 0;
        if (std::sscanf(line, "VmRSS: %lld", &kb) == 1) r.now = kb * 1024;
        if (std::sscanf(line, "VmHWM: %lld", &kb) == 1) r.peak = kb * 1024;
    }
    std::fclose(f);
    return r;
}

bool resident_peak_reset() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "we");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

std::chrono::nanoseconds thread_cpu_time() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace testkit
