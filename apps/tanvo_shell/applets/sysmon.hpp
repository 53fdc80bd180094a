// The system monitor chip: how busy the processor is and how much memory is in use, read
// from /proc every other second while some bar shows the chip, and the chip's look on
// top, bottom and side bars.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/state.hpp"

namespace tanvo_shell {

inline constexpr std::int64_t sysmon_every_ns = 1'500'000'000;

// Reads the processor counters and the memory figures into `m`; a file that can't be
// read leaves its values as they were.
void sysmon_sample(Sysmon& m, std::int64_t now_raw_ns, const char* stat = "/proc/stat",
                   const char* meminfo = "/proc/meminfo");
bool bars_have(const State& s, std::string_view applet);

// What the chip says.
struct Sysmon_Text {
    std::string cpu, mem, label, description;
    bool hot = false;
};
Sysmon_Text sysmon_text(const Sysmon& m, std::string_view what);
void sysmon_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, const Lane_Layout& lane);

}  // namespace tanvo_shell
