// The overview's geometry as plain data: the grid of window thumbnails, the keyboard
// moves between them and the workspace strip down the left side.
#pragma once

#include "comp/wm/layout.hpp"

#include <vector>

namespace comp {

inline constexpr int overview_max_items = 64;
inline constexpr int overview_strip_w = 240;

struct Overview_Window {
    int w = 0, h = 0;  // the window's geometry size
};
// The thumbnails of `wins` (at most 64) in a grid inside the usable box, leaving the
// strip column; `out` is the output's layout box (no thumbnail exceeds 68 % of it).
std::vector<Box> overview_grid(const std::vector<Overview_Window>& wins, Box usable, Box out, bool strip);
// The item an arrow key moves the selection to (dx, dy of −1, 0 or 1): the nearest in
// that direction by distance along plus twice the distance across; `sel` when none is.
int overview_move(const std::vector<Box>& items, int sel, int dx, int dy);

struct Strip_Entry {
    int num = 0;         // workspace number
    bool shown = false;  // the one the output shows
    bool named = false;  // its name is not its number
};
struct Strip_Layout {
    int label = 0;  // height of the label row (20 when any entry is named)
    std::vector<Box> pictures;
};
// The overview opens and closes over 150 ms whatever the feel settings say.
inline constexpr int overview_anim_ms = 150;
// A thumbnail on its way between the window's own box and its cell (k from 0 to 1), at
// least 1 × 1.
Box overview_tween(const Box& from, const Box& to, double k);

Strip_Layout overview_strip(const std::vector<Strip_Entry>& entries, Box usable, int out_w, int out_h);

}  // namespace comp
