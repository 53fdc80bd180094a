/*
 * Simulates a window as 16 damped springs and turns their offsets into a bent picture. wobble_hold
 * records the held point, the position and the time; each wobble_step measures the window's move
 * against that stored position, so the hold comes first and steps follow in time order. The step
 * is the only place where the springs move, and it reports false once a released grid is at rest.
 * wobble_reach, wobble_shift and wobble_mesh just read the grid, the mesh by asking wobble_shift
 * at the corners of its shards.
 */
#include "comp/effects/wobble.hpp"

#include "comp/effects/anim_time.hpp"

#include <algorithm>
#include <cmath>

namespace comp {

namespace {
// stiff scales the spring constant, settle the damping ratio and bend the limit relative to the
// window's shorter side; most caps that limit in px.
struct Amount {
    double stiff, settle, bend, most;
};
// Indexed by the wobble amount. The normal cap of 160 px takes over once the shorter side exceeds
// about 533 px, as 0.3 × 533 ≈ 160.
constexpr Amount amounts[] = {{1.8, 1.45, 0.55, 110}, {1.0, 1.0, 1.0, 160}, {0.55, 0.75, 1.45, 230}};
}  // namespace

void wobble_hold(Wobble& w, bool was_wobbling, const Box& box, int x, int y, double px, double py, std::int64_t now) {
    // A window grabbed again while still wobbling keeps its offsets and velocities, so the picture
    // does not jump.
    if (!was_wobbling) w.off = w.vel = {};
    w.held = true;
    w.x = x;
    w.y = y;
    // Kept as a fraction so that the held point follows the box when its size changes; an empty
    // side falls back to the middle.
    w.gu = box.width > 0 ? (px - box.x) / box.width : 0.5;
    w.gv = box.height > 0 ? (py - box.y) / box.height : 0.5;
    w.t = now;
}

bool wobble_step(Wobble& w, int x, int y, const Box& box, std::int64_t now, const Wobble_Feel& f) {
    const Amount& a = amounts[f.amount >= 0 && f.amount <= 2 ? f.amount : 1];
    const int slow = std::clamp(f.slow, 1, 50);
    // Capped at 33 ms so that a long pause between frames does not become one huge step. The
    // slow-down divides the time: 16 ms at slow 10 advances the springs by 1.6 ms.
    const double dt = std::min(0.033, double(now - w.t) / 1000 / slow);
    // Returns before the stored position is touched, so a move made without time passing is picked
    // up by the next step.
    if (dt <= 0) return true;
    w.t = now;
    const double dx = x - w.x, dy = y - w.y;
    w.x = x, w.y = y;
    const double speed = std::clamp(f.speed, 0.5, 2.0);
    const double k = 200 * speed * speed * a.stiff;
    const double zeta = f.feel == Feel_Bouncy ? 0.18 : f.feel == Feel_Snappy ? 0.42 : 0.25;
    const double c = 2 * std::min(0.9, zeta * a.settle) * std::sqrt(k);
    const double bw = std::max(1, box.width), bh = std::max(1, box.height);
    const double reach = 0.45 * std::max(bw, bh);
    const double limit = std::min(a.most, 0.3 * a.bend * std::min(bw, bh));
    bool still = !w.held;
    for (int i = 0; i < 16; ++i) {
        const double u = (i % 4) / 3.0, v = (i / 4) / 3.0;
        double h = 0;
        if (w.held) {
            const double ex = (u - w.gu) * bw, ey = (v - w.gv) * bh;
            // Weight of the hold: 1 at the held point, about 0.37 at a distance of reach, and 0
            // everywhere after release.
            h = std::exp(-(ex * ex + ey * ey) / (reach * reach));
        }
        // Offsets are relative to the window, so a point that stays behind gets the move
        // subtracted: 200 px with h = 0.1 pulls it back by 180 px.
        const double lag[2] = {dx * (1 - h), dy * (1 - h)};
        for (int axis = 0; axis < 2; ++axis) {
            float& o = w.off[static_cast<std::size_t>(2 * i + axis)];
            float& vel = w.vel[static_cast<std::size_t>(2 * i + axis)];
            double off = o - lag[axis], v2 = vel;
            // The velocity is updated first, and the offset then moves by the new velocity.
            v2 += (-k * off - c * v2) * dt;
            off += v2 * dt;
            // Near the held point this removes up to half of the offset at each step, which keeps
            // that spot under the pointer.
            if (h > 0) off *= 1 - 0.5 * h;
            off = std::clamp(off, -limit, limit);
            o = static_cast<float>(off);
            vel = static_cast<float>(v2);
            // A single point on one axis that is still off or moving keeps the whole grid going.
            if (std::abs(off) >= 0.4 || std::abs(v2) >= 8) still = false;
        }
    }
    return !still;
}

double wobble_reach(const Wobble& w) {
    double most = 0;
    for (std::size_t i = 0; i < 16; ++i)
        most = std::max(most, std::hypot(double(w.off[2 * i]), double(w.off[2 * i + 1])));
    return most;
}

Shift wobble_shift(const Wobble& w, double u, double v) {
    const double gx = std::clamp(u, 0.0, 1.0) * 3, gy = std::clamp(v, 0.0, 1.0) * 3;
    // The last cell is 2, since each cell also reads point i + 1. At u = 1, gx is 3, which gives
    // cell 2 with fx = 1 and so exactly point 3.
    const int i = std::min(2, static_cast<int>(gx)), j = std::min(2, static_cast<int>(gy));
    const double fx = gx - i, fy = gy - j;
    const auto at = [&](int a, int b, int axis) {
        return double(w.off[static_cast<std::size_t>(2 * (b * 4 + a) + axis)]);
    };
    Shift s;
    for (int axis = 0; axis < 2; ++axis) {
        const double top = at(i, j, axis) * (1 - fx) + at(i + 1, j, axis) * fx;
        const double bottom = at(i, j + 1, axis) * (1 - fx) + at(i + 1, j + 1, axis) * fx;
        (axis ? s.dy : s.dx) = top * (1 - fy) + bottom * fy;
    }
    return s;
}

std::vector<Mesh_Shard> wobble_mesh(const Wobble& w, const Box& box, const Box& rect, int most) {
    std::vector<Mesh_Shard> out;
    if (rect.width < 1 || rect.height < 1) return out;
    most = std::max(1, most);
    // Rounds up so that no unbent shard exceeds the limit: 400 px at 48 gives 9 columns, 300 px
    // gives 7 rows.
    const int nx = (rect.width + most - 1) / most, ny = (rect.height + most - 1) / most;
    const double bw = std::max(1, box.width), bh = std::max(1, box.height);
    // The cut at fraction a of the picture's width, moved by the grid at its ends.
    const auto px = [&](int a) { return rect.x + double(rect.width) * a / nx; };
    const auto py = [&](int b) { return rect.y + double(rect.height) * b / ny; };
    const auto shift = [&](double x, double y) { return wobble_shift(w, (x - box.x) / bw, (y - box.y) / bh); };
    out.reserve(static_cast<std::size_t>(nx * ny));
    for (int b = 0; b < ny; ++b)
        for (int a = 0; a < nx; ++a) {
            const double x0 = px(a), x1 = px(a + 1), y0 = py(b), y1 = py(b + 1);
            // Vertical cuts move by the mean of their two ends, horizontal ones likewise.
            const double left = x0 + (shift(x0, y0).dx + shift(x0, y1).dx) / 2;
            const double right = x1 + (shift(x1, y0).dx + shift(x1, y1).dx) / 2;
            const double top = y0 + (shift(x0, y0).dy + shift(x1, y0).dy) / 2;
            const double bottom = y1 + (shift(x0, y1).dy + shift(x1, y1).dy) / 2;
            // Edges are rounded, not widths. A shard's right edge comes from the same values as
            // its right neighbour's left edge, so both round to the same pixel.
            const int l = static_cast<int>(std::lround(left)), r = static_cast<int>(std::lround(right));
            const int t = static_cast<int>(std::lround(top)), btm = static_cast<int>(std::lround(bottom));
            // Where bending makes two cuts meet or cross, the shard still gets 1 px, since a box
            // of zero or negative size could not be drawn.
            out.push_back({double(a) / nx,
                           double(b) / ny,
                           double(a + 1) / nx,
                           double(b + 1) / ny,
                           {l, t, std::max(1, r - l), std::max(1, btm - t)}});
        }
    return out;
}

}  // namespace comp
