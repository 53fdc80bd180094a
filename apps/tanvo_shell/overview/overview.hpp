// The overview applet: four tiles on a bar or in a dock that ask the compositor to show
// every window of the screen.
#pragma once

#include <cstdint>

#include "apps/tanvo_shell/bars/lanes.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// The button's sizes on a bar of `size` pixels at magnification `scale`: its side, the
// gap between tiles and a tile's side.
struct Overview_Sizes {
    float side = 0, gap = 0, tile = 0;
};
Overview_Sizes overview_sizes(int size, float scale);

void overview_view(veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, const Lane_Layout& lane);
// Overview_Event: a job that sends the compositor "overview".
veska::Cmd<Msg> overview_open();
void overview_work(veska::Job& job);

}  // namespace tanvo_shell
