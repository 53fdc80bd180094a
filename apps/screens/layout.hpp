// The geometry behind arranging screens: where a dropped screen goes (snapped to its
// neighbours, never overlapping, kept attached), where the others go when one changed,
// and the order of position changes that never makes two screens overlap on the way.
// Lists are indexed like the screens they stand for; rects without a size are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "apps/screens/outputs.hpp"

namespace screens {

struct Point {
    std::int64_t x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// One position change: the screen at `index` goes to (x, y), in the coordinates the
// compositor holds once the earlier moves were made.
struct Move {
    std::size_t index = 0;
    std::int64_t x = 0, y = 0;
    bool operator==(const Move&) const = default;
};

// Interiors meet (shared edges and corners do not).
bool overlap(const Rect& a, const Rect& b);
// An edge of one lies on the other's and they share more than a point along it.
bool touch(const Rect& a, const Rect& b);

// Where the rect at `index` goes when asked for top-left (x, y): snapped within `snap`
// (0: no snapping) to the others' edges, centres and seams, pushed out of overlaps, and
// docked at the nearest free touching spot when it touches nothing. Only its size is
// used. Allocates nothing: it runs on every pointer motion of a drag.
Point place(std::span<const Rect> rects, std::size_t index, std::int64_t x, std::int64_t y, std::int64_t snap);

// `current` with every screen but the walk's start re-placed outward from `anchor`, ring
// by ring along the joins of `wanted`, so the arrangement stays joined and free of
// overlaps after one screen changed size or place. Unchanged for a bad anchor or lists of
// different lengths.
std::vector<Rect> settle(std::span<const Rect> wanted, std::span<const Rect> current, std::size_t anchor);

// The position changes from `current` to `targets`, in an order in which no moved screen
// overlaps another, parking a screen beyond the right edge when nothing can move; later
// moves follow the compositor's shift of the layout away from negative coordinates.
std::vector<Move> moves(std::span<const Rect> current, std::span<const Rect> targets);

}  // namespace screens
