#include "comp/effects/shards.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace comp {

namespace {

double clamp01(double x) {
    return std::clamp(std::isfinite(x) ? x : 1.0, 0.0, 1.0);
}
double smooth(double x) {
    x = clamp01(x);
    return x * x * (3 - 2 * x);
}

// A repeatable number in [0, 1) for a cell, a purpose and the snapshot's seed.
double rnd(int index, int salt, float seed) {
    std::uint32_t x = static_cast<std::uint32_t>(index) * 0x9e3779b1u ^ static_cast<std::uint32_t>(salt) * 0x85ebca77u ^
                      static_cast<std::uint32_t>(std::lround(double(seed) * 1000003.0));
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return double(x) / 4294967296.0;
}

int count(int side, int per, int least, int most) {
    return std::clamp(static_cast<int>(std::lround(double(std::max(side, 0)) / per)), least, most);
}

// A cols × rows grid; with `jagged` every row's inner cuts stray by up to a third of a
// cell, so the cells look broken rather than ruled.
std::vector<Fbox> grid(int w, int h, int cols, int rows, bool jagged) {
    std::vector<Fbox> out;
    out.reserve(static_cast<std::size_t>(cols * rows));
    for (int r = 0; r < rows; ++r) {
        const double y0 = double(h) * r / rows, y1 = double(h) * (r + 1) / rows;
        double x0 = 0;
        for (int c = 0; c < cols; ++c) {
            double x1 = c + 1 == cols ? w : double(w) * (c + 1) / cols;
            if (jagged && c + 1 < cols) x1 += (rnd(r * 64 + c, 7, 0) - 0.5) * 0.66 * w / cols;
            out.push_back({x0, y0, x1 - x0, y1 - y0});
            x0 = x1;
        }
    }
    return out;
}


}  // namespace

bool plays_in_shards(int kind) {
    switch (kind) {
        case Sh_Shatter:
        case Sh_Explode:
        case Sh_Dissolve:
        case Sh_Glitch:
        case Sh_Melt:
        case Sh_Genie:
        case Sh_Pixelate:
            return true;
        default:
            return false;
    }
}

std::vector<Fbox> shard_cells(int kind, int w, int h) {
    if (w < 1 || h < 1) return {};
    switch (kind) {
        case Sh_Shatter:
            return grid(w, h, count(w, 100, 4, 10), count(h, 100, 3, 8), true);
        case Sh_Explode:
            return grid(w, h, count(w, 90, 4, 12), count(h, 90, 3, 9), true);
        case Sh_Dissolve:
            return grid(w, h, count(w, 32, 6, 28), count(h, 32, 4, 20), false);
        case Sh_Glitch:
            return grid(w, h, 1, count(h, 24, 8, 24), false);
        case Sh_Melt:
            return grid(w, h, count(w, 16, 12, 48), 1, false);
        case Sh_Genie:
            return grid(w, h, 1, count(h, 10, 16, 48), false);
        case Sh_Pixelate: {
            // Square blocks, at most 24 along the longer side; the last column and row
            // take what is left.
            const int side = std::max(16, (std::max(w, h) + 23) / 24);
            std::vector<Fbox> out;
            for (int y = 0; y < h; y += side)
                for (int x = 0; x < w; x += side)
                    out.push_back({double(x), double(y), double(std::min(side, w - x)), double(std::min(side, h - y))});
            return out;
        }
        default:
            return {{0, 0, double(w), double(h)}};
    }
}

Shard_Place shard_at(const Shard_Scene& s, const Fbox& cell, int i, double g) {
    g = clamp01(g);
    Shard_Place out;
    out.box = cell;
    const double w = std::max(1, s.w), h = std::max(1, s.h);
    const double cx = cell.x + cell.w / 2, cy = cell.y + cell.h / 2;
    switch (s.kind) {
        case Sh_Shatter: {
            // Each shard lets go at its own moment, drifts sideways within the room beside
            // the window and falls through the room below it, shrinking and fading late.
            const double start = 0.35 * rnd(i, 1, s.seed);
            const double t = clamp01((g - start) / (1 - start));
            const double side = 2 * rnd(i, 2, s.seed) - 1;
            const double dx = side * (side < 0 ? s.room.left : s.room.right) * t;
            const double dy = t * t * (s.room.bottom + h - (cell.y + cell.h));
            out.box = scaled_about_centre(cell, 1 - 0.35 * t);
            out.box.x += dx;
            out.box.y += dy;
            out.alpha = t < 0.5 ? 1 : 1 - (t - 0.5) / 0.5;
            break;
        }
        case Sh_Explode: {
            // Away from the window's centre, each cell at its own speed, into the room
            // around the window, fading over the second half.
            double vx = (cx - w / 2) / (w / 2) + 0.4 * (rnd(i, 1, s.seed) - 0.5);
            double vy = (cy - h / 2) / (h / 2) + 0.4 * (rnd(i, 2, s.seed) - 0.5);
            const double len = std::hypot(vx, vy);
            if (len > 1) vx /= len, vy /= len;
            const double e = 1 - std::pow(1 - g, 3), reach = (0.6 + 0.4 * rnd(i, 3, s.seed)) * e;
            out.box = scaled_about_centre(cell, 1 - 0.45 * g);
            out.box.x += vx * (vx < 0 ? s.room.left : s.room.right) * reach;
            out.box.y += vy * (vy < 0 ? s.room.top : s.room.bottom) * reach;
            out.alpha = g < 0.5 ? 1 : 1 - std::pow((g - 0.5) / 0.5, 2);
            break;
        }
        case Sh_Dissolve: {
            // Grains crumble away one by one, each shrinking as it fades.
            const double t = clamp01((g - 0.75 * rnd(i, 1, s.seed)) / 0.25);
            out.box = scaled_about_centre(cell, 1 - 0.5 * t);
            out.alpha = 1 - t;
            break;
        }
        case Sh_Pixelate: {
            // The blocks flatten to the colour at their centres, then go one by one.
            out.focus = smooth(g / 0.4);
            out.alpha = 1 - clamp01((g - 0.4 - 0.4 * rnd(i, 1, s.seed)) / 0.2);
            break;
        }
        case Sh_Glitch: {
            // Strips jump sideways to new places a dozen times over, some flicker, and
            // the whole fades over the last stretch.
            const int step = static_cast<int>(g * 14);
            const double amp = std::min(1.0, g / 0.15);
            if (rnd(i, 100 + step, s.seed) < 0.55) {
                const double side = 2 * rnd(i, 200 + step, s.seed) - 1;
                out.box.x += side * (side < 0 ? s.room.left : s.room.right) * 0.8 * amp;
            }
            out.alpha = 1 - smooth((g - 0.55) / 0.45);
            if (rnd(i, 300 + step, s.seed) < 0.25 * g) out.alpha *= 0.3;
            break;
        }
        case Sh_Melt: {
            // Columns drip at speeds that vary smoothly across the window, stretching
            // into the room below.
            const double u = cx / w;
            const double speed = 0.55 + 0.3 * (0.5 + 0.5 * std::sin(u * 9 + s.seed * 2 * std::numbers::pi)) +
                                 0.15 * rnd(i, 1, s.seed);
            const double drip = g * g * speed * s.room.bottom / 1.4;
            out.box.y += drip;
            out.box.h += 0.4 * drip;
            out.alpha = g < 0.5 ? 1 : 1 - (g - 0.5) / 0.5;
            break;
        }
        case Sh_Genie: {
            // The rows nearest the target go first: each narrows into the target's
            // width, then travels into its place inside the target.
            const bool below = s.target.y + s.target.h / 2 >= h / 2;
            const double lead = below ? cy / h : 1 - cy / h;
            const double lag = 0.45 * (1 - lead);
            const double t = clamp01((g - lag) / (1 - 0.45));
            const double wk = smooth(t / 0.6), yk = t * t;
            out.box.x = lerp(cell.x, s.target.x, wk);
            out.box.w = lerp(cell.w, s.target.w, wk);
            out.box.y = lerp(cell.y, s.target.y + cell.y / h * s.target.h, yk);
            out.box.h = lerp(cell.h, cell.h / h * s.target.h, yk);
            out.alpha = t < 0.85 ? 1 : (1 - t) / 0.15;
            break;
        }
        default:
            out.alpha = 1 - g;
            break;
    }
    out.alpha = clamp01(out.alpha);
    return out;
}

}  // namespace comp
