// The colour panel: both colours with the edited one named, its hex digits, the colour
// square and hue strip, and the plain colours.
#pragma once

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

void colour_panel(State& s, veska::Ui& ui);

}  // namespace veska_paint
