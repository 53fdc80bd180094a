// The picture a drag carries out of a window: a small card in the window's theme with
// the item's picture or icon, its label and a count badge, drawn on the CPU.
#include "veska/paint/drag_picture.hpp"

#include <cmath>
#include <string>

#include "veska/draw/draw.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/theme/theme_seed.hpp"

namespace veska {

namespace {

// Composes a drag card in floating point and turns it into bytes at the end. `drag_picture_make`
// measures the label and the count, settles the card size, then paints card, picture or icon,
// label and badge from back to front. Shapes, pictures and glyphs all go through `drag_blend`,
// which keeps premultiplied linear colour on the canvas until `drag_pixel_out` divides the alpha
// out again. Glyphs and icons are copied from the text engine's atlas pages. This limit is for
// each side in pixels, which holds the float canvas to 64 MiB.
constexpr int drag_side_max = 2048;

float space(const Theme& th, Space_Token k) { return th.space[std::size_t(k)]; }

// Lays the text out without a wrap width and keeps its first line only. `width` is set to 0 when
// there is no line.
std::vector<ostel::Paragraph_Glyph> first_line(Text_Engine& e, std::string_view text, Font_Weight weight,
                                               Family_Id family, float size, float& width) {
    auto lines = text_lines(e, text, weight, false, 0, size, 0, false, false, family, false);
    width = lines.empty() ? 0 : lines[0].width;
    if (lines.empty()) return {};
    return {lines[0].glyphs.begin(), lines[0].glyphs.end()};  // the cache may drop its lines later
}

// Fits the picture into a square by nearest sampling, enlarging small ones too. 64 by 32 in a side
// of 16 becomes 16 by 8, moved 4 down to the middle.
void draw_picture(Drag_Canvas& c, const Image& img, float x, float y, float side) {
    int cw = img.width, ch = img.height;
    // Of a sheet of frames only the first is shown. The rows are rounded up: 10 frames in 4
    // columns make 3 rows.
    if (img.frames > 1 && img.cols > 0) {
        cw = img.width / img.cols;
        ch = img.height / ((img.frames + img.cols - 1) / img.cols);
    }
    if (cw < 1 || ch < 1) return;
    const float f = std::min(side / float(cw), side / float(ch));
    const int dw = int(round_half_away(float(cw) * f)), dh = int(round_half_away(float(ch) * f));
    if (dw < 1 || dh < 1) return;
    const int x0 = int(round_half_away(x + (side - float(dw)) / 2)), y0 = int(round_half_away(y + (side - float(dh)) / 2));
    for (int j = 0; j < dh; ++j)
        for (int i = 0; i < dw; ++i) {
            // The `min` guards against float rounding past the last column. The row stride below
            // is the full image width, not the frame's, because a frame lies inside its sheet.
            const int sx = std::min(cw - 1, int(float(i) * float(cw) / float(dw)));
            const int sy = std::min(ch - 1, int(float(j) * float(ch) / float(dh)));
            const std::uint8_t* p = &img.pixels[(std::size_t(sy) * std::size_t(img.width) + std::size_t(sx)) * 4];
            if (p[3] == 0) continue;
            drag_blend(c, x0 + i, y0 + j,
                       {srgb_decode(p[0] / 255.0f), srgb_decode(p[1] / 255.0f), srgb_decode(p[2] / 255.0f), p[3] / 255.0f},
                       1);
        }
}

}  // namespace

// Source-over blending of a straight linear colour onto a premultiplied pixel. Half-covered opaque
// white on an empty pixel stores 0.5 in all four channels. Pixels off the canvas are ignored, so
// callers need not clip.
void drag_blend(Drag_Canvas& c, int x, int y, Color color, float coverage) {
    if (x < 0 || y < 0 || x >= c.w || y >= c.h) return;
    const float t = std::clamp(coverage, 0.0f, 1.0f) * color[3];
    if (!(t > 0)) return;
    float* p = &c.px[(std::size_t(y) * std::size_t(c.w) + std::size_t(x)) * 4];
    for (int k = 0; k < 3; ++k) p[k] = p[k] * (1 - t) + color[std::size_t(k)] * t;
    p[3] = t + p[3] * (1 - t);
}

void drag_rrect(Drag_Canvas& c, float x, float y, float w, float h, float radius, Color fill, Color border,
                float border_w) {
    if (!(w > 0) || !(h > 0)) return;
    // Capped at half the shorter side, so asking for half the height gives a pill.
    const float r = std::max(0.0f, std::min(radius, std::min(w, h) / 2));
    for (int py = int(std::floor(y)); py <= int(std::ceil(y + h)) - 1; ++py)
        for (int px = int(std::floor(x)); px <= int(std::ceil(x + w)) - 1; ++px) {
            // Measures how far the pixel's centre lies beyond the inner box whose corners are the
            // centres of the rounded corners.
            const float qx = std::fabs(float(px) + 0.5f - (x + w / 2)) - (w / 2 - r);
            const float qy = std::fabs(float(py) + 0.5f - (y + h / 2)) - (h / 2 - r);
            // Signed distance to the outline: negative inside, 0 on the edge, positive outside.
            const float d = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
            // Coverage falls from 1 to 0 over one pixel across the edge: 1 at d -0.5, 0.5 at 0 and
            // 0 at 0.5.
            if (fill[3] > 0) drag_blend(c, px, py, fill, std::clamp(0.5f - d, 0.0f, 1.0f));
            // The border is the shape's coverage less that of the same shape inset by `border_w`,
            // so it lies inside the edge. With a width of 1 it is full at d -0.5 and gone at -2.
            if (border_w > 0 && border[3] > 0)
                drag_blend(c, px, py, border,
                           std::clamp(0.5f - d, 0.0f, 1.0f) - std::clamp(0.5f - d - border_w, 0.0f, 1.0f));
        }
}

// Copies an atlas slot to the canvas, at its own size when `size` is 0, else scaled to a square of
// that side. On colour pages `color` adds only its alpha; on the others the byte is the coverage
// of `color`.
void drag_slot_into(Text_Engine& e, Drag_Canvas& c, const ostel::raster::Atlas_Slot& slot, bool colour, float x,
                    float y, Color color, float size) {
    const bool rgba = colour || slot.is_color;
    const auto& pages = rgba ? e.atlas.pages_color : e.atlas.pages_alpha;
    if (slot.page_index >= pages.size() || slot.px_size[0] == 0 || slot.px_size[1] == 0) return;
    const ostel::raster::Atlas_Page& page = pages[slot.page_index];
    const int sw = slot.px_size[0], sh = slot.px_size[1];
    const int dw = size > 0 ? int(round_half_away(size)) : sw, dh = size > 0 ? int(round_half_away(size)) : sh;
    if (dw < 1 || dh < 1) return;
    // The slot's place is stored as fractions of the page, so it is turned back into whole pixels.
    const int left = int(round_half_away(float(page.width) * slot.uv_rect[0]));
    const int top = int(round_half_away(float(page.height) * slot.uv_rect[1]));
    const int x0 = int(round_half_away(x)), y0 = int(round_half_away(y));
    const std::size_t bpp = rgba ? 4 : 1;
    for (int i = 0; i < dh; ++i)
        for (int j = 0; j < dw; ++j) {
            const int px = left + j * sw / dw, py = top + i * sh / dh;
            // The position and the byte offset are both checked, so a slot reaching past its page
            // loses pixels instead of reading outside the buffer.
            if (px < 0 || py < 0 || px >= page.width || py >= page.height) continue;
            const std::size_t at = (std::size_t(py) * page.width + std::size_t(px)) * bpp;
            if (at + bpp > page.pixels.size()) continue;
            const std::uint8_t* p = &page.pixels[at];
            if (!rgba) {
                drag_blend(c, x0 + j, y0 + i, color, p[0] / 255.0f);
                continue;
            }
            // Colour pages hold straight (not premultiplied) sRGB bytes.
            if (p[3] == 0) continue;
            drag_blend(c, x0 + j, y0 + i,
                       {srgb_decode(p[0] / 255.0f), srgb_decode(p[1] / 255.0f), srgb_decode(p[2] / 255.0f),
                        p[3] / 255.0f * color[3]},
                       1);
        }
}

void drag_glyph_into(Text_Engine& e, Drag_Canvas& c, const ostel::Paragraph_Glyph& g, float pen, float baseline,
                     float size, Color color) {
    const float p = pen + g.x_offset;
    ostel::raster::Atlas_Slot slot;
    // The fraction of the pen position picks one of four quarter-pixel variants: 10.6 gives
    // variant 2, drawn from pixel 10. A glyph without a slot draws nothing, while the callers
    // still advance the pen.
    if (!glyph_slot(e, g.font, g.glyph_id, std::uint8_t(int((p - std::floor(p)) * 4) & 3), slot, size)) return;
    drag_slot_into(e, c, slot, false, std::floor(p) + slot.bearing[0],
                   round_half_away(baseline - g.y_offset) + slot.bearing[1], color, 0);
}

void drag_text_into(Text_Engine& e, Drag_Canvas& c, std::span<const ostel::Paragraph_Glyph> line, float line_w,
                    Font_Weight weight, Family_Id family, float pen, float baseline, float box_w, float size,
                    Color color) {
    // Half a pixel of excess is tolerated, so rounding alone does not shorten a label.
    const bool cut = line_w > box_w + 0.5f;
    std::vector<ostel::Paragraph_Glyph> ellipsis;
    float limit = pen + box_w + 0.01f;
    if (cut) {
        float ew = 0;
        ellipsis = first_line(e, "\u2026", weight, family, size, ew);
        // Room for the ellipsis is taken off first: with the pen at 0, a box of 100 and an
        // ellipsis 10 wide, glyphs must end by 90.01. The 0.01 absorbs error from summing the
        // advances.
        limit = pen + box_w - ew + 0.01f;
    }
    for (const ostel::Paragraph_Glyph& g : line) {
        if (pen + g.x_advance > limit) break;
        drag_glyph_into(e, c, g, pen, baseline, size, color);
        pen += g.x_advance;
    }
    if (!cut) return;
    // The ellipsis follows the last glyph that fitted, not the right end of the box.
    for (const ostel::Paragraph_Glyph& g : ellipsis) {
        drag_glyph_into(e, c, g, pen, baseline, size, color);
        pen += g.x_advance;
    }
}

// Turns a premultiplied linear pixel into straight sRGB bytes. Four channels of 0.5 become 255,
// 255, 255, 128. Zero alpha returns early, which avoids a division by zero.
std::array<std::uint8_t, 4> drag_pixel_out(const float* p) {
    std::array<std::uint8_t, 4> out{};
    const float a = p[3];
    if (!(a > 0)) return out;
    for (int k = 0; k < 3; ++k)
        out[std::size_t(k)] = std::uint8_t(std::floor(srgb_encode(std::clamp(p[k] / a, 0.0f, 1.0f)) * 255 + 0.5f));
    out[3] = std::uint8_t(std::floor(std::clamp(a, 0.0f, 1.0f) * 255 + 0.5f));
    return out;
}

// Gives an empty picture when the text engine is not up, when there is nothing to show or when the
// card's size is out of range. Lengths are multiplied by the scale early on, so the layout works
// in output pixels.
Drag_Picture drag_picture_make(Tree& t, const Drag_Look& look, float scale) {
    Drag_Picture out;
    if (!t.text || !t.text->ok) return out;
    Text_Engine& e = *t.text;
    const bool has_icon = look.icon != Icon::None || !look.theme_icon.empty();
    const Image* pic = look.picture;
    if (!has_icon && !pic && look.label.empty()) return out;
    const float s = scale > 0 ? scale : 1;
    const Theme& th = t.theme;
    const float P = space(th, Space_Token::md) * s, X = space(th, Space_Token::xs) * s;
    const float xxs = space(th, Space_Token::xxs) * s;
    // A picture takes precedence over an icon, and only its size can be chosen, from 16 to 48
    // before scaling.
    const float I = pic ? std::clamp(look.picture_size, 16.0f, 48.0f) * s : has_icon ? 16 * s : 0;

    const Text_Style& ls = th.type.label;
    const Family_Id family = ls.family.empty() ? 0 : text_family(e, ls.family);
    const float label_size = ls.size * s;
    float label_w = 0;
    std::vector<ostel::Paragraph_Glyph> label;
    if (!look.label.empty()) label = first_line(e, look.label, ls.weight, family, label_size, label_w);
    const float label_lh = look.label.empty() ? 0 : text_line_height(e, false, family, label_size);

    const bool badge = look.count >= 2;
    const Text_Style& cs = th.type.caption;
    const float caption_size = cs.size * s;
    float digits_w = 0, bh = 0, bw = 0, badge_lh = 0;
    std::vector<ostel::Paragraph_Glyph> digits;
    if (badge) {
        digits = first_line(e, std::to_string(look.count), cs.weight, 0, caption_size, digits_w);
        badge_lh = text_line_height(e, false, 0, caption_size);
        bh = std::ceil(badge_lh + 2 * xxs);
        // At least as wide as high, so a short count gets a round badge.
        bw = std::ceil(std::max(bh, 2 * xxs + 8 * s + digits_w));
    }
    // The label gets what is left of 280 scaled units. With P 12, X 8, a 16 icon, no badge and
    // scale 1 that is 280 - 40 - 8 = 232; a longer label is cut with an ellipsis.
    const float box_w = look.label.empty()
                            ? 0
                            : std::min(label_w, std::max(0.0f, 280 * s - (2 * P + I + (badge ? bw + X : 0)) -
                                                                   (I > 0 ? X : 0)));
    const float Wf = std::ceil(2 * P + I + (badge ? bw + X : 0) + (I > 0 && box_w > 0 ? X : 0) + box_w);
    const float Hf = std::ceil(2 * X + std::max({I, label_lh, bh}));
    // Tested before the conversion to `int`, and phrased so that NaN fails as well.
    if (!(Wf >= 1 && Wf <= drag_side_max) || !(Hf >= 1 && Hf <= drag_side_max)) return out;
    const int W = int(Wf), H = int(Hf);

    Drag_Canvas c{std::vector<float>(std::size_t(W) * std::size_t(H) * 4, 0.0f), W, H};
    Color card = th.color.surface_high;
    card[3] *= 0.94f;
    // Fill and outline are separate calls, and the outline is at least one pixel wide at small
    // scales.
    drag_rrect(c, 0, 0, Wf, Hf, th.radius.md * s, card, {}, 0);
    drag_rrect(c, 0, 0, Wf, Hf, th.radius.md * s, {}, th.color.outline_variant, std::max(1.0f, round_half_away(s)));

    const float side = round_half_away(I), iy = (Hf - I) / 2;
    // Picture, theme icon and built-in icon are tried in that order, each only if nothing was
    // drawn before it. The space was reserved above, so the layout stays the same whichever
    // succeeds.
    bool drawn = false;
    if (pic && image_drawable(*pic)) {
        draw_picture(c, *pic, P, iy, side);
        drawn = true;
    }
    if (!drawn && !look.theme_icon.empty()) {
        Draw_Theme_Icon cmd{.rect = {0, 0, side, side}, .name = look.theme_icon, .dir = look.theme_icon_dir,
                            .color = th.color.accent_text};
        const Theme_Icon_Answer a = theme_icon_slot(e, t, cmd, int(side), 1, int(side));
        if (a.ok) {
            // Size 0 keeps the slot's own pixels, since it was requested for this side. The
            // built-in icon below comes from a size bucket, so it is scaled to `I`.
            drag_slot_into(e, c, a.slot, a.is_colour, P, iy, th.color.accent_text, 0);
            drawn = true;
        }
    }
    if (!drawn && look.icon != Icon::None) {
        ostel::raster::Atlas_Slot slot;
        if (icon_slot(e, look.icon, icon_bucket(int(side)), slot))
            drag_slot_into(e, c, slot, false, P, iy, th.color.accent_text, I);
    }

    const float label_x = I > 0 ? P + I + X : P;
    if (box_w > 0) {
        // Centres the line's height in the card, then goes down by the ascent to reach the
        // baseline.
        const float baseline = round_half_away((Hf - label_lh) / 2 + text_ascent(e, false, family, label_size));
        drag_text_into(e, c, label, label_w, ls.weight, family, label_x, baseline, box_w, label_size,
                       th.color.on_surface);
    }
    if (badge) {
        // The badge follows the label, or the icon when no label is drawn.
        const float bx = (box_w > 0 ? label_x + box_w : P + I) + X, by = (Hf - bh) / 2;
        drag_rrect(c, bx, by, bw, bh, bh / 2, th.color.primary, {}, 0);
        const float baseline = round_half_away(by + (bh - badge_lh) / 2 + text_ascent(e, false, 0, caption_size));
        // The digits are centred by the width measured earlier, so weight, family and size must
        // match those used for measuring.
        float pen = bx + (bw - digits_w) / 2;
        for (const ostel::Paragraph_Glyph& g : digits) {
            drag_glyph_into(e, c, g, pen, baseline, caption_size, th.color.on_primary);
            pen += g.x_advance;
        }
    }

    out.pixels.resize(std::size_t(W) * std::size_t(H) * 4);
    for (std::size_t i = 0; i < std::size_t(W) * std::size_t(H); ++i) {
        auto px = drag_pixel_out(&c.px[i * 4]);
        std::copy(px.begin(), px.end(), out.pixels.begin() + std::ptrdiff_t(i * 4));
    }
    out.width = W;
    out.height = H;
    // The hotspot scales with the card: at scale 1.5 it is (21, 15).
    out.hotspot = {int(round_half_away(14 * s)), int(round_half_away(10 * s))};
    out.scale = s;
    return out;
}

}  // namespace veska
