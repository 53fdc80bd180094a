// What the panel keeps of the bar's chips: the system monitor's counters, the replay
// recorder's menu and autostart, and the tiling menu.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace morrin_panel {

struct Chips_State {
    // ---- the system monitor ----
    std::int64_t sm_last_ms = 0;
    std::uint64_t sm_prev_total = 0, sm_prev_idle = 0;
    float sm_cpu = 0;                 // per cent
    std::int64_t sm_mem_used = 0;     // KiB
    std::string proc_root = "/proc";  // TANVO_SYSFS_ROOT moves it, for tests

    // ---- the replay recorder ----
    bool rpmenu_open = false;
    float rpmenu_x = -1;
    bool replay_autostarted = false;
    std::set<std::int64_t> replay_auto_seen;  // windows the autostart has handled

    // ---- tiling ----
    float tiling_x = -1;
};

}  // namespace morrin_panel
