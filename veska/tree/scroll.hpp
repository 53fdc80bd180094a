// What moves a scroll area's offset: jumps, smooth scrolls, flings, the wheel, keys,
// revealing a rectangle, a table row or an icon-view item, and the scrollbars.
// Axis numbers: 1 vertical, 0 horizontal. A bool result says whether the offset changed
// or a smooth scroll started; a dead handle or a node that does not scroll gives false.
#pragma once

#include <cstdint>
#include <optional>

#include "veska/tree/geometry.hpp"
#include "veska/tree/node.hpp"

namespace veska {

struct Tree;
struct Ui;

bool scroll_to(Ui& ui, Node n, Vec2 offset);
bool scroll_to_smooth(Ui& ui, Node n, Vec2 target);
// Starts inertia (pixels per second) on an area that has a scroll state.
void scroll_fling(Ui& ui, Node n, Vec2 velocity);
// The wheel and touchpad step: the current offset plus `delta` (from 0 without a state).
bool scroll_by(Ui& ui, Node n, Vec2 delta);
// Every scrolling ancestor of n scrolls so that `rect` (surface coordinates of the last
// layout) shows with the focus ring's margin around it; `instant` jumps, otherwise they
// glide. Asking again with the same rectangle before the next layout changes nothing.
bool scroll_rect_into_view(Ui& ui, Node n, bool instant, Rect rect);

// The nearest ancestor-or-self that scrolls (on the given axis).
Node scroll_ancestor(const Tree& t, Node n);
Node scroll_ancestor_axis(const Tree& t, Node n, int axis);

// The scroll area and scrollbar under the pointer; true when either changed.
bool scroll_hover_update(Ui& ui, Node under, Vec2 pointer);

struct Scrollbar_Geometry {
    bool ok = false;
    Rect track, thumb;
};
Scrollbar_Geometry scrollbar_geometry(const Tree& t, Node n, int axis);
// The band where the pointer counts as on the scrollbar of that axis.
std::optional<Rect> scrollbar_zone(const Tree& t, Node n, int axis);
// A press in a scrollbar zone: on the track the thumb's centre jumps to the pointer;
// then a thumb drag starts. False when the pointer is on no scrollbar.
bool scrollbar_press(Ui& ui, Node n, Vec2 pointer);
bool scrollbar_drag(Ui& ui, Node n, Vec2 pointer);

// Glide the view's list so that row or item `index` shows.
bool table_reveal(Ui& ui, Node table, std::int64_t index);
bool icon_view_reveal(Ui& ui, Node view, std::int64_t index);

}  // namespace veska
