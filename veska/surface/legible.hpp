// Legibility over the backdrop: labels and glyphs drawn over pictures or the desktop
// take the ink (and a halo) that reaches their wanted contrast against the luminance
// behind them.
#pragma once

#include "platform/event.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

// The relative luminance of a colour's channels, 0.2126 R + 0.7152 G + 0.0722 B.
float ink_luminance(Color c);
// The contrast ratio of two luminances, (lighter + 0.05) / (darker + 0.05).
float luminance_contrast(float a, float b);
// Whether the tree holds a backdrop map with at least one cell.
bool backdrop_known(const Tree& t);
// The mean luminance (0 … 1) of the backdrop cells under r; false when none lie under it.
bool backdrop_under(const Tree& t, Rect r, float& out);
// Stores the want for n and gives it the ink and halo that reach it over the backdrop.
void legible_apply(Ui& ui, Node n, const Legible_Want& want);
// Applies every stored want again (after the backdrop changed).
void legible_pass(Ui& ui);
// Takes the compositor's luminance map into the tree and applies the stored wants again;
// true when the tree had no map before (views build their labels against it from now on).
bool backdrop_map_take(Ui& ui, const platform::Ev_Backdrop_Map& e);
struct Runtime;
void surface_backdrop_map_event(Runtime& rt, const platform::Ev_Backdrop_Map& e);

}  // namespace veska
