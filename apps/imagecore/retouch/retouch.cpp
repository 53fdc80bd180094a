// Retouching on a plain pixel buffer: brush coverage, mask growing, healing (a clone with
// the surroundings' low frequencies) and exemplar inpainting for Remove and Fill (a
// coarse-to-fine pyramid, a PatchMatch search of 7 × 7 patches, weighted voting).
#include <algorithm>
#include <cmath>
#include <limits>

#include "apps/imagecore/files/files.hpp"
#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

namespace {

using Px = std::array<float, 4>;
constexpr int half = 3;  // 7 × 7 patches

struct Level {
    std::int64_t w = 0, h = 0;
    std::vector<Px> px;
    std::vector<std::uint8_t> hole;
};

struct Rng {
    std::uint32_t x;
    std::uint32_t draw() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

// Box means of five values a pixel over the (2ρ + 1)² box clipped to the image.
void box_blur5(std::vector<std::array<float, 5>>& v, std::int64_t w, std::int64_t h, std::int64_t rho) {
    const std::int64_t sw = w + 1;
    std::vector<std::array<double, 5>> sat(std::size_t(sw * (h + 1)), std::array<double, 5>{});
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < 5; ++c)
                sat[std::size_t((y + 1) * sw + x + 1)][c] = double(v[std::size_t(y * w + x)][c]) +
                                                           sat[std::size_t(y * sw + x + 1)][c] +
                                                           sat[std::size_t((y + 1) * sw + x)][c] -
                                                           sat[std::size_t(y * sw + x)][c];
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const std::int64_t x0 = std::max<std::int64_t>(x - rho, 0), x1 = std::min(x + rho + 1, w);
            const std::int64_t y0 = std::max<std::int64_t>(y - rho, 0), y1 = std::min(y + rho + 1, h);
            const double area = double((x1 - x0) * (y1 - y0));
            for (std::size_t c = 0; c < 5; ++c)
                v[std::size_t(y * w + x)][c] =
                    float((sat[std::size_t(y1 * sw + x1)][c] - sat[std::size_t(y0 * sw + x1)][c] -
                           sat[std::size_t(y1 * sw + x0)][c] + sat[std::size_t(y0 * sw + x0)][c]) /
                          area);
        }
}

// Each pixel premultiplied by its weight as (r·w, g·w, b·w, a·w, w), box-blurred twice.
std::vector<std::array<float, 5>> weighted_blur(const std::vector<Px>& px, std::int64_t w, std::int64_t h,
                                                const std::vector<float>& weights, std::int64_t rho) {
    std::vector<std::array<float, 5>> v(px.size());
    for (std::size_t i = 0; i < px.size(); ++i) {
        const float k = weights[i];
        v[i] = {px[i][0] * k, px[i][1] * k, px[i][2] * k, px[i][3] * k, k};
    }
    box_blur5(v, w, h, rho);
    box_blur5(v, w, h, rho);
    return v;
}

void heal(std::vector<Px>& img, std::int64_t w, std::int64_t h, const Fix& fix, const std::vector<float>& k) {
    const std::vector<Px> copy = img;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            if (k[std::size_t(y * w + x)] <= 0) continue;
            const std::int64_t qx = x - fix.from[0], qy = y - fix.from[1];
            if (qx >= 0 && qy >= 0 && qx < w && qy < h) img[std::size_t(y * w + x)] = copy[std::size_t(qy * w + qx)];
        }
    const std::int64_t rho = std::max<std::int64_t>(fix.radius, 2);
    std::vector<float> outside(k.size());
    for (std::size_t i = 0; i < k.size(); ++i) outside[i] = 1 - k[i];
    const auto a = weighted_blur(img, w, h, k, rho), b = weighted_blur(img, w, h, outside, rho);
    for (std::size_t i = 0; i < img.size(); ++i) {
        if (k[i] <= 0 || b[i][4] <= 1e-6f) continue;
        for (std::size_t c = 0; c < 4; ++c) {
            float& u = img[i][c];
            const float v = std::clamp(u - a[i][c] / std::max(a[i][4], 1e-6f) + b[i][c] / b[i][4], 0.0f, 1.0f);
            u = u + (v - u) * k[i];
        }
    }
}

// The valid source centres: the whole 7 × 7 window inside the level and outside the hole.
std::vector<std::uint8_t> sources(const Level& l) {
    std::vector<std::uint8_t> ok(std::size_t(l.w * l.h), 0);
    if (l.w < 7 || l.h < 7) return ok;
    // Runs of known pixels along each row ending at x; then, per column, rows in a row whose
    // 7-wide run ends there.
    std::vector<std::int64_t> run(std::size_t(l.w * l.h), 0);
    for (std::int64_t y = 0; y < l.h; ++y)
        for (std::int64_t x = 0; x < l.w; ++x) {
            const std::size_t i = std::size_t(y * l.w + x);
            run[i] = l.hole[i] ? 0 : (x > 0 ? run[i - 1] : 0) + 1;
        }
    for (std::int64_t x = 2 * half; x < l.w; ++x) {
        std::int64_t rows = 0;
        for (std::int64_t y = 0; y < l.h; ++y) {
            rows = run[std::size_t(y * l.w + x)] >= 2 * half + 1 ? rows + 1 : 0;
            if (rows >= 2 * half + 1) ok[std::size_t((y - half) * l.w + x - half)] = 1;
        }
    }
    return ok;
}

float patch_cost(const Level& l, std::int64_t tx, std::int64_t ty, std::int64_t sx, std::int64_t sy, float limit) {
    float sum = 0;
    for (int dy = -half; dy <= half; ++dy) {
        const std::int64_t y = ty + dy;
        if (y < 0 || y >= l.h) continue;
        for (int dx = -half; dx <= half; ++dx) {
            const std::int64_t x = tx + dx;
            if (x < 0 || x >= l.w) continue;
            const Px& a = l.px[std::size_t(y * l.w + x)];
            const Px& b = l.px[std::size_t((sy + dy) * l.w + sx + dx)];
            for (std::size_t c = 0; c < 4; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
        }
        if (sum > limit) return sum;
    }
    return sum;
}

Level half_level(const Level& f) {
    Level c{std::max<std::int64_t>(f.w / 2, 1), std::max<std::int64_t>(f.h / 2, 1), {}, {}};
    c.px.assign(std::size_t(c.w * c.h), Px{});
    c.hole.assign(std::size_t(c.w * c.h), 0);
    for (std::int64_t y = 0; y < c.h; ++y)
        for (std::int64_t x = 0; x < c.w; ++x) {
            Px sum{};
            int known = 0;
            bool in_hole = false;
            for (int k = 0; k < 4; ++k) {
                const std::int64_t fx = std::min(2 * x + (k & 1), f.w - 1), fy = std::min(2 * y + (k >> 1), f.h - 1);
                const std::size_t i = std::size_t(fy * f.w + fx);
                if (f.hole[i]) {
                    in_hole = true;
                    continue;
                }
                for (std::size_t ch = 0; ch < 4; ++ch) sum[ch] += f.px[i][ch];
                known += 1;
            }
            const std::size_t i = std::size_t(y * c.w + x);
            c.hole[i] = in_hole;
            if (known)
                for (std::size_t ch = 0; ch < 4; ++ch) c.px[i][ch] = sum[ch] / float(known);
        }
    return c;
}

// Hole colours at the coarsest level, from the border inwards, a sweep at a time.
void fill_inwards(Level& l) {
    std::vector<std::uint8_t> filled(l.hole.size());
    for (std::size_t i = 0; i < filled.size(); ++i) filled[i] = !l.hole[i];
    std::vector<std::size_t> now;
    while (true) {
        now.clear();
        for (std::int64_t y = 0; y < l.h; ++y)
            for (std::int64_t x = 0; x < l.w; ++x) {
                const std::size_t i = std::size_t(y * l.w + x);
                if (filled[i]) continue;
                Px sum{};
                int n = 0;
                const std::array<std::array<std::int64_t, 2>, 4> near{{{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}}};
                for (auto [nx, ny] : near) {
                    if (nx < 0 || ny < 0 || nx >= l.w || ny >= l.h) continue;
                    const std::size_t j = std::size_t(ny * l.w + nx);
                    if (filled[j] != 1) continue;  // 2: filled in this sweep
                    for (std::size_t c = 0; c < 4; ++c) sum[c] += l.px[j][c];
                    n += 1;
                }
                if (!n) continue;
                for (std::size_t c = 0; c < 4; ++c) l.px[i][c] = sum[c] / float(n);
                filled[i] = 2;
                now.push_back(i);
            }
        if (now.empty()) return;
        for (std::size_t i : now) filled[i] = 1;
    }
}

void patch_fill(Level& l, int rounds, Rng& rng) {
    const std::int64_t w = l.w, h = l.h;
    // Targets: every pixel within 3 of a hole pixel, both ways.
    std::vector<std::uint8_t> across(std::size_t(w * h), 0), near(std::size_t(w * h), 0);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            if (l.hole[std::size_t(y * w + x)])
                for (std::int64_t k = std::max<std::int64_t>(x - half, 0); k <= std::min(x + half, w - 1); ++k)
                    across[std::size_t(y * w + k)] = 1;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            if (across[std::size_t(y * w + x)])
                for (std::int64_t k = std::max<std::int64_t>(y - half, 0); k <= std::min(y + half, h - 1); ++k)
                    near[std::size_t(k * w + x)] = 1;
    std::vector<std::int64_t> targets;
    for (std::int64_t i = 0; i < w * h; ++i)
        if (near[std::size_t(i)]) targets.push_back(i);
    const std::vector<std::uint8_t> valid = sources(l);
    std::vector<std::int64_t> list;
    for (std::int64_t i = 0; i < w * h; ++i)
        if (valid[std::size_t(i)]) list.push_back(i);
    std::vector<std::array<std::int32_t, 2>> field(std::size_t(w * h), {-1, -1});
    std::vector<float> cost(std::size_t(w * h), 0);
    auto is_valid = [&](std::int64_t x, std::int64_t y) {
        return x >= 0 && y >= 0 && x < w && y < h && valid[std::size_t(y * w + x)];
    };
    constexpr float unlimited = std::numeric_limits<float>::infinity();
    for (int round = 0; round < rounds; ++round) {
        if (!list.empty()) {
            for (std::int64_t t : targets) {
                auto& e = field[std::size_t(t)];
                if (e[0] < 0 || !is_valid(e[0], e[1])) {
                    const std::int64_t s = list[std::size_t(rng.draw() % list.size())];
                    e = {std::int32_t(s % w), std::int32_t(s / w)};
                }
                cost[std::size_t(t)] = patch_cost(l, t % w, t / w, e[0], e[1], unlimited);
            }
            for (int pass = 0; pass < 4; ++pass) {
                const int d = pass % 2 == 0 ? -1 : 1;
                for (std::size_t n = 0; n < targets.size(); ++n) {
                    const std::int64_t t = targets[pass % 2 == 0 ? n : targets.size() - 1 - n];
                    const std::int64_t tx = t % w, ty = t / w;
                    auto consider = [&](std::int64_t x, std::int64_t y) {
                        if (!is_valid(x, y)) return;
                        const float c = patch_cost(l, tx, ty, x, y, cost[std::size_t(t)]);
                        if (c < cost[std::size_t(t)]) {
                            cost[std::size_t(t)] = c;
                            field[std::size_t(t)] = {std::int32_t(x), std::int32_t(y)};
                        }
                    };
                    if (tx + d >= 0 && tx + d < w) {
                        const auto e = field[std::size_t(ty * w + tx + d)];
                        if (e[0] >= 0) consider(e[0] - d, e[1]);
                    }
                    if (ty + d >= 0 && ty + d < h) {
                        const auto e = field[std::size_t((ty + d) * w + tx)];
                        if (e[0] >= 0) consider(e[0], e[1] - d);
                    }
                    const auto c = field[std::size_t(t)];
                    for (std::int64_t r = std::max(w, h); r >= 1; r /= 2) {
                        const std::uint32_t u = rng.draw(), v = rng.draw();
                        const auto span = std::uint32_t(2 * r + 1);
                        consider(c[0] - r + std::int64_t(u % span), c[1] - r + std::int64_t(v % span));
                    }
                }
            }
        }
        double total = 0;
        for (std::int64_t t : targets) total += cost[std::size_t(t)];
        const float m = std::max(targets.empty() ? 0.0f : float(total / double(targets.size())), 1e-6f);
        std::vector<std::array<float, 5>> acc(std::size_t(w * h), std::array<float, 5>{});
        for (std::int64_t t : targets) {
            const auto e = field[std::size_t(t)];
            if (e[0] < 0) continue;
            const float wt = std::exp(-cost[std::size_t(t)] / (2 * m));
            const std::int64_t tx = t % w, ty = t / w;
            for (int dy = -half; dy <= half; ++dy)
                for (int dx = -half; dx <= half; ++dx) {
                    const std::int64_t qx = tx + dx, qy = ty + dy;
                    if (qx < 0 || qy < 0 || qx >= w || qy >= h || !l.hole[std::size_t(qy * w + qx)]) continue;
                    const Px& p = l.px[std::size_t((e[1] + dy) * w + e[0] + dx)];
                    auto& a = acc[std::size_t(qy * w + qx)];
                    for (std::size_t c = 0; c < 4; ++c) a[c] += wt * p[c];
                    a[4] += wt;
                }
        }
        for (std::size_t i = 0; i < acc.size(); ++i)
            if (l.hole[i] && acc[i][4] > 0)
                for (std::size_t c = 0; c < 4; ++c) l.px[i][c] = acc[i][c] / acc[i][4];
    }
}

// Remove and Fill: false when the coarsest level has nothing whole to copy from.
bool inpaint(std::vector<Px>& img, std::vector<std::uint8_t> hole, std::int64_t w, std::int64_t h, std::int64_t seed) {
    std::vector<Level> levels;
    levels.push_back({w, h, img, std::move(hole)});
    if (std::ranges::find_if(levels[0].hole, [](std::uint8_t v) { return v != 0; }) == levels[0].hole.end())
        return true;
    while (true) {
        const Level& c = levels.back();
        std::int64_t x0 = c.w, y0 = c.h, x1 = -1, y1 = -1;
        for (std::int64_t y = 0; y < c.h; ++y)
            for (std::int64_t x = 0; x < c.w; ++x)
                if (c.hole[std::size_t(y * c.w + x)])
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        if (x1 < 0 || std::max(x1 - x0 + 1, y1 - y0 + 1) < 9 || std::min(c.w, c.h) < 28) break;
        levels.push_back(half_level(c));
    }
    const std::vector<std::uint8_t> coarse = sources(levels.back());
    if (std::ranges::find(coarse, std::uint8_t(1)) == coarse.end()) return false;
    Rng rng{std::uint32_t(seed) ? std::uint32_t(seed) : 1u};
    for (std::size_t n = levels.size(); n-- > 0;) {
        Level& l = levels[n];
        if (n + 1 == levels.size()) {
            fill_inwards(l);
        } else {
            const Level& c = levels[n + 1];
            for (std::int64_t y = 0; y < l.h; ++y)
                for (std::int64_t x = 0; x < l.w; ++x)
                    if (l.hole[std::size_t(y * l.w + x)])
                        l.px[std::size_t(y * l.w + x)] =
                            c.px[std::size_t(std::min(y / 2, c.h - 1) * c.w + std::min(x / 2, c.w - 1))];
        }
        patch_fill(l, n == 0 ? 4 : 6, rng);
    }
    img = std::move(levels[0].px);
    return true;
}

}  // namespace

std::vector<float> dab_coverage(std::span<const gpu::Dab> dabs, const Rect& r) {
    std::vector<float> out(std::size_t(std::max<std::int64_t>(r.w, 0) * std::max<std::int64_t>(r.h, 0)), 0);
    if (out.empty()) return out;
    for (const gpu::Dab& d : dabs) {
        const float e = d.radius;
        if (!(e > 0)) continue;
        const float x = d.centre[0], y = d.centre[1];
        const std::int64_t j0 = std::max(r.y, std::int64_t(std::trunc(y - e)) - 1),
                           j1 = std::min(std::int64_t(std::trunc(y + e)) + 2, r.y + r.h);
        const std::int64_t k0 = std::max(r.x, std::int64_t(std::trunc(x - e)) - 1),
                           k1 = std::min(std::int64_t(std::trunc(x + e)) + 2, r.x + r.w);
        const float strength = d.strength > 0 && d.strength < 1 ? d.strength : 1;
        for (std::int64_t j = j0; j < j1; ++j)
            for (std::int64_t k = k0; k < k1; ++k) {
                const float dist = std::hypot(float(k) + 0.5f - x, float(j) + 0.5f - y) / e;
                if (dist >= 1) continue;
                float v = dist <= d.hardness ? 1 : 1 - (dist - d.hardness) / std::max(1 - d.hardness, 0.001f);
                v *= strength;
                float& o = out[std::size_t((j - r.y) * r.w + (k - r.x))];
                o = std::max(o, v);
            }
    }
    return out;
}

void grow(std::span<std::uint8_t> mask, std::int64_t w, std::int64_t h, int times) {
    if (w < 1 || h < 1 || mask.size() < std::size_t(w * h)) return;
    std::vector<std::uint8_t> copy;
    for (int t = 0; t < times; ++t) {
        copy.assign(mask.begin(), mask.begin() + w * h);
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y * w + x);
                if (copy[i]) continue;
                if ((x > 0 && copy[i - 1]) || (x + 1 < w && copy[i + 1]) || (y > 0 && copy[i - std::size_t(w)]) ||
                    (y + 1 < h && copy[i + std::size_t(w)]))
                    mask[i] = 1;
            }
    }
}

bool fix_run(std::span<std::uint8_t> pixels, const Fix& fix) {
    const Rect& r = fix.r;
    if (r.w < 1 || r.h < 1 || std::uint8_t(fix.format) >= gpu::canvas_format_count) return false;
    const auto bpp = std::uint64_t(format_bytes(fix.format));
    std::uint64_t count = 0, bytes = 0;
    if (__builtin_mul_overflow(std::uint64_t(r.w), std::uint64_t(r.h), &count) ||
        __builtin_mul_overflow(count, bpp, &bytes) || pixels.size() < bytes)
        return false;
    auto texel = [&](std::size_t i) { return pixels.subspan(i * bpp, bpp); };
    std::vector<Px> img(count);
    for (std::size_t i = 0; i < count; ++i) img[i] = texel_get(texel(i), fix.format);
    std::vector<float> weight(count, 0);
    switch (fix.kind) {
        case Fix_Kind::Heal:
            weight = dab_coverage(fix.dabs, r);
            heal(img, r.w, r.h, fix, weight);
            break;
        case Fix_Kind::Remove:
        case Fix_Kind::Fill: {
            std::vector<std::uint8_t> hole(count, 0);
            if (fix.kind == Fix_Kind::Remove) {
                const auto k = dab_coverage(fix.dabs, r);
                for (std::size_t i = 0; i < count; ++i) hole[i] = k[i] > 0.02f;
            } else {
                if (fix.sel.size() < count * 4) return false;
                for (std::size_t i = 0; i < count; ++i) hole[i] = fix.sel[i * 4] >= 128;
            }
            grow(hole, r.w, r.h, 2);
            for (std::size_t i = 0; i < count; ++i) weight[i] = hole[i] ? 1.0f : 0.0f;
            if (!inpaint(img, std::move(hole), r.w, r.h, fix.seed)) return false;
            break;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (weight[i] <= 0) continue;
        const Px o = texel_get(texel(i), fix.format);
        const float k = std::min(weight[i], 1.0f);
        Px v;
        for (std::size_t c = 0; c < 4; ++c) v[c] = o[c] + k * (img[i][c] - o[c]);
        texel_put(texel(i), fix.format, v);
    }
    return true;
}

}  // namespace imagecore
