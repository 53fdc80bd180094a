// Shrinking RGBA pictures to a largest side: 2 × 2 halving while the picture is at least
// twice too large, then an area resampler with integer weights.
#include <algorithm>
#include <cstring>

#include "veska/picture/image.hpp"
#include "veska/picture/sized.hpp"

namespace veska {

namespace {

using Pixels = std::vector<std::uint8_t>;

std::size_t at(int w, int x, int y) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
}

// Each byte of the half-size picture is the rounded mean of its 2 × 2 block; an odd last
// column or row is dropped.
Pixels halve(const std::uint8_t* src, int w, int h) {
    const int hw = w / 2, hh = h / 2;
    Pixels out(static_cast<std::size_t>(hw) * static_cast<std::size_t>(hh) * 4);
    for (int y = 0; y < hh; ++y) {
        const std::uint8_t* r0 = src + at(w, 0, 2 * y);
        const std::uint8_t* r1 = src + at(w, 0, 2 * y + 1);
        std::uint8_t* o = &out[at(hw, 0, y)];
        for (int x = 0; x < hw; ++x)
            for (int c = 0; c < 4; ++c) {
                const int i = 8 * x + c;
                o[4 * x + c] = static_cast<std::uint8_t>((r0[i] + r0[i + 4] + r1[i] + r1[i + 4] + 2) >> 2);
            }
    }
    return out;
}

}  // namespace

Area_Taps area_taps(int source, int destination) {
    Area_Taps t;
    if (source < 1 || destination < 1) return t;
    t.starts.resize(static_cast<std::size_t>(destination));
    t.counts.resize(static_cast<std::size_t>(destination));
    t.weights.reserve(static_cast<std::size_t>(destination) * 3);
    const double scale = static_cast<double>(source) / destination;
    for (int d = 0; d < destination; ++d) {
        const double a = d * scale, b = (d + 1) * scale;
        const int start = static_cast<int>(a);
        const int end = std::min(source, static_cast<int>(b + 0.999999));
        t.starts[static_cast<std::size_t>(d)] = start;
        t.counts[static_cast<std::size_t>(d)] = end - start;
        std::int32_t sum = 0;
        for (int i = start; i < end; ++i) {
            std::int32_t weight;
            if (i == end - 1) {
                weight = 65536 - sum;
            } else {
                const double cover = std::min(b, i + 1.0) - std::max(a, static_cast<double>(i));
                weight = static_cast<std::int32_t>(cover / (b - a) * 65536 + 0.5);
            }
            sum += weight;
            t.weights.push_back(weight);
        }
    }
    return t;
}

bool fit_rgba(Pixels* pixels, int* width, int* height, int max_side) {
    int w = *width, h = *height;
    if (max_side < 1 || w < 1 || h < 1 || (w <= max_side && h <= max_side)) return false;
    if (pixels->size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) return false;
    Pixels halved;
    const std::uint8_t* src = pixels->data();
    while (w >= 2 && h >= 2 && std::max(w, h) >= 2 * max_side) {
        halved = halve(src, w, h);
        src = halved.data();
        w /= 2;
        h /= 2;
    }
    if (w <= max_side && h <= max_side) {
        *pixels = std::move(halved);
        *width = w;
        *height = h;
        return true;
    }
    const double t = std::min(static_cast<double>(max_side) / w, static_cast<double>(max_side) / h);
    const int nw = std::max(1, static_cast<int>(w * t)), nh = std::max(1, static_cast<int>(h * t));
    const Area_Taps tx = area_taps(w, nw), ty = area_taps(h, nh);
    // Across each row into h rows of nw pixels, then down each column.
    Pixels across(static_cast<std::size_t>(nw) * static_cast<std::size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = src + at(w, 0, y);
        std::uint8_t* o = &across[at(nw, 0, y)];
        std::size_t k = 0;
        for (int d = 0; d < nw; ++d) {
            std::uint32_t acc[4] = {};
            const std::uint8_t* s = row + static_cast<std::size_t>(tx.starts[static_cast<std::size_t>(d)]) * 4;
            for (int i = 0; i < tx.counts[static_cast<std::size_t>(d)]; ++i, ++k)
                for (int c = 0; c < 4; ++c)
                    acc[c] += static_cast<std::uint32_t>(tx.weights[k]) * s[4 * i + c];
            for (int c = 0; c < 4; ++c) o[4 * d + c] = static_cast<std::uint8_t>((acc[c] + 32768) >> 16);
        }
    }
    Pixels out(static_cast<std::size_t>(nw) * static_cast<std::size_t>(nh) * 4);
    std::size_t k = 0;
    std::vector<std::uint32_t> acc(static_cast<std::size_t>(nw) * 4);
    for (int d = 0; d < nh; ++d) {
        std::fill(acc.begin(), acc.end(), 0u);
        const int start = ty.starts[static_cast<std::size_t>(d)];
        for (int i = 0; i < ty.counts[static_cast<std::size_t>(d)]; ++i, ++k) {
            const auto weight = static_cast<std::uint32_t>(ty.weights[k]);
            const std::uint8_t* row = &across[at(nw, 0, start + i)];
            for (std::size_t j = 0; j < acc.size(); ++j) acc[j] += weight * row[j];
        }
        std::uint8_t* o = &out[at(nw, 0, d)];
        for (std::size_t j = 0; j < acc.size(); ++j) o[j] = static_cast<std::uint8_t>((acc[j] + 32768) >> 16);
    }
    *pixels = std::move(out);
    *width = nw;
    *height = nh;
    return true;
}

}  // namespace veska
