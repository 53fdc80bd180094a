// The scroll keys of a scroll area (kept apart from scroll.hpp, which names no keys).
#pragma once

#include "veska/input/keys.hpp"

namespace veska {

struct Ui;

// Home, End, Page_Up and Page_Down glide the focused node's scroll area (or, with
// `fall_back`, the hovered one); with Shift an area that scrolls both ways pages sideways.
bool scroll_key(Ui& ui, Key key, bool fall_back, Mods mods);

}  // namespace veska
