// The desktop information card's record: the figures it shows, the key bindings of its
// shortcut block, and the ink chosen for each of its surfaces.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "apps/keybinds/keybinds.hpp"
#include "veska/tree/node.hpp"

namespace tanvo_shell {

// The ink of one card surface: the text and rule colour, the glow behind the letters and
// the strip behind each heading rule (all zero: none), linear RGBA.
struct Desk_Ink {
    veska::Color color{};
    veska::Glow glow;
    veska::Color backing{};
    friend bool operator==(const Desk_Ink&, const Desk_Ink&) = default;
};

struct Desk_Info {
    std::int64_t sampled_at = 0;  // raw monotonic nanoseconds of the last sample
    std::string host;
    double uptime = 0;
    std::int64_t mem_used = 0, mem_total = 0, swap_used = 0, swap_total = 0, disk_used = 0, disk_total = 0;
    float cpu = 0;  // percent busy between the last two samples
    bool have_cpu = false;
    std::uint64_t cpu_total = 0, cpu_idle = 0;  // the counters of the previous sample
    keybinds::Bindings keys;
    bool keys_loaded = false;
    std::int64_t keys_stamp = 0;             // keybinds.conf's and compositor.conf's modification times added
    std::map<std::uint64_t, Desk_Ink> inks;  // by surface tag
};

}  // namespace tanvo_shell
