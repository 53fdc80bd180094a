// The parts of a surface that take the pointer and that the compositor blurs behind it,
// worked out from the tree each frame and sent only when they change.
#pragma once

#include <vector>

#include "platform/backend.hpp"
#include "veska/tree/geometry.hpp"
#include "veska/tree/node.hpp"

namespace veska {

struct Tree;
struct Surface_Ctx;

// A blurred rectangle with its corner radius.
struct Blur_Rect {
    platform::Rect rect;
    float radius = 0;
};

// What was last sent of a surface's regions.
struct Regions_Sent {
    std::vector<platform::Rect> input;
    bool input_areas = false;  // the declaration's input areas at that send
    bool input_said = false;   // an input region was decided once
    bool input_set = false;    // a region other than the default was sent
    std::vector<Blur_Rect> blur;
    bool blur_said = false;      // `blur` is valid; cleared when the backdrop mode is sent again
    platform::Rect blur_rect{};  // the slid whole-surface blur last sent; zero: none
};

// The absolute rectangles of the input area nodes in n's subtree (shown, not leaving).
void input_rects_of(const Tree& t, Node n, std::vector<platform::Rect>& out);
// The backdrop area nodes in n's subtree, moved by `offset` and by their own entering and
// gliding animations; the offset reached.
Vec2 backdrop_rects_of(const Tree& t, Node n, std::vector<Blur_Rect>& out, Vec2 offset);

// A surface's input region (not while auto-hide keeps only its strip) and blur region.
void input_region_sync(Surface_Ctx& sc, platform::Backend& b);
void blur_region_sync(Surface_Ctx& sc, platform::Backend& b);

}  // namespace veska
