/*
 * Translates a flattened paint list, in order and in one pass, from logical units to device
 * pixels. Text, icons, pictures, cells and typeset runs are handed to the tree's text engine
 * between its `frame_begin` and `frame_end`; the other drawing commands become gpu commands here.
 * A Render_State carries the current clip and glow to the engine, and push and pop commands save
 * and restore them on two stacks. Rectangles are snapped to whole pixels, while radii and widths
 * are only scaled.
 */
#include <algorithm>
#include <cmath>

#include "veska/paint/render.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

gpu::Corners corners(std::uint8_t bits) {
    gpu::Corners c;
    c.bits = bits;
    return c;
}
gpu::Vec4 vec(Color c) { return {c[0], c[1], c[2], c[3]}; }

// `render_draw` asks this once per call, and a true result is also its proof that `t.text_ops` is
// not null.
bool engine_ready(const Tree& t) {
    return t.text && t.text_ops && t.text_ops->ready && t.text_ops->ready(t.text);
}

// Whether a kind is drawn by the text engine (text, icons, pictures, cells, typeset runs).
bool needs_engine(const Draw_Cmd& c) {
    return std::holds_alternative<Draw_Text>(c) || std::holds_alternative<Draw_Icon>(c) ||
           std::holds_alternative<Draw_Wave>(c) || std::holds_alternative<Draw_Image>(c) ||
           std::holds_alternative<Draw_Theme_Icon>(c) || std::holds_alternative<Draw_Cells>(c) ||
           std::holds_alternative<Draw_Typeset>(c);
}

void render_canvas(const Draw_Canvas& c, float s, std::vector<gpu::Cmd>& out) {
    // The size test also keeps the divisions by `cw` and `ch` below away from zero.
    if (c.color[3] <= 0 || c.page == 0 || c.size[0] < 1 || c.size[1] < 1) return;
    float cw = static_cast<float>(c.size[0]), ch = static_cast<float>(c.size[1]);
    Rect dst, src;
    if (!image_place(c.rect, c.source, c.fit, cw, ch, dst, src)) return;
    // Texture coordinates are fractions of the whole canvas: on a 200 x 100 canvas, a source of
    // {50, 0, 100, 100} gives {0.25, 0, 0.75, 1}.
    out.push_back(gpu::Image{.rect = snap_rect(dst, s),
                             .uv = {src.x / cw, src.y / ch, (src.x + src.w) / cw, (src.y + src.h) / ch},
                             .page = gpu::Page{c.page},
                             .radius = c.radius * s,
                             .square = corners(c.square),
                             .color = vec(c.color),
                             .pixels = c.pixels,
                             .pixel_grid = c.pixel_grid});
}

void render_backdrop(const Draw_Backdrop& b, float s, std::vector<gpu::Cmd>& out) {
    gpu::Vec4 r = snap_rect(b.rect, s);
    float hw = hairline(s);
    out.push_back(gpu::Backdrop{.rect = r,
                                .radius = b.radius * s,
                                .square = corners(b.square),
                                .blur = b.material.blur * s,
                                .tint = vec(b.material.tint),
                                .saturation = b.material.saturation,
                                .noise = b.material.noise,
                                .fade = b.fade});
    // The edge and highlight fade by their alpha here, so an alpha of 0.4 at fade 0.25 becomes
    // 0.3. They come after the backdrop in the list so that they lie on top of it, and each is
    // left out once its alpha reaches zero.
    float f = std::clamp(b.fade, 0.0f, 1.0f);
    const Material& m = b.material;
    if (m.edge[3] > 0 && m.edge[3] * (1 - f) > 0)
        out.push_back(gpu::Quad{.rect = r,
                                .radius = b.radius * s,
                                .square = corners(b.square),
                                .border_w = hw,
                                .border = {m.edge[0], m.edge[1], m.edge[2], m.edge[3] * (1 - f)}});
    if (float a = m.highlight[3] * (1 - f); a > 0)
        out.push_back(gpu::Highlight{.rect = r,
                                     .radius = b.radius * s,
                                     .square = corners(b.square),
                                     .color = {m.highlight[0], m.highlight[1], m.highlight[2], a},
                                     .width = hw});
}

void render_line(const Draw_Line& l, float s, std::vector<gpu::Cmd>& out) {
    float w = std::max(1.0f, l.width * s);
    gpu::Vec2 a{l.a.x * s, l.a.y * s}, b{l.b.x * s, l.b.y * s};
    if (l.snap) {
        // Moves the line's centre so that its leading edge falls on a whole pixel: with w = 1, y =
        // 10.3 becomes round(9.8) + 0.5 = 10.5, covering the row from 10 to 11. Only an axis on
        // which both ends agree is moved, so slanted lines keep their position.
        if (a[1] == b[1]) a[1] = b[1] = std::round(a[1] - w / 2) + w / 2;
        if (a[0] == b[0]) a[0] = b[0] = std::round(a[0] - w / 2) + w / 2;
    }
    out.push_back(gpu::Line{a, b, w, vec(l.color), l.flat});
}

}  // namespace

bool image_place(Rect dest, Rect source, Image_Fit fit, float w, float h, Rect& dst, Rect& src) {
    src = {0, 0, w, h};
    if (!(source == Rect{})) {
        float ox = std::max(0.0f, source.x), oy = std::max(0.0f, source.y);
        float ex = std::min(w, source.x + source.w), ey = std::min(h, source.y + source.h);
        // A source that misses the picture, or has an offset but no area, draws nothing; only the
        // all-zero one means whole. A partial overlap is trimmed: {-10, 0, 50, 50} on a 100 x 100
        // picture becomes {0, 0, 40, 50}.
        if (!(ox < ex) || !(oy < ey)) return false;
        src = {ox, oy, ex - ox, ey - oy};
    }
    dst = dest;
    if (fit != Image_Fit::Stretch && dst.w > 0 && dst.h > 0 && src.w > 0 && src.h > 0) {
        float rd = dst.w / dst.h, rs = src.w / src.h;
        // Contain shrinks `dst` and Cover crops `src`, both centred. For a square 100 x 100
        // picture in a 200 x 100 box, rd = 2 and rs = 1: Contain narrows `dst` to 100 and moves it
        // right by 50, while Cover keeps `dst` and takes the middle 50 rows of the picture, from y
        // = 25.
        if (fit == Image_Fit::Contain) {
            if (rd < rs) {
                float nh = dst.w / rs;
                dst.y += (dst.h - nh) / 2;
                dst.h = nh;
            } else {
                float nw = rs * dst.h;
                dst.x += (dst.w - nw) / 2;
                dst.w = nw;
            }
        } else {
            if (rd < rs) {
                float nw = rd * src.h;
                src.x += (src.w - nw) / 2;
                src.w = nw;
            } else {
                float nh = src.w / rd;
                src.y += (src.h - nh) / 2;
                src.h = nh;
            }
        }
    }
    return dst.w > 0 && dst.h > 0;
}

// Rounds the edges and derives the size from them, so rectangles that share an edge still meet
// without a gap or overlap. At scale 1, x = 0 and x = 10.4, both 10.4 wide, become 0 to 10 and 10
// to 21. A very thin rectangle can end up with zero width.
gpu::Vec4 snap_rect(Rect r, float s) {
    float x0 = std::round(r.x * s), y0 = std::round(r.y * s);
    float x1 = std::round((r.x + r.w) * s), y1 = std::round((r.y + r.h) * s);
    return {x0, y0, x1 - x0, y1 - y0};
}

float hairline(float s) { return std::max(1.0f, std::round(s)); }

void render_draw(Tree& t, std::span<const Draw_Cmd> cmds, Page_Host* host, std::vector<gpu::Cmd>& out, Vec2 offset,
                 float scale) {
    const float s = scale > 0 ? scale : 1;
    const bool engine = engine_ready(t);
    const Text_Engine_Ops* ops = t.text_ops;
    // The starting clip spans -1e9 to 1e9 on both axes, which stands for no clip.
    Render_State st{&t, host, &out, s, {-1e9f, -1e9f, 2e9f, 2e9f}, {}};
    if (engine && ops->frame_begin) ops->frame_begin(t.text, st);

    // The stack lives in the tree so its storage is reused between calls. A nested call for the
    // same tree would clear the clips saved here.
    std::vector<gpu::Vec4>& clips = t.render_clips;
    clips.clear();
    std::vector<Glow> glows;
    const bool move = !(offset == Vec2{});
    for (const Draw_Cmd& original : cmds) {
        Draw_Cmd moved_cmd;
        if (move) moved_cmd = shifted(original, {-offset.x, -offset.y});
        const Draw_Cmd& c = move ? moved_cmd : original;
        if (needs_engine(c)) {
            if (engine && ops->draw) ops->draw(t.text, st, c);
            continue;
        }
        if (const auto* r = std::get_if<Draw_Rect>(&c)) {
            out.push_back(gpu::Quad{snap_rect(r->rect, s), vec(r->color), vec(r->color2), r->radius * s,
                                    corners(r->square), r->border_w * s, vec(r->border), r->horizontal});
        } else if (const auto* sh = std::get_if<Draw_Shadow>(&c)) {
            // Without a hole the rectangle stays all zero, the value that means none.
            gpu::Vec4 hole = sh->hole.w > 0 ? snap_rect(sh->hole, s) : gpu::Vec4{};
            out.push_back(gpu::Shadow{snap_rect(sh->rect, s), sh->radius * s, corners(sh->square), sh->blur * s,
                                      vec(sh->color), hole});
        } else if (const auto* b = std::get_if<Draw_Backdrop>(&c)) {
            render_backdrop(*b, s, out);
        } else if (const auto* l = std::get_if<Draw_Line>(&c)) {
            render_line(*l, s, out);
        } else if (const auto* cv = std::get_if<Draw_Canvas>(&c)) {
            render_canvas(*cv, s, out);
        } else if (const auto* cp = std::get_if<Draw_Clip_Push>(&c)) {
            gpu::Vec4 r = snap_rect(cp->rect, s);
            out.push_back(gpu::Clip_Push{r});
            // The renderer gets the rectangle as pushed, while `st.clip` keeps its intersection
            // with the outer clip. Inside {0, 0, 100, 100}, a push of {80, 0, 50, 50} leaves {80,
            // 0, 20, 50}; rectangles that do not meet give a zero size, not a negative one.
            gpu::Vec4 old = st.clip;
            clips.push_back(old);
            float x = std::max(old[0], r[0]), y = std::max(old[1], r[1]);
            st.clip = {x, y, std::max(0.0f, std::min(old[0] + old[2], r[0] + r[2]) - x),
                       std::max(0.0f, std::min(old[1] + old[3], r[1] + r[3]) - y)};
        } else if (std::holds_alternative<Draw_Clip_Pop>(c)) {
            out.push_back(gpu::Clip_Pop{});
            if (!clips.empty()) {
                st.clip = clips.back();
                clips.pop_back();
            }
        } else if (const auto* gp = std::get_if<Draw_Glow_Push>(&c)) {
            // A new glow replaces the outer one rather than adding to it, so an all-zero glow
            // switches it off until the matching pop. No gpu command is written for it: it reaches
            // the engine only through `st`.
            glows.push_back(st.glow);
            st.glow = gp->glow;
        } else if (std::holds_alternative<Draw_Glow_Pop>(c)) {
            if (!glows.empty()) {
                st.glow = glows.back();
                glows.pop_back();
            }
        }
        // Draw_Layer: already flattened into the list.
    }

    if (engine && ops->frame_end) ops->frame_end(t.text, st);
}

}  // namespace veska
