// Wobbly windows as plain data: a 4 × 4 grid of springs over the window that lag behind
// its moves (less near the point the pointer holds) and settle, and the mesh of shards
// that draws the window bent by that grid.
#pragma once

#include "comp/wm/layout.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace comp {

// The grid: 16 points at (i mod 4, i div 4) ÷ 3 of the wobble box, each with an (x, y)
// offset and velocity.
struct Wobble {
    std::array<float, 32> off{}, vel{};
    bool held = false;
    double gu = 0, gv = 0;  // the held point, 0…1 of the box
    int x = 0, y = 0;       // the window's position at the last step
    std::int64_t t = 0;     // time of the last step, ms
};

// `wobbly_amount`: gentle 0, normal 1, jelly 2 (anything above counts as 1).
struct Wobble_Feel {
    int amount = 1;
    int feel = 0;  // `anim_feel`
    double speed = 1;
    int slow = 1;
};

// Starts (or takes over) a wobble as a move grab begins: offsets zeroed unless it was
// already wobbling, held at the pointer (`px`, `py`) over the wobble box `box`, the
// window standing at (x, y).
void wobble_hold(Wobble& w, bool was_wobbling, const Box& box, int x, int y, double px, double py, std::int64_t now);
// One step to `now`, the window now at (x, y) with the wobble box `box`; false once a
// released grid has settled (every offset under 0.4 px, every speed under 8 px/s).
bool wobble_step(Wobble& w, int x, int y, const Box& box, std::int64_t now, const Wobble_Feel& f);
// The largest offset length of the grid, px.
double wobble_reach(const Wobble& w);

// How far the point (u, v) (0…1 of the box) is moved, bilinear between the grid's points.
struct Shift {
    double dx = 0, dy = 0;
};
Shift wobble_shift(const Wobble& w, double u, double v);

// One shard of a bent picture: `src` is its share of the picture (0…1 of it), `dst` where
// it lands (window coordinates). Neighbours in a row share their left and right edges and
// neighbours in a column their top and bottom edges, so the bent picture has no gaps
// along the cuts.
struct Mesh_Shard {
    double u0, v0, u1, v1;
    Box dst;
};
// Cuts a picture lying at `rect` (window coordinates) inside the wobble box `box` into
// shards of at most `most` px a side and bends them by the grid.
std::vector<Mesh_Shard> wobble_mesh(const Wobble& w, const Box& box, const Box& rect, int most);

}  // namespace comp
