// SVG filters: the chain of primitives run over an element's layer, with the filter
// region, named results and colour spaces, and the primitives themselves (flood, offset,
// Gaussian blur, colour matrix, composite, blend, merge, morphology and lighting).
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "veska/picture/svg/svg.hpp"

namespace veska {

namespace {

// A view of pixels held elsewhere, four floats each: red, green and blue already multiplied by
// alpha, then alpha. Copying an Fbuf copies only the view, so two of them can name the same
// memory. `linear` says which colour space the colours are in. An empty view, which tests false,
// is what a refused allocation looks like.
struct Fbuf {
    std::span<float> pix;
    bool linear = false;
    explicit operator bool() const { return !pix.empty(); }
};

// Everything one filter run shares between its primitives. `w` and `h` give the row stride and
// size of each buffer, and x0..x1, y0..y1 is the half-open range to work on. `scale` turns lengths
// along each user axis into pixels. `source` borrows the layer, while other buffers live in
// `store`, so no Fbuf may outlive the context.
struct Filter_Ctx {
    Svg_Doc* doc = nullptr;
    std::int64_t w = 0, h = 0;
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Svg_Xform xform;
    std::array<float, 2> scale{};
    Fbuf source, source_alpha;
    // The transparent comparator lets a string_view be looked up without building a string.
    std::map<std::string, Fbuf, std::less<>> results;
    // A deque, because adding a buffer leaves the existing ones where they are. Every Fbuf handed
    // out earlier stays valid as the chain grows.
    std::deque<std::vector<float>> store;
    std::int64_t stored = 0;  // pixels of the buffers made
    bool spent = false;       // the budget ran out: the layer stays as drawn
};

// The pixels one filter application may hold in its buffers (four floats each).
constexpr std::int64_t filter_pixels_max = std::int64_t{1} << 24;

// A new zero buffer of the region's size; every one costs what a layer does. Past the
// render's painting budget, or past the filter's own store, the filter is given up: the
// region becomes empty, so that what is left of the chain does no work, and the buffer
// handed out is empty too.
bool fbuf_admit(Filter_Ctx* ctx) {
    // After a refusal `w` and `h` are 0, so later calls add no work here and still return false
    // through `spent`.
    const std::int64_t n = ctx->w * ctx->h;
    ctx->doc->paint_work += 2 * n;
    if (ctx->spent || ctx->doc->paint_work > ctx->doc->paint_budget || ctx->stored + n > filter_pixels_max) {
        ctx->spent = true;
        // Zeroing the bounds as well as the size is what lets callers run their pixel loops
        // without testing the buffer they got: the loops simply have no iterations.
        ctx->w = ctx->h = ctx->x0 = ctx->y0 = ctx->x1 = ctx->y1 = 0;
        return false;
    }
    // Counted only on success and never given back, since `store` keeps its buffers until the
    // whole run ends.
    ctx->stored += n;
    return true;
}

// Callers rely on the zero fill: pixels a primitive does not write are transparent black. On
// refusal the view is empty but still carries the requested colour space.
Fbuf fbuf_make(Filter_Ctx* ctx, bool linear) {
    if (!fbuf_admit(ctx)) return {{}, linear};
    auto& v = ctx->store.emplace_back(static_cast<std::size_t>(ctx->w * ctx->h * 4), 0.0f);
    return {v, linear};
}

// Calls f(pixel index) for every pixel of the region.
template <typename F>
void each_pixel(const Filter_Ctx& ctx, F f) {
    // The index counts pixels from the start of the buffer, not floats, so users multiply it by 4.
    // The bounds are read through the reference, so a region emptied before the call gives no
    // calls at all.
    for (std::int64_t y = ctx.y0; y < ctx.y1; ++y)
        for (std::int64_t x = ctx.x0; x < ctx.x1; ++x) f(static_cast<std::size_t>(y * ctx.w + x));
}

// Copies row by row and touches only the region. Both spans must have the full layout of w * h * 4
// floats, because the same offset is used in each.
void fbuf_copy(const Filter_Ctx& ctx, std::span<float> dst, std::span<const float> src) {
    for (std::int64_t y = ctx.y0; y < ctx.y1; ++y) {
        const auto from = static_cast<std::size_t>((y * ctx.w + ctx.x0) * 4);
        const auto n = static_cast<std::size_t>((ctx.x1 - ctx.x0) * 4);
        std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(from), n,
                    dst.begin() + static_cast<std::ptrdiff_t>(from));
    }
}

// The sRGB transfer curve for one channel in 0..1: a straight segment near black, then a power
// curve. For example 0.5 becomes about 0.214. The channel must not be multiplied by alpha, because
// the curve is not linear.
float to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
// The inverse of to_linear, so about 0.214 goes back to 0.5.
float to_srgb(float c) {
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}

// Writes `buf` turned to the other colour space over `out`, every pixel of the region.
void fbuf_space_into(const Filter_Ctx& ctx, Fbuf buf, std::span<float> out) {
    // The colour is divided by alpha before the curve and multiplied again after it. With colour
    // 0.25 and alpha 0.5, going to linear: 0.25 / 0.5 = 0.5, the curve gives about 0.214, and
    // times 0.5 that stores about 0.107. Applying the curve to 0.25 directly would give a
    // different colour.
    each_pixel(ctx, [&](std::size_t i) {
        const float a = buf.pix[i * 4 + 3];
        // Written so that a NaN alpha also lands here. It avoids the division by zero, and the
        // zeros must be written out because `out` may be the layer, which still holds the old
        // picture.
        if (!(a > 0)) {
            std::fill_n(&out[i * 4], 4, 0.0f);
            return;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const float c = std::clamp(buf.pix[i * 4 + k] / a, 0.0f, 1.0f);
            out[i * 4 + k] = (buf.linear ? to_srgb(c) : to_linear(c)) * a;
        }
        out[i * 4 + 3] = a;
    });
}

// Returns the same view when the space already fits, so the result may alias the input. Otherwise
// a new buffer is charged, and it comes back empty if the budget refuses it.
Fbuf fbuf_space(Filter_Ctx* ctx, Fbuf buf, bool linear) {
    if (buf.linear == linear) return buf;
    Fbuf out = fbuf_make(ctx, linear);
    if (out) fbuf_space_into(*ctx, buf, out.pix);
    return out;
}

// Resolves an input name to a buffer in the space the primitive works in. An empty name, or one
// that matches no earlier result, falls back to `last`, the previous primitive's output. Results
// keep the space they were made in, and each reader in the other space gets its own conversion.
Fbuf filter_input(Filter_Ctx* ctx, std::string_view name, Fbuf last, bool linear) {
    Fbuf buf = last;
    if (name == "SourceGraphic") {
        buf = ctx->source;
    } else if (name == "SourceAlpha") {
        // Built on first use and then shared by later readers. If the buffer is refused, `w` and
        // `h` are already 0 when `n` is computed, so the loop does not touch the empty view.
        if (!ctx->source_alpha) {
            ctx->source_alpha = fbuf_make(ctx, false);
            const std::size_t n = static_cast<std::size_t>(ctx->w * ctx->h);
            for (std::size_t i = 0; i < n; ++i) ctx->source_alpha.pix[i * 4 + 3] = ctx->source.pix[i * 4 + 3];
        }
        // The colours are all zero, and zero is the same in both spaces, so the one buffer can be
        // labelled with whichever space is asked for without a conversion.
        return {ctx->source_alpha.pix, linear};
    } else if (name == "BackgroundImage" || name == "BackgroundAlpha" || name == "FillPaint" || name == "StrokePaint") {
        // These four names give a transparent black buffer in the requested space.
        buf = fbuf_make(ctx, linear);
    } else if (!name.empty()) {
        if (auto it = ctx->results.find(name); it != ctx->results.end()) buf = it->second;
    }
    return fbuf_space(ctx, buf, linear);
}

// Only the first number in the attribute is read. An attribute that yields no number gives the
// fallback.
float number_attr(const Xml_Element& e, std::string_view name, float fallback) {
    std::size_t pos = 0;
    auto v = svg_scan_number(svg_attr(e, name), &pos);
    return v ? *v : fallback;
}

// Tells an absent attribute from one that is present but empty, which the colour matrix needs to
// pick its default type.
bool has_attr(const Xml_Element& e, std::string_view name) {
    return std::any_of(e.attrs.begin(), e.attrs.end(), [&](const Xml_Attr& a) { return a.key == name; });
}

// Halves go away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3. Shifts of equal size
// in opposite directions therefore stay equal after rounding.
float round_away(float v) {
    return v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f);
}

Rgba paint_color(const Svg_Paint& p, const Svg_Style& s) {
    return p.kind == Svg_Paint_Kind::Current ? s.color : p.color;
}

// ---- primitives ----

Fbuf fe_flood(Filter_Ctx* ctx, const Svg_Style& s, bool linear) {
    // The order matters: the colour goes to linear while it is still unmultiplied, and only then
    // is it scaled by alpha. Colour alpha and flood opacity combine, so 0.5 and 0.5 give 0.25.
    Rgba c = paint_color(s.flood_color, s);
    const float a = c[3] * s.flood_opacity;
    if (linear)
        for (int k = 0; k < 3; ++k) c[static_cast<std::size_t>(k)] = to_linear(c[static_cast<std::size_t>(k)]);
    Fbuf out = fbuf_make(ctx, linear);
    each_pixel(*ctx, [&](std::size_t i) {
        for (std::size_t k = 0; k < 3; ++k) out.pix[i * 4 + k] = c[k] * a;
        out.pix[i * 4 + 3] = a;
    });
    return out;
}

// Shifts the image by whole pixels, after scaling to pixels and rounding. The clamp to a billion
// comes before the cast, since converting a float too large for the integer type is undefined.
Fbuf fe_offset(Filter_Ctx* ctx, const Xml_Element& e, Fbuf in) {
    const auto dx =
        static_cast<std::int64_t>(std::clamp(round_away(number_attr(e, "dx", 0) * ctx->scale[0]), -1e9f, 1e9f));
    const auto dy =
        static_cast<std::int64_t>(std::clamp(round_away(number_attr(e, "dy", 0) * ctx->scale[1]), -1e9f, 1e9f));
    Fbuf out = fbuf_make(ctx, in.linear);
    for (std::int64_t y = ctx->y0; y < ctx->y1; ++y)
        for (std::int64_t x = ctx->x0; x < ctx->x1; ++x) {
            // Works backwards from the destination: with dx = 2 and a scale of 1.5 the shift is 3,
            // so pixel 5 reads pixel 2. Where the source falls outside the region the pixel is
            // skipped and keeps the zeros of the new buffer.
            const std::int64_t sx = x - dx, sy = y - dy;
            if (sx < ctx->x0 || sx >= ctx->x1 || sy < ctx->y0 || sy >= ctx->y1) continue;
            std::copy_n(&in.pix[static_cast<std::size_t>((sy * ctx->w + sx) * 4)], 4,
                        &out.pix[static_cast<std::size_t>((y * ctx->w + x) * 4)]);
        }
    return out;
}

std::vector<float> svg_numbers(std::string_view text) {
    // Reading stops at the first scan that fails, and the numbers found before it are kept.
    // Callers check the count themselves.
    std::vector<float> out;
    std::size_t pos = 0;
    while (auto v = svg_scan_number(text, &pos)) out.push_back(*v);
    return out;
}

// One direction of a Gaussian, done in place. A horizontal and a vertical pass together equal the
// full two-dimensional blur at far less cost. `buf` is overwritten, so it must not be a buffer
// that something else still reads.
void blur_pass(Filter_Ctx* ctx, Fbuf buf, bool horizontal, float sigma) {
    // Below 0.05 pixels the blur would not be visible, and the negated test also turns away NaN.
    if (!(sigma >= 0.05f)) return;
    // Three sigmas on each side hold nearly all of the curve's weight. A sigma of 2 gives r = 6
    // and 13 taps; the cap of 512 bounds the kernel to 1025.
    const int r = static_cast<int>(std::clamp(std::ceil(3 * sigma), 1.0f, 512.0f));
    const std::int64_t lines = horizontal ? ctx->y1 - ctx->y0 : ctx->x1 - ctx->x0;
    const std::int64_t L = horizontal ? ctx->x1 - ctx->x0 : ctx->y1 - ctx->y0;
    // Each pixel sums up to 2r + 1 taps, each about half a painted pixel.
    ctx->doc->paint_work += lines * L * (2 * r + 1) / 2;
    // The region is left as it is here, unlike in fbuf_admit, so the flag alone stops the rest. A
    // half-blurred buffer does no harm because a spent run never reaches the layer.
    if (ctx->doc->paint_work > ctx->doc->paint_budget) {
        ctx->spent = true;
        return;
    }
    if (ctx->spent) return;
    std::vector<float> k(static_cast<std::size_t>(2 * r + 1));
    double sum = 0;
    for (int i = 0; i <= 2 * r; ++i) {
        const double d = i - r;
        k[static_cast<std::size_t>(i)] = static_cast<float>(std::exp(-d * d / (2.0 * sigma * sigma)));
        sum += k[static_cast<std::size_t>(i)];
    }
    // Dividing by the sum makes the weights add up to 1, so a flat area keeps its value even
    // though the tails were cut off.
    for (auto& v : k) v = static_cast<float>(v / sum);
    std::vector<float> line(static_cast<std::size_t>(L * 4));
    for (std::int64_t l = 0; l < lines; ++l) {
        // Maps position `m` on line `l` to an offset in floats, so that one loop serves both rows
        // and columns.
        auto at = [&](std::int64_t m) {
            const std::int64_t x = horizontal ? ctx->x0 + m : ctx->x0 + l;
            const std::int64_t y = horizontal ? ctx->y0 + l : ctx->y0 + m;
            return static_cast<std::size_t>((y * ctx->w + x) * 4);
        };
        for (std::int64_t m = 0; m < L; ++m) {
            float acc[4] = {};
            // Taps beyond the region are left out and the weights are not rescaled, which amounts
            // to transparent black outside. For m = 0 and r = 6, `t` runs from 0 to 6, so an
            // opaque edge fades.
            const std::int64_t lo = -std::min<std::int64_t>(r, m), hi = std::min<std::int64_t>(r, L - 1 - m);
            for (std::int64_t t = lo; t <= hi; ++t) {
                const float kt = k[static_cast<std::size_t>(r + t)];
                const float* p = &buf.pix[at(m + t)];
                for (int c = 0; c < 4; ++c) acc[c] += kt * p[c];
            }
            std::copy_n(acc, 4, &line[static_cast<std::size_t>(m * 4)]);
        }
        // Results wait in `line` until the whole line is done. Written straight back, they would
        // be read again as input by the taps of the following pixels.
        for (std::int64_t m = 0; m < L; ++m) std::copy_n(&line[static_cast<std::size_t>(m * 4)], 4, &buf.pix[at(m)]);
    }
}

// Blurs a copy of `in`, or `in` itself where nothing else reads it (`own`): a conversion
// made for this primitive alone. Either counts as a buffer of the chain.
Fbuf fe_blur(Filter_Ctx* ctx, const Xml_Element& e, Fbuf in, bool own) {
    const auto n = svg_numbers(svg_attr(e, "stdDeviation"));
    // A single deviation serves both axes, and none at all means 0, which leaves the image
    // unblurred.
    const float sx = n.empty() ? 0 : n[0], sy = n.size() >= 2 ? n[1] : sx;
    Fbuf out = in;
    if (own && sx >= 0 && sy >= 0) {
        // No memory is allocated on this path, yet the charge is the same as for a copy, so the
        // budget does not depend on whether the input could be reused.
        if (!fbuf_admit(ctx)) return {{}, in.linear};
    } else {
        out = fbuf_make(ctx, in.linear);
        // A negative deviation on either axis gives a fully transparent result: the new buffer is
        // returned with its zeros.
        if (sx < 0 || sy < 0) return out;
        fbuf_copy(*ctx, out.pix, in.pix);
    }
    if (sx > 0) blur_pass(ctx, out, true, sx * ctx->scale[0]);
    if (sy > 0) blur_pass(ctx, out, false, sy * ctx->scale[1]);
    return out;
}

Fbuf fe_color_matrix(Filter_Ctx* ctx, const Xml_Element& e, Fbuf in) {
    // Four rows of five, starting as the identity. The fifth column is a constant added to the
    // channel. Whatever sets no matrix below, such as an unknown type or a `values` list that is
    // not exactly 20 numbers long, passes the image through with its channels clamped.
    float m[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    const std::string_view type = svg_attr(e, "type");
    const auto values = svg_numbers(svg_attr(e, "values"));
    if (type == "matrix" || !has_attr(e, "type")) {
        if (values.size() == 20) std::copy(values.begin(), values.end(), m);
    } else if (type == "saturate") {
        const float s = values.empty() ? 1 : values[0];
        // The amount blends between the identity and grey. At 1 the first row is 1, 0, 0; at 0 all
        // three colour rows become 0.213, 0.715, 0.072, so red, green and blue come out equal.
        const float sat[20] = {0.213f + 0.787f * s,
                               0.715f - 0.715f * s,
                               0.072f - 0.072f * s,
                               0,
                               0,
                               0.213f - 0.213f * s,
                               0.715f + 0.285f * s,
                               0.072f - 0.072f * s,
                               0,
                               0,
                               0.213f - 0.213f * s,
                               0.715f - 0.715f * s,
                               0.072f + 0.928f * s,
                               0,
                               0,
                               0,
                               0,
                               0,
                               1,
                               0};
        std::copy(std::begin(sat), std::end(sat), m);
    } else if (type == "hueRotate") {
        // Degrees to radians. At angle 0 the cosine is 1 and the sine 0, and each row reduces to
        // the identity, for example 0.213 + 0.787 = 1 and 0.715 - 0.715 = 0.
        const float a = (values.empty() ? 0 : values[0]) * 3.1415927f / 180;
        const float c = std::cos(a), s = std::sin(a);
        const float hue[20] = {0.213f + c * 0.787f - s * 0.213f,
                               0.715f - c * 0.715f - s * 0.715f,
                               0.072f - c * 0.072f + s * 0.928f,
                               0,
                               0,
                               0.213f - c * 0.213f + s * 0.143f,
                               0.715f + c * 0.285f + s * 0.140f,
                               0.072f - c * 0.072f - s * 0.283f,
                               0,
                               0,
                               0.213f - c * 0.213f - s * 0.787f,
                               0.715f - c * 0.715f + s * 0.715f,
                               0.072f + c * 0.928f + s * 0.072f,
                               0,
                               0,
                               0,
                               0,
                               0,
                               1,
                               0};
        std::copy(std::begin(hue), std::end(hue), m);
    } else if (type == "luminanceToAlpha") {
        // Only the alpha row has weights, and they add up to 1, so white gives alpha 1. Colour
        // becomes black.
        const float lum[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.2125f, 0.7154f, 0.0721f, 0, 0};
        std::copy(std::begin(lum), std::end(lum), m);
    }
    Fbuf out = fbuf_make(ctx, in.linear);
    each_pixel(*ctx, [&](std::size_t i) {
        const float a = in.pix[i * 4 + 3];
        // The matrix applies to colours without alpha multiplied in. A fully transparent pixel
        // counts as black, avoiding a division by zero, but the constant column can still make it
        // visible.
        float v[5] = {0, 0, 0, a, 1};
        if (a > 0)
            for (std::size_t k = 0; k < 3; ++k) v[k] = in.pix[i * 4 + k] / a;
        float o[4];
        for (int r = 0; r < 4; ++r) {
            float s = 0;
            for (int c = 0; c < 5; ++c) s += m[r * 5 + c] * v[c];
            // NaN is tested first because clamp would let it through.
            o[r] = std::isnan(s) ? 0 : std::clamp(s, 0.0f, 1.0f);
        }
        // Multiplied by the new alpha, not the old one, so that the stored colour fits the alpha
        // beside it.
        for (std::size_t k = 0; k < 3; ++k) out.pix[i * 4 + k] = o[k] * o[3];
        out.pix[i * 4 + 3] = o[3];
    });
    return out;
}

// Combines `a` over or against `b` channel by channel. Alpha goes through the same formula as the
// colours, which works because both inputs are premultiplied. Both must be in the same space, as
// the result is labelled with that of `a`. An unknown or absent operator means "over".
Fbuf fe_composite(Filter_Ctx* ctx, const Xml_Element& e, Fbuf a, Fbuf b) {
    const std::string_view op = svg_attr(e, "operator");
    const float k1 = number_attr(e, "k1", 0), k2 = number_attr(e, "k2", 0), k3 = number_attr(e, "k3", 0),
                k4 = number_attr(e, "k4", 0);
    Fbuf out = fbuf_make(ctx, a.linear);
    each_pixel(*ctx, [&](std::size_t i) {
        const float* A = &a.pix[i * 4];
        const float* B = &b.pix[i * 4];
        const float aa = A[3], ab = B[3];
        float r[4];
        for (int c = 0; c < 4; ++c) {
            if (op == "in")
                r[c] = A[c] * ab;
            else if (op == "out")
                r[c] = A[c] * (1 - ab);
            else if (op == "atop")
                r[c] = A[c] * ab + B[c] * (1 - aa);
            else if (op == "xor")
                r[c] = A[c] * (1 - ab) + B[c] * (1 - aa);
            else if (op == "arithmetic")
                r[c] = k1 * A[c] * B[c] + k2 * A[c] + k3 * B[c] + k4;
            else if (op == "lighter")
                r[c] = A[c] + B[c];
            else
                r[c] = A[c] + B[c] * (1 - aa);
        }
        // Alpha is settled first, since it is the upper limit for the colours: a premultiplied
        // colour may not exceed its alpha. "lighter" on alphas 0.7 and 0.6 gives 1.3, stored as 1.
        // In "arithmetic", the k values can push a channel below 0 or above alpha, and this brings
        // it back.
        const float alpha = std::isnan(r[3]) ? 0 : std::clamp(r[3], 0.0f, 1.0f);
        for (std::size_t c = 0; c < 3; ++c) out.pix[i * 4 + c] = std::isnan(r[c]) ? 0 : std::clamp(r[c], 0.0f, alpha);
        out.pix[i * 4 + 3] = alpha;
    });
    return out;
}

// The formulas take premultiplied colours, with `a` on top. The extra terms let each image show
// where the other is transparent: for "multiply" with both opaque they vanish and leave ca * cb,
// and with `b` fully transparent only ca remains. Other modes fall to normal, which is plain
// "over".
Fbuf fe_blend(Filter_Ctx* ctx, const Xml_Element& e, Fbuf a, Fbuf b) {
    const std::string_view mode = svg_attr(e, "mode");
    Fbuf out = fbuf_make(ctx, a.linear);
    each_pixel(*ctx, [&](std::size_t i) {
        const float* A = &a.pix[i * 4];
        const float* B = &b.pix[i * 4];
        const float aa = A[3], ab = B[3];
        for (std::size_t c = 0; c < 3; ++c) {
            const float ca = A[c], cb = B[c];
            float v;
            if (mode == "multiply")
                v = ca * cb + cb * (1 - aa) + ca * (1 - ab);
            else if (mode == "screen")
                v = ca + cb - ca * cb;
            else if (mode == "darken")
                v = std::min(cb * (1 - aa) + ca, ca * (1 - ab) + cb);
            else if (mode == "lighten")
                v = std::max(cb * (1 - aa) + ca, ca * (1 - ab) + cb);
            else
                v = ca + cb * (1 - aa);
            out.pix[i * 4 + c] = v;
        }
        // The same for every mode: two half-transparent layers give 0.5 + 0.5 - 0.25 = 0.75.
        out.pix[i * 4 + 3] = aa + ab - aa * ab;
    });
    return out;
}

// Stacks the inputs in document order, the first at the bottom. A node without a usable `in` takes
// `last`, the output of the primitive before the merge, not the node before it.
Fbuf fe_merge(Filter_Ctx* ctx, const Xml_Element& e, Fbuf last, bool linear) {
    Fbuf acc = fbuf_make(ctx, linear);
    for (const auto& c : e.children) {
        auto* ref = std::get_if<Xml_Element_Ref>(&c);
        if (!ref || svg_name(*ctx->doc, ref->index) != "feMergeNode") continue;
        // This may allocate and so exhaust the budget in the middle of the merge. The region is
        // then empty, and the loop below never indexes the empty view.
        const Fbuf n = filter_input(ctx, svg_attr(ctx->doc->xml.elements[ref->index], "in"), last, linear);
        each_pixel(*ctx, [&](std::size_t i) {
            const float an = n.pix[i * 4 + 3];
            // Source-over on premultiplied values: 0.4 below a node with colour 0.3 and alpha 0.5
            // gives 0.4 * 0.5 + 0.3 = 0.5. `an` is read before the loop and applies to all four
            // channels.
            for (std::size_t k = 0; k < 4; ++k) acc.pix[i * 4 + k] = acc.pix[i * 4 + k] * (1 - an) + n.pix[i * 4 + k];
        });
    }
    return acc;
}

// Takes the largest (dilate) or smallest (erode, also the default) value of each channel in a
// rectangle around the pixel. A maximum over a rectangle is the maximum of row maxima, so two
// one-dimensional passes through `mid` do the job. Without a positive radius on both axes the
// input itself comes back.
Fbuf fe_morphology(Filter_Ctx* ctx, const Xml_Element& e, Fbuf in) {
    const auto n = svg_numbers(svg_attr(e, "radius"));
    if (n.empty()) return in;
    const float rx = n[0], ry = n.size() >= 2 ? n[1] : rx;
    if (!(rx > 0) || !(ry > 0)) return in;
    const bool dilate = svg_attr(e, "operator") == "dilate";
    const auto px = static_cast<std::int64_t>(std::min(round_away(rx * ctx->scale[0]), 4096.0f));
    const auto py = static_cast<std::int64_t>(std::min(round_away(ry * ctx->scale[1]), 4096.0f));
    Fbuf mid = fbuf_make(ctx, in.linear), out = fbuf_make(ctx, in.linear);
    // Measured after the buffers are made: if they were refused, the region is empty and the area
    // is 0.
    const std::int64_t area = (ctx->x1 - ctx->x0) * (ctx->y1 - ctx->y0);
    // Each pass reads up to 2r + 1 pixels per output pixel, and the two together 2 * (px + py) +
    // 2, each charged as half a painted pixel. Radii of 3 and 2 cost 6 per pixel. Charging first
    // keeps a large radius from running before the budget is checked.
    ctx->doc->paint_work += area * (2 * (px + py) + 2) / 2;
    if (ctx->doc->paint_work > ctx->doc->paint_budget) ctx->spent = true;
    if (ctx->spent) return in;
    auto pass = [&](Fbuf from, Fbuf to, bool horizontal, std::int64_t r) {
        for (std::int64_t y = ctx->y0; y < ctx->y1; ++y)
            for (std::int64_t x = ctx->x0; x < ctx->x1; ++x) {
                // The window is cut at the region's edge, so pixels outside take no part in the
                // result. A radius that rounds to 0 leaves only the pixel itself.
                const std::int64_t lo = horizontal ? std::max(x - r, ctx->x0) : std::max(y - r, ctx->y0);
                const std::int64_t hi = horizontal ? std::min(x + r, ctx->x1 - 1) : std::min(y + r, ctx->y1 - 1);
                float v[4];
                std::copy_n(&from.pix[static_cast<std::size_t>((y * ctx->w + x) * 4)], 4, v);
                for (std::int64_t t = lo; t <= hi; ++t) {
                    const std::int64_t sx = horizontal ? t : x, sy = horizontal ? y : t;
                    const float* p = &from.pix[static_cast<std::size_t>((sy * ctx->w + sx) * 4)];
                    for (int c = 0; c < 4; ++c) v[c] = dilate ? std::max(v[c], p[c]) : std::min(v[c], p[c]);
                }
                std::copy_n(v, 4, &to.pix[static_cast<std::size_t>((y * ctx->w + x) * 4)]);
            }
    };
    pass(in, mid, true, px);
    pass(mid, out, false, py);
    return out;
}

std::array<float, 3> normalise(std::array<float, 3> v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero or NaN length gives the zero vector instead of a division by zero. A light lying
    // exactly on the surface point then contributes nothing to the dot products.
    if (!(l > 0)) return {0, 0, 0};
    return {v[0] / l, v[1] / l, v[2] / l};
}

float dot(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Treats the input's alpha as a height map and shades it with one light. Only alpha is read, so
// the space of `in` does not matter; the result is in the space the style asks for. The first
// light child counts, and without one the result is transparent black.
Fbuf fe_lighting(Filter_Ctx* ctx, const Xml_Element& e, Fbuf in, const Svg_Style& style, bool specular) {
    const Svg_Doc& doc = *ctx->doc;
    const Xml_Element* light = nullptr;
    std::string_view kind;
    for (const auto& c : e.children) {
        auto* ref = std::get_if<Xml_Element_Ref>(&c);
        if (!ref) continue;
        const std::string_view name = svg_name(doc, ref->index);
        if (name == "feDistantLight" || name == "fePointLight" || name == "feSpotLight") {
            light = &doc.xml.elements[ref->index];
            kind = name;
            break;
        }
    }
    Fbuf out = fbuf_make(ctx, style.linear_filters);
    if (!light) return out;
    constexpr float deg = 3.1415927f / 180;
    std::array<float, 3> distant{}, position{}, spot_dir{};
    // -2 lies below every cosine, so without a cone angle the cone test further down never cuts
    // anything off.
    float spot_exponent = 1, cone = -2;
    auto place = [&](std::string_view xn, std::string_view yn, std::string_view zn) {
        const float x = number_attr(*light, xn, 0), y = number_attr(*light, yn, 0), z = number_attr(*light, zn, 0);
        const Svg_Xform& m = ctx->xform;
        // Puts the light in the pixel coordinates of the buffer, where it is compared with x and
        // y. Depth has no axis in the transform, so it takes the mean of the two scales.
        return std::array<float, 3>{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f,
                                    z * (ctx->scale[0] + ctx->scale[1]) / 2};
    };
    if (kind == "feDistantLight") {
        const float az = number_attr(*light, "azimuth", 0) * deg, el = number_attr(*light, "elevation", 0) * deg;
        // Already a unit vector, pointing towards the light and the same for every pixel. An
        // elevation of 90 degrees points straight out of the image.
        distant = {std::cos(az) * std::cos(el), std::sin(az) * std::cos(el), std::sin(el)};
    } else {
        position = place("x", "y", "z");
        if (kind == "feSpotLight") {
            const auto target = place("pointsAtX", "pointsAtY", "pointsAtZ");
            spot_dir = normalise({target[0] - position[0], target[1] - position[1], target[2] - position[2]});
            spot_exponent = number_attr(*light, "specularExponent", 1);
            // The cone is kept as a cosine so that it can be compared with a dot product without
            // an inverse function: 60 degrees gives 0.5.
            if (!svg_attr(*light, "limitingConeAngle").empty())
                cone = std::cos(std::abs(number_attr(*light, "limitingConeAngle", 0)) * deg);
        }
    }
    const float surface = number_attr(e, "surfaceScale", 1);
    const float kd = number_attr(e, "diffuseConstant", 1), ks = number_attr(e, "specularConstant", 1);
    float exponent = number_attr(e, "specularExponent", 1);
    if (specular) exponent = std::clamp(exponent, 1.0f, 128.0f);
    Rgba lc = paint_color(style.lighting_color, style);
    if (style.linear_filters)
        for (int k = 0; k < 3; ++k) lc[static_cast<std::size_t>(k)] = to_linear(lc[static_cast<std::size_t>(k)]);
    auto I = [&](std::int64_t x, std::int64_t y) {
        // Neighbours beyond the edge repeat the edge pixel, so the 3 by 3 window can be read
        // anywhere. The clamp needs a region that is not empty, which holds because it is called
        // only from inside the pixel loop.
        x = std::clamp(x, ctx->x0, ctx->x1 - 1);
        y = std::clamp(y, ctx->y0, ctx->y1 - 1);
        return in.pix[static_cast<std::size_t>((y * ctx->w + x) * 4 + 3)];
    };
    for (std::int64_t y = ctx->y0; y < ctx->y1; ++y)
        for (std::int64_t x = ctx->x0; x < ctx->x1; ++x) {
            // Slope from a Sobel kernel, whose weights 1, 2, 1 add up to 4, hence the 0.25. With
            // alpha 0 in the left column, 1 in the right and a surface scale of 1, nx is -1: the
            // normal leans towards the lower side. A flat area gives (0, 0, 1).
            const float nx = -surface * 0.25f *
                             ((I(x + 1, y - 1) + 2 * I(x + 1, y) + I(x + 1, y + 1)) -
                              (I(x - 1, y - 1) + 2 * I(x - 1, y) + I(x - 1, y + 1)));
            const float ny = -surface * 0.25f *
                             ((I(x - 1, y + 1) + 2 * I(x, y + 1) + I(x + 1, y + 1)) -
                              (I(x - 1, y - 1) + 2 * I(x, y - 1) + I(x + 1, y - 1)));
            const auto N = normalise({nx, ny, 1});
            std::array<float, 3> L = distant;
            // From the surface point, at height surface * alpha, to the light, so the direction
            // changes from pixel to pixel.
            if (kind != "feDistantLight")
                L = normalise({position[0] - static_cast<float>(x), position[1] - static_cast<float>(y),
                               position[2] - surface * I(x, y)});
            std::array<float, 3> color{lc[0], lc[1], lc[2]};
            if (kind == "feSpotLight") {
                // `L` points to the light and `spot_dir` away from it, so the sign is turned to
                // get the cosine of the angle off the beam's axis: 1 in the middle, 0 or less
                // behind the light. A smaller cosine than `cone` is outside the beam and gets no
                // light.
                const float d = -dot(L, spot_dir);
                const float f = d <= 0 || d < cone ? 0 : std::pow(d, spot_exponent);
                for (auto& c : color) c *= f;
            }
            float* o = &out.pix[static_cast<std::size_t>((y * ctx->w + x) * 4)];
            if (!specular) {
                const float f = kd * std::max(dot(N, L), 0.0f);
                for (std::size_t k = 0; k < 3; ++k)
                    o[k] = std::isnan(f * color[k]) ? 0 : std::clamp(f * color[k], 0.0f, 1.0f);
                // Diffuse light is opaque throughout, so its colours need no multiplication by
                // alpha.
                o[3] = 1;
            } else {
                // The halfway vector between the light and a viewer looking straight down at the
                // image, at (0, 0, 1). The highlight peaks where the surface normal coincides with
                // it.
                const auto H = normalise({L[0], L[1], L[2] + 1});
                const float f = ks * std::pow(std::max(dot(N, H), 0.0f), exponent);
                for (std::size_t k = 0; k < 3; ++k)
                    o[k] = std::isnan(f * color[k]) ? 0 : std::clamp(f * color[k], 0.0f, 1.0f);
                // Alpha is the brightest channel, so the colours never exceed it and count as
                // premultiplied. Unlit parts come out transparent, so the highlight can be laid
                // over the picture.
                o[3] = std::max({o[0], o[1], o[2]});
            }
        }
    return out;
}

}  // namespace

// Finds the filter and works out which pixels it covers, without making buffers. Nothing is
// returned if the id does not name a filter or if that filter is already being applied further up,
// which would recurse without end. The caller sizes the layer from the result before it calls
// svg_filter_apply.
std::optional<Svg_Filter_Place> svg_filter_place(Svg_Doc* doc, std::string_view id, std::uint32_t element,
                                                 const Svg_Xform& xform, int width, int height) {
    auto it = doc->ids.find(id);
    if (it == doc->ids.end() || svg_name(*doc, it->second) != "filter") return std::nullopt;
    Svg_Filter_Place place;
    place.filter = it->second;
    if (std::find(doc->ref_stack.begin(), doc->ref_stack.end(), place.filter) != doc->ref_stack.end())
        return std::nullopt;
    if (doc->mask_depth == 0) doc->used_fixed = true;
    const Xml_Element& fe = doc->xml.elements[place.filter];
    place.bbox_region = svg_attr(fe, "filterUnits") != "userSpaceOnUse";
    place.bbox_primitives = svg_attr(fe, "primitiveUnits") == "objectBoundingBox";
    if (place.bbox_region || place.bbox_primitives) {
        // The box is measured only when one of the two units depends on it, and in the element's
        // own coordinates, hence the identity transform.
        svg_bbox_add(doc, element, Svg_Xform{}, false, doc->root_style, &place.box);
        const Svg_Box& box = place.box;
        // A box without width or height gives nothing to measure fractions against, so the element
        // is marked as vanishing. The negated comparisons also catch NaN.
        if (!box.valid || !(box.max[0] - box.min[0] > 0) || !(box.max[1] - box.min[1] > 0)) {
            place.vanishes = true;
            return place;
        }
    }
    const auto [rx, ry, rw, rh] = svg_region(*doc, place.filter, place.bbox_region, place.box);
    float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    // All four corners are transformed, because under a rotation or skew any of them can be the
    // extreme one. The result is the upright rectangle around them.
    for (auto [px, py] : {std::array<float, 2>{rx, ry}, {rx + rw, ry}, {rx, ry + rh}, {rx + rw, ry + rh}}) {
        const float X = xform.a * px + xform.c * py + xform.e, Y = xform.b * px + xform.d * py + xform.f;
        min_x = std::min(min_x, X), max_x = std::max(max_x, X);
        min_y = std::min(min_y, Y), max_y = std::max(max_y, Y);
    }
    auto clamp_to = [](float v, int hi) {
        // The range is limited before the cast, as converting NaN or an oversized float to int is
        // undefined.
        if (std::isnan(v)) return 0;
        return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(hi)));
    };
    // Rounded outwards so that pixels partly covered are included: 10.3 to 20.1 becomes 10 to 21.
    place.x0 = clamp_to(std::floor(min_x), width), place.x1 = clamp_to(std::ceil(max_x), width);
    place.y0 = clamp_to(std::floor(min_y), height), place.y1 = clamp_to(std::ceil(max_y), height);
    // If every corner is NaN, the minimum stays at plus infinity and the maximum at minus
    // infinity, which clamp to `width` and 0. This turns such a reversed range into an empty one.
    place.x1 = std::max(place.x1, place.x0), place.y1 = std::max(place.y1, place.y0);
    // Every chain that changes the picture holds the source and a result at once: a region
    // too large for both is given up before any buffer is made.
    place.given_up = 2 * std::int64_t{place.x1 - place.x0} * (place.y1 - place.y0) > filter_pixels_max;
    return place;
}

void svg_filter_apply(Svg_Doc* doc, const Svg_Filter_Place& place, const Svg_Xform& xform, Svg_Canvas layer) {
    const std::uint32_t filter = place.filter;
    // Marks the filter as in use so that svg_filter_place refuses it meanwhile. The matching pop
    // is at the end, so a return in between would leave it blocked.
    doc->ref_stack.push_back(filter);
    const Xml_Element& fe = doc->xml.elements[filter];
    const Svg_Box& box = place.box;
    // The layer covers the filter region, which is all that can reach the output: a small
    // filtered element on a large canvas costs its own size.
    Filter_Ctx ctx;
    ctx.doc = doc;
    ctx.w = layer.width;
    ctx.h = layer.height;
    ctx.xform = xform;
    ctx.x0 = 0, ctx.y0 = 0, ctx.x1 = ctx.w, ctx.y1 = ctx.h;
    // The lengths of the transformed unit vectors, which a rotation leaves unchanged: a = 3 and b
    // = 4 give 5 pixels per unit along x.
    ctx.scale = {std::sqrt(xform.a * xform.a + xform.b * xform.b), std::sqrt(xform.c * xform.c + xform.d * xform.d)};
    if (place.bbox_primitives)
        ctx.scale = {ctx.scale[0] * (box.max[0] - box.min[0]), ctx.scale[1] * (box.max[1] - box.min[1])};
    // The layer is the source graphic itself, counted as a buffer of the chain: no primitive
    // writes to its inputs, and the result goes over the layer only once the chain is done.
    if (fbuf_admit(&ctx)) ctx.source = {layer.pixels, false};
    Fbuf last = ctx.source;
    const Svg_Style filter_style = svg_style_chain(doc, filter);
    for (const auto& c : fe.children) {
        auto* ref = std::get_if<Xml_Element_Ref>(&c);
        if (!ref || doc->xml.elements[ref->index].kind != Xml_Kind::Element) continue;
        const std::string_view name = svg_name(*doc, ref->index);
        // Children with other names are passed over entirely: they neither change `last` nor
        // register a result.
        if (name.size() < 2 || !name.starts_with("fe")) continue;
        if (ctx.spent) break;
        const Xml_Element& pe = doc->xml.elements[ref->index];
        const Svg_Style style = svg_style(doc, ref->index, filter_style);
        const bool linear = style.linear_filters;
        const Fbuf in = filter_input(&ctx, svg_attr(pe, "in"), last, linear);
        // The input is this primitive's own where it is none of the buffers a later one reads.
        const bool own = in && in.pix.data() != last.pix.data() && in.pix.data() != ctx.source.pix.data() &&
                         in.pix.data() != ctx.source_alpha.pix.data() &&
                         std::none_of(ctx.results.begin(), ctx.results.end(),
                                      [&](const auto& r) { return r.second.pix.data() == in.pix.data(); });
        // The default for a primitive with an "fe" name that no branch handles: its input passes
        // through, and its `result` name still works.
        Fbuf result = in;
        if (name == "feFlood") {
            result = fe_flood(&ctx, style, linear);
        } else if (name == "feOffset") {
            result = fe_offset(&ctx, pe, in);
        } else if (name == "feGaussianBlur") {
            result = fe_blur(&ctx, pe, in, own);
        } else if (name == "feColorMatrix") {
            result = fe_color_matrix(&ctx, pe, in);
        } else if (name == "feComposite" || name == "feBlend") {
            // `in2` resolves like `in`, with the same fallback to the previous output, and in the
            // same space, as both functions require.
            const Fbuf in2 = filter_input(&ctx, svg_attr(pe, "in2"), last, linear);
            result = name == "feComposite" ? fe_composite(&ctx, pe, in, in2) : fe_blend(&ctx, pe, in, in2);
        } else if (name == "feMerge") {
            result = fe_merge(&ctx, pe, last, linear);
        } else if (name == "feMorphology") {
            result = fe_morphology(&ctx, pe, in);
        } else if (name == "feDiffuseLighting" || name == "feSpecularLighting") {
            result = fe_lighting(&ctx, pe, in, style, name == "feSpecularLighting");
        }
        if (const std::string_view r = svg_attr(pe, "result"); !r.empty())
            ctx.results.insert_or_assign(std::string(r), result);
        last = result;
    }
    // The result goes over the layer, turned to sRGB on the way where it is linear: no buffer
    // of the converted result beside it.
    if (last.linear) {
        // The conversion is charged like a buffer although it writes straight to the layer. If the
        // charge is refused, the layer is not touched and the element stays as drawn.
        if (fbuf_admit(&ctx) && !ctx.spent) fbuf_space_into(ctx, last, layer.pixels);
    } else if (!ctx.spent && last.pix.data() != layer.pixels.data()) {
        // When nothing replaced the source, `last` still is the layer and there is nothing to
        // copy.
        std::copy(last.pix.begin(), last.pix.end(), layer.pixels.begin());
    }
    doc->ref_stack.pop_back();
}

}  // namespace veska
