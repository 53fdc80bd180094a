// A window's first frame drawn on the CPU from the frame's batches, as the UI shaders without
// the other kinds draw them, while the device draws the same frame: on a software driver the
// first draw compiles the shaders for its state, which would otherwise hold the window's first
// picture back.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "gpu/internal.hpp"

namespace gpu {

namespace {

// Each byte's linear value, and the linear values half-way between neighbouring bytes, where
// the encoding rounds up to the next byte.
struct Srgb_Table {
    std::array<float, 256> decode{};
    std::array<float, 255> rounds_up{};
    Srgb_Table() {
        for (int i = 0; i < 256; ++i) decode[std::size_t(i)] = srgb_decode(float(i) / 255);
        for (int i = 0; i < 255; ++i) rounds_up[std::size_t(i)] = srgb_decode((float(i) + 0.5f) / 255);
    }
};
const Srgb_Table& srgb() {
    static const Srgb_Table t;
    return t;
}

// A linear value as the nearest sRGB-encoded byte.
std::uint8_t encode(float v) {
    const auto& up = srgb().rounds_up;
    return std::uint8_t(std::upper_bound(up.begin(), up.end(), v) - up.begin());
}

// A page's texels as the frame's uploads leave them, kept for the box the uploads reach
// (texels outside it, which no upload reached, are zero).
struct Page_Texels {
    std::uint32_t index = 0;  // the page's table index + 1
    Page_Format format = Page_Format::Alpha8;
    std::array<std::uint32_t, 2> size{};    // the page's
    std::array<std::uint32_t, 2> lo{}, hi{};  // the box, [lo, hi)
    std::vector<std::uint8_t> bytes;        // the box's texels, rows packed
};

// The page's texel (x, y), clamped to its edge, as linear RGBA.
std::array<float, 4> texel(const Page_Texels& p, std::int64_t x, std::int64_t y) {
    x = std::clamp<std::int64_t>(x, 0, std::int64_t(p.size[0]) - 1);
    y = std::clamp<std::int64_t>(y, 0, std::int64_t(p.size[1]) - 1);
    bool in = x >= p.lo[0] && x < p.hi[0] && y >= p.lo[1] && y < p.hi[1];
    std::size_t at = in ? std::size_t(y - p.lo[1]) * (p.hi[0] - p.lo[0]) + std::size_t(x - p.lo[0]) : 0;
    if (p.format == Page_Format::Alpha8) return {in ? float(p.bytes[at]) / 255 : 0, 0, 0, 1};
    if (!in) return {0, 0, 0, 0};
    const std::uint8_t* t = &p.bytes[at * 4];
    const auto& d = srgb().decode;
    return {d[t[0]], d[t[1]], d[t[2]], float(t[3]) / 255};
}

// Bilinear sampling at normalised coordinates, edges clamped, as the UI sampler does.
std::array<float, 4> sample(const Page_Texels& p, float u, float v) {
    float x = u * float(p.size[0]) - 0.5f, y = v * float(p.size[1]) - 0.5f;
    float fx = std::floor(x), fy = std::floor(y);
    float ax = x - fx, ay = y - fy;
    auto ix = std::int64_t(fx), iy = std::int64_t(fy);
    std::array<float, 4> a = texel(p, ix, iy), b = texel(p, ix + 1, iy), c = texel(p, ix, iy + 1),
                         d = texel(p, ix + 1, iy + 1);
    std::array<float, 4> out{};
    for (int i = 0; i < 4; ++i) {
        float top = a[i] + (b[i] - a[i]) * ax, bottom = c[i] + (d[i] - c[i]) * ax;
        out[i] = top + (bottom - top) * ay;
    }
    return out;
}

float coverage(float d) {
    return std::clamp(0.5f - d, 0.0f, 1.0f);
}

float luma(const Vec4& c) {
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

float smoothstep(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The signed distance from a pixel centre to the vertex's rounded rectangle.
float quad_distance(const Vertex& v, Vec2 pos) {
    Corners square;
    square.bits = std::uint8_t((v.kind >> kind::square_shift) & 15u);
    Vec2 h{v.rect[2] * 0.5f, v.rect[3] * 0.5f};
    return round_rect_distance({pos[0] - v.rect[0] - h[0], pos[1] - v.rect[1] - h[1]}, h, v.radius, square);
}

// The UI fragment shader of the plain kinds at one pixel centre: straight linear colour.
Vec4 shade(const Vertex& v, Vec2 pos, const Vec4& color, Vec2 uv, const Page_Texels* page) {
    std::uint32_t k = v.kind & 255u;
    auto distance = [&] { return quad_distance(v, pos); };
    auto s = [&] { return page ? sample(*page, uv[0], uv[1]) : std::array<float, 4>{}; };
    if (k == kind::quad) {
        float d = distance(), outer = coverage(d);
        Vec4 c = color;
        if (v.border_w > 0) {
            float inner = coverage(d + v.border_w);
            float a = v.border[3] + (color[3] - v.border[3]) * inner;
            for (int i = 0; i < 3; ++i) {
                float pre = v.border[i] * v.border[3] + (color[i] * color[3] - v.border[i] * v.border[3]) * inner;
                c[i] = pre / std::max(a, 0.000001f);
            }
            c[3] = a;
        }
        return {c[0], c[1], c[2], c[3] * outer};
    }
    if (k == kind::alpha_glyph) {
        float gamma = 0.62f + (1.0f - 0.62f) * smoothstep(0.0f, 0.35f, luma(color));
        return {color[0], color[1], color[2], color[3] * std::pow(s()[0], gamma)};
    }
    if (k == kind::image) {
        std::array<float, 4> t = s();
        return {t[0] * color[0], t[1] * color[1], t[2] * color[2], t[3] * color[3] * coverage(distance())};
    }
    std::array<float, 4> t = s();  // a colour glyph
    return {t[0], t[1], t[2], t[3] * color[3]};
}

}  // namespace

bool draw_on_cpu(const Renderer& r, const Target_State& ts, std::vector<std::uint8_t>& rgba) {
    if (ts.transparent) return false;
    const std::uint32_t w = ts.extent.width, h = ts.extent.height;
    if (w == 0 || h == 0) return false;
    // Only what the plain shaders draw, from pages whose every texel this frame uploads.
    std::vector<Page_Texels> pages;
    for (const Batch& b : r.batches) {
        if (b.count == 0) continue;
        if (b.kind != Batch_Kind::Draw || !b.plain) return false;
        if (b.page == no_page || std::ranges::find(pages, std::uint32_t(b.page), &Page_Texels::index) != pages.end())
            continue;
        if (!page_valid(r, b.page)) return false;
        const Page_State& ps = r.pages[std::uint32_t(b.page) - 1];
        if (ps.initialized || ps.canvas || ps.imported || ps.levels > 1) return false;
        Page_Texels t{.index = std::uint32_t(b.page), .format = ps.format, .size = ps.size};
        t.lo = ps.size;
        pages.push_back(std::move(t));
    }
    // The box each page's uploads reach, then their texels copied into it.
    auto fits = [](const Upload& u, const Page_Texels& p) {
        return u.staging.ptr && u.w > 0 && u.h > 0 && u.x + u.w <= p.size[0] && u.y + u.h <= p.size[1];
    };
    for (const Upload& u : r.uploads) {
        auto it = std::ranges::find(pages, std::uint32_t(u.page), &Page_Texels::index);
        if (it == pages.end() || !fits(u, *it)) continue;
        it->lo = {std::min(it->lo[0], u.x), std::min(it->lo[1], u.y)};
        it->hi = {std::max(it->hi[0], u.x + u.w), std::max(it->hi[1], u.y + u.h)};
    }
    for (Page_Texels& p : pages) {
        if (p.hi[0] <= p.lo[0] || p.hi[1] <= p.lo[1]) p.lo = p.hi = {0, 0};
        p.bytes.assign(std::size_t(p.hi[0] - p.lo[0]) * (p.hi[1] - p.lo[1]) * texel_bytes(p.format), 0);
    }
    for (const Upload& u : r.uploads) {
        auto it = std::ranges::find(pages, std::uint32_t(u.page), &Page_Texels::index);
        if (it == pages.end() || !fits(u, *it)) continue;
        std::uint32_t tb = texel_bytes(it->format), stride = it->hi[0] - it->lo[0];
        const auto* src = static_cast<const std::uint8_t*>(u.staging.ptr);
        for (std::uint32_t row = 0; row < u.h; ++row)
            std::memcpy(&it->bytes[(std::size_t(u.y - it->lo[1] + row) * stride + (u.x - it->lo[0])) * tb],
                        src + std::size_t(row) * u.w * tb, std::size_t(u.w) * tb);
    }

    // The clear, premultiplied, then each quad of each batch blended over in linear light, the
    // image holding sRGB-encoded bytes between draws as the device's does.
    rgba.resize(std::size_t(w) * h * 4);
    const Vec4& clear = r.clears[0];
    std::array<std::uint8_t, 4> cleared{encode(clear[0] * clear[3]), encode(clear[1] * clear[3]),
                                        encode(clear[2] * clear[3]), 255};
    for (std::size_t i = 0; i < rgba.size(); i += 4) std::memcpy(&rgba[i], cleared.data(), 4);
    const auto& d = srgb().decode;
    Vec4 opaque{-1, -1, -1, -1};
    std::array<std::uint8_t, 4> opaque_bytes{0, 0, 0, 255};
    // The shaded colour `s` (straight, alpha within (0, 1]) over the pixel at `p`.
    auto put = [&](std::uint8_t* p, const Vec4& s, float a) {
        if (a >= 1) {  // most pixels of a shape: its colour alone, the same bytes again
            if (s != opaque) {
                opaque = s;
                for (int i = 0; i < 3; ++i) opaque_bytes[std::size_t(i)] = encode(std::clamp(s[i], 0.0f, 1.0f));
            }
            std::memcpy(p, opaque_bytes.data(), 4);
            return;
        }
        for (int i = 0; i < 3; ++i) p[i] = encode(std::clamp(s[i], 0.0f, 1.0f) * a + d[p[i]] * (1 - a));
    };
    for (const Batch& b : r.batches) {
        const Page_Texels* page = nullptr;
        if (b.page != no_page) page = &*std::ranges::find(pages, std::uint32_t(b.page), &Page_Texels::index);
        std::int64_t sx0 = std::max<std::int64_t>(b.scissor.x, 0), sy0 = std::max<std::int64_t>(b.scissor.y, 0);
        std::int64_t sx1 = std::min<std::int64_t>(std::int64_t(b.scissor.x) + b.scissor.w, w);
        std::int64_t sy1 = std::min<std::int64_t>(std::int64_t(b.scissor.y) + b.scissor.h, h);
        for (std::uint32_t q = b.first; q + 6 <= b.first + b.count && q + 6 <= r.verts.size(); q += 6) {
            // TL, TR, BR, TL, BR, BL: an axis-aligned box; colours vary along one side at most.
            const Vertex &tl = r.verts[q], &tr = r.verts[q + 1], &br = r.verts[q + 2], &bl = r.verts[q + 5];
            float x0 = tl.pos[0], y0 = tl.pos[1], x1 = br.pos[0], y1 = br.pos[1];
            if (!(x1 > x0 && y1 > y0)) continue;
            // Pixels whose centres lie in [x0, x1) × [y0, y1).
            std::int64_t px0 = std::max(sx0, std::int64_t(std::ceil(x0 - 0.5f)));
            std::int64_t px1 = std::min(sx1, std::int64_t(std::ceil(x1 - 0.5f)));
            std::int64_t py0 = std::max(sy0, std::int64_t(std::ceil(y0 - 0.5f)));
            std::int64_t py1 = std::min(sy1, std::int64_t(std::ceil(y1 - 0.5f)));
            // A rectangle of one colour shades every pixel it wholly covers (its border's too,
            // if any) alike; those of a row lie next to each other, as the shape is convex.
            const bool one_colour = (tl.kind & 255u) == kind::quad && tl.color == tr.color &&
                                    tl.color == br.color && tl.color == bl.color;
            auto covered = [&](std::int64_t x, float cy) {
                float dist = quad_distance(tl, {float(x) + 0.5f, cy});
                return coverage(dist) >= 1 && (tl.border_w <= 0 || coverage(dist + tl.border_w) >= 1);
            };
            for (std::int64_t y = py0; y < py1; ++y) {
                float cy = float(y) + 0.5f, ty = (cy - y0) / (y1 - y0);
                std::uint8_t* row = &rgba[std::size_t(y) * w * 4];
                auto pixel = [&](std::int64_t x) {
                    float cx = float(x) + 0.5f, tx = (cx - x0) / (x1 - x0);
                    Vec4 color;
                    for (int i = 0; i < 4; ++i) {
                        float top = tl.color[i] + (tr.color[i] - tl.color[i]) * tx;
                        float bottom = bl.color[i] + (br.color[i] - bl.color[i]) * tx;
                        color[i] = top + (bottom - top) * ty;
                    }
                    Vec2 uv{tl.uv[0] + (br.uv[0] - tl.uv[0]) * tx, tl.uv[1] + (br.uv[1] - tl.uv[1]) * ty};
                    Vec4 s = shade(tl, {cx, cy}, color, uv, page);
                    float a = std::clamp(s[3], 0.0f, 1.0f);
                    if (a > 0) put(row + std::size_t(x) * 4, s, a);
                };
                std::int64_t x = px0, end = px1;
                if (one_colour) {
                    while (x < end && !covered(x, cy)) pixel(x++);
                    while (end > x && !covered(end - 1, cy)) pixel(--end);
                }
                if (!one_colour || x == end) {
                    for (; x < end; ++x) pixel(x);
                    continue;
                }
                // The covered pixels: the first one shaded, the rest take what it came to.
                Vec4 color = tl.color;
                Vec4 s = shade(tl, {float(x) + 0.5f, cy}, color, {}, nullptr);
                float a = std::clamp(s[3], 0.0f, 1.0f);
                if (a <= 0) continue;
                if (a >= 1) {
                    put(row + std::size_t(x) * 4, s, a);
                    for (std::int64_t i = x + 1; i < end; ++i) std::memcpy(row + std::size_t(i) * 4, opaque_bytes.data(), 4);
                    continue;
                }
                // See-through over runs of the same bytes: each run's blend once.
                std::array<std::uint8_t, 3> under{}, over{};
                bool known = false;
                for (std::int64_t i = x; i < end; ++i) {
                    std::uint8_t* p = row + std::size_t(i) * 4;
                    if (!known || std::memcmp(p, under.data(), 3) != 0) {
                        std::memcpy(under.data(), p, 3);
                        put(p, s, a);
                        std::memcpy(over.data(), p, 3);
                        known = true;
                        continue;
                    }
                    std::memcpy(p, over.data(), 3);
                }
            }
        }
    }
    return true;
}

bool draw_ahead(Renderer& r, std::span<const Cmd> cmds, Vec4 clear, std::array<std::uint32_t, 2> size,
                std::vector<std::uint8_t>& rgba) {
    if (r.device || size[0] == 0 || size[1] == 0) return false;
    // As an opaque window's image of the format the device is made ahead for (sRGB) holds it.
    Target_State ts;
    ts.extent = {size[0], size[1]};
    build_batches(r, cmds, size, {}, clear, true);
    return draw_on_cpu(r, ts, rgba);
}

}  // namespace gpu
