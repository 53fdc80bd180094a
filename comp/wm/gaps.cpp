/*
 * Pulls separated groups of boxes back together. Each round of close_gaps floods out the anchor's
 * group through boxes_touch, floods a second group from the first box left over, and shifts that
 * whole group by one offset, so the boxes inside it keep their relative places. The offset comes
 * from the bounding boxes of the two groups and is tried on the real boxes before it is applied.
 */
#include "comp/wm/gaps.hpp"

#include <algorithm>

namespace comp {

namespace {

int overlap(int a0, int a1, int b0, int b1) { return std::min(a1, b1) - std::max(a0, b0); }

// Grows the group of `seed` among the boxes allowed by `pool`.
void grow(std::span<const Box> b, int seed, const bool* pool, bool* group) {
    group[seed] = true;
    // Passes repeat because a box skipped early may touch one that joins later.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (group[i] || !pool[i]) continue;
            for (std::size_t j = 0; j < b.size(); ++j)
                if (group[j] && boxes_touch(b[i], b[j])) {
                    group[i] = changed = true;
                    break;
                }
        }
    }
}

struct Bounds {
    int x1, y1, x2, y2;
};

Bounds bounds(std::span<const Box> b, const bool* in) {
    Bounds r{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (!in[i]) continue;
        r.x1 = std::min(r.x1, b[i].x);
        r.y1 = std::min(r.y1, b[i].y);
        r.x2 = std::max(r.x2, b[i].x + b[i].width);
        r.y2 = std::max(r.y2, b[i].y + b[i].height);
    }
    return r;
}

}  // namespace

bool boxes_touch(Box a, Box b) {
    const int ox = overlap(a.x, a.x + a.width, b.x, b.x + b.width);
    const int oy = overlap(a.y, a.y + a.height, b.y, b.y + b.height);
    // Both overlaps at 0 mean the boxes meet only at a corner, which does not count.
    return (ox >= 0 && oy > 0) || (ox > 0 && oy >= 0);
}

int close_gaps(std::span<Box> b, int anchor, bool* moved) {
    const int n = static_cast<int>(std::min<std::size_t>(b.size(), 16));
    b = b.first(n);
    // Cleared before the early return, so the first n flags are valid even when nothing moves.
    for (int i = 0; i < n; ++i) moved[i] = false;
    if (n < 2 || anchor < 0 || anchor >= n) return 0;
    int count = 0;
    for (int round = 0; round < 16; ++round) {
        bool all[16], ga[16] = {}, outside[16], gg[16] = {};
        std::fill(all, all + n, true);
        grow(b, anchor, all, ga);
        int first = -1;
        for (int i = 0; i < n; ++i) {
            outside[i] = !ga[i];
            if (first < 0 && !ga[i]) first = i;
        }
        if (first < 0) break;
        grow(b, first, outside, gg);
        const Bounds A = bounds(b, ga), G = bounds(b, gg);
        const bool v_overlap = overlap(A.y1, A.y2, G.y1, G.y2) > 0;
        const bool h_overlap = overlap(A.x1, A.x2, G.x1, G.x2) > 0;
        int dx, dy;
        if (G.x2 <= A.x1) {
            dx = A.x1 - G.x2;
            dy = v_overlap ? 0 : A.y1 - G.y1;
        } else if (G.x1 >= A.x2) {
            // With A ending at 1920 and G starting at 2400, dx is -480.
            dx = A.x2 - G.x1;
            dy = v_overlap ? 0 : A.y1 - G.y1;
        } else if (h_overlap && G.y2 <= A.y1) {
            dx = 0;
            dy = A.y1 - G.y2;
        } else if (h_overlap && G.y1 >= A.y2) {
            dx = 0;
            dy = A.y2 - G.y1;
        } else {
            dx = A.x2 - G.x1;
            dy = A.y1 - G.y1;
        }
        bool touches = false;
        // Bounding boxes can meet where neither group has a box, so the shift is tested box
        // against box.
        for (int i = 0; i < n && !touches; ++i) {
            if (!gg[i]) continue;
            const Box s = {b[i].x + dx, b[i].y + dy, b[i].width, b[i].height};
            for (int j = 0; j < n && !touches; ++j) touches = ga[j] && boxes_touch(s, b[j]);
        }
        if (!touches) {
            dx = A.x2 - G.x1;
            dy = A.y1 - G.y1;
        }
        for (int i = 0; i < n; ++i) {
            if (!gg[i]) continue;
            b[i].x += dx;
            b[i].y += dy;
            if (!moved[i]) ++count;
            moved[i] = true;
        }
    }
    return count;
}

}  // namespace comp
