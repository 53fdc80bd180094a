// The machine-wide figures of a snapshot: processor clock and temperature, the whole disks
// with their sizes and sensors, the network interfaces, and the graphics adapters of the
// DRM class (NVIDIA's through nvidia-smi). Files under the source's proc and sys folders
// are read into one fixed buffer; what cannot be read is 0 or left out.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_tasks/sample/sample.hpp"

namespace veska_tasks {

// Fills mono_ns, cpu_mhz, cpu_temp, the disks, the interfaces, their sums and the adapters.
void read_system_metrics(Snapshot& snap, const Sample_Source& src, Sample_Stats* stats = nullptr);

// The first "k10temp", "zenpower" or "coretemp" monitor under sys/class/hwmon that gives a
// temperature, in °C; 0 when none does.
float cpu_temperature(const std::string& sys);
std::vector<Disk_Sample> read_disks(const Sample_Source& src);
// A disk's model name from SYS/block/NAME/device/model, trimmed; empty when unreadable.
std::string disk_model(std::string_view sys, std::string_view name);
std::vector<Gpu_Sample> read_gpus(const Sample_Source& src, Sample_Stats* stats = nullptr);

// One line of nvidia-smi's answer.
struct Nvidia_Row {
    std::string bus;  // the PCI bus id after its first ':' ("01:00.0")
    float busy_pct = 0;
    std::uint64_t used = 0, total = 0;  // bytes
    float temp_c = 0;
};
std::vector<Nvidia_Row> nvidia_rows(std::string_view csv);
// Runs nvidia-smi (from PATH) with its query, killed at the deadline; nothing when it is
// missing, fails, prints nothing or takes too long.
std::vector<Nvidia_Row> nvidia_readings(std::chrono::milliseconds deadline);

}  // namespace veska_tasks
