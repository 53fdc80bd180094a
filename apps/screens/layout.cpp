/*
 * Places single rects against a list and plans whole layouts, all in 64-bit integer coordinates.
 * `place` is the core: `snap_axis` picks x and y separately, repeated pushes clear overlaps, and
 * `nearest_dock` takes over when the result still overlaps a rect or touches none. `settle` calls
 * `place` for one screen after another, showing it just the screens already settled. `moves` does
 * not place anything; it replays position changes on its own copies of the layout and tests them
 * with `overlap`. Nothing is kept between calls.
 */
#include "apps/screens/layout.hpp"

#include <algorithm>
#include <limits>

namespace screens {

namespace {

// Stands for "nothing measured yet" in the minimum searches; `moves` also compares against it
// before trusting an edge.
constexpr std::int64_t far = std::numeric_limits<std::int64_t>::max();

Rect at(const Rect& r, std::int64_t x, std::int64_t y) {
    return {x, y, r.w, r.h};
}

bool placed(const Rect& r) {
    return r.w > 0 && r.h > 0;
}

// One axis of a rect: its start and length horizontally or vertically.
struct Axis {
    bool vertical;
    std::int64_t start(const Rect& r) const { return vertical ? r.y : r.x; }
    std::int64_t length(const Rect& r) const { return vertical ? r.h : r.w; }
};

// The start of the moved rect on one axis, snapped within `d` to the other rects.
std::int64_t snap_axis(std::span<const Rect> rects, std::size_t index, Axis ax, std::int64_t p, std::int64_t s,
                       std::int64_t d) {
    // Starting at d + 1 with a strict comparison lets the first of two equally near candidates
    // win. With d = 0 only p itself qualifies, so the position comes back unchanged.
    std::int64_t answer = p, best = d + 1;
    auto take = [&](std::int64_t c) {
        std::int64_t dist = c > p ? c - p : p - c;
        if (dist <= d && dist < best) {
            best = dist;
            answer = c;
        }
    };
    std::int64_t lo = far, hi = std::numeric_limits<std::int64_t>::min();
    bool any = false;
    for (std::size_t j = 0; j < rects.size(); ++j) {
        if (j == index) continue;
        const Rect& r = rects[j];
        if (!placed(r)) continue;
        const std::int64_t a = ax.start(r), l = ax.length(r), e = a + l;
        // Five alignments: starts level, ends level, centres level, directly after r, directly
        // before r. With r spanning 0 to 1920, s = 1000, p = 1910 and d = 20, the fourth gives
        // 1920 at distance 10 and wins.
        take(a);
        take(e - s);
        take(a + (l - s) / 2);
        take(e);
        take(a - s);
        for (std::size_t k = 0; k < rects.size(); ++k) {
            if (k == index || k == j || !placed(rects[k])) continue;
            const Rect& q = rects[k];
            // Where q starts exactly at r's far edge and they share a stretch of it, the moved
            // rect's centre may snap to that seam: a seam at 1920 with s = 1000 gives 1420.
            if (!ax.vertical && q.x == r.x + r.w && r.y < q.y + q.h && q.y < r.y + r.h) take(r.x + r.w - s / 2);
            if (ax.vertical && q.y == r.y + r.h && r.x < q.x + q.w && q.x < r.x + r.w) take(r.y + r.h - s / 2);
        }
        lo = std::min(lo, a);
        hi = std::max(hi, e);
        any = true;
    }
    // The middle of the span the other rects cover is a candidate too. Without a placed rect, lo
    // and hi still hold their extreme starting values and must not be added.
    if (any) take((lo + hi) / 2 - s / 2);
    return answer;
}

bool overlaps_any(std::span<const Rect> rects, std::size_t index, const Rect& r) {
    for (std::size_t j = 0; j < rects.size(); ++j)
        if (j != index && placed(rects[j]) && overlap(r, rects[j])) return true;
    return false;
}

bool touches_any(std::span<const Rect> rects, std::size_t index, const Rect& r) {
    for (std::size_t j = 0; j < rects.size(); ++j)
        if (j != index && placed(rects[j]) && touch(r, rects[j])) return true;
    return false;
}

// The free touching spot nearest the asked corner; `found` false when there is none.
Point nearest_dock(std::span<const Rect> rects, std::size_t index, std::int64_t x, std::int64_t y, bool* found) {
    const std::int64_t w = rects[index].w, h = rects[index].h;
    Point best{x, y};
    std::int64_t best_d = far;
    *found = false;
    auto consider = [&](std::int64_t sx, std::int64_t sy) {
        Rect r{sx, sy, w, h};
        if (overlaps_any(rects, index, r) || !touches_any(rects, index, r)) return;
        // Saturating: a far drop must not wrap the distance around.
        const double dx = double(sx - x), dy = double(sy - y);
        const double dd = dx * dx + dy * dy;
        // The cap is one below `far`, so even a spot at the capped distance beats the initial
        // `best_d` and sets `found`. Squared distances suffice for comparing: 3 across and 4 down
        // count as 25.
        const std::int64_t d = dd >= 9.2e18 ? far - 1 : std::int64_t(dd);
        if (d < best_d) {
            best_d = d;
            best = {sx, sy};
            *found = true;
        }
    };
    for (std::size_t j = 0; j < rects.size(); ++j) {
        if (j == index || !placed(rects[j])) continue;
        const Rect& r = rects[j];
        const std::int64_t rj = r.x + r.w, bj = r.y + r.h;
        // Spots right and left of r with tops, bottoms, then centres level; after them, spots
        // below and above it with left edges, right edges, then centres level. `consider` drops
        // the ones another rect blocks.
        consider(rj, r.y);
        consider(r.x - w, r.y);
        consider(rj, bj - h);
        consider(r.x - w, bj - h);
        consider(rj, r.y + (r.h - h) / 2);
        consider(r.x - w, r.y + (r.h - h) / 2);
        consider(r.x, bj);
        consider(r.x, r.y - h);
        consider(rj - w, bj);
        consider(rj - w, r.y - h);
        consider(r.x + (r.w - w) / 2, bj);
        consider(r.x + (r.w - w) / 2, r.y - h);
        for (std::size_t k = 0; k < rects.size(); ++k) {
            if (k == index || k == j || !placed(rects[k])) continue;
            const Rect& q = rects[k];
            if (q.x == rj && r.y < q.y + q.h && q.y < bj) {
                // Centred on the seam of two neighbours, the rect must clear both, so the lower
                // bottom or the higher top decides: bottoms at 1080 and 1200 give y = 1200.
                consider(rj - w / 2, std::max(q.y + q.h, bj));
                consider(rj - w / 2, std::min(r.y, q.y) - h);
            }
            if (q.y == bj && q.x < rj && r.x < q.x + q.w) {
                consider(std::max(q.x + q.w, rj), bj - h / 2);
                consider(std::min(r.x, q.x) - w, bj - h / 2);
            }
        }
    }
    return best;
}

}  // namespace

bool overlap(const Rect& a, const Rect& b) {
    // The comparisons are strict so that neighbours may share an edge: a rect ending at x = 1920
    // and one starting there fail 1920 < 1920.
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool touch(const Rect& a, const Rect& b) {
    if ((a.x + a.w == b.x || b.x + b.w == a.x) && a.y < b.y + b.h && b.y < a.y + a.h) return true;
    return (a.y + a.h == b.y || b.y + b.h == a.y) && a.x < b.x + b.w && b.x < a.x + a.w;
}

Point place(std::span<const Rect> rects, std::size_t index, std::int64_t x, std::int64_t y, std::int64_t snap) {
    if (rects.size() < 2 || index >= rects.size()) return {x, y};
    const std::int64_t w = rects[index].w, h = rects[index].h;
    std::int64_t cx = snap_axis(rects, index, Axis{false}, x, w, snap);
    std::int64_t cy = snap_axis(rects, index, Axis{true}, y, h, snap);
    for (int sweep = 0; sweep < 16; ++sweep) {
        bool met = false;
        for (std::size_t j = 0; j < rects.size(); ++j) {
            if (j == index || !placed(rects[j])) continue;
            const Rect& r = rects[j];
            if (!overlap({cx, cy, w, h}, r)) continue;
            met = true;
            // How far the rect must travel to leave r on each side; the shortest way wins, and
            // ties go left, right, up, down. At cx = 1900 with r ending at 1920, `right` is 20,
            // and cx becomes 1920 if no other way is shorter.
            const std::int64_t left = cx + w - r.x, right = r.x + r.w - cx, up = cy + h - r.y, down = r.y + r.h - cy;
            const std::int64_t least = std::min({left, right, up, down});
            if (left == least)
                cx = r.x - w;
            else if (right == least)
                cx = r.x + r.w;
            else if (up == least)
                cy = r.y - h;
            else
                cy = r.y + r.h;
        }
        // A push can land on a rect checked earlier in the same sweep, so only a sweep that met
        // nothing shows the spot is free.
        if (!met) break;
    }
    // Sixteen sweeps can end between two screens still overlapping one: then it docks too.
    const Rect pushed{cx, cy, w, h};
    if (touches_any(rects, index, pushed) && !overlaps_any(rects, index, pushed)) return {cx, cy};
    bool found = false;
    // Measured from the asked corner, not from the pushed one. When no other rect has a size there
    // is no spot, and the asked position stands.
    Point p = nearest_dock(rects, index, x, y, &found);
    return found ? p : Point{x, y};
}

std::vector<Rect> settle(std::span<const Rect> wanted, std::span<const Rect> current, std::size_t anchor) {
    std::vector<Rect> result(current.begin(), current.end());
    const std::size_t n = current.size();
    if (anchor >= n || wanted.size() != n) return result;
    std::size_t start = anchor;
    // An anchor that is switched off in `wanted` joins nothing, so the walk starts at the first
    // screen with a size in both lists.
    if (wanted[anchor].w == 0)
        for (std::size_t i = 0; i < n; ++i)
            if (wanted[i].w > 0 && current[i].w > 0) {
                start = i;
                break;
            }
    std::vector<std::size_t> queue{start}, order;
    std::vector<bool> seen(n, false);
    seen[start] = true;
    // Breadth first, by index because the queue grows during the loop. A screen without a size in
    // `current` is not placed but is still walked through, so the screens behind it keep their
    // turn.
    for (std::size_t q = 0; q < queue.size(); ++q) {
        const std::size_t i = queue[q];
        if (current[i].w > 0) order.push_back(i);
        if (wanted[i].w == 0) continue;
        for (std::size_t j = 0; j < n; ++j)
            if (!seen[j] && wanted[j].w != 0 && touch(wanted[j], wanted[i])) {
                seen[j] = true;
                queue.push_back(j);
            }
    }
    // Screens the joins never reached come last, in list order, so they too are placed clear of
    // the rest.
    for (std::size_t i = 0; i < n; ++i)
        if (current[i].w > 0 && std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
    if (order.empty()) return result;
    std::vector<Rect> done{result[order[0]]};
    for (std::size_t k = 1; k < order.size(); ++k) {
        const std::size_t i = order[k];
        done.push_back(result[i]);
        // `done` holds only settled screens plus this one, so screens still waiting cannot push
        // it. If the first grew from 1920 to 2560 wide, a 1920x1080 neighbour at x = 1920 has 640
        // to go right and moves to 2560.
        Point p = place(done, done.size() - 1, result[i].x, result[i].y, 0);
        result[i].x = done.back().x = p.x;
        result[i].y = done.back().y = p.y;
    }
    return result;
}

std::vector<Move> moves(std::span<const Rect> current, std::span<const Rect> targets) {
    std::vector<Rect> cur(current.begin(), current.end()), tgt(targets.begin(), targets.end());
    std::vector<Move> out;
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < std::min(cur.size(), tgt.size()); ++i)
        if (tgt[i].w > 0 && cur[i].w > 0 && (tgt[i].x != cur[i].x || tgt[i].y != cur[i].y)) pending.push_back(i);
    auto step = [&](std::size_t i, std::int64_t x, std::int64_t y) {
        out.push_back({i, x, y});
        cur[i].x = x;
        cur[i].y = y;
        std::int64_t mx = far, my = far;
        for (const Rect& r : cur)
            if (r.w >= 1) mx = std::min(mx, r.x), my = std::min(my, r.y);
        // Only a negative edge shifts the layout. A move to x = -1920 adds 1920 to `cur` and `tgt`
        // alike, so a target of 0 is sent later as 1920.
        const std::int64_t dx = mx != far && mx < 0 ? -mx : 0, dy = my != far && my < 0 ? -my : 0;
        if (dx == 0 && dy == 0) return;
        for (auto* list : {&cur, &tgt})
            for (Rect& r : *list)
                if (r.w >= 1) r.x += dx, r.y += dy;
    };
    const std::size_t passes = 2 * tgt.size() + 2;
    for (std::size_t pass = 0; pass < passes && !pending.empty(); ++pass) {
        bool moved = false;
        for (std::size_t k = 0; k < pending.size();) {
            const std::size_t i = pending[k];
            const Rect there = at(cur[i], tgt[i].x, tgt[i].y);
            bool clear = true;
            for (std::size_t j = 0; j < cur.size() && clear; ++j)
                if (j != i && cur[j].w > 0 && overlap(there, cur[j])) clear = false;
            if (clear) {
                step(i, tgt[i].x, tgt[i].y);
                pending.erase(pending.begin() + std::ptrdiff_t(k));
                moved = true;
            } else {
                ++k;
            }
        }
        if (!moved) {
            // Parking past the right edge of both lists keeps the screen off present positions and
            // targets alike. Swapping A at 0 with B at 1920, both 1920 wide, sends A to 3840, B to
            // 0, then A to 1920.
            std::int64_t right = 0;
            bool any = false;
            for (auto* list : {&cur, &tgt})
                for (const Rect& r : *list)
                    if (r.w > 0) right = any ? std::max(right, r.x + r.w) : r.x + r.w, any = true;
            step(pending.front(), right, 0);
        }
    }
    // Targets that overlap each other never become clear; when the passes run out, the screens
    // left are sent to them anyway.
    for (std::size_t i : pending) step(i, tgt[i].x, tgt[i].y);
    return out;
}

}  // namespace screens
