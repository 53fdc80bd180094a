// The loop's background checks: the on-screen display after a volume or brightness key,
// the microphone in use and the upgradable packages (both counted by commands on a worker
// thread, the latest count handed over), the battery notices, and the compositor's
// full-screen and window-list changes for the replay recorder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/morrin_panel/checks/records.hpp"
#include "apps/morrin_panel/core/state.hpp"
#include "morrin/morrin.hpp"

namespace morrin_panel {

struct Osd_Level {
    float level = -1;  // below 0: unknown, nothing shown
    bool muted = false;
};
void osd_key(Osd& o, int kind, std::int64_t now);
// One turn: true when what is shown changed.
bool osd_step(Osd& o, std::int64_t now, const std::function<Osd_Level(int kind)>& read);

// A command's count ("3\n"); 0 when it holds no whole number.
long long count_in(std::string_view out);
// The update notice's body; empty when nothing is to be announced (0, or the count
// already announced). `last` follows what was announced.
std::string update_notice(long long count, long long& last);

// Where the kernel's files are: TANVO_SYSFS_ROOT and TANVO_PROC_ROOT move them (tests).
void read_system_roots(Panel& p);
// Every turn, after the poll.
void background_checks(Panel& p, std::int64_t now);
// The on-screen display while one is shown.
morrin::View osd_view(morrin::Ctx& ctx, Panel& p);
// Events 2 (windows changed), 9 and 10 (a window entered or left full screen).
void replay_events(Panel& p, std::uint32_t mask);

}  // namespace morrin_panel
