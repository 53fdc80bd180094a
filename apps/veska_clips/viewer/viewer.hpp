// The viewer's handles on the selected picture: moved and sized by dragging, a zoom picked
// with a box, nudged with Alt and the arrow keys. Positions are in the project frame's pixels.
#pragma once

#include <array>
#include <optional>

#include "apps/veska_clips/core/msg.hpp"

namespace veska_clips {

using Point = std::array<float, 2>;
using Quad = std::array<Point, 4>;

// The project frame's size in pixels.
std::array<float, 2> frame_size(const State& s);
// The corners of the selected clip's picture or title at the playhead, in order round it;
// none for a sound, an arrow or a line title, a clip the playhead is not on or a title of
// words not shown yet.
std::optional<Quad> sel_quad(const State& s);
// The two ends of a selected arrow or line title at the playhead; none for anything else.
std::optional<std::array<Point, 2>> sel_ends(const State& s);
// The scale and the turn (radians, its tilt included) the viewer shows a title with.
std::array<float, 2> sel_turn(const State& s, const videocore::Clip& c, const videocore::Title& t);
float seg_dist(Point a, Point b, Point p);
bool inside(const Quad& q, Point p);

Cmd view_samples(State& s, const Samples& batch);
Cmd zoom_pick(State& s);
Cmd nudge(State& s, Point step);

}  // namespace veska_clips
