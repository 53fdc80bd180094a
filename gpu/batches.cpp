// Renderer commands to 80-byte vertices grouped into batches, and colour-space matrices.
#include <algorithm>
#include <cmath>

#include "gpu/internal.hpp"

namespace gpu {

namespace {

// Rectangles here are x, y, width, height, so the size grows by twice `by` to move both far edges
// out too: {10, 10, 20, 20} grown by 1 is {9, 9, 22, 22}.
Vec4 grow(Vec4 r, float by) { return {r[0] - by, r[1] - by, r[2] + 2 * by, r[3] + 2 * by}; }

// One colour per corner, clockwise from the top left. Equal corners give a flat fill, and two
// pairs give a gradient (see the quad case in batch_pass).
struct Corners4 {
    Vec4 tl, tr, br, bl;
};

// Appends one quad over `box` as two triangles: TL, TR, BR, TL, BR, BL; nothing when the
// box lies wholly outside its batch's scissor.
void emit(Renderer& r, std::size_t batch, Vec4 box, const Vertex& proto, const Corners4& colours, Vec4 uv,
          bool uv_from_pos, std::array<std::uint32_t, 2> extent) {
    float x0 = box[0], y0 = box[1], x1 = box[0] + box[2], y1 = box[1] + box[3];
    const Scissor& s = r.batches[batch].scissor;
    // A box that only touches the scissor's edge is dropped as well. The batch's count then stays
    // as it was, which the picture case in batch_pass reads to tell whether anything was added.
    if (x1 <= float(s.x) || y1 <= float(s.y) || x0 >= float(s.x) + float(s.w) || y0 >= float(s.y) + float(s.h))
        return;
    auto v = [&](float x, float y, float u, float w, const Vec4& c) {
        Vertex out = proto;
        out.pos = {x, y};
        // With `uv_from_pos` the texture coordinate is the vertex's own place in the target: x =
        // 200 in an extent 800 wide gives u = 0.25. `uv` is then ignored.
        out.uv = uv_from_pos ? Vec2{x / float(extent[0]), y / float(extent[1])} : Vec2{u, w};
        out.color = c;
        r.verts.push_back(out);
    };
    v(x0, y0, uv[0], uv[1], colours.tl);
    v(x1, y0, uv[2], uv[1], colours.tr);
    v(x1, y1, uv[2], uv[3], colours.br);
    v(x0, y0, uv[0], uv[1], colours.tl);
    v(x1, y1, uv[2], uv[3], colours.br);
    v(x0, y1, uv[0], uv[3], colours.bl);
    // The count must match the six vertices pushed above. A batch's vertices lie in one run from
    // where it was opened, so only the last batch may be given to this function.
    r.batches[batch].count += 6;
    // Pictures say for themselves whether they are plain (plain_image).
    const std::uint32_t k = proto.kind & 255u;
    // Only the low byte names the kind; the bits above it carry options and square corners. One
    // vertex of another kind is enough to take the whole batch off the plain path.
    if (k != kind::quad && k != kind::alpha_glyph && k != kind::colour_glyph && k != kind::image)
        r.batches[batch].plain = false;
}

// Whether the shaders without the other kinds draw this picture as the full ones do: no
// options of its own (hard or grid pixels, a canvas's colours), a page of one level, and
// not magnified more than twice (where the full shaders turn to the nearest texel) unless
// asked to stay smooth.
bool plain_image(const Renderer& r, const Image& q, Page page, std::uint32_t k) {
    if (k & (kind::hard | kind::canvas | kind::pixel_grid)) return false;
    // Checked before the lookup below, since page numbers count from one and index `pages` at
    // number minus one.
    if (!page_valid(r, page)) return false;
    const Page_State& ps = r.pages[std::uint32_t(page) - 1];
    if (ps.levels > 1) return false;
    if (k & kind::smooth) return true;
    // Texels per pixel along each side; the shaders' own measure is the larger one.
    float across = std::abs(q.uv[2] - q.uv[0]) * float(ps.size[0]) / q.rect[2];
    // The caller has already turned away empty rectangles, so neither division is by zero. A page
    // 256 texels wide, half of it drawn over 128 pixels, measures 1 texel per pixel and passes;
    // over 256 pixels it measures 0.5 and fails, unless the other side reaches 0.55.
    float down = std::abs(q.uv[3] - q.uv[1]) * float(ps.size[1]) / q.rect[3];
    return std::max(across, down) >= 0.55f;
}

Corners4 flat(const Vec4& c) { return {c, c, c, c}; }

// Joins the last draw batch whatever page it has, since these shapes sample none. A batch opened
// here has no page, and batch_for may give it one later.
std::size_t untextured_batch(Renderer& r, const Scissor& s) {
    if (!r.batches.empty() && r.batches.back().kind == Batch_Kind::Draw && r.batches.back().scissor == s)
        return r.batches.size() - 1;
    r.batches.push_back({Batch_Kind::Draw, no_page, s, std::uint32_t(r.verts.size()), 0, 0});
    return r.batches.size() - 1;
}

std::size_t textured_batch(Renderer& r, Page page, const Scissor& s) {
    Batch& b = batch_for(r, page, s);
    // An index is handed out because a later push onto `batches` may move its storage and leave a
    // reference dangling.
    return std::size_t(&b - r.batches.data());
}

bool is_rgba_page(const Renderer& r, Page p) {
    return page_valid(r, p) && r.pages[std::uint32_t(p) - 1].format == Page_Format::RGBA8;
}

using Mat3d = std::array<std::array<double, 3>, 3>;

Mat3d mul(const Mat3d& a, const Mat3d& b) {
    // The braces matter: the loop adds into each cell, so all of them must start at zero.
    Mat3d m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}

Mat3d inverse(const Mat3d& m) {
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // A singular matrix gives all zeros instead of a division by zero.
    if (det == 0) return {};
    Mat3d inv;
    inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return inv;
}

// Gives the matrix from linear RGB of a space to XYZ. Each column is one primary, scaled so that
// RGB {1, 1, 1} lands exactly on the white point.
Mat3d to_xyz(Color_Space s) {
    std::array<std::array<double, 2>, 3> p;
    switch (s) {
        case Color_Space::Display_P3:
            p = {{{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}}};
            break;
        case Color_Space::Adobe_RGB:
            p = {{{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}}};
            break;
        // Any space without a case of its own is treated as having the sRGB primaries.
        default:
            p = {{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}};
    }
    Mat3d m;
    for (int c = 0; c < 3; ++c) {
        double x = p[c][0], y = p[c][1];
        // Turns the chromaticity x, y into XYZ with Y set to 1. The red of sRGB, {0.64, 0.33},
        // becomes about {1.939, 1, 0.091}. How strong each primary is gets settled below.
        m[0][c] = x / y;
        m[1][c] = 1;
        m[2][c] = (1 - x - y) / y;
    }
    // The D65 white, shared by all the spaces above, so converting between them needs no
    // adaptation of the white.
    const double white[3] = {0.9504559270516717, 1.0, 1.0890577507598784};
    Mat3d mi = inverse(m);
    double s3[3];
    // Solves for the three scales whose weighted sum of the columns is the white; the loop below
    // multiplies each column by its own.
    for (int i = 0; i < 3; ++i) s3[i] = mi[i][0] * white[0] + mi[i][1] * white[1] + mi[i][2] * white[2];
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) m[row][c] *= s3[c];
    return m;
}

}  // namespace

// Rounds outward to whole pixels, so a pixel the rectangle touches in part is kept: x 10.4 and
// width 5.2 run from 10 to 16, a width of 6. Both ends are clamped to the target first, so the
// conversions to integers stay in range.
Scissor_Of scissor_of(std::array<std::uint32_t, 2> extent, Vec4 rect) {
    auto clamp = [](double v, std::uint32_t hi) { return std::clamp(v, 0.0, double(hi)); };
    double x0 = clamp(std::floor(double(rect[0])), extent[0]), y0 = clamp(std::floor(double(rect[1])), extent[1]);
    double x1 = clamp(std::ceil(double(rect[0]) + rect[2]), extent[0]);
    double y1 = clamp(std::ceil(double(rect[1]) + rect[3]), extent[1]);
    // Catches rectangles that are empty or wholly outside the target. batch_pass skips drawing
    // commands while `ok` is not set.
    if (!(x0 < x1 && y0 < y1)) return {};
    return {{std::int32_t(x0), std::int32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)}, true};
}

// Only the last batch is considered, because joining an earlier one would change the painting
// order. Quad, glyph on page 3, quad, glyph on page 3 make one batch under one scissor; a glyph on
// page 4 then opens another. The reference holds until `batches` next grows.
Batch& batch_for(Renderer& r, Page page, const Scissor& scissor) {
    if (!r.batches.empty()) {
        Batch& last = r.batches.back();
        if (last.kind == Batch_Kind::Draw && last.scissor == scissor &&
            (page == no_page || last.page == no_page || last.page == page)) {
            // The batch held only shapes that sample no page, so it can take this one without
            // changing how they are drawn.
            if (last.page == no_page) last.page = page;
            return last;
        }
    }
    r.batches.push_back({Batch_Kind::Draw, page, scissor, std::uint32_t(r.verts.size()), 0, 0});
    return r.batches.back();
}

// Signed distance from `p`, measured from the rectangle's centre, to the outline: negative inside,
// zero on it, positive outside. `h` is half the size. With h {50, 20} and radius 10, the centre
// gives -20 and the point {50, 0} gives 0.
float round_rect_distance(Vec2 p, Vec2 h, float radius, Corners square) {
    // A radius beyond half the shorter side is cut to it, so two corner arcs cannot overlap.
    float r = std::clamp(radius, 0.0f, std::min(h[0], h[1]));
    // Corner bits run clockwise from the top left, with y downward: 0 top left, 1 top right, 2
    // bottom right, 3 bottom left. A set bit makes that corner square.
    unsigned corner = p[0] < 0 ? (p[1] < 0 ? 0u : 3u) : (p[1] < 0 ? 1u : 2u);
    if (square.bits & (1u << corner)) r = 0;
    float qx = std::abs(p[0]) - h[0] + r, qy = std::abs(p[1]) - h[1] + r;
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::min(std::max(qx, qy), 0.0f) + std::sqrt(ox * ox + oy * oy) - r;
}

float srgb_decode(float e) {
    return e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
}

namespace {

// An opaque colour moved to the nearest one the image stores exactly (`srgb`: as sRGB-encoded
// bytes, else as bytes). The driver may round a shader's output otherwise than its clear (an
// sRGB encoding approximated), so a rectangle cleared to its colour could come out a byte
// away from the same rectangle shaded; a colour that lands on a byte comes out as that byte
// either way.
Vec4 on_a_byte(Vec4 c, bool srgb) {
    // Alpha is left alone; the caller passes only colours whose alpha is at least 1.
    for (int i = 0; i < 3; ++i) {
        float v = std::clamp(c[i], 0.0f, 1.0f);
        if (!srgb) {
            // For example 0.5 is 127.5 steps, rounds to 128 and is stored as 128 / 255.
            c[i] = std::round(v * 255) / 255;
            continue;
        }
        float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
        float b = std::round(e * 255) / 255;
        // The rounding is done on the encoded value, then undone to linear because the image
        // encodes what it is given: linear 0.5 encodes to about 187.5, goes to 188 and comes back
        // as about 0.503.
        c[i] = srgb_decode(b);
    }
    return c;
}

// Whether the quad of one opaque colour paints every pixel of `s` wholly in it: each pixel
// centre at least half a pixel inside its outline and past its border (the outline is convex,
// so the four corner pixels tell).
bool covers(const Quad& q, const Scissor& s) {
    // A quad exactly as large as the scissor still passes with no border, its edge pixel centres
    // being 0.5 inside. A border of 1 asks for 1.5 and fails, as does a rounded corner of radius
    // 8.
    float inside = 0.5f + std::max(q.border_w, 0.0f);
    if (!(q.rect[2] > 0 && q.rect[3] > 0) || s.w == 0 || s.h == 0) return false;
    Vec2 h{q.rect[2] * 0.5f, q.rect[3] * 0.5f};
    Vec2 centre{q.rect[0] + h[0], q.rect[1] + h[1]};
    float x0 = float(s.x) + 0.5f, y0 = float(s.y) + 0.5f;
    // Widened to 64 bits so that adding the unsigned width to a signed position neither wraps nor
    // loses the sign.
    float x1 = float(std::int64_t(s.x) + s.w) - 0.5f, y1 = float(std::int64_t(s.y) + s.h) - 0.5f;
    for (Vec2 p : {Vec2{x0, y0}, Vec2{x1, y0}, Vec2{x1, y1}, Vec2{x0, y1}})
        if (!(round_rect_distance({p[0] - centre[0], p[1] - centre[1]}, h, q.radius, q.square) <= -inside))
            return false;
    return true;
}

// Appends the batches of what falls inside `base`. What an opaque rectangle over all of
// `base` hides is not drawn: the batches go back to where the pass began and the rectangle
// becomes the colour `clear` the pass starts from, which the driver fills without shading.
void batch_pass(Renderer& r, std::span<const Cmd> cmds, std::array<std::uint32_t, 2> extent, Vec4 base, Vec4& clear,
                bool srgb) {
    r.clips.clear();
    r.clips.push_back(base);
    Scissor_Of cur = scissor_of(extent, r.clips.back());
    const Scissor whole = cur.scissor;
    // Passes for several regions share the same lists, so this pass may only cut back to where it
    // began, not to empty.
    const std::size_t first_vert = r.verts.size(), first_batch = r.batches.size();
    // This pass may add to the previous pass's last batch when the scissors match, changing its
    // count, page or plain mark. The copy lets a covering quad undo that.
    const Batch before = first_batch > 0 ? r.batches[first_batch - 1] : Batch{};
    auto sq = [](Corners c) { return std::uint32_t(c.bits & 15u) << kind::square_shift; };
    for (const Cmd& c : cmds) {
        if (auto* p = std::get_if<Clip_Push>(&c)) {
            // Each entry is already cut to the one below it, so a nested clip can only narrow and
            // the top alone decides the scissor.
            r.clips.push_back(clip_within(r.clips.back(), p->rect));
            cur = scissor_of(extent, r.clips.back());
            continue;
        }
        if (std::holds_alternative<Clip_Pop>(c)) {
            // The base entry stays, so a pop too many changes nothing and `back()` has something
            // to return.
            if (r.clips.size() > 1) r.clips.pop_back();
            cur = scissor_of(extent, r.clips.back());
            continue;
        }
        if (!cur.ok) continue;
        const Scissor& s = cur.scissor;
        std::visit(
            [&]<class T>(const T& q) {
                if constexpr (std::is_same_v<T, Quad>) {
                    // Written as a negation so that a NaN size is turned away together with zero
                    // and negative ones.
                    if (!(q.rect[2] > 0 && q.rect[3] > 0)) return;
                    // One opaque colour is drawn as the image stores it, whether shaded or cleared.
                    Vec4 colour = q.color, colour2 = q.color2;
                    // A second colour of all zeros means there is no gradient. Two equal colours
                    // are one colour as well, and both are then moved to the byte so the corners
                    // still agree.
                    bool solid = q.color[3] >= 1 && (q.color2 == Vec4{0, 0, 0, 0} || q.color2 == q.color);
                    if (solid) {
                        colour = on_a_byte(q.color, srgb);
                        if (q.color2 == q.color) colour2 = colour;
                    }
                    // The scissor must be the whole region: under a narrower clip the quad would
                    // hide only part of what was drawn before it.
                    if (solid && s == whole && covers(q, whole)) {
                        r.verts.resize(first_vert);
                        r.batches.resize(first_batch);
                        if (first_batch > 0) r.batches[first_batch - 1] = before;
                        clear = colour;
                        return;
                    }
                    if (!(q.color[3] > 0 || q.color2[3] > 0 || (q.border[3] > 0 && q.border_w > 0))) return;
                    Vertex v{.rect = q.rect, .radius = q.radius, .border_w = q.border_w, .border = q.border};
                    v.kind = kind::quad | sq(q.square);
                    Corners4 cols = flat(colour);
                    // A horizontal gradient gives the left corners the first colour and the right
                    // ones the second; otherwise the top has the first and the bottom the second.
                    if (colour2 != Vec4{0, 0, 0, 0})
                        cols = q.horizontal ? Corners4{colour, colour2, colour2, colour}
                                            : Corners4{colour, colour, colour2, colour2};
                    emit(r, untextured_batch(r, s), draw_box(c), v, cols, {}, false, extent);
                } else if constexpr (std::is_same_v<T, Line>) {
                    if (!(q.width > 0 && q.color[3] > 0)) return;
                    // A line reuses the rectangle's fields: `rect` holds its two end points, not a
                    // size, `radius` half its width, and the first border value the flat flag.
                    Vertex v{.rect = {q.a[0], q.a[1], q.b[0], q.b[1]},
                             .radius = q.width / 2,
                             .border = {q.flat ? 1.0f : 0.0f, 0, 0, 0},
                             .kind = kind::line};
                    emit(r, untextured_batch(r, s), draw_box(c), v, flat(q.color), {}, false, extent);
                } else if constexpr (std::is_same_v<T, Glyph>) {
                    if (!(q.rect[2] > 0 && q.rect[3] > 0 && q.color[3] > 0)) return;
                    // A glyph whose page is not valid is drawn from the white page instead of
                    // being dropped; pictures below do the same.
                    Page page = page_valid(r, q.page) ? q.page : white_page;
                    Vertex v{.rect = q.rect, .kind = is_rgba_page(r, page) ? kind::colour_glyph : kind::alpha_glyph};
                    emit(r, textured_batch(r, page, s), draw_box(c), v, flat(q.color), q.uv, false, extent);
                } else if constexpr (std::is_same_v<T, Image>) {
                    if (!(q.rect[2] > 0 && q.rect[3] > 0 && q.color[3] > 0)) return;
                    Page page = page_valid(r, q.page) ? q.page : white_page;
                    std::uint32_t k = kind::image | sq(q.square);
                    if (q.pixels == Pixels::Hard) k |= kind::hard;
                    if (q.pixels == Pixels::Smooth) k |= kind::smooth;
                    if (q.pixel_grid) k |= kind::pixel_grid;
                    if (page_valid(r, page) && r.pages[std::uint32_t(page) - 1].canvas)
                        k |= kind::canvas | (std::uint32_t(r.pages[std::uint32_t(page) - 1].space) << kind::space_shift);
                    Vertex v{.rect = q.rect, .radius = q.radius, .kind = k};
                    std::size_t b = textured_batch(r, page, s);
                    std::uint32_t before = r.batches[b].count;
                    emit(r, b, draw_box(c), v, flat(q.color), q.uv, false, extent);
                    // A picture wholly outside the scissor added no vertices, so it must not cost
                    // the batch its plain mark.
                    if (r.batches[b].count != before && !plain_image(r, q, page, k)) r.batches[b].plain = false;
                } else if constexpr (std::is_same_v<T, Shadow>) {
                    if (!(q.rect[2] > 0 && q.rect[3] > 0 && q.color[3] > 0 && q.blur > 0)) return;
                    // For shadows `border_w` carries the blur and `border` the hole.
                    Vertex v{.rect = q.rect, .radius = q.radius, .border_w = q.blur, .border = q.hole};
                    v.kind = kind::shadow | sq(q.square);
                    emit(r, untextured_batch(r, s), draw_box(c), v, flat(q.color), {}, false, extent);
                } else if constexpr (std::is_same_v<T, Backdrop>) {
                    if (!(q.rect[2] > 0 && q.rect[3] > 0)) return;
                    // A batch of its own ends the current one: batch_for and untextured_batch join
                    // only draw batches, so what comes before the backdrop stays before the blur
                    // and what follows goes after it.
                    r.batches.push_back(
                        {Batch_Kind::Blur, no_page, s, std::uint32_t(r.verts.size()), 0, std::max(q.blur, 1.0f)});
                    // The border values carry saturation, noise and fade. A saturation of zero or
                    // less counts as unset and becomes 1.
                    Vertex v{.rect = q.rect,
                             .radius = q.radius,
                             .border = {q.saturation > 0 ? q.saturation : 1.0f, q.noise, std::clamp(q.fade, 0.0f, 1.0f),
                                        0}};
                    v.kind = kind::backdrop | sq(q.square);
                    emit(r, textured_batch(r, blur_page, s), draw_box(c), v, flat(q.tint), {}, true, extent);
                } else if constexpr (std::is_same_v<T, Glow>) {
                    if (!(q.rect[2] > 0 && q.rect[3] > 0 && q.color[3] > 0 && q.radius > 0 && page_valid(r, q.page)))
                        return;
                    float du = (q.uv[2] - q.uv[0]) / q.rect[2], dv = (q.uv[3] - q.uv[1]) / q.rect[3];
                    // Must equal the growth draw_box gives a glow, or the picture would be
                    // stretched. With u from 0 to 0.25 over 50 pixels, `du` is 0.005; radius 8
                    // makes g 12, so u runs from -0.06 to 0.31. The bounds before growing travel
                    // in `rect`.
                    float g = 1.5f * q.radius;
                    Vertex v{.rect = q.uv,
                             .border = {du, dv, q.radius, is_rgba_page(r, q.page) ? 1.0f : 0.0f},
                             .kind = kind::glow};
                    Vec4 uv{q.uv[0] - g * du, q.uv[1] - g * dv, q.uv[2] + g * du, q.uv[3] + g * dv};
                    emit(r, textured_batch(r, q.page, s), draw_box(c), v, flat(q.color), uv, false, extent);
                } else if constexpr (std::is_same_v<T, Highlight>) {
                    if (!(q.rect[2] > 0 && q.rect[3] > 0 && q.color[3] > 0 && q.width > 0)) return;
                    Vertex v{.rect = q.rect, .radius = q.radius, .border_w = q.width};
                    v.kind = kind::highlight | sq(q.square);
                    emit(r, untextured_batch(r, s), draw_box(c), v, flat(q.color), {}, false, extent);
                }
            },
            c);
    }
}

}  // namespace

// Gives the overlap of two rectangles. {0, 0, 100, 100} with {80, 80, 50, 50} is {80, 80, 20, 20};
// rectangles apart get a size of zero, not a negative one.
Vec4 clip_within(const Vec4& top, const Vec4& rect) {
    float x0 = std::max(top[0], rect[0]), y0 = std::max(top[1], rect[1]);
    float x1 = std::min(top[0] + top[2], rect[0] + rect[2]);
    float y1 = std::min(top[1] + top[3], rect[1] + rect[3]);
    return {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

// The box of pixels a command may touch, which batch_pass hands to emit as the area of its
// triangles. Growth changed here changes what can be painted, while the vertices keep the
// command's exact shape.
Vec4 draw_box(const Cmd& c) {
    return std::visit(
        []<class T>(const T& q) -> Vec4 {
            if constexpr (std::is_same_v<T, Quad> || std::is_same_v<T, Backdrop>) {
                return grow(q.rect, 1);
            } else if constexpr (std::is_same_v<T, Line>) {
                // Half the width and a pixel more on every side: from {10, 10} to {50, 10} with
                // width 4 the box is {7, 7, 46, 6}. The minimum and maximum let the ends come in
                // either order.
                float g = q.width / 2 + 1;
                float x0 = std::min(q.a[0], q.b[0]), y0 = std::min(q.a[1], q.b[1]);
                float x1 = std::max(q.a[0], q.b[0]), y1 = std::max(q.a[1], q.b[1]);
                return {x0 - g, y0 - g, x1 - x0 + 2 * g, y1 - y0 + 2 * g};
            } else if constexpr (std::is_same_v<T, Glyph> || std::is_same_v<T, Image>) {
                return q.rect;
            } else if constexpr (std::is_same_v<T, Shadow>) {
                return grow(q.rect, 1.5f * q.blur + 1);
            } else if constexpr (std::is_same_v<T, Glow>) {
                return grow(q.rect, 1.5f * q.radius);
            } else if constexpr (std::is_same_v<T, Highlight>) {
                // Only the strip along the top is covered, not the whole rectangle. At height 100,
                // radius 8 and width 1, `down` is 10, so the box runs from 1 above the top to 10
                // below it; a short rectangle stops 1 below its bottom.
                float down = std::min(q.rect[3] + 1, std::max(q.radius, q.width) + 2);
                return {q.rect[0] - 1, q.rect[1] - 1, q.rect[2] + 2, down + 1};
            } else {
                // Clip commands draw nothing and have an empty box.
                return {};
            }
        },
        c);
}

// Rebuilds the lists from nothing, running all the commands once per region that is not empty.
// Each region has its own clear colour, starting as `clear` and replaced when an opaque quad
// covers that region.
void build_batches(Renderer& r, std::span<const Cmd> cmds, std::array<std::uint32_t, 2> extent,
                   std::span<const Scissor> within, Vec4 clear, bool srgb) {
    r.verts.clear();
    r.batches.clear();
    r.clears.fill(clear);
    bool any = false;
    // Regions beyond the number of clear colours the renderer holds are not drawn.
    for (std::size_t i = 0; i < within.size() && i < r.clears.size(); ++i)
        if (const Scissor& s = within[i]; s.w > 0 && s.h > 0) {
            batch_pass(r, cmds, extent, {float(s.x), float(s.y), float(s.w), float(s.h)}, r.clears[i], srgb);
            any = true;
        }
    // With no usable region the whole target is drawn as one, using the first clear colour.
    if (!any) batch_pass(r, cmds, extent, {0, 0, float(extent[0]), float(extent[1])}, r.clears[0], srgb);
}

// Goes from linear `from` to XYZ, then back out into `to`; the right-hand factor applies first.
// The work stays in double and is narrowed only at the end, so equal spaces give the identity but
// for rounding.
Mat3 space_matrix(Color_Space from, Color_Space to) {
    Mat3d m = mul(inverse(to_xyz(to)), to_xyz(from));
    Mat3 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = float(m[i][j]);
    return out;
}

}  // namespace gpu
