// Polylines: runs of points (open or closed) stroked in one thickness and colour,
// optionally dashed with a phase, with an outline that either rings a solid stroke as a
// 1-pixel halo or fills the gaps of a dashed one, and optionally snapped to pixels.
// Points are pixels relative to the node, which sizes itself to them unless given a
// size. The widget keeps a copy of its input, so an unchanged drawing costs no repaint.
#pragma once

#include <cstdint>
#include <source_location>
#include <span>
#include <string_view>

#include "veska/views/view_maps.hpp"

namespace veska {

struct Polyline {
    std::span<const Vec2> points;
    bool closed = false;  // the last point joins the first
};

// Dash patterns hold at most this many lengths (an odd pattern counted twice over).
inline constexpr std::size_t lines_dash_max = 16;

struct Lines_Opts {
    float thickness = 1;
    Color color{};                  // all zero: the theme's on_surface
    std::span<const float> dashes;  // on, off, on … in pixels; empty: solid
    float dash_offset = 0;
    Color outline{};  // alpha 0: none
    bool crisp = false;
    float width = 0, height = 0;  // 0 or less: from the points
    Vec2 offset;                  // inside a Stack parent
    std::string_view label;       // empty: decorative
};
Node lines(Ui& ui, std::span<const Polyline> runs, const Lines_Opts& o = {}, std::uint64_t key = 0,
           std::source_location loc = std::source_location::current());
void paint_lines(Tree& t, Node n, Node_Data& nd, Layer& out);

// Strokes one run, its points moved by `origin`: parity 0 draws the pattern's on
// lengths (even entries), 1 its off lengths; an empty pattern draws solid.
void lines_stroke(Layer& out, std::span<const Vec2> points, bool closed, std::span<const float> dashes,
                  float dash_offset, float width, Color color, bool crisp, int parity, Vec2 origin);

}  // namespace veska
