// The task manager's figures as text, in one look: decimal units (1 KB = 1000 bytes), one
// decimal for small percentages and for megabytes and up, none for bytes and kilobytes.
#pragma once

#include <string>

#include "apps/veska_tasks/sample/snapshot.hpp"

namespace veska_tasks {

std::string pct(float x);            // "0 %", "3.4 %", "57 %"
std::string bytes_text(double x);    // "512 B", "12 KB", "1.5 MB", "3.2 GB", "1.0 TB"
std::string rate_text(float bps);    // "0 B/s", "12 KB/s", "1.5 MB/s"
std::string ghz_text(float mhz);      // "2.40 GHz"
std::string celsius_text(float c);   // "54 °C"; "—" for no reading (0 or less)
std::string net_title(const Net_Sample& n);           // "Wi-Fi (wlan0)", "Ethernet (enp3s0)", or the name
std::string gpu_title(const Gpu_Sample& g, int index);  // "GPU 0 (amdgpu)", or "GPU 0"

}  // namespace veska_tasks
