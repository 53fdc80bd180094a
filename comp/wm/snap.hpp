// Pointer geometry of moves and resizes as pure functions: edge snap zones, drop zones
// over tiles, tiling-HUD zone boxes, resize bands and their cursors, the master divider.
#pragma once

#include "comp/wm/layout.hpp"

#include <cstdint>

namespace comp {

enum snap_zone { SNAP_NONE, SNAP_LEFT, SNAP_RIGHT, SNAP_TOP, SNAP_BOTTOM, SNAP_TL, SNAP_TR, SNAP_BL, SNAP_BR };
enum drop_zone { DROP_BEFORE, DROP_AFTER, DROP_STACK, DROP_SWAP };

// Resize edges (the wlroots bits).
inline constexpr std::uint32_t edge_top = 1, edge_bottom = 2, edge_left = 4, edge_right = 8;

// The half or quarter of the usable box `u` that the pointer at x, y pushes into.
snap_zone snap_zone_for(Box u, double x, double y, Box* out);

// Where a dragged tile lands over the target box (title bar or tab strip included; `tb`
// its height).
drop_zone zone_at(Box target, int tb, double x, double y);

struct Mt_Zone_Def {
    int pad, cell_col, cell_row;
    double fx, fy, fw, fh;
};
inline constexpr int mt_zone_count = 15, mt_pad_count = 7;
extern const Mt_Zone_Def mt_zones[mt_zone_count];
struct Mt_Pad_Def {
    const char* label;
    int cols, rows;
};
extern const Mt_Pad_Def mt_pads[mt_pad_count];
inline constexpr int mt_pad_insert = 5, mt_pad_max = 6;
// The frame box (title bar included) a window dropped on HUD zone `z` takes.
Box mt_zone_landing(int z, Box u, int gap);

// Bottom alone becomes a bottom corner within 8 pixels of a side; a side gains bottom
// within 8 pixels of the bottom. Top corners never form.
std::uint32_t corner_reach(std::uint32_t edges, Box b, double x, double y);
// The edges of the band inside a window's box at the point: `room` says per side (left,
// right, bottom) whether there is usable space beyond it (3-pixel band) or not (8).
std::uint32_t resize_band_edges(Box b, double x, double y, bool room_left, bool room_right, bool room_bottom);
// The edges of the 8-pixel band outside a floating frame (top at `top`), 0 when outside it.
std::uint32_t resize_outside_edges(Box b, int top, double x, double y);
const char* resize_cursor_name(std::uint32_t edges);

// The master ratio a divider drag at pointer x gives, within 0.2..0.8.
double divider_ratio(Box usable, int gap, double x);

// The box a snapped or maximized window returns to under the pointer: the grab keeps
// its fraction `f` of the width, and the title bar's top (height `tb`) is at the pointer.
Box unsnap_box(double px, double py, double f, int w, int h, int tb);

}  // namespace comp
