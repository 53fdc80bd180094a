// The chips of what runs outside the shell, drawn from the state the chips keep: a
// recording with its running time (a click stops it), a focus session with the time
// left in its focus or break (a click brings up Focus), and a remote-desktop session
// with its popover.
#pragma once

#include <cstdint>
#include <string>

#include "apps/focuscore/focuscore.hpp"
#include "apps/panelconf/panelconf.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// "4:05", or "1:00:05" from an hour on.
std::string chip_duration(std::int64_t seconds);

struct Chip_Texts {
    std::string text, describe;
};
// The recording chip at wall-clock `now_ns` (since the epoch).
Chip_Texts rec_texts(const Chips& c, std::int64_t now_ns, bool vertical);

// Where a focus session stands: none when it is stopped.
struct Focus_Now {
    bool paused = false, on_break = false;
    std::int64_t left_ms = 0;
};
std::optional<Focus_Now> focus_now(const focuscore::Loaded& f, std::int64_t now_ms);
Chip_Texts focus_texts(const Focus_Now& f, bool vertical);

void recorder_view(State& s, veska::Ui& ui, std::uint64_t key, const Lane_Layout& lane);
void focus_view(State& s, veska::Ui& ui, std::uint64_t key, const Lane_Layout& lane);
void remote_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, bool compact);

}  // namespace tanvo_shell
