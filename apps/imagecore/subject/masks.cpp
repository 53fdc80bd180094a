// The finder's masks cleaned, grown and merged: chamfer distances, square filters,
// connected components by an explicit stack, and the smart eraser's reach.
#include <algorithm>
#include <cmath>

#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

namespace {

// The pixel count of a w × h raster, or nothing for a non-positive or overflowing size.
std::optional<std::size_t> area(std::int64_t w, std::int64_t h) {
    // The product is formed in unsigned 64 bits and capped at PTRDIFF_MAX, so code that gets a
    // count from here can go on using signed w * h and y * w + x without overflow.
    std::uint64_t n = 0;
    if (w < 1 || h < 1 || __builtin_mul_overflow(std::uint64_t(w), std::uint64_t(h), &n) ||
        n > std::uint64_t(PTRDIFF_MAX))
        return std::nullopt;
    return std::size_t(n);
}

// Pixel count of the mask's own size, refused when alpha holds fewer bytes than that. A longer
// alpha passes, and the bytes beyond the count are ignored.
std::optional<std::size_t> mask_area(const veska::Mask& m) {
    const auto n = area(m.size[0], m.size[1]);
    if (!n || m.alpha.size() < *n) return std::nullopt;
    return n;
}

// Reduces soft bytes to 0 or 1 at the halfway point: 127 gives 0 and 128 gives 1. The caller must
// have checked that bytes holds n entries.
std::vector<std::uint8_t> set_map(std::span<const std::uint8_t> bytes, std::size_t n) {
    std::vector<std::uint8_t> map(n);
    for (std::size_t i = 0; i < n; ++i) map[i] = bytes[i] >= 128;
    return map;
}

// Connected components of a byte map labelled 1, 2, … in scan order; sizes[k] is label k's.
struct Components {
    std::vector<std::int32_t> label;
    // Starts with one entry for label 0, the unset pixels, so a label indexes sizes directly and
    // the next free label equals sizes.size().
    std::vector<std::size_t> sizes{0};
};

// Flood fills from each set pixel that has no label yet. With eight set, diagonal contact joins
// pixels; otherwise only side neighbours do. The map must hold w * h entries.
Components components(std::span<const std::uint8_t> map, std::int64_t w, std::int64_t h, bool eight) {
    Components c;
    c.label.assign(map.size(), 0);
    std::vector<std::int64_t> stack;
    for (std::int64_t start = 0; start < w * h; ++start) {
        if (!map[std::size_t(start)] || c.label[std::size_t(start)]) continue;
        const auto id = std::int32_t(c.sizes.size());
        std::size_t size = 0;
        c.label[std::size_t(start)] = id;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::int64_t i = stack.back(), x = i % w, y = i / w;
            stack.pop_back();
            ++size;
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
                    const std::int64_t nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const auto j = std::size_t(ny * w + nx);
                    // The label is written when a pixel is pushed, not when it is popped. That
                    // keeps a pixel from entering the stack twice, which would count it twice in
                    // size.
                    if (map[j] && !c.label[j]) c.label[j] = id, stack.push_back(std::int64_t(j));
                }
        }
        c.sizes.push_back(size);
    }
    return c;
}

// One pass of a square filter along rows (step 1) or columns (step w).
void square_pass(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::int64_t w, std::int64_t h,
                 std::int64_t r, bool dilate, bool along_rows) {
    const std::int64_t len = along_rows ? w : h, lines = along_rows ? h : w;
    for (std::int64_t line = 0; line < lines; ++line)
        for (std::int64_t i = 0; i < len; ++i) {
            bool any = false, all = true;
            for (std::int64_t k = -r; k <= r; ++k) {
                // Positions outside the line read its end pixel, so erosion doesn't eat into a
                // shape merely because it touches the border. The input must not be the output
                // buffer, since later windows still read pixels already passed.
                const std::int64_t j = std::clamp(i + k, std::int64_t(0), len - 1);
                const bool on = in[std::size_t(along_rows ? line * w + j : j * w + line)] != 0;
                any |= on;
                all &= on;
            }
            out[std::size_t(along_rows ? line * w + i : i * w + line)] = dilate ? any : all;
        }
}

}  // namespace

// Two-pass chamfer transform: a side step costs 3 and a diagonal 4, so results are about three
// times the distance in pixels. Any nonzero byte is a source. A map without one stays at unreached
// throughout, and a bad size or short map returns an empty vector.
std::vector<std::int32_t> distance_to(std::span<const std::uint8_t> map, std::int64_t w, std::int64_t h) {
    const auto n = area(w, h);
    if (!n || map.size() < *n) return {};
    std::vector<std::int32_t> d(*n);
    for (std::size_t i = 0; i < *n; ++i) d[i] = map[i] ? 0 : unreached;
    auto at = [&](std::int64_t x, std::int64_t y) -> std::int32_t& { return d[std::size_t(y * w + x)]; };
    // The forward pass carries distances from the left and the row above, the backward pass from
    // the right and the row below. Each relies on neighbours it has already updated, so the scan
    // directions can't be changed alone. Steps are also added to unreached, which therefore needs
    // room for 4 more in an int32.
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            std::int32_t v = at(x, y);
            if (x > 0) v = std::min(v, at(x - 1, y) + 3);
            if (y > 0) {
                v = std::min(v, at(x, y - 1) + 3);
                if (x > 0) v = std::min(v, at(x - 1, y - 1) + 4);
                if (x + 1 < w) v = std::min(v, at(x + 1, y - 1) + 4);
            }
            at(x, y) = v;
        }
    for (std::int64_t y = h - 1; y >= 0; --y)
        for (std::int64_t x = w - 1; x >= 0; --x) {
            std::int32_t v = at(x, y);
            if (x + 1 < w) v = std::min(v, at(x + 1, y) + 3);
            if (y + 1 < h) {
                v = std::min(v, at(x, y + 1) + 3);
                if (x + 1 < w) v = std::min(v, at(x + 1, y + 1) + 4);
                if (x > 0) v = std::min(v, at(x - 1, y + 1) + 4);
            }
            at(x, y) = v;
        }
    return d;
}

// Erodes or dilates by a square of side 2r + 1. The square splits into a row pass and a column
// pass over its result, which costs two lines of samples per pixel instead of a full window. Any
// nonzero byte counts as set and the output is 0 or 1.
std::vector<std::uint8_t> square_filter(std::span<const std::uint8_t> map, std::int64_t w, std::int64_t h,
                                        std::int64_t r, bool dilate) {
    const auto n = area(w, h);
    if (!n || map.size() < *n || r < 0) return {};
    std::vector<std::uint8_t> rows(*n), out(*n);
    square_pass(map.first(*n), rows, w, h, r, dilate, true);
    square_pass(rows, out, w, h, r, dilate, false);
    return out;
}

// Clears small components far from the largest one, writing straight into the mask's alpha. A
// component goes only if it is both under the size limit and out of range, and bytes below 128
// carry label 0 and are left as they are.
void erase_specks(const veska::Mask& m) {
    const auto n = mask_area(m);
    if (!n) return;
    const std::int64_t w = m.size[0], h = m.size[1];
    const auto map = set_map(m.alpha, *n);
    const Components c = components(map, w, h, false);
    if (c.sizes.size() < 2) return;
    // The search skips the background entry. On a tie the first component in scan order wins.
    const auto largest = std::int32_t(std::max_element(c.sizes.begin() + 1, c.sizes.end()) - c.sizes.begin());
    // The limit is 3% of the largest component, rounded down. For 66 pixels it is 1, which no
    // component is smaller than, so specks can go only from 67 pixels up, where it becomes 2.
    const auto t = std::size_t(std::trunc(0.03f * float(c.sizes[std::size_t(largest)])));
    if (std::none_of(c.sizes.begin() + 1, c.sizes.end(), [&](std::size_t s) { return s < t; })) return;
    std::vector<std::uint8_t> main(*n);
    for (std::size_t i = 0; i < *n; ++i) main[i] = c.label[i] == largest;
    const auto d = distance_to(main, w, h);
    // The range is 12% of the longer side, already in chamfer units: a side of 50 gives 6, which
    // is two pixels along a row.
    const auto q = std::int32_t(std::trunc(0.12 * double(std::max(w, h))));
    std::vector<std::uint8_t> near(c.sizes.size(), 0);
    // One pixel within range marks its whole component as near, so a component is kept or cleared
    // as a unit.
    for (std::size_t i = 0; i < *n; ++i)
        if (c.label[i] && d[i] <= q) near[std::size_t(c.label[i])] = 1;
    for (std::size_t i = 0; i < *n; ++i) {
        const auto k = std::size_t(c.label[i]);
        if (k && c.sizes[k] < t && !near[k]) m.alpha[i] = 0;
    }
}

// Grows the set area by g pixels in place and returns its bounds, offset by the mask's origin.
// Every byte becomes 0 or 255, so soft edges are lost. A mask with too few bytes is left alone and
// gives a default Rect.
Rect mask_grow(const veska::Mask& m, float g) {
    const auto n = mask_area(m);
    if (!n) return {};
    const std::int64_t w = m.size[0], h = m.size[1];
    const auto d = distance_to(set_map(m.alpha, *n), w, h);
    // Converts g to chamfer units, rounding to the nearest for g of zero or more: 1.34 gives 4.52
    // and then 4, just enough for a diagonal step.
    const auto t = std::int64_t(std::trunc(3.0 * double(g) + 0.5));
    std::int64_t x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const auto i = std::size_t(y * w + x);
            const bool on = d[i] <= t;
            m.alpha[i] = on ? 255 : 0;
            if (on) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    // With nothing set the bounds keep their starting values, and the size is negative: -1 - w + 1
    // = -w. Callers must expect this inverted rectangle.
    if (x1 < 0) return {m.origin[0] + w, m.origin[1] + h, -w, -h};
    return {m.origin[0] + x0, m.origin[1] + y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The reach grows with the square root of the pixel count n, has a floor of 4k or 2, and is capped
// by the longer side. With k = 1, n = 10000 and a side of 1000, 0.05 · 100 = 5 lies under the cap
// of 20, so the result is 5. An out-of-range enum value uses the first factor.
float reach_distance(std::int64_t w, std::int64_t h, std::int64_t n, Erase_Reach reach) {
    const float k = std::uint8_t(reach) < REACH_K.size() ? REACH_K[std::uint8_t(reach)] : REACH_K[0];
    const float side = float(std::max(w, h));
    const float least = 4 * k > 2 ? 4 * k : 2;
    const float by_size = std::max(0.05f * k * std::sqrt(float(std::max<std::int64_t>(n, 0))), least);
    return std::trunc(std::min(k * std::max(0.02f * side, 8.0f), by_size));
}

// Adds fine detail around an object without pulling in other things the detail mask found. It
// returns false only for a bad size; when the detail can't be used it returns true with the object
// alone in out.
bool object_detail(const veska::Mask& m, std::span<const std::uint8_t> detail, std::int64_t w, std::int64_t h,
                   std::vector<std::uint8_t>& out) {
    out.clear();
    const auto n = area(w, h);
    if (!n) return false;
    out.assign(*n, 0);
    std::copy_n(m.alpha.begin(), std::min(m.alpha.size(), *n), out.begin());
    if (detail.size() < *n) return true;
    const auto a = set_map(out, *n), b = set_map(detail, *n);
    std::size_t count = 0, both = 0;
    std::int64_t x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const auto i = std::size_t(y * w + x);
            if (!a[i]) continue;
            ++count;
            both += b[i];
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    // Detail that covers less than half of the object is taken to describe something else.
    if (count == 0 || 2 * both < count) return true;
    // Erosion followed by dilation drops whatever is narrower than the 7-pixel window, such as
    // hairs. What survives outside the grown object is a solid separate part, and widening it by 5
    // shuts out its rim as well.
    const auto opened = square_filter(square_filter(b, w, h, 3, false), w, h, 3, true);
    const auto grown = square_filter(a, w, h, 3, true);
    std::vector<std::uint8_t> away(*n);
    for (std::size_t i = 0; i < *n; ++i) away[i] = opened[i] && !grown[i];
    const auto away_grown = square_filter(away, w, h, 5, true);
    const auto d = distance_to(a, w, h);
    // The reach is 35% of the object's longer extent, in whole pixels, times 3 for chamfer units.
    const std::int64_t ext = std::max(x1 - x0, y1 - y0), t = 3 * (35 * ext / 100);
    std::vector<std::uint8_t> r(*n, 0);
    for (std::size_t i = 0; i < *n; ++i)
        if (!a[i] && !away_grown[i] && d[i] <= t) r[i] = detail[i];
    const Components c = components(set_map(r, *n), w, h, true);
    std::vector<std::uint8_t> specks(*n, 0);
    // Components of up to 39 pixels count as specks. Growing them by 2 also takes out the soft
    // bytes around them, which are below 128 and have no label.
    for (std::size_t i = 0; i < *n; ++i) specks[i] = c.label[i] && c.sizes[std::size_t(c.label[i])] <= 39;
    const auto specks_grown = square_filter(specks, w, h, 2, true);
    for (std::size_t i = 0; i < *n; ++i)
        if (a[i] || !specks_grown[i]) out[i] = std::max(out[i], r[i]);
    return true;
}

}  // namespace imagecore
