/*
 * Turns boxes, shadows, glyphs and pictures into quads of four vertices and six indices, appended
 * to a batch that is later drawn range by range. The functions that take a `Renderer` work on the
 * batch and sizes of the target in `r.cur`, and either forward to the `batch_*` functions or build
 * their quad with the same helpers. `batch_begin` has to come first, since it opens the range that
 * the first indices fall into. Between operations the last range is on the default set, so plain
 * quads can simply be appended to it.
 */
#include "morrin/draw.hpp"

#include <algorithm>
#include <cmath>

#include "morrin/renderer.hpp"

namespace morrin {
namespace {

Color faded(Color c, const Batch_Frame& f) {
    c[3] *= f.alpha_multiplier;
    return c;
}

// A corner radius no larger than half of either side; a radius that is no number takes that bound.
float radius_bound(float radius, float w, float h) {
    float bound = std::min(w / 2, h / 2);
    // `std::min` would hand back a NaN given as its first argument, so it is caught before. A
    // radius of 20 on a 100 by 30 box gives min(20, 15) = 15.
    if (std::isnan(radius)) return bound;
    return std::min(radius, bound);
}

// Four vertices top-left, top-right, bottom-right, bottom-left and their two triangles.
void push_quad(Batch& b, const std::array<Vertex, 4>& v) {
    // Indices count from the start of the whole vertex list, so the base is taken before the
    // insert: with 8 vertices present, the quad adds 8, 9, 10, 8, 10, 11.
    auto base = std::uint32_t(b.vertices.size());
    b.vertices.insert(b.vertices.end(), v.begin(), v.end());
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) b.indices.push_back(base + i);
}

std::array<Vertex, 4> corners(float x0, float y0, float x1, float y1, Vertex like) {
    std::array<Vertex, 4> v{like, like, like, like};
    v[0].pos = {x0, y0};
    v[1].pos = {x1, y0};
    v[2].pos = {x1, y1};
    v[3].pos = {x0, y1};
    return v;
}

Rect current_clip(const Batch& b, const Batch_Frame& f) {
    if (!b.clip_stack.empty()) return b.clip_stack.back();
    return {0, 0, float(f.fb_size[0]), float(f.fb_size[1])};
}

// Opens a range with this scissor, reusing the last range while it holds no indices.
void open_range(Batch& b, std::array<std::uint32_t, 4> scissor, bool keep_set, VkDescriptorSet set) {
    auto count = std::uint32_t(b.indices.size());
    // A clip pushed and popped with no drawing between thus adds one range, not two. With
    // `keep_set` a reused range retains its set and a new one starts on the default.
    if (!b.ranges.empty() && b.ranges.back().index_start == count) {
        b.ranges.back().clip = scissor;
        if (!keep_set) b.ranges.back().bind_group = set;
        return;
    }
    b.ranges.push_back({scissor, count, keep_set ? VK_NULL_HANDLE : set});
}

Batch& batch_of(Renderer& r) {
    return r.cur->batch;
}
const Batch_Frame& frame_of(Renderer& r) {
    return r.cur->sizes;
}

}  // namespace

std::array<std::uint32_t, 4> scissor_of(const Rect& r, const Batch_Frame& f) {
    // Edges are truncated first and the size is their difference, so rectangles that share a
    // logical edge meet on the same pixel. At scale 1.5, x 3 and width 4 give edges 4.5 and 10.5,
    // cut to 4 and 10, so 6 pixels.
    auto px = [&](float v) { return std::int64_t(std::trunc(v * f.scale)); };
    std::int64_t x0 = std::max<std::int64_t>(0, px(r.x));
    std::int64_t x1 = std::min<std::int64_t>(f.fb_size_px[0], px(r.x + r.w));
    std::int64_t y0 = std::max<std::int64_t>(0, px(r.y));
    std::int64_t y1 = std::min<std::int64_t>(f.fb_size_px[1], px(r.y + r.h));
    if (x0 >= x1 || y0 >= y1) return {0, 0, 0, 0};
    return {std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
}

void batch_begin(Batch& b, const Batch_Frame& f) {
    b.vertices.clear();
    b.indices.clear();
    b.ranges.clear();
    b.clip_stack.clear();
    // Truncates as `scissor_of` does, so the first range matches what popping back to an empty
    // clip stack yields: 801 units at scale 1.5 give 1201, even in a frame of 1202 pixels.
    auto w = std::min<std::int64_t>(f.fb_size_px[0], std::int64_t(std::trunc(f.fb_size[0] * f.scale)));
    auto h = std::min<std::int64_t>(f.fb_size_px[1], std::int64_t(std::trunc(f.fb_size[1] * f.scale)));
    Batch_Range first{};
    if (w > 0 && h > 0) first.clip = {0, 0, std::uint32_t(w), std::uint32_t(h)};
    b.ranges.push_back(first);
}

void batch_rect(Batch& b, const Batch_Frame& f, Rect rect, Color color, float radius) {
    Vertex like{.color = faded(color, f),
                .center = {rect.x + rect.w / 2, rect.y + rect.h / 2},
                .half_size = {rect.w / 2, rect.h / 2},
                .radius = radius_bound(radius, rect.w, rect.h),
                .kind = float(Vertex_Kind::Box)};
    push_quad(b, corners(rect.x, rect.y, rect.x + rect.w, rect.y + rect.h, like));
}

void batch_shadow(Batch& b, const Batch_Frame& f, Rect rect, float radius, float blur, Color color,
                  std::array<float, 2> offset) {
    // Written this way round, the test refuses NaN along with zero and negative blurs.
    if (!(blur > 0)) return;
    float x = rect.x + offset[0], y = rect.y + offset[1];
    Vertex like{.color = faded(color, f),
                .center = {x + rect.w / 2, y + rect.h / 2},
                .half_size = {rect.w / 2, rect.h / 2},
                .radius = radius_bound(radius, rect.w, rect.h),
                .kind = float(Vertex_Kind::Shadow),
                .uv = {blur, 0}};
    // The quad reaches `blur` beyond the shape on each side, while centre and half size still
    // describe the unblurred rectangle: a 100 by 40 box with blur 10 gets a 120 by 60 quad and
    // half sizes 50 and 20.
    push_quad(b, corners(x - blur, y - blur, x + rect.w + blur, y + rect.h + blur, like));
}

namespace {

// Glyph or picture corners with their texture corners.
std::array<Vertex, 4> textured(float x0, float y0, float x1, float y1, std::array<float, 2> uv0,
                               std::array<float, 2> uv1, const Vertex& like) {
    auto v = corners(x0, y0, x1, y1, like);
    v[0].uv = {uv0[0], uv0[1]};
    v[1].uv = {uv1[0], uv0[1]};
    v[2].uv = {uv1[0], uv1[1]};
    v[3].uv = {uv0[0], uv1[1]};
    return v;
}
// A quad in a range of its own that samples `set`, the range after it back on the default.
void push_on_set(Batch& b, const Batch_Frame& f, VkDescriptorSet set, const std::array<Vertex, 4>& v) {
    auto scissor = scissor_of(current_clip(b, f), f);
    // The range pushed after the quad goes back to the default set at once, or later plain quads
    // would sample this texture. Two pictures on an empty batch give ranges starting at 0, 6 and
    // 12.
    open_range(b, scissor, false, set);
    push_quad(b, v);
    b.ranges.push_back({scissor, std::uint32_t(b.indices.size()), VK_NULL_HANDLE});
}

}  // namespace

void batch_glyph_on(Batch& b, const Batch_Frame& f, VkDescriptorSet set, float x0, float y0, float x1, float y1,
                    float u0, float v0, float u1, float v1, Color color) {
    Vertex like{.color = faded(color, f), .kind = float(Vertex_Kind::Glyph)};
    push_on_set(b, f, set, textured(x0, y0, x1, y1, {u0, v0}, {u1, v1}, like));
}

void batch_image(Batch& b, const Batch_Frame& f, VkDescriptorSet set, std::array<float, 2> pos,
                 std::array<float, 2> size, std::array<float, 2> uv0, std::array<float, 2> uv1, Color color,
                 float radius) {
    Vertex like{.color = faded(color, f), .kind = float(Vertex_Kind::Image)};
    // A NaN radius fails this test and means square corners here, whereas `batch_rect` gives it
    // the largest radius.
    if (radius > 0) {
        like.center = {pos[0] + size[0] / 2, pos[1] + size[1] / 2};
        like.half_size = {size[0] / 2, size[1] / 2};
        like.radius = radius_bound(radius, size[0], size[1]);
    }
    push_on_set(b, f, set, textured(pos[0], pos[1], pos[0] + size[0], pos[1] + size[1], uv0, uv1, like));
}

void batch_push_clip(Batch& b, const Batch_Frame& f, Rect rect) {
    Rect clip = rect;
    if (!b.clip_stack.empty()) {
        const Rect& top = b.clip_stack.back();
        float left = std::max(rect.x, top.x), up = std::max(rect.y, top.y);
        float right = std::min(rect.x + rect.w, top.x + top.w), down = std::min(rect.y + rect.h, top.y + top.h);
        // Rectangles that do not overlap give a default `Rect` instead of negative sizes. It is
        // pushed all the same, so pushes and pops stay paired.
        clip = right > left && down > up ? Rect{left, up, right - left, down - up} : Rect{};
    }
    // `top` refers into this vector and may dangle once the push grows it, so `clip` is complete
    // before.
    b.clip_stack.push_back(clip);
    open_range(b, scissor_of(clip, f), true, VK_NULL_HANDLE);
}

void batch_pop_clip(Batch& b, const Batch_Frame& f) {
    if (b.clip_stack.empty()) return;
    b.clip_stack.pop_back();
    open_range(b, scissor_of(current_clip(b, f), f), true, VK_NULL_HANDLE);
}

void draw_rect(Renderer& r, Rect rect, Color color, float radius) {
    batch_rect(batch_of(r), frame_of(r), rect, color, radius);
}

void draw_gradient_rect(Renderer& r, Rect rect, Color c_tl, Color c_tr, Color c_br, Color c_bl, float radius) {
    Batch& b = batch_of(r);
    const Batch_Frame& f = frame_of(r);
    Vertex like{.center = {rect.x + rect.w / 2, rect.y + rect.h / 2},
                .half_size = {rect.w / 2, rect.h / 2},
                .radius = radius_bound(radius, rect.w, rect.h),
                .kind = float(Vertex_Kind::Box)};
    auto v = corners(rect.x, rect.y, rect.x + rect.w, rect.y + rect.h, like);
    // The corners are faded one by one, and the rasteriser blends between them across the two
    // triangles.
    v[0].color = faded(c_tl, f);
    v[1].color = faded(c_tr, f);
    v[2].color = faded(c_br, f);
    v[3].color = faded(c_bl, f);
    push_quad(b, v);
}

void draw_shadow(Renderer& r, Rect rect, float radius, float blur, Color color, std::array<float, 2> offset) {
    batch_shadow(batch_of(r), frame_of(r), rect, radius, blur, color, offset);
}

void batch_push_glyph(Renderer& r, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                      Color color) {
    // Opens no range: the glyph joins the last one, so boxes and glyphs in a row share a draw
    // call.
    Vertex like{.color = faded(color, frame_of(r)), .kind = float(Vertex_Kind::Glyph)};
    push_quad(batch_of(r), textured(x0, y0, x1, y1, {u0, v0}, {u1, v1}, like));
}

void rescale_glyph_uvs(Batch& b, float su, float sv) {
    for (Vertex& v : b.vertices)
        if (v.kind == float(Vertex_Kind::Glyph)) v.uv = {v.uv[0] * su, v.uv[1] * sv};
}

void batch_push_glyph_on(Renderer& r, VkDescriptorSet set, float x0, float y0, float x1, float y1, float u0, float v0,
                         float u1, float v1, Color color) {
    batch_glyph_on(batch_of(r), frame_of(r), set, x0, y0, x1, y1, u0, v0, u1, v1, color);
}

void batch_push_image(Renderer& r, VkDescriptorSet set, std::array<float, 2> pos, std::array<float, 2> size,
                      std::array<float, 2> uv0, std::array<float, 2> uv1, Color color, float radius) {
    batch_image(batch_of(r), frame_of(r), set, pos, size, uv0, uv1, color, radius);
}

void push_clip(Renderer& r, Rect rect) {
    batch_push_clip(batch_of(r), frame_of(r), rect);
}
void pop_clip(Renderer& r) {
    batch_pop_clip(batch_of(r), frame_of(r));
}

}  // namespace morrin
