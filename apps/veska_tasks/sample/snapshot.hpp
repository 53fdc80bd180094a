// One sample of the machine: every process, the compositor's windows and the machine-wide
// figures. The sampling job fills it on its own thread and hands it over whole in a message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veska_tasks {

// One process. It is known by its pid and its start time together: the kernel gives a
// freed pid to the next process.
struct PSample {
    std::int64_t pid = 0, ppid = 0;
    std::uint64_t start_time = 0;  // clock ticks after boot
    std::string name;              // the kernel's name, or the executable's when the kernel cut it
    std::string user;              // the owner's name, else the user id; empty when unknown
    std::string cmd;               // the command line's first 400 bytes, NULs as spaces, trimmed
    std::string app;               // what groups it: the executable's base name, an interpreter's script
    std::uint64_t ticks = 0;       // user plus system time in clock ticks
    std::int64_t mem_kb = 0;       // resident, kB
    std::int64_t threads = 0;
    std::uint64_t io_bytes = 0;  // storage bytes read plus written
    std::uint64_t gpu_ns = 0;    // engine time of its DRM clients; 0 when not measured
    std::uint64_t gpu_vram = 0;  // device memory of its DRM clients, bytes
};

// One window of a process, in the compositor's order.
struct Window {
    std::uint32_t id = 0;
    std::int64_t pid = 0;
    std::string app_id, title;
};

struct Disk_Sample {
    std::string name;
    std::uint64_t read_bytes = 0, write_bytes = 0;  // since boot
    float read_bps = 0, write_bps = 0;              // set when the snapshot is adopted
    std::uint64_t size_bytes = 0;
    float temp_c = 0;
};

struct Net_Sample {
    std::string name;
    std::uint64_t rx_bytes = 0, tx_bytes = 0;
    float rx_bps = 0, tx_bps = 0;  // set when the snapshot is adopted
};

struct Gpu_Sample {
    std::string name;    // "GPU 1" for card1
    std::string driver;  // the kernel driver, "drm" when the card names none
    float busy_pct = 0;
    bool has_busy = false;  // busy_pct is a reading
    std::uint64_t vram_used = 0, vram_total = 0;
    float temp_c = 0;
};

struct Snapshot {
    std::vector<PSample> rows;  // in the order /proc lists them
    std::vector<Window> windows;
    std::uint64_t total = 0, idle = 0;  // processor clock ticks, all processors
    std::int64_t ncores = 1;
    std::int64_t mem_total_kb = 0, mem_avail_kb = 0, mem_cached_kb = 0, swap_total_kb = 0, swap_free_kb = 0;
    float load = 0;
    double uptime_s = 0;
    std::int64_t mono_ns = 0;  // the raw monotonic clock when it was taken: the time base of every rate
    float cpu_mhz = 0, cpu_temp = 0;
    std::uint64_t disk_read = 0, disk_write = 0, net_rx = 0, net_tx = 0;
    std::vector<Disk_Sample> disks;
    std::vector<Net_Sample> nets;
    std::vector<Gpu_Sample> gpus;  // by name
};

}  // namespace veska_tasks
