// The window's width for views that lay themselves out by it (how many cards fit a row):
// asked while the view is built, it makes the view be built again whenever it changes.
#pragma once

#include "veska/tree/tree.hpp"

namespace veska {

// The window's current width in logical pixels.
float window_width(Ui& ui);
// Asks for a view when the width differs from the one the last build read.
void window_width_tick(Ui& ui);

}  // namespace veska
