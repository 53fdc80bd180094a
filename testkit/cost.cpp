#include "testkit/cost.hpp"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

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

namespace {

// The looker reads /proc into buffers of its own and allocates nothing: under the address
// sanitizer each freed block waits in its quarantine, resident, and a thousand looks a
// second would have this process's own memory rise by a hundred megabytes.

// A file of /proc into `buf` (NUL-terminated); its length, 0 once the process is gone.
std::size_t proc_read(const char* path, char* buf, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t got = 0;
    for (ssize_t n; got + 1 < size && (n = ::read(fd, buf + got, size - 1 - got)) > 0;)
        got += static_cast<std::size_t>(n);
    ::close(fd);
    buf[got] = 0;
    return got;
}

// Adds the processes whose parent is `pid` to `out` (room kept for them), from the children
// lists of its threads.
void add_children(int pid, std::vector<int>* out) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", pid);
    const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char entries[4096];
    for (long n; (n = ::syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0;) {
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(entries + at);
            at += e->d_reclen;
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            char list[4096], children[320];
            std::snprintf(children, sizeof children, "/proc/%d/task/%s/children", pid, e->d_name);
            proc_read(children, list, sizeof list);
            for (char* p = list; *p;) {
                char* end = nullptr;
                const long child = std::strtol(p, &end, 10);
                if (end == p) break;
                if (out->size() < out->capacity()) out->push_back(static_cast<int>(child));
                p = end;
            }
        }
    }
    ::close(dir);
}

// A figure of a process's status, in bytes.
std::int64_t status_bytes(int pid, const char* key) {
    char path[64], status[4096];
    std::snprintf(path, sizeof path, "/proc/%d/status", pid);
    proc_read(path, status, sizeof status);
    const char* at = std::strstr(status, key);
    return at ? std::atoll(at + std::strlen(key)) * 1024 : 0;
}
std::int64_t peak_of(int pid) { return status_bytes(pid, "VmHWM:"); }
// This process's own memory, without the pages of its program and libraries, which it reads
// in as it first runs their code.
std::int64_t own_anonymous() { return status_bytes(static_cast<int>(::getpid()), "RssAnon:"); }

// Field `n` of a process's stat (the command's name may hold spaces, so fields count from its
// closing bracket); 0 when it is gone.
long long stat_field(int pid, int n) {
    char path[64], stat[2048];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    if (proc_read(path, stat, sizeof stat) == 0) return 0;
    const char* p = std::strrchr(stat, ')');
    if (!p) return 0;
    for (int field = 2; field < n && p; ++field) p = std::strchr(p + 1, ' ');
    return p ? std::atoll(p + 1) : 0;
}

// The start of a process's heap (field 47).
long long heap_start(int pid) {
    return stat_field(pid, 47);
}

// Whether `pid` still shares this process's memory image: forked and not yet running a
// program of its own (the same start of its heap).
bool same_program(int pid, int self) {
    const long long start = heap_start(pid);
    return start != 0 && start == heap_start(self);
}

// Now, and when a process started (field 22), in clock ticks since the machine started.
long long ticks_now() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const long long hz = ::sysconf(_SC_CLK_TCK);
    return ts.tv_sec * hz + ts.tv_nsec / (1'000'000'000 / hz);
}
long long started_at(int pid) {
    return stat_field(pid, 22);
}

}  // namespace

struct Tree_Watch {
    long long since = 0;  // the clock tick the watch started in
    std::int64_t own_start = 0, own_most = 0;
    std::int64_t most = 0;  // the highest sum of the processes' peaks seen at one look
    std::atomic<bool> done{false};
    std::thread looker;
};

Tree_Watch* tree_watch_start() {
    auto* w = new Tree_Watch;
    w->own_start = w->own_most = own_anonymous();
    w->since = ticks_now();
    w->looker = std::thread([w] {
        const int self = static_cast<int>(::getpid());
        std::vector<int> walk;
        walk.reserve(4096);
        while (!w->done.load()) {
            // The peaks of the processes there at this look: those that ran one after another
            // are not added together. A child forked from this process counts the pages it
            // shares with it until it runs its program, which starts its figure afresh, so a
            // child not yet running one is left out; so is one started before the watch (the
            // last of earlier work, still ending), whose peak is that work's.
            std::int64_t sum = 0;
            walk.clear();
            add_children(self, &walk);
            while (!walk.empty()) {
                const int pid = walk.back();
                walk.pop_back();
                if (!same_program(pid, self) && started_at(pid) >= w->since) sum += peak_of(pid);
                add_children(pid, &walk);
            }
            w->most = std::max(w->most, sum);
            w->own_most = std::max(w->own_most, own_anonymous());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    return w;
}

Tree_Peak tree_watch_end(Tree_Watch* w) {
    w->done = true;
    w->looker.join();
    const Tree_Peak peak{.own = std::max<std::int64_t>(std::max(w->own_most, own_anonymous()) - w->own_start, 0),
                         .below = w->most};
    delete w;
    return peak;
}

namespace {

// Each thread of this process with the processor time it has taken, in clock ticks.
std::vector<std::pair<int, long long>> thread_ticks() {
    std::vector<std::pair<int, long long>> out;
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        char path[96], stat[2048];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", e->d_name);
        if (proc_read(path, stat, sizeof stat) == 0) continue;
        const char* p = std::strrchr(stat, ')');
        // utime and stime are fields 14 and 15; the state (3) follows the bracket.
        long long ticks = 0;
        for (int field = 2; p && field <= 15; ++field) {
            if (field >= 14) ticks += std::atoll(p + 1);
            p = std::strchr(p + 1, ' ');
        }
        out.emplace_back(std::atoi(e->d_name), ticks);
    }
    ::closedir(d);
    return out;
}

}  // namespace

std::vector<int> busy_threads(std::chrono::milliseconds span) {
    const auto before = thread_ticks();
    std::this_thread::sleep_for(span);
    const long long hz = ::sysconf(_SC_CLK_TCK);
    const long long half = static_cast<long long>(span.count()) * hz / 2000;
    std::vector<int> busy;
    for (const auto& [tid, ticks] : thread_ticks()) {
        long long then = 0;
        for (const auto& [t, k] : before)
            if (t == tid) then = k;
        if (ticks - then > half) busy.push_back(tid);
    }
    return busy;
}

int thread_count() {
    return static_cast<int>(thread_ticks().size());
}

std::chrono::nanoseconds thread_cpu_time() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace testkit
