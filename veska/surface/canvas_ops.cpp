// Canvas operations on both paths: each checks its arguments against the canvas entries
// and then either queues one op for the renderer or computes the result on the CPU.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "veska/surface/canvas.hpp"
#include "veska/surface/canvas_texel.hpp"

namespace veska {

namespace {

// Largest side of a canvas kept in CPU memory, which caps one at 2^30 texels. With a renderer,
// max_image_dim sets the limit instead.
constexpr std::int64_t reference_limit = 32768;

// The far edges are exclusive: on a canvas 10 wide, x = 6 with w = 4 passes and x = 7 with w = 4
// fails. An empty rectangle fails too, so the loops and unsigned casts after this check start from
// at least one texel.
bool rect_in(const Canvas_Entry& e, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    return w >= 1 && h >= 1 && x >= 0 && y >= 0 && x + w <= e.size[0] && y + h <= e.size[1];
}

// The live canvas page of an entry holding (x, y, w, h), else null.
gpu::Page_State* page_holding(gpu::Renderer& r, const Canvas_Entry& e, std::int64_t x, std::int64_t y, std::int64_t w,
                              std::int64_t h) {
    gpu::Page_State* ps = gpu::canvas_page(r, e.page);
    // The rectangle is measured against the page's own size here, apart from the entry's. Callers
    // have already bounded the rectangle or use the entry's whole size, so both sums are positive
    // when cast to unsigned.
    if (!ps || e.imported || std::uint64_t(x + w) > ps->size[0] || std::uint64_t(y + h) > ps->size[1]) return nullptr;
    return ps;
}

std::size_t bytes_of(const Canvas_Entry& e) {
    return gpu::texel_bytes(e.format);
}

// Rows are packed with no padding. In a canvas 10 wide with 4-byte texels, (3, 2) lies at (2 * 10
// + 3) * 4 = 92. There is no bounds check, so the caller must have passed the position through
// rect_in or a clamp.
std::uint8_t* texel_at(Canvas_Entry& e, std::int64_t x, std::int64_t y) {
    return e.pixels.data() + (std::size_t(y) * std::size_t(e.size[0]) + std::size_t(x)) * bytes_of(e);
}
Texel load(Canvas_Entry& e, std::int64_t x, std::int64_t y) {
    return canvas_decode(e.format, texel_at(e, x, y));
}
// Just bytes_of(e) bytes of the encoded texel are copied, which keeps the neighbouring texel
// intact for the smaller formats.
void store(Canvas_Entry& e, std::int64_t x, std::int64_t y, Texel c) {
    auto t = canvas_encode(e.format, c);
    std::memcpy(texel_at(e, x, y), t.data(), bytes_of(e));
}

// Fills in the kind and the target rectangle; each caller then sets the fields its kind needs and
// the others keep their defaults. The narrowing casts rely on the rectangle having been checked
// against the page first.
gpu::Canvas_Op op_of(gpu::Canvas_Op_Kind kind, gpu::Page page, std::int64_t x, std::int64_t y, std::int64_t w,
                     std::int64_t h) {
    return {.kind = kind,
            .page = page,
            .x = std::uint32_t(x),
            .y = std::uint32_t(y),
            .w = std::uint32_t(w),
            .h = std::uint32_t(h)};
}

}  // namespace

// Returns an id, or 0 on failure. An entry goes into the host's list once its page or pixels
// exist, so a failed call leaves the list and the made counter as they were.
Canvas canvas_create(Canvas_Host* host, std::int64_t w, std::int64_t h, gpu::Canvas_Format format,
                     gpu::Color_Space space, bool mips) {
    // The format is range-checked first because it is then used to look up format support and the
    // texel size.
    if (!host || w < 1 || h < 1 || std::uint32_t(format) >= gpu::canvas_format_count) return 0;
    Canvas_Entry e{.used = true, .size = {w, h}, .format = format, .space = space, .version = 1};
    if (gpu::Renderer* r = host->r) {
        if (!r->device || w > r->max_image_dim || h > r->max_image_dim || !gpu::has(r->canvas_formats, format))
            return 0;
        e.page = gpu::canvas_make(*r, {std::uint32_t(w), std::uint32_t(h)}, format, space, true, mips);
        if (e.page == gpu::no_page) return 0;
    } else {
        if (w > reference_limit || h > reference_limit) return 0;
        // A CPU canvas starts with all its bytes zero.
        e.pixels.assign(std::size_t(w) * std::size_t(h) * gpu::texel_bytes(format), 0);
    }
    // Each successful create gets a new number, so two canvases that use the same slot one after
    // the other can be told apart by it.
    e.made = ++host->made;
    auto free_slot = std::ranges::find(host->entries, false, &Canvas_Entry::used);
    if (free_slot != host->entries.end()) {
        *free_slot = std::move(e);
        // Ids are the slot index plus one, which keeps 0 free to mean no canvas. Slots are reused,
        // so an id kept after canvas_destroy may later name a different canvas.
        return Canvas(free_slot - host->entries.begin() + 1);
    }
    // Growing the list may move the entries, so a Canvas_Entry pointer must not be held across a
    // create. Look it up again by id instead.
    host->entries.push_back(std::move(e));
    return Canvas(host->entries.size());
}

void canvas_destroy(Canvas_Host* host, Canvas c) {
    // Id 0, an id past the end and a slot already freed are all ignored, so callers such as
    // stroke_cover_for can pass an id without testing it.
    if (!host || c == 0 || c > host->entries.size() || !host->entries[c - 1].used) return;
    // An open write on it ends first, so its buffer goes back to the pool with the page.
    if (host->writing == c) canvas_write_commit(*host);
    Canvas_Entry& e = host->entries[c - 1];
    if (host->r && e.page != gpu::no_page) gpu::atlas_destroy(*host->r, e.page);
    // The cached id has to be dropped here, or stroke_cover_for could later pick up an unrelated
    // canvas that was given the same slot.
    if (host->stroke_cover == c) host->stroke_cover = 0;
    // Resetting the entry gives up its pixels and marks the slot unused, so canvas_create can take
    // it again.
    e = {};
}

// The input is rows of w texels in the canvas's own format with no padding between them. A 4 by 2
// rectangle of 4-byte texels needs at least 32 bytes. False means nothing was written and the
// version did not move.
bool canvas_write(Canvas_Host* host, Canvas c, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                  std::span<const std::uint8_t> pixels) {
    Canvas_Entry* e = canvas_entry(host, c);
    if (!e || !rect_in(*e, x, y, w, h)) return false;
    std::size_t b = bytes_of(*e), row = std::size_t(w) * b;
    if (pixels.size() < row * std::size_t(h)) return false;
    if (host->r) {
        if (!page_holding(*host->r, *e, x, y, w, h) ||
            !gpu::canvas_queue_write(*host->r, e->page, std::uint32_t(x), std::uint32_t(y), std::uint32_t(w),
                                     std::uint32_t(h), pixels))
            return false;
    } else {
        for (std::int64_t j = 0; j < h; ++j)
            std::memcpy(texel_at(*e, x, y + j), pixels.data() + std::size_t(j) * row, row);
    }
    // The version goes up once per accepted change, after the last point of failure, so an
    // unchanged version means no operation here has altered the canvas.
    e->version += 1;
    return true;
}

// The color replaces what is there, alpha included, with no blending. A rectangle that is not
// wholly inside the canvas is ignored rather than clipped.
void canvas_fill(Canvas_Host* host, Canvas c, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                 std::array<float, 4> color) {
    Canvas_Entry* e = canvas_entry(host, c);
    if (!e || !rect_in(*e, x, y, w, h)) return;
    if (host->r) {
        if (!page_holding(*host->r, *e, x, y, w, h)) return;
        gpu::Canvas_Op op = op_of(gpu::Canvas_Op_Kind::Fill, e->page, x, y, w, h);
        op.value = color;
        host->r->canvas_ops.push_back(op);
    } else {
        // The first row texel by texel, the others copied from it a row at a time.
        auto t = canvas_encode(e->format, color);
        const std::size_t b = bytes_of(*e), row = std::size_t(w) * b;
        std::uint8_t* first = texel_at(*e, x, y);
        for (std::size_t i = 0; i < row; i += b) std::memcpy(first + i, t.data(), b);
        // Starts at row 1 because row 0 is the source; the rows never overlap, as memcpy requires.
        for (std::int64_t j = 1; j < h; ++j) std::memcpy(texel_at(*e, x, y + j), first, row);
    }
    e->version += 1;
}

bool canvas_copy(Canvas_Host* host, Canvas src, std::int64_t sx, std::int64_t sy, std::int64_t w, std::int64_t h,
                 Canvas dst, std::int64_t dx, std::int64_t dy) {
    Canvas_Entry* s = canvas_entry(host, src);
    Canvas_Entry* d = canvas_entry(host, dst);
    if (!s || !d || !rect_in(*s, sx, sy, w, h) || !rect_in(*d, dx, dy, w, h)) return false;
    // Rectangles that just touch do not count as overlapping: with sx = 0, dx = 4 and w = 4, dx <
    // sx + w is 4 < 4, which is false. Moving texels within one canvas is therefore allowed as
    // long as the two areas are apart.
    bool overlap = sx < dx + w && dx < sx + w && sy < dy + h && dy < sy + h;
    if (src == dst && overlap) return false;
    if (host->r) {
        // The overlap rule is applied again by page, so two entries that carry the same page are
        // held to it as well.
        if (!page_holding(*host->r, *s, sx, sy, w, h) || !page_holding(*host->r, *d, dx, dy, w, h) ||
            (s->page == d->page && overlap))
            return false;
        gpu::Canvas_Op op = op_of(gpu::Canvas_Op_Kind::Copy, d->page, dx, dy, w, h);
        op.src = s->page;
        op.sx = std::uint32_t(sx);
        op.sy = std::uint32_t(sy);
        host->r->canvas_ops.push_back(op);
    } else {
        for (std::int64_t j = 0; j < h; ++j)
            for (std::int64_t i = 0; i < w; ++i) {
                // Equal formats copy the raw bytes, which keeps values exact. Otherwise each texel
                // is decoded and encoded again. The color spaces of the two entries play no part,
                // so no color conversion takes place.
                if (s->format == d->format)
                    std::memcpy(texel_at(*d, dx + i, dy + j), texel_at(*s, sx + i, sy + j), bytes_of(*d));
                else
                    store(*d, dx + i, dy + j, load(*s, sx + i, sy + j));
            }
    }
    d->version += 1;
    return true;
}

// Composites a source rectangle onto dst. Unlike canvas_copy it refuses src == dst even when the
// rectangles are apart, and the mask may not be the target either.
bool canvas_blend(Canvas_Host* host, Canvas src, std::int64_t sx, std::int64_t sy, std::int64_t w, std::int64_t h,
                  Canvas dst, std::int64_t dx, std::int64_t dy, gpu::Blend_Mode mode, float opacity, Canvas mask,
                  std::uint32_t seed, bool linear) {
    Canvas_Entry* s = canvas_entry(host, src);
    Canvas_Entry* d = canvas_entry(host, dst);
    if (!s || !d || src == dst || std::uint32_t(mode) >= gpu::blend_mode_count) return false;
    if (!rect_in(*s, sx, sy, w, h) || !rect_in(*d, dx, dy, w, h)) return false;
    Canvas_Entry* m = nullptr;
    if (mask != 0) {
        m = canvas_entry(host, mask);
        // The mask is read at source coordinates, so it must reach the far corner of the source
        // rectangle: with sx = 8 and w = 16 it has to be at least 24 wide, not 16.
        if (!m || mask == dst || m->size[0] < sx + w || m->size[1] < sy + h) return false;
    }
    if (host->r) {
        gpu::Renderer& r = *host->r;
        if (!page_holding(r, *s, sx, sy, w, h) || !page_holding(r, *d, dx, dy, w, h) || s->page == d->page)
            return false;
        if (m && (!page_holding(r, *m, 0, 0, sx + w, sy + h) || m->page == d->page)) return false;
        gpu::Canvas_Op op = op_of(gpu::Canvas_Op_Kind::Blend, d->page, dx, dy, w, h);
        op.src = s->page;
        op.sx = std::uint32_t(sx);
        op.sy = std::uint32_t(sy);
        op.mask = m ? m->page : gpu::no_page;
        op.mode = mode;
        op.opacity = opacity;
        op.linear = linear;
        op.seed = seed;
        r.canvas_ops.push_back(op);
    } else {
        for (std::int64_t j = 0; j < h; ++j)
            for (std::int64_t i = 0; i < w; ++i) {
                // The mask's first channel scales the opacity texel by texel; without a mask the
                // factor is 1.
                float k = m ? load(*m, sx + i, sy + j)[0] : 1.0f;
                // The position passed in is that of the target texel, so position-dependent modes
                // follow the target and not the source. The backdrop goes before the source in the
                // arguments, and so does its color space.
                Texel out =
                    blend_texel(mode, std::uint32_t(dx + i), std::uint32_t(dy + j), seed, load(*d, dx + i, dy + j),
                                load(*s, sx + i, sy + j), opacity * k, linear, d->space, s->space);
                store(*d, dx + i, dy + j, out);
            }
    }
    d->version += 1;
    return true;
}

// Like canvas_blend, but with one color as the source, an optional erase, and a mask read at
// target coordinates. The mask must therefore reach x + w and y + h, even when the painted area is
// small.
void canvas_paint(Canvas_Host* host, Canvas c, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                  std::array<float, 4> color, float opacity, gpu::Blend_Mode mode, Canvas mask, bool erase,
                  bool linear) {
    Canvas_Entry* e = canvas_entry(host, c);
    if (!e || !rect_in(*e, x, y, w, h) || std::uint32_t(mode) >= gpu::blend_mode_count) return;
    Canvas_Entry* m = nullptr;
    if (mask != 0) {
        m = canvas_entry(host, mask);
        if (!m || mask == c || m->size[0] < x + w || m->size[1] < y + h) return;
    }
    if (host->r) {
        gpu::Renderer& r = *host->r;
        if (!page_holding(r, *e, x, y, w, h)) return;
        if (m && (!page_holding(r, *m, 0, 0, x + w, y + h) || m->page == e->page)) return;
        gpu::Canvas_Op op = op_of(gpu::Canvas_Op_Kind::Blend, e->page, x, y, w, h);
        // There is no source page here, so sx and sy carry the target position. This matches the
        // CPU path, which reads the mask at (x + i, y + j).
        op.sx = std::uint32_t(x);
        op.sy = std::uint32_t(y);
        op.value = color;
        op.mask = m ? m->page : gpu::no_page;
        op.mode = mode;
        op.opacity = opacity;
        op.solid = true;
        op.erase = erase;
        op.linear = linear;
        r.canvas_ops.push_back(op);
    } else {
        for (std::int64_t j = 0; j < h; ++j)
            for (std::int64_t i = 0; i < w; ++i) {
                float k = m ? load(*m, x + i, y + j)[0] : 1.0f;
                Texel cb = load(*e, x + i, y + j), out;
                auto px = std::uint32_t(x + i), py = std::uint32_t(y + j);
                if (erase) {
                    // Erasing lowers alpha and leaves the color channels alone. With mask 0.5,
                    // opacity 1 and color alpha 0.8, v is 0.4 and an opaque texel ends at alpha
                    // 0.6. The color's red, green and blue have no effect.
                    float v = std::clamp(k * opacity * color[3], 0.0f, 1.0f);
                    // Dissolve removes a texel wholly or not at all, by comparing v with the
                    // dither value at its position. It is the one mode that changes how erasing
                    // works.
                    if (mode == gpu::Blend_Mode::Dissolve) v = dissolve_dither(px, py, 0) < v ? 1.0f : 0.0f;
                    out = {cb[0], cb[1], cb[2], std::clamp(cb[3], 0.0f, 1.0f) * (1 - v)};
                } else {
                    // The color is taken to be in the canvas's own space, so the same space is
                    // passed for both sides.
                    out = blend_texel(mode, px, py, 0, cb, color, opacity * k, linear, e->space, e->space);
                }
                store(*e, x + i, y + j, out);
            }
    }
    e->version += 1;
}

// Dabs are applied in order, each reading what the ones before it left, so overlapping dabs build
// up.
void canvas_dabs(Canvas_Host* host, Canvas c, std::span<const gpu::Dab> dabs) {
    Canvas_Entry* e = canvas_entry(host, c);
    if (!e || dabs.empty()) return;
    if (host->r) {
        if (!page_holding(*host->r, *e, 0, 0, e->size[0], e->size[1])) return;
        gpu::canvas_dabs(*host->r, e->page, dabs, {});
    } else {
        for (const gpu::Dab& d : dabs) {
            // One texel beyond the radius takes in the soft rim, as a hard dab still has coverage
            // up to half a texel outside its radius.
            float reach = d.radius + 1;
            auto lo = [](float v) { return std::int64_t(std::max(std::floor(v), 0.0f)); };
            // The box is cut to the canvas. For a dab wholly outside, the start is not below the
            // end and the loops do not run.
            std::int64_t x0 = lo(d.centre[0] - reach), y0 = lo(d.centre[1] - reach);
            std::int64_t x1 = std::min(std::int64_t(std::max(std::ceil(d.centre[0] + reach), 0.0f)), e->size[0]);
            std::int64_t y1 = std::min(std::int64_t(std::max(std::ceil(d.centre[1] + reach), 0.0f)), e->size[1]);
            float inner = d.radius * d.hardness;
            for (std::int64_t y = y0; y < y1; ++y)
                for (std::int64_t x = x0; x < x1; ++x) {
                    float dist = std::hypot(float(x) + 0.5f - d.centre[0], float(y) + 0.5f - d.centre[1]);
                    float k;
                    if (d.hardness >= 1) {
                        // A hard dab fades over one texel centred on the radius: for radius 5,
                        // coverage is 1 at distance 4.5, 0.5 at 5 and 0 at 5.5.
                        k = std::clamp(d.radius - dist + 0.5f, 0.0f, 1.0f);
                    } else {
                        // A soft dab falls off along a smooth curve from inner to the radius. With
                        // radius 10, hardness 0.5 and distance 7.5, t is 0.5 and k is 0.5. The
                        // floor of 0.0001 prevents a division by zero when the radius is 0.
                        float t = std::clamp((dist - inner) / std::max(d.radius - inner, 0.0001f), 0.0f, 1.0f);
                        k = 1 - t * t * (3 - 2 * t);
                    }
                    k = std::clamp(k * d.strength, 0.0f, 1.0f);
                    if (k <= 0) continue;
                    Texel v = load(*e, x, y);
                    // All four channels move towards 1 by the fraction k, so they approach 1
                    // without passing it: two dabs with k = 0.5 take 0 to 0.5 and then to 0.75.
                    for (float& ch : v) ch = ch * (1 - k) + k;
                    store(*e, x, y, v);
                }
        }
    }
    e->version += 1;
}

namespace {

using Mat = std::array<float, 9>;

// The matrix is stored by columns, so m[6] and m[7] are the translation and m[2], m[5] and m[8]
// give the divisor for perspective. When that divisor is almost zero the point is returned
// undivided, which avoids infinities.
std::array<float, 2> map_point(const Mat& m, float x, float y) {
    float X = m[0] * x + m[3] * y + m[6], Y = m[1] * x + m[4] * y + m[7], W = m[2] * x + m[5] * y + m[8];
    if (std::abs(W) > 1e-9f) return {X / W, Y / W};
    return {X, Y};
}

// Expanded along the first row, which is m[0], m[3], m[6] in column storage.
float det_of(const Mat& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[3] * (m[1] * m[8] - m[2] * m[7]) + m[6] * (m[1] * m[5] - m[2] * m[4]);
}

// The adjugate over the determinant, by columns as the matrix.
Mat inverse_of(const Mat& m, float det) {
    auto a = [&](int col, int row) { return m[std::size_t(col * 3 + row)]; };
    Mat inv;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            // Inverse (r, c) = cofactor (c, r) / det.
            int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            inv[std::size_t(c * 3 + r)] = (a(c0, r0) * a(c1, r1) - a(c0, r1) * a(c1, r0)) / det;
        }
    return inv;
}

// Weight of a sample at distance t, where t is not negative and is measured in units of the
// kernel's scale. Nearest never gets here, since transform_reference handles it on its own.
float kernel_weight(Resample k, float t) {
    switch (k) {
        case Resample::Bilinear:
            return std::max(0.0f, 1 - t);
        case Resample::Bicubic:
            // Cubic convolution with parameter -0.5: the weight is 1 at t = 0, 0 at t = 1 and 2,
            // and slightly negative between those two, for example -0.0625 at 1.5. Sums of weights
            // can therefore include negative parts.
            if (t < 1) return 1.5f * t * t * t - 2.5f * t * t + 1;
            if (t < 2) return -0.5f * t * t * t + 2.5f * t * t - 4 * t + 2;
            return 0;
        default: {
            constexpr float pi = std::numbers::pi_v<float>;
            // The three-lobed Lanczos formula below is 0 / 0 at t = 0, so its limit of 1 is
            // returned near there.
            if (t < 1e-6f) return 1;
            if (t < 3) return 3 * std::sin(pi * t) * std::sin(pi * t / 3) / ((pi * t) * (pi * t));
            return 0;
        }
    }
}

// Walks the target box and pulls each pixel back through inv into the source, so the result has no
// holes when enlarging. The filtered color is then composited over the target with its alpha. The
// box must already lie inside d, and inside the mask if there is one.
void transform_reference(Canvas_Entry& s, std::int64_t sx, std::int64_t sy, std::int64_t w, std::int64_t h,
                         Canvas_Entry& d, const Mat& inv, Resample k, Canvas_Entry* mask, float opacity,
                         std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    auto inside = [&](std::int64_t i, std::int64_t j) { return i >= sx && j >= sy && i < sx + w && j < sy + h; };
    // Filtering works on premultiplied color, so the color stored in transparent texels does not
    // bleed into their neighbours.
    auto premul = [](Texel c) { return Texel{c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]}; };
    float R = k == Resample::Bilinear ? 1.0f : k == Resample::Bicubic ? 2.0f : 3.0f;
    // Length of the step taken in the source for one target pixel along x, and fy likewise along
    // y. When shrinking, the kernel is widened by it so no source texels are skipped: at half size
    // fx is 2 and bilinear reaches 2 texels each way. When enlarging, it stays at 1.
    float fx = std::max(1.0f, std::sqrt(inv[0] * inv[0] + inv[1] * inv[1]));
    float fy = std::max(1.0f, std::sqrt(inv[3] * inv[3] + inv[4] * inv[4]));
    // Limits the work to about 16 samples per axis. Bilinear with fx = 32 spans 64 texels and so
    // samples every 4th one; with fx = 2 the span is 4 and the step stays at 1.
    float stepx = std::max(1.0f, 2 * R * fx / 16), stepy = std::max(1.0f, 2 * R * fy / 16);
    for (std::int64_t py = y0; py < y1; ++py)
        for (std::int64_t px = x0; px < x1; ++px) {
            auto [u, v] = map_point(inv, float(px) + 0.5f, float(py) + 0.5f);
            Texel S{};
            float win = 0, wtot = 0;
            if (k == Resample::Nearest) {
                auto i = std::int64_t(std::floor(u)), j = std::int64_t(std::floor(v));
                // A pixel that maps outside the source rectangle is left untouched, even if the
                // source canvas has texels there.
                if (!inside(i, j)) continue;
                S = premul(load(s, i, j));
                win = wtot = 1;
            } else {
                // First and last sample whose centre, (k + 0.5) * step, falls within the kernel.
                // For bilinear at u = 5 with no shrinking this gives 4 and 5, with centres 4.5 and
                // 5.5 and a weight of 0.5 each.
                auto kx0 = std::int64_t(std::ceil((u - R * fx) / stepx - 0.5f));
                auto kx1 = std::int64_t(std::floor((u + R * fx) / stepx - 0.5f));
                auto ky0 = std::int64_t(std::ceil((v - R * fy) / stepy - 0.5f));
                auto ky1 = std::int64_t(std::floor((v + R * fy) / stepy - 0.5f));
                for (std::int64_t ky = ky0; ky <= ky1; ++ky) {
                    float ty = (float(ky) + 0.5f) * stepy;
                    if (std::abs(ty - v) >= R * fy) continue;
                    float wy = kernel_weight(k, std::abs(ty - v) / fy);
                    for (std::int64_t kx = kx0; kx <= kx1; ++kx) {
                        float tx = (float(kx) + 0.5f) * stepx;
                        if (std::abs(tx - u) >= R * fx) continue;
                        float wt = kernel_weight(k, std::abs(tx - u) / fx) * wy;
                        if (wt == 0) continue;
                        // wtot counts samples outside the source rectangle too, while win further
                        // down counts those inside. Their ratio becomes the edge coverage, so this
                        // sum has to come before the inside test.
                        wtot += wt;
                        auto i = std::int64_t(std::floor(tx)), j = std::int64_t(std::floor(ty));
                        if (!inside(i, j)) continue;
                        win += wt;
                        Texel c = premul(load(s, i, j));
                        for (int q = 0; q < 4; ++q) S[q] += wt * c[q];
                    }
                }
                // No net weight inside the source means there is nothing to draw; it also keeps
                // the division by win below away from zero.
                if (win <= 0) continue;
            }
            float A = S[3];
            std::array<float, 3> cs{};
            // The weights cancel in S / A, which gives back straight color. Nearly transparent
            // results keep black rather than divide by a tiny alpha.
            if (A > 1e-6f) cs = {S[0] / A, S[1] / A, S[2] / A};
            // Alpha is averaged over the inside samples alone, and the part of the kernel hanging
            // outside becomes coverage. An opaque source with half its weight outside gives A =
            // 0.5, win = 0.5 and wtot = 1, so alpha is 1 and cover 0.5: a smooth edge.
            float alpha = std::max(0.0f, A / win), cover = std::clamp(win / std::max(wtot, 1e-6f), 0.0f, 1.0f);
            // The mask is read at target coordinates here, unlike in canvas_blend.
            float mk = mask ? load(*mask, px, py)[0] : 1.0f;
            float as = std::clamp(mk * opacity * alpha * cover, 0.0f, 1.0f);
            Texel cb = load(d, px, py);
            // Source-over with straight alpha: the colors are weighted by their alphas and divided
            // by the combined alpha, which is tested for zero first.
            float ab = std::clamp(cb[3], 0.0f, 1.0f), ao = as + (1 - as) * ab;
            Texel out{0, 0, 0, ao};
            if (ao > 0)
                for (int q = 0; q < 3; ++q) out[q] = ((1 - as) * ab * cb[q] + as * cs[q]) / ao;
            store(d, px, py, out);
        }
}

}  // namespace

// m maps source canvas coordinates, not coordinates relative to the rectangle, to target
// coordinates. The target area is the box around the mapped corners, cut to the canvas, and the
// matrix handed on is the inverse.
bool canvas_transform(Canvas_Host* host, Canvas src, std::int64_t sx, std::int64_t sy, std::int64_t w, std::int64_t h,
                      Canvas dst, const std::array<float, 9>& m, Resample resample, Canvas mask, float opacity) {
    Canvas_Entry* s = canvas_entry(host, src);
    Canvas_Entry* d = canvas_entry(host, dst);
    if (!s || !d || src == dst || !rect_in(*s, sx, sy, w, h) || std::uint8_t(resample) > 3) return false;
    float det = det_of(m);
    // Written as a negated comparison so that a NaN determinant is refused along with one near
    // zero.
    if (!(std::abs(det) >= 1e-9f)) return false;
    float lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
    for (auto [cx, cy] : {std::array<std::int64_t, 2>{sx, sy}, {sx + w, sy}, {sx + w, sy + h}, {sx, sy + h}}) {
        auto [X, Y] = map_point(m, float(cx), float(cy));
        lx = std::min(lx, X), ly = std::min(ly, Y), hx = std::max(hx, X), hy = std::max(hy, Y);
    }
    // The limit is compared in floats before the cast, because converting a float too large for
    // the integer type is undefined.
    auto clampd = [](float v, std::int64_t hi) {
        if (!(v > 0)) return std::int64_t(0);  // NaN too
        return v >= float(hi) ? hi : std::int64_t(v);
    };
    std::int64_t x0 = clampd(std::floor(lx), d->size[0]), x1 = clampd(std::ceil(hx), d->size[0]);
    std::int64_t y0 = clampd(std::floor(ly), d->size[1]), y1 = clampd(std::ceil(hy), d->size[1]);
    // Counts as success, but nothing is queued, the version stays and the mask is not examined.
    if (x0 >= x1 || y0 >= y1) return true;  // wholly off the destination
    Canvas_Entry* mk = nullptr;
    if (mask != 0) {
        mk = canvas_entry(host, mask);
        // The mask needs to reach the end of the touched box, not the size of the whole target.
        if (!mk || mask == dst || mk->size[0] < x1 || mk->size[1] < y1) return false;
    }
    Mat inv = inverse_of(m, det);
    if (host->r) {
        gpu::Renderer& r = *host->r;
        if (!page_holding(r, *s, sx, sy, w, h) || !page_holding(r, *d, x0, y0, x1 - x0, y1 - y0) || s->page == d->page)
            return false;
        if (mk && (!page_holding(r, *mk, 0, 0, x1, y1) || mk->page == d->page)) return false;
        gpu::Canvas_Op op = op_of(gpu::Canvas_Op_Kind::Transform, d->page, x0, y0, x1 - x0, y1 - y0);
        op.src = s->page;
        op.sx = std::uint32_t(sx);
        op.sy = std::uint32_t(sy);
        // The source rectangle needs its own size in the op, since w and h there describe the
        // target box.
        op.sw = std::uint32_t(w);
        op.sh = std::uint32_t(h);
        op.inv = inv;
        op.kernel = std::uint32_t(resample);
        op.mask = mk ? mk->page : gpu::no_page;
        op.opacity = opacity;
        r.canvas_ops.push_back(op);
    } else {
        transform_reference(*s, sx, sy, w, h, *d, inv, resample, mk, opacity, x0, y0, x1, y1);
    }
    d->version += 1;
    return true;
}

namespace {

// Alpha in c[3] is not converted, here or in from_lin.
void to_lin(Texel& c, gpu::Color_Space s) {
    for (int i = 0; i < 3; ++i) c[i] = to_linear(c[i], s);
}
void from_lin(Texel& c, gpu::Color_Space s) {
    for (int i = 0; i < 3; ++i) c[i] = from_linear(c[i], s);
}

// Filters that need just the one texel; Blur and Sharpen are worked out in canvas_filter_run. For
// Curves and Lut the table must be non-null and already checked for size, because it is read here
// without tests.
Texel texel_filter(const gpu::Filter& f, Texel c, Canvas_Entry* table, gpu::Color_Space ss, gpu::Color_Space ds) {
    using K = gpu::Filter_Kind;
    // Conversion decodes to linear whatever f.linear says, since the matrix between the spaces
    // applies to linear values. Alpha passes through.
    if (f.kind == K::Convert) {
        to_lin(c, ss);
        gpu::Mat3 m = gpu::space_matrix(ss, ds);
        Texel o{0, 0, 0, c[3]};
        for (int i = 0; i < 3; ++i) o[i] = m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2];
        from_lin(o, ds);
        return o;
    }
    if (f.linear) to_lin(c, ss);
    Texel o{};
    if (f.kind == K::Matrix) {
        // Each row holds four channel factors and a constant offset in the fifth place. The result
        // is not clamped here.
        for (int r = 0; r < 4; ++r)
            o[r] = f.colors[r][0] * c[0] + f.colors[r][1] * c[1] + f.colors[r][2] * c[2] + f.colors[r][3] * c[3] +
                   f.colors[r][4];
    } else if (f.kind == K::Curves) {
        // Row 0 of the table holds the curves, one per channel, alpha included. With W = 256 an
        // input of 0.5 falls at 127.5 and gives the mean of entries 127 and 128.
        std::int64_t W = table->size[0];
        for (int i = 0; i < 4; ++i) {
            float v = std::clamp(c[i], 0.0f, 1.0f) * float(W - 1);
            // Capped at W - 2 so that k + 1 stays in the table: an input of 1 gives k = W - 2 and
            // t = 1, which is the last entry.
            std::int64_t k = std::min(std::int64_t(std::floor(v)), W - 2);
            float t = v - float(k), a = load(*table, k, 0)[i], b = load(*table, k + 1, 0)[i];
            o[i] = a + (b - a) * t;
        }
    } else {
        // The cube is stored as n slices of n by n side by side. Channel 2 picks the slice,
        // channel 0 the column in it and channel 1 the row: with n = 16, slice 3 and column 5 are
        // at x = 53.
        std::int64_t n = table->size[1];
        std::array<std::int64_t, 3> k{};
        std::array<float, 3> fr{};
        for (int i = 0; i < 3; ++i) {
            float p = std::clamp(c[i], 0.0f, 1.0f) * float(n - 1);
            k[i] = std::min(std::int64_t(std::floor(p)), n - 2);
            fr[i] = p - float(k[i]);
        }
        o = {0, 0, 0, c[3]};
        // Blends the eight corners of the cube cell around the color. The three bits of d choose
        // the lower or upper corner per channel, and the eight weights add up to 1.
        for (int d = 0; d < 8; ++d) {
            std::array<int, 3> e{d & 1, (d >> 1) & 1, (d >> 2) & 1};
            float wt = 1;
            for (int i = 0; i < 3; ++i) wt *= e[i] ? fr[i] : 1 - fr[i];
            Texel t = load(*table, (k[2] + e[2]) * n + k[0] + e[0], k[1] + e[1]);
            for (int i = 0; i < 3; ++i) o[i] += wt * t[i];
        }
    }
    if (f.linear) from_lin(o, ds);
    return o;
}

}  // namespace

bool canvas_filter_run(Canvas_Host* host, Canvas src, std::int64_t sx, std::int64_t sy, std::int64_t w, std::int64_t h,
                       Canvas dst, std::int64_t dx, std::int64_t dy, const gpu::Filter& filter, Canvas table) {
    using K = gpu::Filter_Kind;
    Canvas_Entry* s = canvas_entry(host, src);
    Canvas_Entry* d = canvas_entry(host, dst);
    if (!s || !d || !rect_in(*s, sx, sy, w, h) || !rect_in(*d, dx, dy, w, h) || std::uint8_t(filter.kind) > 5)
        return false;
    bool tabled = filter.kind == K::Curves || filter.kind == K::Lut;
    Canvas_Entry* t = nullptr;
    if (tabled) {
        t = canvas_entry(host, table);
        if (!t || table == dst) return false;
        // A cube table must be n * n wide and n high. Both kinds need at least two entries per
        // axis, because the lookup interpolates between an entry and the next.
        if (filter.kind == K::Lut ? t->size[1] < 2 || t->size[0] != t->size[1] * t->size[1] : t->size[0] < 2)
            return false;
    }
    if (host->r) {
        gpu::Renderer& r = *host->r;
        if (!page_holding(r, *s, sx, sy, w, h) || !page_holding(r, *d, dx, dy, w, h)) return false;
        if (tabled) {
            // The queued op carries filter.table and not the table canvas, so that page is tested
            // by the same size rules.
            gpu::Page_State* tp = gpu::canvas_page(r, filter.table);
            if (!tp || filter.table == d->page) return false;
            if (filter.kind == K::Lut
                    ? tp->size[1] < 2 || std::uint64_t(tp->size[0]) != std::uint64_t(tp->size[1]) * tp->size[1]
                    : tp->size[0] < 2 || tp->size[1] == 0)
                return false;
        }
        gpu::Canvas_Op op = op_of(gpu::Canvas_Op_Kind::Filter, d->page, dx, dy, w, h);
        op.src = s->page;
        op.sx = std::uint32_t(sx);
        op.sy = std::uint32_t(sy);
        op.filter = filter;
        r.canvas_ops.push_back(op);
        d->version += 1;
        return true;
    }
    // Results are collected here and stored after the last source read, so on the CPU src and dst
    // may be the same canvas with overlapping rectangles.
    std::vector<Texel> out(std::size_t(w) * std::size_t(h));
    if (filter.kind == K::Blur || filter.kind == K::Sharpen) {
        // The floor keeps the exponent below from dividing by zero. The kernel is cut at three
        // sigmas: sigma 2 gives a radius of 6 and 13 taps.
        float sigma = std::max(filter.sigma, 0.01f);
        auto rad = std::int64_t(std::ceil(3 * sigma));
        // The area read is the rectangle grown by the radius and cut to the canvas, so the blur
        // takes in real texels around the rectangle where there are any.
        std::int64_t ox = std::max<std::int64_t>(0, sx - rad), ex = std::min(s->size[0], sx + w + rad);
        std::int64_t oy = std::max<std::int64_t>(0, sy - rad), ey = std::min(s->size[1], sy + h + rad);
        std::int64_t rw = ex - ox, rh = ey - oy;
        std::vector<float> k(std::size_t(2 * rad + 1));
        float total = 0;
        // The sum is kept because the cut-off samples do not add up to 1; dividing by it later
        // keeps flat areas at their level.
        for (std::int64_t q = -rad; q <= rad; ++q)
            total += k[std::size_t(q + rad)] = std::exp(-float(q * q) / (2 * sigma * sigma));
        // P holds the grown area premultiplied. H is the horizontal pass, narrowed to w columns
        // but keeping all rh rows, since the vertical pass needs the rows above and below.
        std::vector<Texel> P(std::size_t(rw * rh)), H(std::size_t(w * rh));
        for (std::int64_t j = 0; j < rh; ++j)
            for (std::int64_t i = 0; i < rw; ++i) {
                Texel c = load(*s, ox + i, oy + j);
                if (filter.linear) to_lin(c, s->space);
                P[std::size_t(j * rw + i)] = {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]};
            }
        for (std::int64_t j = 0; j < rh; ++j)
            for (std::int64_t i = 0; i < w; ++i) {
                Texel sum{};
                for (std::int64_t q = -rad; q <= rad; ++q) {
                    // sx - ox moves from rectangle to grown-area columns, and the clamp repeats
                    // the edge texel beyond the canvas. With sx = 2 and radius 6, ox is 0, so i =
                    // 0 with q = -6 gives -4 and reads column 0.
                    std::int64_t at = std::clamp<std::int64_t>(sx - ox + i + q, 0, rw - 1);
                    const Texel& c = P[std::size_t(j * rw + at)];
                    for (int n = 0; n < 4; ++n) sum[n] += k[std::size_t(q + rad)] * c[n];
                }
                for (float& v : sum) v /= total;
                H[std::size_t(j * w + i)] = sum;
            }
        for (std::int64_t j = 0; j < h; ++j)
            for (std::int64_t i = 0; i < w; ++i) {
                Texel V{};
                for (std::int64_t q = -rad; q <= rad; ++q) {
                    std::int64_t at = std::clamp<std::int64_t>(sy - oy + j + q, 0, rh - 1);
                    const Texel& c = H[std::size_t(at * w + i)];
                    for (int n = 0; n < 4; ++n) V[n] += k[std::size_t(q + rad)] * c[n];
                }
                for (float& v : V) v /= total;
                // Back to straight alpha; a fully transparent result keeps black and skips the
                // division.
                Texel o{0, 0, 0, V[3]};
                if (V[3] > 0)
                    for (int n = 0; n < 3; ++n) o[n] = V[n] / V[3];
                if (filter.kind == K::Sharpen) {
                    // Sharpening adds back the difference from the blur, starting from the
                    // unblurred texel, whose alpha is kept. With c = 0.6, b = 0.5 and amount 1 the
                    // result is 0.7; differences below the threshold leave the channel alone.
                    Texel c = load(*s, sx + i, sy + j);
                    if (filter.linear) to_lin(c, s->space);
                    Texel b = o;
                    o = c;
                    for (int n = 0; n < 3; ++n) {
                        float diff = c[n] - b[n];
                        if (std::abs(diff) >= filter.threshold) o[n] = c[n] + filter.amount * diff;
                    }
                }
                if (filter.linear) from_lin(o, d->space);
                out[std::size_t(j * w + i)] = o;
            }
    } else {
        for (std::int64_t j = 0; j < h; ++j)
            for (std::int64_t i = 0; i < w; ++i)
                out[std::size_t(j * w + i)] = texel_filter(filter, load(*s, sx + i, sy + j), t, s->space, d->space);
    }
    for (std::int64_t j = 0; j < h; ++j)
        for (std::int64_t i = 0; i < w; ++i) store(*d, dx + i, dy + j, out[std::size_t(j * w + i)]);
    d->version += 1;
    return true;
}

// Shaders exist with a renderer alone; without one the caller gets a default handle.
gpu::Shader shader_create(Gpu g, std::span<const std::uint32_t> code) {
    if (!g.host || !g.host->r) return gpu::Shader{};
    return gpu::shader_create(*g.host->r, code);
}

// Runs a shader over the w by h area at the target's origin. There is no CPU version, so it
// returns false without a renderer. The op is queued at the very end, so a bad input found halfway
// leaves the queue unchanged.
bool canvas_shader(Gpu g, gpu::Shader shader, Canvas dst, std::int64_t w, std::int64_t h,
                   std::span<const Canvas> inputs, std::span<const std::uint8_t> uniforms) {
    Canvas_Entry* d = canvas_entry(g.host, dst);
    if (!d || !g.host->r || !rect_in(*d, 0, 0, w, h) || inputs.size() > 6 || uniforms.size() > 112) return false;
    gpu::Renderer& r = *g.host->r;
    gpu::Shader_State* st = gpu::shader_state(r, shader);
    gpu::Page_State* dp = page_holding(r, *d, 0, 0, w, h);
    // The number of inputs must equal what the shader state records, neither fewer nor more.
    if (!st || !dp || std::int64_t(inputs.size()) != st->inputs) return false;
    // A compute shader writes to the page directly, so the page has to allow storage use.
    if (st->stage == gpu::Shader_Stage::Compute && !dp->storage) return false;
    gpu::Canvas_Op op = op_of(gpu::Canvas_Op_Kind::Shader, d->page, 0, 0, w, h);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Canvas_Entry* in = canvas_entry(g.host, inputs[i]);
        // The target may not be among its own inputs. The test is on pages, so a second entry with
        // the same page is caught too.
        if (!in || !gpu::canvas_page(r, in->page) || in->imported || in->page == d->page) return false;
        op.inputs[i] = in->page;
    }
    op.count = std::int64_t(inputs.size());
    op.shader = shader;
    std::copy(uniforms.begin(), uniforms.end(), op.uniforms.begin());
    r.canvas_ops.push_back(op);
    d->version += 1;
    return true;
}

void shader_destroy(Gpu g, gpu::Shader shader) {
    if (g.host && g.host->r) gpu::shader_destroy(*g.host->r, shader);
}

namespace {

// Signed distance from p to the round cone spanned by discs at a and b (as the stroke
// shader computes it).
float round_cone_distance(float px, float py, const gpu::Stroke_Segment& s) {
    float bax = s.b[0] - s.a[0], bay = s.b[1] - s.a[1];
    float l = std::sqrt(bax * bax + bay * bay), ra = s.radius_a, rb = s.radius_b;
    // When one disc lies inside the other there are no slanted sides, and the larger disc is the
    // whole shape: radii 5 and 1 at distance 3 give just the first disc. This also covers a zero
    // length and keeps the square root below from going negative.
    if (l <= std::abs(ra - rb) || l < 0.000001f)
        return ra >= rb ? std::hypot(px - s.a[0], py - s.a[1]) - ra : std::hypot(px - s.b[0], py - s.b[1]) - rb;
    float ux = bax / l, uy = bay / l, qx = px - s.a[0], qy = py - s.a[1];
    // Moves p to axes along and across the segment. The shape is symmetric about its axis, so the
    // distance across is folded to its absolute value.
    float ppx = std::abs(qx * -uy + qy * ux), ppy = qx * ux + qy * uy;
    // Sine and cosine of the angle by which the sides slant; equal radii give 0 and 1.
    float sb = (ra - rb) / l, ca = std::sqrt(1 - sb * sb);
    // k is the position along the slanted side. Before its start the disc at a is nearest, past ca
    // * l the disc at b, and between them the side itself. With both radii 2 and a point 3 off the
    // middle, the distance is 3 - 2 = 1.
    float k = ppx * -sb + ppy * ca;
    if (k < 0) return std::hypot(ppx, ppy) - ra;
    if (k > ca * l) return std::hypot(ppx, ppy - l) - rb;
    return ppx * ca + ppy * sb - ra;
}

// The host's coverage canvas for a target of `size`, made again when it is missing, lost,
// of another format, too small, or over four times the target's area.
Canvas stroke_cover_for(Canvas_Host* host, const std::array<std::int64_t, 2>& size) {
    const Canvas_Entry* e = canvas_entry(host, host->stroke_cover);
    // A larger cover is kept so that switching between targets does not remake it each time. For a
    // 100 by 100 target a 200 by 200 cover still passes, at exactly four times the area, while 201
    // by 200 does not.
    if (e && e->format == gpu::Canvas_Format::R8 && e->size[0] >= size[0] && e->size[1] >= size[1] &&
        e->size[0] * e->size[1] <= 4 * size[0] * size[1])
        return host->stroke_cover;
    canvas_destroy(host, host->stroke_cover);
    // A failed create stores 0 here, so the next call simply tries again.
    host->stroke_cover = canvas_create(host, size[0], size[1], gpu::Canvas_Format::R8);
    return host->stroke_cover;
}

}  // namespace

// Each stroke is first gathered as coverage and then painted once through it, so a stroke crossing
// itself does not get darker at the crossing. Separate strokes are painted in order and do build
// up.
void canvas_strokes(Canvas_Host* host, Canvas target, std::span<const Canvas_Stroke> strokes,
                    const std::array<float, 9>& m, bool erase) {
    if (strokes.empty() || !host || !canvas_entry(host, target)) return;
    // Widths have one scale for both directions, the mean length of the mapped x and y axes:
    // scales of 2 and 4 give 3. The negated test below also turns away NaN.
    float scale = (std::hypot(m[0], m[1]) + std::hypot(m[3], m[4])) * 0.5f;
    if (!(scale > 0)) return;
    // Copied by value because making the cover may move the entries.
    std::array<std::int64_t, 2> size = canvas_entry(host, target)->size;
    Canvas cover = stroke_cover_for(host, size);
    if (cover == 0) return;
    std::vector<gpu::Stroke_Segment> segs;
    std::vector<Stroke_Point> pts;
    for (const Canvas_Stroke& st : strokes) {
        if (st.points.empty()) continue;
        pts.clear();
        float lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY, widest = 0;
        for (const Stroke_Point& p : st.points) {
            auto [x, y] = map_point(m, p.pos[0], p.pos[1]);
            float w = st.pixel_widths ? p.width : p.width * scale;
            pts.push_back({{x, y}, w});
            lo_x = std::min(lo_x, x), lo_y = std::min(lo_y, y), hi_x = std::max(hi_x, x), hi_y = std::max(hi_y, y);
            widest = std::max(widest, w);
        }
        // Half the widest point plus a texel for the soft edge.
        float grow = widest * 0.5f + 1;
        // Clipped in floats first so that far-off points make no overflowing integers.
        auto clip = [](float v, std::int64_t top) { return std::int64_t(std::clamp(v, 0.0f, float(top))); };
        std::int64_t x0 = clip(std::floor(lo_x - grow), size[0]), y0 = clip(std::floor(lo_y - grow), size[1]);
        std::int64_t x1 = clip(std::ceil(hi_x + grow), size[0]), y1 = clip(std::ceil(hi_y + grow), size[1]);
        if (!(x1 > x0 && y1 > y0)) continue;
        segs.clear();
        auto radius = [](float w) { return std::max(w, 0.0f) * 0.5f; };
        // A single point becomes a segment of zero length, which round_cone_distance treats as a
        // disc, so a tap still leaves a dot.
        if (pts.size() == 1) segs.push_back({pts[0].pos, pts[0].pos, radius(pts[0].width), radius(pts[0].width)});
        for (std::size_t i = 1; i < pts.size(); ++i)
            segs.push_back({pts[i - 1].pos, pts[i].pos, radius(pts[i - 1].width), radius(pts[i].width)});
        std::int64_t w = x1 - x0, h = y1 - y0;
        if (host->r) {
            const Canvas_Entry* ce = canvas_entry(host, cover);
            gpu::Stroke_Run run{.x = std::uint32_t(x0),
                                .y = std::uint32_t(y0),
                                .w = std::uint32_t(w),
                                .h = std::uint32_t(h),
                                .first = 0,
                                .count = std::int64_t(segs.size())};
            gpu::canvas_strokes(*host->r, ce->page, segs, std::span(&run, 1));
        } else {
            Canvas_Entry& ce = *canvas_entry(host, cover);
            // Clearing the stroke's box is enough, as the paint below reads the cover nowhere
            // else. R8 has one byte per texel, so w is also the byte count.
            for (std::int64_t j = y0; j < y1; ++j) std::memset(texel_at(ce, x0, j), 0, std::size_t(w));
            for (const gpu::Stroke_Segment& sg : segs) {
                float reach = std::max(sg.radius_a, sg.radius_b) + 1;
                auto sx0 = std::max(x0, std::int64_t(std::floor(std::min(sg.a[0], sg.b[0]) - reach)));
                auto sy0 = std::max(y0, std::int64_t(std::floor(std::min(sg.a[1], sg.b[1]) - reach)));
                auto sx1 = std::min(x1, std::int64_t(std::ceil(std::max(sg.a[0], sg.b[0]) + reach)));
                auto sy1 = std::min(y1, std::int64_t(std::ceil(std::max(sg.a[1], sg.b[1]) + reach)));
                for (std::int64_t y = sy0; y < sy1; ++y)
                    for (std::int64_t x = sx0; x < sx1; ++x) {
                        // Coverage fades over one texel centred on the outline: 1 from half a
                        // texel inside, 0.5 on it and 0 from half a texel outside.
                        float k =
                            std::clamp(0.5f - round_cone_distance(float(x) + 0.5f, float(y) + 0.5f, sg), 0.0f, 1.0f);
                        // The larger value is kept rather than the sum, so the joint shared by two
                        // segments is not counted twice.
                        std::uint8_t* t = texel_at(ce, x, y);
                        *t = std::max(*t, canvas_encode(gpu::Canvas_Format::R8, {k, 0, 0, 1})[0]);
                    }
            }
            ce.version += 1;
        }
        // Alpha is 1 here because the stroke's own alpha is passed as the opacity; giving it in
        // both places would apply it twice.
        std::array<float, 4> colour{st.color[0], st.color[1], st.color[2], 1};
        // The cover shares the target's origin, so canvas_paint can read it at the same
        // coordinates. This call also raises the target's version, once per painted stroke.
        canvas_paint(host, target, x0, y0, w, h, colour, st.color[3], gpu::Blend_Mode::Normal, cover, erase, true);
    }
}

}  // namespace veska
