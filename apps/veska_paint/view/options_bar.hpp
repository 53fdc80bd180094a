// The options bar: the tool in effect's name and settings.
#pragma once

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

// The bar's children, inside the row the window makes under the menu bar.
void options_bar(State& s, veska::Ui& ui);

}  // namespace veska_paint
