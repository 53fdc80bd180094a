// What the main window's files share: the message box, the bars and the waveform.
#pragma once

#include "apps/veska_recorder/core/state.hpp"
#include "veska/tree/tree.hpp"

namespace veska_recorder::view_parts {

inline veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}
// Installs the State's theme on the surface when it uses another one.
void follow_theme(const State& s, veska::Ui& ui);
// One bar of the meter or the waveform: a slot 5 wide, the bar 3 wide in its middle.
void bar(veska::Ui& ui, std::uint64_t key, float height, veska::Color colour);
// The selected recording's waveform; `played`, `from` and `to` are shares of its length:
// played bars in the primary colour, those outside from–to in the quiet one.
void shape(const State& s, veska::Ui& ui, std::uint64_t key, float played, float from, float to);
// The title, the search field and the list with the selected recording's player card.
void recordings(State& s, veska::Ui& ui);

}  // namespace veska_recorder::view_parts
