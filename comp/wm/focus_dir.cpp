/*
 * Picks a focus target by measuring centre to centre: boxes not on the asked side are dropped, the
 * rest are scored, and the lowest score is kept.
 */
#include "comp/wm/focus_dir.hpp"

#include <cmath>

namespace comp {

int focus_pick(Box cur, std::span<const Box> candidates, int dx, int dy) {
    const double cx = cur.x + cur.width / 2.0, cy = cur.y + cur.height / 2.0;
    int best = -1;
    double best_score = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Box& b = candidates[i];
        const double ex = b.x + b.width / 2.0 - cx, ey = b.y + b.height / 2.0 - cy;
        if ((dx > 0 && !(ex > 1)) || (dx < 0 && !(ex < -1))) continue;
        if ((dy > 0 && !(ey > 1)) || (dy < 0 && !(ey < -1))) continue;
        if (dx == 0 && dy == 0) continue;
        // Moving right, a box 100 right and 40 down scores 160, so it beats one 170 straight to
        // the right.
        const double score = dx != 0 ? std::abs(ex) + 1.5 * std::abs(ey) : std::abs(ey) + 1.5 * std::abs(ex);
        if (best < 0 || score < best_score) {
            best = static_cast<int>(i);
            best_score = score;
        }
    }
    return best;
}

}  // namespace comp
