// The adjustments panel, shown in the side panel while the active layer is an adjustment
// layer: its name and the controls of its kind (number rows, check boxes, channel
// switches, swatches with their buttons), the histogram strip of Levels and Threshold and
// the Curves picture. It changes nothing itself: every control sends an adjustment message.
#pragma once

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

void adjust_panel(State& s, veska::Ui& ui, const imagecore::Adjust& a);

// The histogram strip of a channel (0 the composite, 1..3 red, green, blue) in
// s.histo_picture at a display scale, its bars in `ink`; drawn again only when the
// histogram, the channel or the width changed. Whether it was drawn.
bool histo_strip_draw(State& s, int channel, float scale, veska::Color ink);
// The Curves picture of a channel in s.curve_picture at a display scale: the histogram,
// the quarter grid and the diagonal, the curve and its points; drawn again only when the
// channel's points, the histogram or the size changed. Whether it was drawn.
bool curve_picture_draw(State& s, const imagecore::Adjust& a, int channel, float scale);

}  // namespace veska_paint
