// The seven layer filters as canvas operations, their live preview and their application
// as one step.
#include <algorithm>
#include <cmath>
#include <vector>

#include "apps/imagecore/imagecore.hpp"
#include "veska/surface/canvas_texel.hpp"

namespace imagecore {

namespace {

// Computes the layer filters on the host's canvases, for a live preview and for an undoable apply.
// filter_run picks the routine by kind; filter_pixels and filter_apply both call it over the
// wanted area grown by filter_margin and then lay the result through the selection in the same
// way, which keeps preview and apply equal. The scratch slots are shared state: the routines draw
// into slot_work and slot_means on the way, so the result has to live in slot_result, and
// slot_work is free again only once filter_run has returned.
constexpr std::size_t slot_work = 12, slot_result = 13, slot_means = 17;

float round_away(float v) {
    return std::round(v);  // halves away from zero
}

Rect grown(const Document& doc, const Rect& r, std::int64_t by) {
    return doc_clip(doc, {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by});
}

// Radius is twice sigma: 4 gives 2. The floor of 0.1 keeps sigma above zero at radius 0.
gpu::Filter blur_of(gpu::Filter_Kind kind, float radius) {
    gpu::Filter f{};
    f.kind = kind;
    f.sigma = std::max(radius * 0.5f, 0.1f);
    return f;
}

bool copy(Document& doc, veska::Canvas src, veska::Canvas dst, const Rect& r) {
    return veska::canvas_copy(doc.host, src, r.x, r.y, r.w, r.h, dst, r.x, r.y);
}

// Mixes the bits so that neighbouring inputs give unrelated values. Each step is reversible, so
// different inputs keep different outputs; 0 stays 0.
std::uint32_t lowbias32(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}
// The top 24 bits fit a float exactly, so the result is at least 0 and below 1; with all 32 bits,
// rounding could reach 1.
float unit(std::uint32_t h) {
    return float(lowbias32(h) >> 8) * (1.0f / 16777216.0f);
}

// Draws the grain into slot_work and lays it over a copy of src in Linear Light, where mid grey
// changes nothing. On failure dst may be left with the plain copy.
bool add_noise(Document& doc, veska::Canvas src, veska::Canvas dst, const Rect& r, const Filter_Settings& f) {
    copy(doc, src, dst, r);
    veska::Canvas work = scratch(doc, slot_work, 0);
    if (!work) return false;
    const veska::Canvas_Entry* e = veska::canvas_entry(doc.host, work);
    if (!e) return false;
    const std::size_t bytes = gpu::texel_bytes(e->format);
    std::vector<std::uint8_t> px(std::size_t(r.w) * std::size_t(r.h) * bytes);
    const float k = f.amount / 100;
    for (std::int64_t row = 0; row < r.h; ++row)
        for (std::int64_t col = 0; col < r.w; ++col) {
            // Document coordinates, not offsets into r, feed the hash, so a part and the whole get
            // the same grain.
            const auto X = std::uint32_t(r.x + col), Y = std::uint32_t(r.y + row);
            veska::Texel t{0, 0, 0, 1};
            for (std::uint32_t c = 0; c < 3; ++c) {
                const std::uint32_t s = f.mono ? f.seed : f.seed + 7919u * c;
                const std::uint32_t h1 = (X * 73856093u) ^ (Y * 19349663u) ^ s;
                float n;
                if (f.gaussian) {
                    const std::uint32_t h2 = (X * 83492791u) ^ (Y * 0x9E3779B1u) ^ (s * 3u);
                    const std::uint32_t h3 = (X * 0x9E3779B1u) ^ (Y * 40503u) ^ (s * 5u);
                    // The mean of three uniform values gathers near the middle, giving a rough
                    // bell shape between -1.5 and 1.5.
                    n = std::clamp(2 * (unit(h1) + unit(h2) + unit(h3)) / 3 - 1, -1.0f, 1.0f) * 1.5f;
                } else {
                    n = 2 * unit(h1) - 1;
                }
                // Centred on 0.5 and held to 8-bit levels: amount 40 with n = 0.5 gives 0.6, level
                // 153; n = 0 gives level 128.
                const float v = std::clamp(k * n * 0.5f + 0.5f, 0.0f, 1.0f);
                t[c] = float(std::uint32_t(v * 255 + 0.5f)) / 255;
            }
            const auto enc = veska::canvas_encode(e->format, t);
            std::copy_n(enc.begin(), bytes, px.begin() + std::ptrdiff_t((std::size_t(row * r.w + col)) * bytes));
        }
    if (!veska::canvas_write(doc.host, work, r.x, r.y, r.w, r.h, px)) return false;
    return veska::canvas_blend(doc.host, work, r.x, r.y, r.w, r.h, dst, r.x, r.y, gpu::Blend_Mode::Linear_Light, 1, 0,
                               0, false);
}

// Mixes half of src with half of its inverted blur, which on opaque pixels is 0.5 + (src - blur) /
// 2: src 0.8 and blur 0.6 give 0.6, and a flat area comes out mid grey.
bool high_pass(Document& doc, veska::Canvas src, veska::Canvas dst, const Rect& r, const Filter_Settings& f) {
    veska::Canvas_Host* host = doc.host;
    if (!veska::canvas_filter_run(host, src, r.x, r.y, r.w, r.h, dst, r.x, r.y,
                                  blur_of(gpu::Filter_Kind::Blur, f.radius), 0))
        return false;
    gpu::Filter invert{};
    invert.kind = gpu::Filter_Kind::Matrix;
    // Each row has four channel weights and a constant: colours become 1 - c, alpha stays.
    invert.colors = {{{-1, 0, 0, 0, 1}, {0, -1, 0, 0, 1}, {0, 0, -1, 0, 1}, {0, 0, 0, 1, 0}}};
    veska::canvas_filter_run(host, dst, r.x, r.y, r.w, r.h, dst, r.x, r.y, invert, 0);
    veska::Canvas work = scratch(doc, slot_work, 0);
    if (!work) return false;
    copy(doc, src, work, r);
    veska::canvas_blend(host, dst, r.x, r.y, r.w, r.h, work, r.x, r.y, gpu::Blend_Mode::Normal, 0.5f, 0, 0, false);
    return copy(doc, work, dst, r);
}

// Averages copies of src shifted along the angle, evenly spread about the middle. The distance is
// cut to a whole n, and below 2 dst is just the copy.
bool motion_blur(Document& doc, veska::Canvas src, veska::Canvas dst, const Rect& r, const Filter_Settings& f) {
    const auto n = std::int64_t(f.distance);
    const float theta = f.angle * 3.1415927f / 180;
    copy(doc, src, dst, r);
    if (n < 2) return true;
    const float t = float(n - 1) / 2, c = std::cos(theta), s = std::sin(theta);
    int h = 1;
    for (std::int64_t i = 0; i < n; ++i) {
        const float u = float(i) - t;
        // The copy already in dst is the unshifted sample. An even n has no u of 0: at angle 0, n
        // = 4 shifts by -2, -1, 1 and 2, and the copy comes on top.
        if (u == 0) continue;
        const auto dx = std::int64_t(round_away(u * c)), dy = std::int64_t(round_away(-u * s));
        const Rect from = doc_clip(doc, {r.x - dx, r.y - dy, r.w, r.h});
        if (rect_empty(from)) continue;
        h += 1;
        // Weight 1/h keeps an even mean: the second picture counts 1/2, the third 1/3, which takes
        // the first two down to 1/3 each.
        veska::canvas_blend(doc.host, src, from.x, from.y, from.w, from.h, dst, from.x + dx, from.y + dy,
                            gpu::Blend_Mode::Normal, 1.0f / float(h), 0, 0, false);
    }
    return true;
}

// Does the square window as a row pass and a column pass, 7 + 7 samples instead of 49 for radius
// 3. The second pass reads rows of a up to k beyond r, which the first did not write, so r must
// exceed the wanted area, as filter_margin makes it.
bool box_blur(Document& doc, veska::Canvas src, veska::Canvas dst, const Rect& r, const Filter_Settings& f) {
    const auto rr = std::int64_t(round_away(f.radius));
    const std::int64_t k = rr >= 2 ? rr : 1;
    veska::Canvas a = scratch(doc, slot_means, 0), b = scratch(doc, slot_means, 1);
    if (!a || !b) return false;
    running_mean(doc, src, a, r, true, -k, 2 * k + 1);
    running_mean(doc, a, b, r, false, -k, 2 * k + 1);
    return copy(doc, b, dst, r);
}

bool pixelate(Document& doc, veska::Canvas src, veska::Canvas dst, const Rect& r, const Filter_Settings& f) {
    auto n = std::int64_t(round_away(f.cell));
    if (n < 3) n = 2;
    // Division cuts towards zero, so the sign decides the shift: with n = 4, down(-3) is -4 and
    // up(5) is 8.
    auto down = [n](std::int64_t v) { return (v >= 0 ? v : v - n + 1) / n * n; };
    auto up = [n](std::int64_t v) { return (v >= 0 ? v + n - 1 : v) / n * n; };
    const std::int64_t x0 = down(r.x), y0 = down(r.y), x1 = up(r.x + r.w), y1 = up(r.y + r.h);
    const Rect p = doc_clip(doc, {x0, y0, x1 - x0, y1 - y0});
    veska::Canvas a = scratch(doc, slot_means, 0), b = scratch(doc, slot_means, 1), k = scratch(doc, slot_work, 0);
    if (!a || !b || !k) return false;
    if (rect_empty(p)) return true;
    // The window is set so that the texel n/2 into a cell averages exactly that cell: for n = 4 it
    // spans -2 to 1, which from texel 2 takes 0 to 3. The Nearest shrink then picks one such texel
    // per cell.
    running_mean(doc, src, a, p, true, -(n / 2), n);
    running_mean(doc, a, b, p, false, -(n / 2), n);
    const Rect grid{p.x / n, p.y / n, (p.w + n - 1) / n, (p.h + n - 1) / n};
    veska::canvas_fill(doc.host, k, grid.x, grid.y, grid.w, grid.h, {0, 0, 0, 0});
    const float inv = 1.0f / float(n), fn = float(n);
    if (!veska::canvas_transform(doc.host, b, p.x, p.y, p.w, p.h, k, {inv, 0, 0, 0, inv, 0, 0, 0, 1},
                                 veska::Resample::Nearest, 0, 1))
        return false;
    veska::canvas_fill(doc.host, dst, p.x, p.y, p.w, p.h, {0, 0, 0, 0});
    return veska::canvas_transform(doc.host, k, grid.x, grid.y, grid.w, grid.h, dst, {fn, 0, 0, 0, fn, 0, 0, 0, 1},
                                   veska::Resample::Nearest, 0, 1);
}

}  // namespace

// How far outside a wanted area a filter reads, with some to spare. Three sigma is 1.5 times the
// radius, so radius 4 gives 6 + 2 = 8. Noise works on each texel alone and gets 0.
std::int64_t filter_margin(const Filter_Settings& f) {
    switch (f.kind) {
        case Filter_Effect::Gaussian_Blur:
        case Filter_Effect::Unsharp_Mask:
        case Filter_Effect::High_Pass: return std::int64_t(std::ceil(1.5f * f.radius)) + 2;
        case Filter_Effect::Motion_Blur: return std::int64_t(std::ceil(0.5f * f.distance)) + 2;
        case Filter_Effect::Box_Blur: return std::int64_t(f.radius) + 2;
        case Filter_Effect::Pixelate: return std::int64_t(f.cell) + 2;
        default: return 0;
    }
}

// Averages src over the offsets start to start + count - 1 along one axis. The first copy is
// offset 0, so the range must contain 0; src and dst must differ, since src is still read after
// dst is written.
void running_mean(Document& doc, veska::Canvas src, veska::Canvas dst, const Rect& r, bool horizontal,
                  std::int64_t start, std::int64_t count) {
    copy(doc, src, dst, r);
    int h = 1;
    for (std::int64_t l = start; l < start + count; ++l) {
        if (l == 0) continue;
        const std::int64_t sx = horizontal ? l : 0, sy = horizontal ? 0 : l;
        const Rect from = doc_clip(doc, {r.x + sx, r.y + sy, r.w, r.h});
        if (rect_empty(from)) continue;
        h += 1;
        veska::canvas_blend(doc.host, src, from.x, from.y, from.w, from.h, dst, from.x - sx, from.y - sy,
                            gpu::Blend_Mode::Normal, 1.0f / float(h), 0, 0, false);
    }
}

bool filter_run(Document& doc, veska::Canvas src, veska::Canvas dst, const Rect& r, const Filter_Settings& f) {
    if (rect_empty(r)) return false;
    switch (f.kind) {
        case Filter_Effect::Gaussian_Blur:
            return veska::canvas_filter_run(doc.host, src, r.x, r.y, r.w, r.h, dst, r.x, r.y,
                                            blur_of(gpu::Filter_Kind::Blur, f.radius), 0);
        case Filter_Effect::Unsharp_Mask: {
            gpu::Filter sharpen = blur_of(gpu::Filter_Kind::Sharpen, f.radius);
            // Amount is a percentage and threshold an 8-bit level: 80 becomes 0.8 and 4 becomes
            // 4/255.
            sharpen.amount = f.amount / 100;
            sharpen.threshold = f.threshold / 255;
            return veska::canvas_filter_run(doc.host, src, r.x, r.y, r.w, r.h, dst, r.x, r.y, sharpen, 0);
        }
        case Filter_Effect::High_Pass: return high_pass(doc, src, dst, r, f);
        case Filter_Effect::Motion_Blur: return motion_blur(doc, src, dst, r, f);
        case Filter_Effect::Add_Noise: return add_noise(doc, src, dst, r, f);
        case Filter_Effect::Box_Blur: return box_blur(doc, src, dst, r, f);
        case Filter_Effect::Pixelate: return pixelate(doc, src, dst, r, f);
    }
    return false;
}

void filter_preview(Document& doc, std::uint32_t id, const Filter_Settings& f) {
    doc.preview = {id, f};
    doc.dirty = doc_rect(doc);
}

// Returns 0 when l has no preview or a step fails. Otherwise the canvas is a scratch one, good
// over r only and until its slot is used again.
veska::Canvas filter_pixels(Document& doc, const Layer& l, const Rect& r) {
    if (doc.preview.layer == 0 || doc.preview.layer != l.id || l.kind != Layer_Kind::Pixels || rect_empty(r)) return 0;
    const Filter_Settings& f = doc.preview.settings;
    veska::Canvas out = scratch(doc, slot_result, 0);
    if (!out || !filter_run(doc, l.canvas, out, grown(doc, r, filter_margin(f)), f)) return 0;
    if (!doc.sel_on || !doc.sel) return out;
    // Within the selection only, as an apply would lay it: the stored pixels with the
    // result laid over them through the selection.
    veska::Canvas shown = scratch(doc, slot_work, 0);
    if (!shown) return 0;
    copy(doc, l.canvas, shown, r);
    const Rect in = rect_meet(r, doc.sel_rect);
    if (!rect_empty(in))
        veska::canvas_blend(doc.host, out, in.x, in.y, in.w, in.h, shown, in.x, in.y, gpu::Blend_Mode::Normal, 1,
                            doc.sel, 0, false);
    return shown;
}

bool filter_apply(Document& doc, std::uint32_t id, const Filter_Settings& f) {
    if (doc.preview.layer != 0) {
        doc.preview = {};
        doc.dirty = doc_rect(doc);
    }
    Layer* l = layer(doc, id);
    if (!l || l->kind != Layer_Kind::Pixels || l->props.locked || !l->canvas) return false;
    const Rect target = doc.sel_on ? doc_clip(doc, doc.sel_rect) : doc_rect(doc);
    if (rect_empty(target)) return false;
    veska::Canvas work = scratch(doc, slot_result, 0);
    // Filtering into scratch comes before edit_begin, so a failure here leaves no history step and
    // no changed pixel.
    if (!work || !filter_run(doc, l->canvas, work, grown(doc, target, filter_margin(f)), f)) return false;
    edit_begin(doc, FILTER_NAMES[std::size_t(f.kind)]);
    if (!edit_pixels(doc, id, false, target)) {
        edit_end(doc);
        return false;
    }
    // Looked up again, so that the canvas written is the one the layer has after edit_pixels.
    l = layer(doc, id);
    if (doc.sel_on && doc.sel)
        veska::canvas_blend(doc.host, work, target.x, target.y, target.w, target.h, l->canvas, target.x, target.y,
                            gpu::Blend_Mode::Normal, 1, doc.sel, 0, false);
    else
        copy(doc, work, l->canvas, target);
    doc_dirty(doc, target);
    edit_end(doc);
    return true;
}

}  // namespace imagecore
