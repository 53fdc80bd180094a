// The volume, battery and microphone applets' own popover (one open in the whole shell),
// the wheel over the volume and battery applets, and the views of the volume and
// microphone applets.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/handler.hpp"
#include "veska/surface/surface.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

veska::Cmd<Msg> quick_update(State& s, const Quick_Event& e, std::uint64_t from,
                             std::span<const veska::Screen> screens);
Msg quick_volume_scrolled(const veska::Ev<veska::Scroll>& ev);
Msg quick_brightness_scrolled(const veska::Ev<veska::Scroll>& ev);

void volume_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key,
                 const veska::Msg_Box& context = {});
void microphone_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key);

// "In use by A", "… A and B", "… A, B and C", "… A, B and 2 more".
std::string mic_in_use_text(std::span<const std::string> names);
// The output volume as shown: the held value while a drag settles, else the daemon's (at most 1).
float shown_volume(const State& s);

// The Control Centre's sound, media and microphone sections, as the quick popovers hold them.
void sound_section(State& s, veska::Ui& ui, std::uint64_t key, float width);
void media_section(State& s, veska::Ui& ui, std::uint64_t key, float width);
void microphone_rows(State& s, veska::Ui& ui, std::uint64_t key, float width);

}  // namespace tanvo_shell
