// The Crop tool: a box drawn over the picture, kept to a chosen aspect, moved by a drag
// inside it, and the picture cut down to it as the step "Crop".
#include <algorithm>
#include <cmath>

#include "apps/veska_paint/core/state.hpp"

namespace veska_paint {

namespace {

// Needs an open document; crop_drag checks for one before calling.
std::array<float, 2> picture_size(const State& s) {
    return {float(s.doc->size[0]), float(s.doc->size[1])};
}

// Halves away from zero.
std::int64_t whole(float v) {
    return std::int64_t(std::lround(v));
}

// One overload for each alternative of Crop_Msg. A new alternative without its overload here stops
// crop_msg from compiling.
struct Crop_Handle {
    State& s;
    Cmd operator()(msg::Crop_Ratio& m) {
        s.crop_ratio = std::clamp<std::int64_t>(m.index, 0, std::int64_t(CROP_RATIOS.size()) - 1);
        return {};
    }
    Cmd operator()(msg::Crop_Commit&) {
        crop_commit(s);
        return {};
    }
    Cmd operator()(msg::Crop_Cancel&) {
        if (s.crop.active) s.view_version += 1;
        s.crop.active = false;
        return {};
    }
};

}  // namespace

Cmd crop_msg(State& s, msg::Crop_Msg& m) {
    return std::visit(Crop_Handle{s}, m);
}

void crop_press(State& s, std::array<float, 2> at) {
    Crop_Box& c = s.crop;
    s.view_version += 1;
    // The corners may lie in any order, since a box can be drawn up or to the left, hence the min
    // and max. A press exactly on an edge counts as outside and begins a new box.
    const bool inside = c.active && std::min(c.from[0], c.to[0]) < at[0] && at[0] < std::max(c.from[0], c.to[0]) &&
                        std::min(c.from[1], c.to[1]) < at[1] && at[1] < std::max(c.from[1], c.to[1]);
    if (inside) {
        c.moving = true;
        // The drag is measured from this press and these corners, not from the last position, so a
        // box held at the picture's edge doesn't drift from the pointer.
        c.grab = at;
        c.was_from = c.from;
        c.was_to = c.to;
        return;
    }
    c = Crop_Box{.active = true, .from = at, .to = at};
}

void crop_drag(State& s, std::array<float, 2> at) {
    if (!s.doc || !s.crop.active) return;
    Crop_Box& c = s.crop;
    const auto size = picture_size(s);
    s.view_version += 1;
    if (c.moving) {
        for (std::size_t i = 0; i < 2; ++i) {
            // The shift is limited so that the box stays in the picture at its full size. In a
            // picture 100 wide, a box from 20 to 50 may move by -20 to 50, so a drag of 80 puts it
            // at 70 to 100. The min and max on the next lines keep the clamp's bounds in order if
            // the box is larger than the picture.
            const float lo = -std::min(c.was_from[i], c.was_to[i]);
            const float hi = size[i] - std::max(c.was_from[i], c.was_to[i]);
            const float shift = std::clamp(at[i] - c.grab[i], std::min(lo, hi), std::max(lo, hi));
            c.from[i] = c.was_from[i] + shift;
            c.to[i] = c.was_to[i] + shift;
        }
        return;
    }
    const std::array<float, 2> p{std::clamp(at[0], 0.0f, size[0]), std::clamp(at[1], 0.0f, size[1])};
    float r = CROP_RATIOS[std::size_t(std::clamp<std::int64_t>(s.crop_ratio, 0, 6))].ratio;
    if (r < 0) r = size[0] / std::max(size[1], 1.0f);
    if (!(r > 0)) {
        c.to = p;
        return;
    }
    const float dx = p[0] - c.from[0], dy = p[1] - c.from[1];
    float w, h;
    // The side that is too long for the aspect is shortened, so the box never reaches past the
    // pointer. At 3 : 2 a drag of (90, -40) has 2.25 > 1.5, which gives 60 by 40 and keeps the
    // upward direction. The 0.001 avoids dividing by zero on a level drag.
    if (std::abs(dx) / std::max(std::abs(dy), 0.001f) > r) {
        w = std::abs(dy) * r;
        h = std::abs(dy);
    } else {
        w = std::abs(dx);
        h = std::abs(dx) / r;
    }
    c.to = {c.from[0] + (dx < 0 ? -w : w), c.from[1] + (dy < 0 ? -h : h)};
}

void crop_release(State& s) {
    Crop_Box& c = s.crop;
    c.moving = false;
    // A plain click, or a box thinner than one pixel, dismisses the crop box.
    if (std::abs(c.to[0] - c.from[0]) < 1 || std::abs(c.to[1] - c.from[1]) < 1) c.active = false;
    s.view_version += 1;
}

void crop_commit(State& s) {
    if (!s.doc || !s.crop.active) return;
    const Crop_Box c = s.crop;
    s.crop.active = false;
    s.view_version += 1;
    // The corners to whole pixels, then clipped to the picture by the crop itself.
    const std::int64_t x = whole(std::min(c.from[0], c.to[0])), y = whole(std::min(c.from[1], c.to[1]));
    // The size is measured from the rounded corner so the far edge rounds to its own nearest
    // pixel: 10.4 to 20.6 gives x = 10 and a width of 11, ending at 21.
    const imagecore::Rect r{x, y, whole(std::max(c.from[0], c.to[0]) - float(x)),
                            whole(std::max(c.from[1], c.to[1]) - float(y))};
    if (imagecore::crop(*s.doc, r)) s.fit_pending = true;
}

}  // namespace veska_paint
