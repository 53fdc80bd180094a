// Geometry of layout: 32-bit floats in logical pixels of a surface.
#pragma once

#include <array>

namespace veska {

using Color = std::array<float, 4>;  // linear-light RGB with alpha

struct Vec2 {
    float x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Constraints {
    Vec2 min, max;
    friend bool operator==(const Constraints&, const Constraints&) = default;
};

// A limit of 1e30 means none; 5e29 or more counts as unbounded.
inline constexpr float unbounded = 1e30f;
inline constexpr bool is_unbounded(float v) { return v >= 5e29f; }

// Intersection; an empty result is the zero rectangle.
Rect rect_intersect(Rect a, Rect b);
inline Rect rect_grow(Rect r, float m) { return {r.x - m, r.y - m, r.w + 2 * m, r.h + 2 * m}; }

}  // namespace veska
