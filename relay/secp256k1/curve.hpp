// Points of secp256k1 (y² = x³ + 7) in projective coordinates (X : Y : Z) for the affine
// point (X/Z, Y/Z), with the point at infinity (0 : 1 : 0). Addition and doubling use
// complete formulas for a curve with a = 0, right for every pair of inputs, infinity and
// equal points included, so no branch depends on the points; scalar multiplication keeps
// one schedule whatever the scalar and selects by mask.
#pragma once

#include "relay/secp256k1/field.hpp"
#include "relay/secp256k1/scalar.hpp"

namespace secp256k1 {

struct Point {
    Fe X;
    Fe Y = fe_of(1);
    Fe Z;  // zero for the point at infinity
};

struct Affine {
    Fe x;
    Fe y;
    bool infinity = true;  // x and y zero then
};

const Point& generator() noexcept;
Point point_from_affine(const Fe& x, const Fe& y) noexcept;
Point point_add(const Point& a, const Point& b) noexcept;
Point point_double(const Point& a) noexcept;
Point point_negate(const Point& a) noexcept;
// k·P: 14 additions for a table of multiples, then 256 doublings and 64 additions whatever k is.
Point point_mul(const Sc& k, const Point& p) noexcept;
Affine point_to_affine(const Point& p) noexcept;

}  // namespace secp256k1
