// The popups of a taskbar cell: its context menu (the application's actions, pinning and
// closing its windows) and its window list (a card with a live picture for each window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "apps/tanvo_shell/core/state.hpp"
#include "apps/tanvo_shell/taskbar/taskbar.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// The text cut to at most `n` characters (code points; a stray byte counts as one): the
// first n − 1 and "…" when it is longer.
std::string short_text(std::string_view text, std::size_t n);

struct Cell_Anchor {
    veska::Node button;
    std::uint64_t key = 0;  // the cell key
    veska::Placement side = veska::Placement::Above;
    bool vertical = false;  // the cell lies in a side bar's lane
};
// Builds the cell's popup when the one open popup is this group's on this surface.
void taskbar_cell_popups(State& s, veska::Ui& ui, const Taskbar_Group& g, const Cell_Anchor& at);

}  // namespace tanvo_shell
