// Window effects that break a snapshot into moving cells, as plain data: how each kind
// cuts the window into cells and where every cell stands, how large and how opaque, at
// a point of the effect. The snapshot draws each cell as shards sharing the client's
// buffers, so the effects play on both flavours.
#pragma once

#include "comp/effects/motion.hpp"
#include "comp/effects/shader_fx.hpp"

#include <vector>

namespace comp {

// The kinds played this way: shatter, explode, dissolve, glitch, melt, genie, pixelate.
bool plays_in_shards(int kind);

// The cells of a window of w × h, in rows from the top, each row from the left.
std::vector<Fbox> shard_cells(int kind, int w, int h);

// Where a cell stands at effect progress g (0 whole, 1 gone). `focus` is how far its
// picture has shrunk towards the centre of its source (1: one source pixel stretched
// over the cell, a flat block).
struct Shard_Place {
    Fbox box;
    double alpha = 1;
    double focus = 0;
};
// What every cell of one snapshot shares: the window's size, the room the effect may
// use around it (its drawing margins), the target it aims at (the genie's spot on the
// bar, in window coordinates) and the snapshot's own randomness.
struct Shard_Scene {
    int kind = 0;
    int w = 0, h = 0;
    Fx_Margins room;
    Fbox target;
    float seed = 0;
};
// Progress outside 0…1 is held at the ends. The cells stay inside the window grown by
// the room; the genie's end inside its target.
Shard_Place shard_at(const Shard_Scene& s, const Fbox& cell, int index, double g);

}  // namespace comp
