// Shrinking RGBA pictures to a largest side: 2 × 2 halving while the picture is at least
// twice too large, then an area resampler with integer weights; and the same resampler
// taking a picture row by row.
#include <algorithm>
#include <cstring>

#include "veska/picture/image.hpp"
#include "veska/picture/rows.hpp"
#include "veska/picture/sized.hpp"

namespace veska {

namespace {

using Pixels = std::vector<std::uint8_t>;

// Byte offset of pixel (x, y) in rows of `w` pixels, computed in size_t so that the product does
// not overflow an int.
std::size_t at(int w, int x, int y) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
}

// Two rows into one of half their width: each byte the rounded mean of its 2 × 2 block.
void halve_rows(const std::uint8_t* r0, const std::uint8_t* r1, int half_width, std::uint8_t* o) {
    for (int x = 0; x < half_width; ++x)
        for (int c = 0; c < 4; ++c) {
            const int i = 8 * x + c;
            // Adding 2 before the shift rounds to nearest: 10, 11, 11 and 11 sum to 43, and 45 >>
            // 2 is 11.
            o[4 * x + c] = static_cast<std::uint8_t>((r0[i] + r0[i + 4] + r1[i] + r1[i + 4] + 2) >> 2);
        }
}

// The half-size picture; an odd last column or row is dropped.
Pixels halve(const std::uint8_t* src, int w, int h) {
    const int hw = w / 2, hh = h / 2;
    Pixels out(static_cast<std::size_t>(hw) * static_cast<std::size_t>(hh) * 4);
    for (int y = 0; y < hh; ++y) halve_rows(src + at(w, 0, 2 * y), src + at(w, 0, 2 * y + 1), hw, &out[at(hw, 0, y)]);
    return out;
}

// What `fit_rgba` halves a picture of w × h to before its area pass: the halvings and the size.
int halvings(int* w, int* h, int max_side) {
    int n = 0;
    // Both sides must be at least 2 so that neither halves to zero. For 4000 × 3000 and a limit of
    // 500 the steps are 2000 × 1500, 1000 × 750 and 500 × 375, so n is 3.
    for (; *w >= 2 && *h >= 2 && std::max(*w, *h) >= 2 * max_side; ++n) *w /= 2, *h /= 2;
    return n;
}

// One row of RGBA pixels resampled across by the taps, each channel rounded to 8 bits.
void shrink_across(const Area_Taps& tx, const std::uint8_t* row, std::uint8_t* o) {
    // The weights of all outputs lie end to end, so this pointer simply runs on from one output
    // pixel to the next.
    const std::int32_t* weight = tx.weights.data();
    for (std::size_t d = 0; d < tx.starts.size(); ++d, o += 4) {
        // Starting at 32768, half of 65536, makes the final shift round. As each output's weights
        // total 65536, a sum is at most 255 × 65536 + 32768, which fits 32 bits and shifts down to
        // 255.
        std::uint32_t r = 32768, g = 32768, b = 32768, a = 32768;
        const std::uint8_t* s = row + static_cast<std::size_t>(tx.starts[d]) * 4;
        for (int i = 0; i < tx.counts[d]; ++i, s += 4) {
            const auto w = static_cast<std::uint32_t>(*weight++);
            r += w * s[0], g += w * s[1], b += w * s[2], a += w * s[3];
        }
        o[0] = static_cast<std::uint8_t>(r >> 16), o[1] = static_cast<std::uint8_t>(g >> 16);
        o[2] = static_cast<std::uint8_t>(b >> 16), o[3] = static_cast<std::uint8_t>(a >> 16);
    }
}

}  // namespace

// Averaging needs colours weighted by alpha, or the hidden colours of transparent pixels would
// bleed into their neighbours. A channel of 200 at alpha 128 becomes 25727 / 255 = 100.
void premultiply_rgba(std::uint8_t* p, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
    }
}

// Undoes `premultiply_rgba` up to rounding: 100 at alpha 128 comes back as 25564 / 128 = 199. Zero
// alpha has no colour to recover and gives 0, and the cap at 255 covers a channel that is larger
// than its alpha.
void unpremultiply_rgba(std::uint8_t* p, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c)
            p[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
}

// For each output sample, finds the source samples it covers and their weights in 1/65536ths. From
// 5 to 2 the scale is 2.5: output 0 takes samples 0 to 2 with 26214, 26214 and 13108, and output 1
// takes samples 2 to 4, sharing sample 2.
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
        // A ceiling with a little slack: an end that floating-point error puts just above a whole
        // number does not pull in one more sample.
        const int end = std::min(source, static_cast<int>(b + 0.999999));
        t.starts[static_cast<std::size_t>(d)] = start;
        t.counts[static_cast<std::size_t>(d)] = end - start;
        std::int32_t sum = 0;
        for (int i = start; i < end; ++i) {
            std::int32_t weight;
            if (i == end - 1) {
                // The last sample takes whatever is left, so the weights add up to exactly 65536
                // despite rounding, and a flat colour stays unchanged.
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

// Never enlarges, and a limit below 1 means no limit. Results are cut down, not rounded, but kept
// at 1 or more: 1000 × 3 with a limit of 100 gives a height of 0.3, raised to 1.
std::pair<int, int> fitted_size(int w, int h, int max_side) {
    if (max_side < 1 || (w <= max_side && h <= max_side)) return {w, h};
    const double t = std::min(static_cast<double>(max_side) / w, static_cast<double>(max_side) / h);
    return {std::max(1, static_cast<int>(w * t)), std::max(1, static_cast<int>(h * t))};
}

// False means the pixels and sizes were left untouched, either because the picture already fits or
// because the arguments do not agree. Past these checks the buffer is changed in place and the
// result is true.
bool fit_rgba(Pixels* pixels, int* width, int* height, int max_side) {
    int w = *width, h = *height;
    if (max_side < 1 || w < 1 || h < 1 || (w <= max_side && h <= max_side)) return false;
    if (pixels->size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) return false;
    premultiply_rgba(pixels->data(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    Pixels halved;
    const std::uint8_t* src = pixels->data();
    int hw = w, hh = h;
    for (int n = halvings(&hw, &hh, max_side); n > 0; --n) {
        // The new half is complete before it replaces the buffer that `src` may point into; `src`
        // must then be set again, as the old buffer is gone.
        halved = halve(src, w, h);
        src = halved.data();
        w /= 2;
        h /= 2;
    }
    // Reached only after at least one halving, because a picture that fitted from the start has
    // already returned. `halved` therefore holds the result.
    if (w <= max_side && h <= max_side) {
        unpremultiply_rgba(halved.data(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        *pixels = std::move(halved);
        *width = w;
        *height = h;
        return true;
    }
    // For 1000 × 800 and a limit of 300, one halving gives 500 × 400 and this pass goes on to 300
    // × 240.
    const auto [nw, nh] = fitted_size(w, h, max_side);
    const Area_Taps tx = area_taps(w, nw), ty = area_taps(h, nh);
    // Across each row into h rows of nw pixels, then down each column.
    Pixels across(static_cast<std::size_t>(nw) * static_cast<std::size_t>(h) * 4);
    for (int y = 0; y < h; ++y) shrink_across(tx, src + at(w, 0, y), &across[at(nw, 0, y)]);
    Pixels out(static_cast<std::size_t>(nw) * static_cast<std::size_t>(nh) * 4);
    // Runs through the vertical weights without a reset, matching their end-to-end order.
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
    unpremultiply_rgba(out.data(), static_cast<std::size_t>(nw) * static_cast<std::size_t>(nh));
    *pixels = std::move(out);
    *width = nw;
    *height = nh;
    return true;
}

// Source rows are halved as `fit_rgba` halves the whole picture: each level keeps a row
// until its pair comes. Output rows d and d + 1 are then the only ones a halved row can fall
// into, so row d sums into sums[d % 2].
void row_shrink_begin(Row_Shrink* s, int width, int height, int max_side, int orientation) {
    *s = Row_Shrink{};
    s->source_width = width;
    int w = width, h = height;
    const int n = halvings(&w, &h, max_side);
    for (int k = 0, lw = width, lh = height; k < n; ++k, lw /= 2, lh /= 2) {
        Row_Shrink::Half level;
        level.width = lw;
        // An odd last row has no partner: of 5 rows, 4 are kept.
        level.rows_kept = lh / 2 * 2;
        level.pending.resize(static_cast<std::size_t>(lw) * 4);
        level.out.resize(static_cast<std::size_t>(lw / 2) * 4);
        s->halves.push_back(std::move(level));
    }
    const auto [out_w, out_h] = fitted_size(w, h, max_side);
    s->width = w, s->height = h, s->out_w = out_w, s->out_h = out_h;
    s->orientation = orientation >= 2 && orientation <= 8 ? orientation : 1;
    // Taken from the size before turning, as `orientation_steps` expects.
    s->turned = orientation_steps(s->orientation, out_w, out_h);
    s->across = area_taps(w, out_w);
    s->down = area_taps(h, out_h);
    s->down_at.resize(static_cast<std::size_t>(out_h));
    std::size_t k = 0;
    for (std::size_t d = 0; d < s->down_at.size(); ++d) {
        // The place in the weight list where output row d begins. Two output rows can be open at
        // once, so a single running index as in `fit_rgba` would not do.
        s->down_at[d] = k;
        k += static_cast<std::size_t>(s->down.counts[d]);
    }
    const std::size_t row = static_cast<std::size_t>(out_w) * 4;
    s->row.resize(row);
    for (auto& sum : s->sums) sum.assign(row, 0);
    s->pixels.resize(row * static_cast<std::size_t>(out_h));
}

// Rows must come top to bottom, each `source_width` pixels wide, and the caller's buffer is
// overwritten by the premultiplying.
void row_shrink_add(Row_Shrink* s, std::uint8_t* rgba) {
    premultiply_rgba(rgba, static_cast<std::size_t>(s->source_width));
    const std::uint8_t* source = rgba;
    for (Row_Shrink::Half& level : s->halves) {
        if (level.rows >= level.rows_kept) return;  // an odd last row
        // The first row of a pair waits here and the call ends; the second is merged with it and
        // goes on to the next level. With two levels, one call in four reaches the resampler.
        if (level.rows++ % 2 == 0) {
            std::memcpy(level.pending.data(), source, level.pending.size());
            return;
        }
        halve_rows(level.pending.data(), source, level.width / 2, level.out.data());
        source = level.out.data();
    }
    // Rows beyond what the output needs are ignored.
    if (s->y >= s->height || s->open >= s->out_h) return;
    shrink_across(s->across, source, s->row.data());
    const std::size_t row = s->row.size();
    // `open` is the first unfinished output row, and the loop ends at the first one that starts
    // below row y. Going from 5 rows to 2, source row 2 adds to both outputs, in separate sums.
    for (int d = s->open; d < s->out_h && s->down.starts[static_cast<std::size_t>(d)] <= s->y; ++d) {
        const auto du = static_cast<std::size_t>(d);
        const int first = s->down.starts[du];
        if (s->y >= first + s->down.counts[du]) continue;
        const auto weight =
            static_cast<std::uint32_t>(s->down.weights[s->down_at[du] + static_cast<std::size_t>(s->y - first)]);
        std::uint32_t* sum = s->sums[du % 2].data();
        const std::uint8_t* across = s->row.data();
        for (std::size_t j = 0; j < row; ++j) sum[j] += weight * across[j];
        // This was the last source row for output d, so its sums are complete and can be rounded
        // and stored.
        if (s->y == first + s->down.counts[du] - 1) {
            if (s->orientation == 1) {
                std::uint8_t* o = &s->pixels[du * row];
                for (std::size_t j = 0; j < row; ++j) o[j] = static_cast<std::uint8_t>((sum[j] + 32768) >> 16);
            } else {
                // Pixels go straight to their turned places, which saves a second buffer and a
                // later `image_orient`.
                std::int64_t to = s->turned.first + d * s->turned.down;
                for (std::size_t j = 0; j < row; j += 4, to += s->turned.across) {
                    std::uint8_t* o = &s->pixels[static_cast<std::size_t>(to) * 4];
                    for (std::size_t c = 0; c < 4; ++c) o[c] = static_cast<std::uint8_t>((sum[j + c] + 32768) >> 16);
                }
            }
            // The slot must be zero again before output row d + 2 starts to use it.
            std::fill(sum, sum + row, 0u);
            s->open = d + 1;
        }
    }
    ++s->y;
}

std::optional<Image> row_shrink_end(Row_Shrink* s) {
    // Too few rows were added, so some of the output is unfinished; nothing is returned and the
    // state stays as it was.
    if (s->y != s->height || s->open != s->out_h) return std::nullopt;
    unpremultiply_rgba(s->pixels.data(), static_cast<std::size_t>(s->out_w) * static_cast<std::size_t>(s->out_h));
    Image img;
    // Orientations 5 to 8 swap the sides, in line with where `row_shrink_add` put the pixels.
    img.width = s->orientation >= 5 ? s->out_h : s->out_w;
    img.height = s->orientation >= 5 ? s->out_w : s->out_h;
    img.pixels = std::move(s->pixels);
    img.version = 1;
    *s = Row_Shrink{};
    return img;
}

}  // namespace veska
