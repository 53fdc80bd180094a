#include "relay/secp256k1/curve.hpp"

#include "sys/secret/secret.hpp"

namespace secp256k1 {

namespace {
// 3·b for b = 7.
const Fe b3 = fe_of(21);

Point point_select(std::uint64_t mask, const Point& a, const Point& b) noexcept {
    return {fe_select(mask, a.X, b.X), fe_select(mask, a.Y, b.Y), fe_select(mask, a.Z, b.Z)};
}
}  // namespace

const Point& generator() noexcept {
    static const Point g{
        {{0x59F2815B16F81798ull, 0x029BFCDB2DCE28D9ull, 0x55A06295CE870B07ull, 0x79BE667EF9DCBBACull}},
        {{0x9C47D08FFB10D4B8ull, 0xFD17B448A6855419ull, 0x5DA4FBFC0E1108A8ull, 0x483ADA7726A3C465ull}},
        fe_of(1),
    };
    return g;
}

Point point_from_affine(const Fe& x, const Fe& y) noexcept {
    return {x, y, fe_of(1)};
}

// X3 = (X1Y2 + X2Y1)(Y1Y2 − 3bZ1Z2) − 3b(Y1Z2 + Y2Z1)(X1Z2 + X2Z1)
// Y3 = (Y1Y2 + 3bZ1Z2)(Y1Y2 − 3bZ1Z2) + 9bX1X2(X1Z2 + X2Z1)
// Z3 = (Y1Z2 + Y2Z1)(Y1Y2 + 3bZ1Z2) + 3X1X2(X1Y2 + X2Y1)
Point point_add(const Point& a, const Point& b) noexcept {
    Fe xx = fe_mul(a.X, b.X);
    Fe yy = fe_mul(a.Y, b.Y);
    Fe zz = fe_mul(a.Z, b.Z);
    Fe xy = fe_sub(fe_mul(fe_add(a.X, a.Y), fe_add(b.X, b.Y)), fe_add(xx, yy));  // X1Y2 + X2Y1
    Fe yz = fe_sub(fe_mul(fe_add(a.Y, a.Z), fe_add(b.Y, b.Z)), fe_add(yy, zz));  // Y1Z2 + Y2Z1
    Fe xz = fe_sub(fe_mul(fe_add(a.X, a.Z), fe_add(b.X, b.Z)), fe_add(xx, zz));  // X1Z2 + X2Z1
    Fe xx3 = fe_add(fe_add(xx, xx), xx);
    Fe zz3b = fe_mul(b3, zz);
    Fe plus = fe_add(yy, zz3b);
    Fe minus = fe_sub(yy, zz3b);
    Fe xz3b = fe_mul(b3, xz);
    return {
        fe_sub(fe_mul(xy, minus), fe_mul(yz, xz3b)),
        fe_add(fe_mul(plus, minus), fe_mul(xx3, xz3b)),
        fe_add(fe_mul(yz, plus), fe_mul(xx3, xy)),
    };
}

// X3 = 2XY(Y² − 9bZ²), Y3 = (Y² − 9bZ²)(Y² + 3bZ²) + 24bY²Z², Z3 = 8Y³Z.
Point point_double(const Point& a) noexcept {
    Fe yy = fe_square(a.Y);
    Fe zz3b = fe_mul(b3, fe_square(a.Z));
    Fe zz9b = fe_add(fe_add(zz3b, zz3b), zz3b);
    Fe minus = fe_sub(yy, zz9b);
    Fe plus = fe_add(yy, zz3b);
    Fe yy8 = fe_add(yy, yy);
    yy8 = fe_add(yy8, yy8);
    yy8 = fe_add(yy8, yy8);
    Fe xy = fe_mul(a.X, a.Y);
    Fe yz = fe_mul(a.Y, a.Z);
    return {
        fe_mul(fe_add(xy, xy), minus),
        fe_add(fe_mul(minus, plus), fe_mul(yy8, zz3b)),  // 8Y²·3bZ² = 24bY²Z²
        fe_mul(yy8, yz),
    };
}

Point point_negate(const Point& a) noexcept {
    return {a.X, fe_negate(a.Y), a.Z};
}

// A fixed window of four bits: the multiples 0·P … 15·P made first, then for each window
// from the top four doublings and one addition of the multiple, which is read by going over
// the whole table and keeping the one entry by mask (no address depends on k).
Point point_mul(const Sc& k, const Point& p) noexcept {
    std::array<Point, 16> table;
    table[1] = p;
    for (std::size_t i = 2; i < 16; ++i) table[i] = point_add(table[i - 1], p);
    Point r;
    for (std::size_t w = 64; w-- > 0;) {
        for (int d = 0; d < 4; ++d) r = point_double(r);
        std::uint64_t digit = (k.v[w / 16] >> (4 * (w % 16))) & 15;
        Point chosen;
        for (std::uint64_t j = 0; j < 16; ++j)
            chosen = point_select(mask_of(((j ^ digit) - 1) >> 63), table[j], chosen);
        r = point_add(r, chosen);
    }
    secret::wipe(table.data(), sizeof table);
    return r;
}

Affine point_to_affine(const Point& p) noexcept {
    Fe z = fe_invert(p.Z);  // 0 for infinity
    std::uint64_t at_infinity = zero_mask(p.Z.v);
    return {fe_mul(p.X, z), fe_mul(p.Y, z), at_infinity != 0};
}

}  // namespace secp256k1
