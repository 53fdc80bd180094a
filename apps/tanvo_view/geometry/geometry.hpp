// The picture's geometry: what one picture pixel is on screen, fitting (never enlarging),
// zooming about a point up to 32 times, panning within bounds, and the zoom state turned
// into the picture node's size and source rectangle. Positions are the window's logical
// pixels; picture coordinates are pixels of the size the file declares.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "apps/tanvo_view/core/state.hpp"

namespace tanvo_view {

inline constexpr float zoom_most = 32;

// Layout units per picture pixel at zoom 1: one device pixel for a raster picture, one
// logical pixel for a vector picture.
float unit(const State& s);
// The shown picture's size in picture pixels ((0, 0) until it is decoded) and its image.
struct Shown {
    int width = 0, height = 0;
    veska::Image* image = nullptr;
};
Shown shown(const State& s);
// The zoom at which the picture fits the viewport, at most 1.
float fit_zoom(const State& s);
float current_zoom(const State& s);
void zoom_to(State& s, float z, std::array<float, 2> anchor);
// About the pointer when it is over the picture, else the middle of the viewport.
void zoom_by(State& s, float factor);
void pan_by(State& s, std::array<float, 2> delta);
// While a drag moves a zoomed picture: the picture point under the pointer where the drag
// began stays under the pointer, and no empty band shows at an edge.
void drag_to(State& s, std::array<float, 2> pos);
// Whether the path is one of the five files around the position (wrapping round).
bool near(const std::vector<std::string>& files, std::int64_t index, const std::string& path);

// The picture node's size and the part of the image it shows (all zero: the whole image).
struct Mapping {
    std::array<float, 2> size{};
    std::array<float, 4> source{};  // x, y, width, height in image pixels
};
Mapping display_mapping(const State& s);
// Whether the picture at the current zoom is larger than the viewport.
bool overflows(const State& s);

}  // namespace tanvo_view
