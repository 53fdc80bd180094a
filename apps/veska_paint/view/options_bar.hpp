// The options bar: the tool in effect's name and settings, or the free transform's.
#pragma once

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

// The bar's children, inside the row the window makes under the menu bar: the tool in
// effect's, or the free transform's while one is under way.
void options_bar(State& s, veska::Ui& ui);
// What the transform's fields show: a scale as a percentage with one decimal, whatever
// its sign; an angle in whole degrees within -180 … 180 (180 shows as -180).
float xf_percent(float scale);
float xf_degrees(float radians);

}  // namespace veska_paint
