/*
 * Paints the overlay from the state in Ov, one output at a time and back to front: the frozen
 * still, a raised window, the shade, the selection frame, annotations, then the toolbar. Positions
 * in Ov lie in one layout shared by the outputs, so the drawing code subtracts the slot's origin
 * to get output coordinates. Pictures go to the renderer's image cache under a string key and are
 * found there again on later frames. Nothing here changes the state; the toolbar comes from
 * ui_layout, which the pointer handling also uses.
 */
#include "apps/morrin_shot/overlay/draw.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apps/tanvotheme/fonts.hpp"
#include "morrin/draw.hpp"
#include "morrin/image.hpp"
#include "morrin/renderer.hpp"
#include "morrin/text.hpp"

namespace morrin_shot {

namespace {

using morrin::Color;
using morrin::Rect;

// Takes 0xRRGGBB and decodes each channel from sRGB, while alpha passes through unchanged. For
// 0xFF8000 the decoder gets 1.0, 128/255 = 0.502 and 0.
Color linear(std::uint32_t rgb, float alpha = 1) {
    return {srgb_decode(float(rgb >> 16 & 0xFF) / 255), srgb_decode(float(rgb >> 8 & 0xFF) / 255),
            srgb_decode(float(rgb & 0xFF) / 255), alpha};
}
Color linear(std::array<std::uint8_t, 3> c) {
    return linear(std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2]);
}

// A text centred in the box.
void text_centred(morrin::Renderer& r, const std::string& t, Rect box, float size, Color c) {
    const morrin::Text_Extent e = morrin::measure_text(r, t, 0, size);
    const float x = box.x + (box.w - e.w) / 2, top = box.y + (box.h - e.h) / 2;
    // draw_text takes the baseline, so the ascent is added to the top edge.
    morrin::draw_text(r, t, 0, x, top + morrin::text_ascent(r, 0, size), c, size);
}
void text_at(morrin::Renderer& r, const std::string& t, float x, float top, float size, Color c) {
    morrin::draw_text(r, t, 0, x, top + morrin::text_ascent(r, 0, size), c, size);
}

// The frame lies inside q, so it never reaches past the rectangle. The bars overlap at the
// corners, where a translucent colour would come out denser.
void bars(morrin::Renderer& r, Rect q, float t, Color c) {
    morrin::draw_rect(r, {q.x, q.y, q.w, t}, c, 0);
    morrin::draw_rect(r, {q.x, q.y + q.h - t, q.w, t}, c, 0);
    morrin::draw_rect(r, {q.x, q.y, t, q.h}, c, 0);
    morrin::draw_rect(r, {q.x + q.w - t, q.y, t, q.h}, c, 0);
}

// ox and oy are the output's origin in the layout. Parts of the annotation on another output get
// coordinates outside this one.
void draw_annot(morrin::Renderer& r, const Ov& o, const Ov_Annot& a, float ox, float oy) {
    const float lx = a.x0 - ox, ly = a.y0 - oy;
    const Color c = linear(a.colour);
    if (a.kind == Ov_Tool::Text) {
        // A stored size below 1 falls back to the size now set in the state.
        if (!a.text.empty()) text_at(r, a.text, lx, ly, float(a.size < 1 ? o.size : a.size), c);
        return;
    }
    const float w = a.x1 - a.x0, h = a.y1 - a.y0;
    // Text has to be handled before this test, because commit_text stores it with equal corners
    // and it would be dropped here.
    if (w <= 0 || h <= 0) return;
    if (a.kind == Ov_Tool::Box) {
        bars(r, {lx, ly, w, h}, 3, c);
    } else if (a.kind == Ov_Tool::Mark) {
        morrin::draw_rect(r, {lx, ly, w, h}, {c[0], c[1], c[2], 0.32f}, 0);
    } else if (a.kind == Ov_Tool::Blur) {
        // A pixelated preview from the frozen pictures: 8 × 8 blocks, every second pixel sampled.
        for (float by = a.y0; by < a.y1; by += 8)
            for (float bx = a.x0; bx < a.x1; bx += 8) {
                // Blocks at the right and bottom edges are cut to fit: a width of 20 gives blocks
                // of 8, 8 and 4.
                const float bw = std::min(8.f, a.x1 - bx), bh = std::min(8.f, a.y1 - by);
                std::uint64_t sum[3] = {}, n = 0;
                // A full block takes 4 × 4 = 16 samples. Pixels outside the stills are not counted
                // in n.
                for (int y = int(by); y < int(by + bh); y += 2)
                    for (int x = int(bx); x < int(bx + bw); x += 2)
                        if (auto p = frozen_pixel(o, x, y)) {
                            for (int k = 0; k < 3; ++k) sum[k] += (*p)[std::size_t(k)];
                            ++n;
                        }
                // The mean is taken over the sRGB bytes and decoded afterwards. With no sample the
                // block turns grey, which also avoids dividing by zero.
                const Color fill =
                    n ? linear({std::uint8_t(sum[0] / n), std::uint8_t(sum[1] / n), std::uint8_t(sum[2] / n)})
                      : Color{0.5f, 0.5f, 0.5f, 1};
                morrin::draw_rect(r, {bx - ox, by - oy, bw, bh}, fill, 0);
            }
    }
}

void draw_loupe(morrin::Renderer& r, const Ov& o, const Ov_Slot& s, const morrin::Theme& th) {
    const float lx = o.px - float(s.x), ly = o.py - float(s.y);
    const auto [x, y] = loupe_origin({lx, ly}, {float(s.w), float(s.h)});
    // The grid is 11 cells of 13, so 143 wide; a border of 2 on each side makes 147.
    morrin::draw_rect(r, {x - 2, y - 2, 147, 147}, {0, 0, 0, 0.85f}, 6);
    // floor matters on outputs left of or above the layout's origin: -0.5 belongs to pixel -1, but
    // a plain cast would give 0.
    const int cx = int(std::floor(o.px)), cy = int(std::floor(o.py));
    for (int row = 0; row < 11; ++row)
        for (int col = 0; col < 11; ++col) {
            auto p = frozen_pixel(o, cx - 5 + col, cy - 5 + row);
            morrin::draw_rect(r, {x + float(col) * 13, y + float(row) * 13, 13, 13},
                              p ? linear(*p) : Color{0.1f, 0.1f, 0.1f, 1}, 0);
        }
    // Column and row 5 hold the pixel under the pointer, and 5 × 13 = 65.
    bars(r, {x + 65, y + 65, 13, 13}, 1.5f, th.accent);
    char label[64];
    Color bg{0, 0, 0, 0.85f};
    // pick_colour sets this flag and the next pointer motion clears it, so the confirmation stays
    // while the pointer rests.
    if (o.pick_show) {
        std::snprintf(label, sizeof label, "#%02X%02X%02X  copied ✓", o.pick[0], o.pick[1], o.pick[2]);
        bg = {0.16f, 0.42f, 0.20f, 0.92f};
    } else {
        const auto p = frozen_pixel(o, cx, cy).value_or(std::array<std::uint8_t, 3>{});
        std::snprintf(label, sizeof label, "%d, %d   #%02X%02X%02X", cx, cy, p[0], p[1], p[2]);
    }
    // The label ends at y + 147 + 22 = y + 169, the height loupe_origin reserves.
    const Rect box{x - 2, y + 147, 147, 22};
    morrin::draw_rect(r, box, bg, 5);
    text_centred(r, label, box, 13, {0.95f, 0.95f, 0.96f, 1});
}

void draw_output(morrin::Renderer& r, Ov& o, int slot, const morrin::Theme& th, const Work_Dir& dir) {
    const Ov_Slot& s = o.slots[std::size_t(slot)];
    const float ox = float(s.x), oy = float(s.y), W = float(s.w), H = float(s.h);
    // The key holds just the slot number, so a still is uploaded once and must not change while
    // its entry is cached.
    const std::string key = "tanvo://freeze-" + std::to_string(slot);
    if (!s.still.empty() && !morrin::image_cache_find(r, key))
        morrin::image_load_pixels(r, key, std::uint32_t(s.still.width), std::uint32_t(s.still.height), s.still.pixels);
    if (const morrin::Image_Entry* e = s.still.empty() ? nullptr : morrin::image_cache_find(r, key))
        morrin::batch_push_image(r, e->dset, {0, 0}, {W, H}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
    else
        morrin::draw_rect(r, {0, 0, W, H}, {0, 0, 0, 1}, 0);

    if (o.raised_winid != 0) {
        const Ov_Rect& rr = o.raise_rect;
        const bool reaches = rr.x < ox + W && rr.x + rr.w > ox && rr.y < oy + H && rr.y + rr.h > oy;
        const std::string rkey = "tanvo://raise-" + std::to_string(o.raised_winid);
        if (reaches && !morrin::image_cache_find(r, rkey)) {
            // An empty picture adds no cache entry, so the next frame tries the file again.
            Picture p = read_picture(raise_path(dir, o.raised_winid));
            if (!p.empty())
                morrin::image_load_pixels(r, rkey, std::uint32_t(p.width), std::uint32_t(p.height), p.pixels);
        }
        // A rectangle without a width or height takes that measure from the picture itself.
        if (const morrin::Image_Entry* e = reaches ? morrin::image_cache_find(r, rkey) : nullptr)
            morrin::batch_push_image(r, e->dset, {rr.x - ox, rr.y - oy},
                                     {rr.w > 0 ? rr.w : float(e->width), rr.h > 0 ? rr.h : float(e->height)}, {0, 0},
                                     {1, 1}, {1, 1, 1, 1}, 0);
    }

    const Color shade{0, 0, 0, 0.42f};
    const bool pointer_here = o.px >= ox && o.px < ox + W && o.py >= oy && o.py < oy + H;
    // With nothing selected, dragged or under the pointer, the whole output is shaded and the rest
    // is skipped.
    if (!o.have_sel && !o.dragging && !o.have_snap) {
        morrin::draw_rect(r, {0, 0, W, H}, shade, 0);
        text_centred(r,
                     o.record ? "Drag or click a window to record  ·  Esc to cancel"
                              : "Drag to select  ·  click a window  ·  C copies colour  ·  Esc to cancel",
                     {0, 0, W, H}, 20, {1, 1, 1, 0.92f});
        if (pointer_here) draw_loupe(r, o, s, th);
        return;
    }
    Ov_Rect sel = (o.have_sel || o.dragging) ? ov_selection(o) : Ov_Rect{o.snap.x, o.snap.y, o.snap.w, o.snap.h};
    // The selection clipped to the output, in its coordinates.
    const float x0 = std::clamp(sel.x - ox, 0.f, W), y0 = std::clamp(sel.y - oy, 0.f, H);
    const float x1 = std::clamp(sel.x + sel.w - ox, 0.f, W), y1 = std::clamp(sel.y + sel.h - oy, 0.f, H);
    // Four strips that do not overlap, since the shade is translucent and would darken twice. If
    // the selection lies wholly to the right, x0 = x1 = W and the strips still cover the whole
    // output.
    morrin::draw_rect(r, {0, 0, W, y0}, shade, 0);
    morrin::draw_rect(r, {0, y1, W, H - y1}, shade, 0);
    morrin::draw_rect(r, {0, y0, x0, y1 - y0}, shade, 0);
    morrin::draw_rect(r, {x1, y0, W - x1, y1 - y0}, shade, 0);
    if (x1 > x0 && y1 > y0) {
        bars(r, {x0, y0, x1 - x0, y1 - y0}, 2, th.accent);
        char label[48];
        // The numbers are those of the clipped part, so a selection across two outputs shows a
        // separate size on each.
        std::snprintf(label, sizeof label, "%d × %d", int(x1 - x0 + 0.5f), int(y1 - y0 + 0.5f));
        // The label sits above the frame unless it would leave the output: y0 = 20 gives -4, so it
        // moves to 6 below the frame.
        float ly = y0 - 24;
        if (ly < 2) ly = y1 + 6;
        text_at(r, label, x0, ly, 15, {1, 1, 1, 0.96f});
    }
    if (o.dragging && pointer_here) draw_loupe(r, o, s, th);
    for (const Ov_Annot& a : o.annots) draw_annot(r, o, a, ox, oy);
    // The shape being drawn is previewed with sorted corners, because draw_annot skips negative
    // sizes.
    if (o.drawing)
        draw_annot(r, o,
                   {.kind = o.tool,
                    .x0 = std::min(o.ax0, o.ax1),
                    .y0 = std::min(o.ay0, o.ay1),
                    .x1 = std::max(o.ax0, o.ax1),
                    .y1 = std::max(o.ay0, o.ay1),
                    .colour = o.hex,
                    .size = o.size},
                   ox, oy);
    // The bar stands for the caret and is not part of the stored text.
    if (o.text_active) text_at(r, o.text_buf + "|", o.text_x - ox, o.text_y - oy, float(o.size), linear(o.hex));
    if (o.have_sel && !o.dragging) {
        const Ov_Layout l = ui_layout(o);
        for (std::size_t k = 0; k < l.swatches.size(); ++k) {
            const Ov_Rect& q = l.swatches[k];
            // The chosen colour gets a white ring: 26 plus 2 on each side is 30.
            if (ov_palette[k] == o.hex) morrin::draw_rect(r, {q.x - ox - 2, q.y - oy - 2, 30, 30}, {1, 1, 1, 1}, 7);
            morrin::draw_rect(r, {q.x - ox, q.y - oy, q.w, q.h}, linear(ov_palette[k]), 5);
        }
        for (std::size_t k = 0; k < l.buttons.size(); ++k) {
            const Ov_Button& b = l.buttons[k];
            const bool lit = o.hover == std::int64_t(k) || (b.is_tool && b.tool == o.tool && o.tool != Ov_Tool::None);
            const Rect box{b.r.x - ox, b.r.y - oy, b.r.w, b.r.h};
            morrin::draw_rect(r, box, lit ? th.accent : Color{0.13f, 0.13f, 0.15f, 0.97f}, 8);
            text_centred(r, b.label, box, 14, lit ? th.on_accent : Color{0.95f, 0.95f, 0.96f, 1});
        }
    }
}

}  // namespace

std::string raise_path(const Work_Dir& dir, std::int64_t id) {
    return dir.file("raise-" + std::to_string(id) + ".png");
}

// Puts the loupe 22 right of and below the pointer, or flips it to the other side if it would not
// fit: 165 is 143 + 22 and 191 is 169 + 22. At x = 1800 on a width of 1920, 1965 is too far, so
// the box starts at 1635. The final clamp keeps it on the output; if the output is smaller than
// the box, it starts at 0.
std::array<float, 2> loupe_origin(std::array<float, 2> l, std::array<float, 2> size) {
    float x = l[0] + 165 > size[0] ? l[0] - 165 : l[0] + 22;
    float y = l[1] + 191 > size[1] ? l[1] - 191 : l[1] + 22;
    x = std::max(0.f, std::min(x, size[0] - 143));
    y = std::max(0.f, std::min(y, size[1] - 169));
    return {x, y};
}

void ov_render(morrin::Renderer& r, Ov& o, const std::array<std::unique_ptr<morrin::Window>, ov_max_outputs>& windows,
               const morrin::Theme& theme, const Work_Dir& dir) {
    // Static, so the fallback fonts are registered once per process, with the renderer of the
    // first call.
    static bool fonts_added = false;
    if (!fonts_added) {
        fonts_added = true;
        tanvotheme::register_cjk_fallback(r);
    }
    for (int i = 0; i < ov_max_outputs; ++i) {
        morrin::Window* w = windows[std::size_t(i)].get();
        // frame_end must follow only a frame that did begin, so a failed begin skips the output
        // for this round.
        if (!w || !morrin::frame_begin(r, *w, {0, 0, 0, 1})) continue;
        draw_output(r, o, i, theme, dir);
        morrin::frame_end(r);
    }
}

}  // namespace morrin_shot
