// What each frozen screen shows: its picture under the shade, the selection's frame,
// handles and size readout, the hint, the colour loupe, the annotations and the text entry,
// and on one screen the toolbar or the record bar. The places are worked out by the plain
// procedures below; `view` builds the nodes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/veska_shot/overlay/overlay.hpp"

namespace veska {
struct Ui;
}

namespace veska_shot {

// The lit rectangle on a screen in its surface's units (the selection, else the hovered
// window, clipped to the screen); none: the whole screen is shaded.
std::optional<Rect> cut_out(const State& s, int screen);
// The handle centres in surface units: the corners, and the edge midpoints from 60 × 60.
std::vector<Point> handle_centres(const State& s, int screen);
// The size readout's text ("1920 × 1080", device pixels) and place beside the cut-out.
std::string readout_text(const State& s, int screen);
Point readout_at(const Rect& cut);
// The hint shown at the top, or empty for none.
std::string hint(const State& s);
// The screen holding the selection's bottom-right point, or -1.
int bar_screen(const State& s);
// The toolbar's right edge and top in the surface's units.
Point bar_place(const Screen& sc, const Rect& sel);
// The loupe panel beside the pointer (surface units) on a screen of that size.
Point loupe_place(Point pointer, Point screen_size);

void view(State& s, veska::Ui& ui);

}  // namespace veska_shot
