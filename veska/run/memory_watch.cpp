#include "veska/run/memory_watch.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>

namespace veska {

void* Memory_Watch::do_allocate(std::size_t bytes, std::size_t align) {
    void* p = backing->allocate(bytes, align);
    std::lock_guard lock(mu);
    live[p] = bytes;
    live_bytes += std::int64_t(bytes);
    if (live_bytes > peak_bytes) peak_bytes = live_bytes;
    return p;
}

void Memory_Watch::do_deallocate(void* p, std::size_t bytes, std::size_t align) {
    {
        std::lock_guard lock(mu);
        auto it = live.find(p);
        if (it == live.end()) {
            ++untracked_frees;  // from before the watch: counted and passed on
        } else {
            live_bytes -= std::int64_t(it->second);
            live.erase(it);
        }
    }
    backing->deallocate(p, bytes, align);
}

std::string memory_size(std::int64_t n) {
    char buf[32];
    if (n < 1024)
        std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(n));
    else if (n < 1048576)
        std::snprintf(buf, sizeof buf, "%.1f KB", double(n) / 1024);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", double(n) / 1048576);
    return buf;
}

std::string memory_count(std::int64_t n) {
    std::uint64_t magnitude = n < 0 ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n);
    std::string digits = std::to_string(magnitude);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

std::string memory_signed(std::int64_t n, std::string_view s) {
    if (n == 0) return "0";
    if (n < 0) return s.starts_with('-') ? std::string(s) : "-" + std::string(s);
    return "+" + std::string(s);
}

namespace {

// The process's resident size from /proc/self/status; 0 when it cannot be read.
std::int64_t resident_bytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("VmRSS:")) continue;
        std::int64_t kb = 0;
        for (char c : line)
            if (c >= '0' && c <= '9') kb = kb * 10 + (c - '0');
        return kb * 1024;
    }
    return 0;
}

}  // namespace

Memory_Watch* memory_watch_start(std::pmr::memory_resource* backing) {
    const char* v = std::getenv("VESKA_DEBUG_MEMORY");
    if (!v || !*v || std::string_view(v) == "0") return nullptr;
    char* end = nullptr;
    double s = std::strtod(v, &end);
    double period = end && *end == '\0' && s >= 1 ? s * 1000 : 10000;
    // Never freed: pmr containers the run made may outlive it and free through it.
    static Memory_Watch* w = new Memory_Watch;
    std::lock_guard lock(w->mu);
    if (!w->backing) w->backing = backing;
    w->active = true;
    w->period_ms = period;
    w->last_ms = 0;
    w->last_count = static_cast<std::int64_t>(w->live.size());
    w->last_bytes = w->live_bytes;
    std::fprintf(stderr, "veska/memory: watching the heap; a report every %.0f s of activity\n", period / 1000);
    return w;
}

void memory_watch_report(Memory_Watch& w, std::string_view title) {
    std::int64_t count, bytes, peak, untracked;
    {
        std::lock_guard lock(w.mu);
        count = static_cast<std::int64_t>(w.live.size());
        bytes = w.live_bytes;
        peak = w.peak_bytes;
        untracked = w.untracked_frees;
    }
    std::string line = "veska/memory: ";
    if (!title.empty()) {
        line += std::string(title) + ": " + memory_size(bytes) + " in " + memory_count(count) + " allocations";
    } else {
        line += memory_size(bytes) + " live in " + memory_count(count) + " allocations (peak " + memory_size(peak) + ")";
        if (std::int64_t rss = resident_bytes(); rss >= 1024) line += "; process " + memory_size(rss);
        line += "; since the last: ";
        line += count >= w.last_count ? "+" : "";
        line += memory_count(count - w.last_count) + " allocations, ";
        line += bytes < w.last_bytes ? "-" : "+";
        line += memory_size(bytes < w.last_bytes ? w.last_bytes - bytes : bytes - w.last_bytes);
    }
    if (untracked > 0) line += "; " + std::to_string(untracked) + " frees of memory from before the run";
    std::fprintf(stderr, "%s\n", line.c_str());
    w.last_count = count;
    w.last_bytes = bytes;
}

void memory_watch_tick(Memory_Watch* w, double now_ms) {
    if (!w || !w->active) return;
    if (w->last_ms == 0) {
        w->last_ms = now_ms;
    } else if (now_ms - w->last_ms >= w->period_ms) {
        w->last_ms = now_ms;
        memory_watch_report(*w, "");
    }
}

void memory_watch_stop(Memory_Watch* w) {
    if (!w || !w->active) return;
    w->last_count = w->last_bytes = 0;
    memory_watch_report(*w, "left after the run (the app's own state is here too)");
    w->active = false;
}

}  // namespace veska
