/*
 * Turns one glyph of a font into pixels in an atlas page and hands back the slot that says where
 * they are. A plain glyph's outline is rasterised straight into a reserved place as coverage. A
 * colour glyph is split into layers, each rasterised to its own bitmap, coloured flat or by a
 * gradient brush, blended onto an RGBA canvas the size of their union, and packed from there. Both
 * paths share one outline and one edge list per thread, so whatever an outline holds is gone once
 * the next glyph or layer is drawn.
 */
#include "ostel/raster/glyph.hpp"

#include <algorithm>
#include <cmath>

#include "ostel/parse/bytes.hpp"
#include "ostel/raster/raster.hpp"

namespace ostel {

namespace {

using namespace raster;
using parse::detail::try_push;
using parse::detail::try_resize;

// Longest canvas side in pixels; it bounds a colour glyph's canvas at 4096 x 4096 x 4 bytes, 64
// MiB.
constexpr int max_side = 4096;
constexpr std::uint8_t mode_clear = 0, mode_src_over = 3;

// Red is the lowest byte: 0x80332211 gives r 0x11, g 0x22, b 0x33, a 0x80.
Rgba unpack(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Palette 0 entry; 0xFFFF is opaque black.
Rgba palette_colour(const parse::Cpal& cpal, std::uint16_t index) {
    // Tested before the lookup because 0xFFFF is a marker and not a position in the palette.
    if (index == 0xFFFF) return {0, 0, 0, 255};
    return unpack(parse::cpal_lookup(cpal, index));
}

// Rounds to nearest, so 0.5 gives 128; the clamp comes first because blend results can stray
// slightly outside 0 to 1.
std::uint8_t to_byte(float v) {
    return std::uint8_t(std::trunc(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
}

// A set brush wins over colour. The brush is borrowed from the vector that walk_brush returned,
// which must therefore outlive the image.
struct Layer_Image {
    Raster_Result r;
    Rgba colour;                                // solid layers
    const parse::Brush_Layer* brush = nullptr;  // brush layers
};

// One layer's glyph from glyf without variations, phase 0, unhinted; nothing when it has no ink.
bool render_layer(const Font& font, std::uint16_t glyph, float size, parse::Outline& outline,
                  std::pmr::vector<Edge>& edges, std::pmr::memory_resource* mr, Raster_Result& out) {
    // The outline is shared by all layers, so the previous layer's points have to go first.
    parse::outline_clear(outline);
    if (glyph >= font.num_glyphs) return false;
    if (parse::glyf_outline_impl(font._glyf, font._loca, glyph, outline, 0) != parse::Error::None) return false;
    if (outline.contour_ends.empty()) return false;
    out = rasterize(outline, font.units_per_em, edges, 0, mr, size, nullptr);
    // A rasteriser error counts as no ink here: the callers skip the layer and still draw the
    // others.
    return out.error == Font_Error::None && !out.bitmap.pixels.empty();
}

// ---- Compositing -------------------------------------------------------------------------

struct Rgb {
    float r, g, b;
};
// The weights sum to 1, so adding d to every channel raises the result by d; set_lum depends on
// that.
float lum(Rgb c) {
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}
// Pulls channels back into 0 to 1 by shrinking their distance from the luminance, which stays as
// it was. (1.2, 0.4, 0.4) has luminance 0.64 and becomes about (1, 0.486, 0.486). The two
// corrections never both apply, as the callers' channels are at most 1 apart.
Rgb clip_colour(Rgb c) {
    const float l = lum(c), n = std::min({c.r, c.g, c.b}), x = std::max({c.r, c.g, c.b});
    auto f = [&](float v) {
        if (n < 0) v = l + (v - l) * l / (l - n);
        if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
        return v;
    };
    return {f(c.r), f(c.g), f(c.b)};
}
Rgb set_lum(Rgb c, float l) {
    const float d = l - lum(c);
    return clip_colour({c.r + d, c.g + d, c.b + d});
}
float sat(Rgb c) {
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
}
Rgb set_sat(Rgb c, float s) {
    float* ch[3] = {&c.r, &c.g, &c.b};
    std::sort(ch, ch + 3, [](float* a, float* b) { return *a < *b; });
    // The middle channel is worked out first, while the least and greatest still hold their old
    // values. A grey has no spread to divide by and becomes all zero.
    if (*ch[2] > *ch[0]) {
        *ch[1] = (*ch[1] - *ch[0]) * s / (*ch[2] - *ch[0]);
        *ch[2] = s;
    } else {
        *ch[1] = *ch[2] = 0;
    }
    *ch[0] = 0;
    return c;
}

// Multiplies by 2s in the lower half and screens with 2s - 1 in the upper; both halves give b at s
// = 0.5.
float hard_light(float b, float s) {
    return s <= 0.5f ? b * 2 * s : b + (2 * s - 1) - b * (2 * s - 1);
}

// The separable blend function of a mode, per channel (backdrop b, source s).
float blend(std::uint8_t mode, float b, float s) {
    switch (mode) {
        case 13:
            return b + s - b * s;
        case 14:
            // The same function as mode 19 with the arguments swapped, so here the backdrop picks
            // the half.
            return hard_light(s, b);
        case 15:
            return std::min(b, s);
        case 16:
            return std::max(b, s);
        case 17:
            // The order of the tests matters: a black backdrop stays 0 even at s = 1, and s = 1
            // never reaches the division. b = 0.25 with s = 0.5 gives 0.5.
            return b == 0 ? 0 : s >= 1 ? 1 : std::min(1.0f, b / (1 - s));
        case 18:
            // The mirror of mode 17: a full backdrop stays 1 even at s = 0, and s = 0 never
            // reaches the division.
            return b >= 1 ? 1 : s <= 0 ? 0 : 1 - std::min(1.0f, (1 - b) / s);
        case 19:
            return hard_light(b, s);
        case 20: {
            if (s <= 0.5f) return b - (1 - 2 * s) * b * (1 - b);
            // The polynomial and the square root meet at b = 0.25, where both give 0.5, so the
            // curve has no step.
            const float d = b <= 0.25f ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
            return b + (2 * s - 1) * (d - b);
        }
        case 21:
            return std::fabs(b - s);
        case 22:
            return b + s - 2 * b * s;
        default:
            return b * s;  // 23 Multiply
    }
}

// Composites a source colour with alpha sa over one canvas pixel in the COLR mode.
void composite(std::uint8_t* px, Rgba src, float sa, std::uint8_t mode) {
    // Comes before the alpha test, so a fully transparent source still clears the pixel.
    if (mode == mode_clear) {
        px[0] = px[1] = px[2] = px[3] = 0;
        return;
    }
    if (sa <= 0) return;
    // Unknown modes are drawn as plain source-over, so the switches below see only 1 to 27.
    if (mode > 27) mode = mode_src_over;
    // The canvas holds straight colour, not colour multiplied by alpha: the sums below multiply
    // alpha in, and the end divides it out again.
    const float da = px[3] / 255.0f;
    const float S[3] = {src.r / 255.0f, src.g / 255.0f, src.b / 255.0f};
    const float D[3] = {px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f};
    float ao = 0, co[3] = {};
    if (mode <= 12) {
        // Porter-Duff: the source and destination fractions.
        float fa = 0, fb = 0;
        switch (mode) {
            case 1:
                fa = 1, fb = 0;
                break;
            case 2:
                fa = 0, fb = 1;
                break;
            case 3:
                fa = 1, fb = 1 - sa;
                break;
            case 4:
                fa = 1 - da, fb = 1;
                break;
            case 5:
                fa = da, fb = 0;
                break;
            case 6:
                fa = 0, fb = sa;
                break;
            case 7:
                fa = 1 - da, fb = 0;
                break;
            case 8:
                fa = 0, fb = 1 - sa;
                break;
            case 9:
                fa = da, fb = 1 - sa;
                break;
            case 10:
                fa = 1 - da, fb = sa;
                break;
            case 11:
                fa = 1 - da, fb = 1 - sa;
                break;
            default:
                fa = 1, fb = 1;
                break;  // 12 Plus
        }
        // Red at sa = 0.5 over opaque white in mode 3 has fa = 1 and fb = 0.5, so ao = 1, red sums
        // to 1 and green to 0.5: the pixel becomes 255, 128, 128, 255. The upper limit matters for
        // mode 12, whose fractions can add up to 2.
        ao = std::min(1.0f, fa * sa + fb * da);
        for (int i = 0; i < 3; ++i) co[i] = std::min(1.0f, fa * sa * S[i] + fb * da * D[i]);
    } else {
        float B[3];
        if (mode <= 23) {
            for (int i = 0; i < 3; ++i) B[i] = blend(mode, D[i], S[i]);
        } else {
            const Rgb s{S[0], S[1], S[2]}, d{D[0], D[1], D[2]};
            Rgb o{};
            switch (mode) {
                case 24:
                    // The inner call takes the hue of one side and the saturation of the other;
                    // the outer call then sets the luminance. Swapping s and d inside is what
                    // separates this mode from 25.
                    o = set_lum(set_sat(s, sat(d)), lum(d));
                    break;
                case 25:
                    o = set_lum(set_sat(d, sat(s)), lum(d));
                    break;
                case 26:
                    o = set_lum(s, lum(d));
                    break;
                default:
                    o = set_lum(d, lum(s));
                    break;  // 27 Luminosity
            }
            B[0] = o.r, B[1] = o.g, B[2] = o.b;
        }
        ao = sa + da * (1 - sa);
        // The three terms are source alone, overlap, and backdrop alone. Only the overlap is
        // blended, and the weights add up to ao.
        for (int i = 0; i < 3; ++i) co[i] = sa * (1 - da) * S[i] + sa * da * B[i] + (1 - sa) * da * D[i];
    }
    // Nothing is left, as when mode 8 meets sa = 1; dividing by ao would be a division by zero.
    if (!(ao > 0)) {
        px[0] = px[1] = px[2] = px[3] = 0;
        return;
    }
    for (int i = 0; i < 3; ++i) px[i] = to_byte(co[i] / ao);
    px[3] = to_byte(ao);
}

// ---- Brushes -----------------------------------------------------------------------------

Rgba with_alpha(Rgba c, float alpha) {
    // Scales the alpha already there and rounds: 0.5 of 255 gives 128. An alpha of 1 or more
    // changes nothing.
    if (alpha < 1) c.a = std::uint8_t(std::trunc(std::clamp(alpha, 0.0f, 1.0f) * float(c.a) + 0.5f));
    return c;
}

// The brush colour at a pixel centre (glyph pixels, y down); false when transparent there.
bool brush_colour(const parse::Brush& b, const parse::Cpal& cpal, float s, float x, float y, Rgba& out) {
    // Also the answer for a gradient without stops or with geometry that fixes no direction.
    const Rgba solid = with_alpha(palette_colour(cpal, b.palette_index), b.alpha);
    // Points are in font units with y up, so each is scaled by s and its y negated to match the
    // pixels: (500, 700) at s = 0.02 becomes (10, -14).
    const float* g = b.geometry;
    float t = 0;
    switch (b.kind) {
        case parse::Brush_Kind::Solid:
            out = solid;
            return true;
        case parse::Brush_Kind::Linear: {
            const float x0 = g[0] * s, y0 = -g[1] * s, dx = g[2] * s - x0, dy = -g[3] * s - y0;
            const float len = dx * dx + dy * dy;
            if (len <= 0.000001f || b.stops.empty()) {
                out = solid;
                return true;
            }
            // Projects the pixel onto the gradient line. len is the squared length, so no root is
            // needed: for a line from (0, 0) to (10, 0), x = 2.5 gives 25 / 100 = 0.25.
            t = ((x - x0) * dx + (y - y0) * dy) / len;
            break;
        }
        case parse::Brush_Kind::Radial: {
            if (b.stops.empty()) {
                out = solid;
                return true;
            }
            const float c0x = g[0] * s, c0y = -g[1] * s, r0 = g[4] * s;
            const float cdx = g[2] * s - c0x, cdy = -g[3] * s - c0y, dr = g[5] * s - r0;
            const float px = x - c0x, py = y - c0y;
            // The circle at t has centre c0 + t * cd and radius r0 + t * dr. Asking that the pixel
            // lie on it gives a * t * t + bb * t + k = 0.
            const float a = cdx * cdx + cdy * cdy - dr * dr;
            const float bb = -2 * (px * cdx + py * cdy + r0 * dr);
            const float k = px * px + py * py - r0 * r0;
            if (a != 0) {
                const float disc = bb * bb - 4 * a * k;
                // No circle of the family passes through this pixel, so the caller leaves the
                // canvas as it is there.
                if (disc < 0) return false;
                const float q = std::sqrt(disc);
                // The sign of a decides which root is larger, hence the max.
                t = std::max((-bb - q) / (2 * a), (q - bb) / (2 * a));
            } else if (bb != 0) {
                // With a at 0 the square term drops out and the equation is linear.
                t = -k / bb;
            } else {
                out = solid;
                return true;
            }
            break;
        }
        case parse::Brush_Kind::Sweep: {
            const float start = g[6], end = g[7];
            if (b.stops.empty() || end == start) {
                out = solid;
                return true;
            }
            // atan2 gives radians from -pi to pi, so start and end are taken as radians too.
            t = (std::atan2(y - (-g[1] * s), x - g[0] * s) - start) / (end - start);
            break;
        }
    }
    // True only for NaN, which the clamp below would let through.
    if (!(t == t)) t = 0;
    // Clamping extends the end colours beyond both ends of the gradient.
    out = interpolate_stops(b.stops, std::clamp(t, 0.0f, 1.0f), cpal);
    return true;
}

// ---- Colour glyphs -----------------------------------------------------------------------

Font_Error composite_layers(const Font& font, std::span<const Layer_Image> layers, Atlas& atlas, Atlas_Slot* slot,
                            float size) {
    // The first pass finds the union of the layers' boxes. The flag keeps the origin from being
    // counted in: x ranges 1 to 5 and -2 to 3 give left = -2 and w = 7.
    int left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    for (const Layer_Image& l : layers) {
        const int x0 = l.r.bearing_x, y0 = l.r.bearing_y;
        const int x1 = x0 + l.r.bitmap.width, y1 = y0 + l.r.bitmap.height;
        left = any ? std::min(left, x0) : x0, top = any ? std::min(top, y0) : y0;
        right = any ? std::max(right, x1) : x1, bottom = any ? std::max(bottom, y1) : y1;
        any = true;
    }
    // Taken in 64 bits so that far-apart boxes cannot overflow the subtraction.
    const std::int64_t w = std::int64_t(right) - left, h = std::int64_t(bottom) - top;
    // No ink is not an error: the slot stays as the caller zeroed it, which means nothing to draw.
    if (!any || w <= 0 || h <= 0) return Font_Error::None;
    if (w > max_side || h > max_side) return Font_Error::Malformed;
    std::pmr::vector<std::uint8_t> canvas(atlas.allocator);
    if (!try_resize(canvas, std::size_t(w) * std::size_t(h) * 4)) return Font_Error::Malformed;
    const float s = size / float(font.units_per_em);
    for (const Layer_Image& l : layers) {
        const Bitmap& bm = l.r.bitmap;
        for (int y = 0; y < bm.height; ++y) {
            const int cy = l.r.bearing_y - top + y;
            for (int x = 0; x < bm.width; ++x) {
                const int c = bm.pixels[std::size_t(y) * std::size_t(bm.width) + std::size_t(x)];
                const int cx = l.r.bearing_x - left + x;
                // Uncovered pixels are skipped whatever the mode, so a layer changes the canvas
                // only inside its own shape.
                if (c == 0 || cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
                std::uint8_t* px = canvas.data() + (std::size_t(cy) * std::size_t(w) + std::size_t(cx)) * 4;
                Rgba colour = l.colour;
                std::uint8_t mode = mode_src_over;
                if (l.brush) {
                    mode = l.brush->composite_mode;
                    // The brush is sampled at the pixel's centre, measured from the glyph's origin
                    // and not from the canvas corner, since its geometry is in glyph space.
                    if (!brush_colour(l.brush->brush, font._cpal, s, float(x + l.r.bearing_x) + 0.5f,
                                      float(y + l.r.bearing_y) + 0.5f, colour))
                        continue;
                }
                // 65025 is 255 * 255, as coverage and alpha each run from 0 to 255; coverage 128
                // with alpha 255 gives about 0.5.
                composite(px, colour, float(c) * float(colour.a) / 65025.0f, mode);
            }
        }
    }
    const Pack_Result p = atlas_pack_rgba(atlas, canvas, std::uint16_t(std::min<std::int64_t>(w, 0xFFFF)),
                                          std::uint16_t(std::min<std::int64_t>(h, 0xFFFF)), {float(left), float(top)});
    // Every packing failure, running out of memory included, reaches the caller as Malformed.
    if (p.error != Font_Error::None) return Font_Error::Malformed;
    *slot = p.slot;
    return Font_Error::None;
}

// Tries the sources from richest to plainest: brush layers from the paint graph, then flat layers
// from the same graph, and the version 0 layer list when there is no graph.
Font_Error colour_glyph(const Font& font, std::uint16_t glyph, Atlas& atlas, Atlas_Slot* slot, float size,
                        parse::Outline& outline, std::pmr::vector<Edge>& edges) {
    std::pmr::memory_resource* mr = atlas.allocator;
    const parse::Colr& colr = font._colr;
    std::pmr::vector<Layer_Image> images(mr);
    // A root of 0 stands for no paint graph.
    const std::uint32_t root = colr.version != 0 ? parse::find_base_glyph_paint(colr, glyph) : 0;
    if (root != 0) {
        std::pmr::vector<parse::Brush_Layer> brushes = parse::walk_brush(colr, root, mr);
        if (!brushes.empty()) {
            for (const parse::Brush_Layer& b : brushes) {
                Layer_Image im;
                if (!render_layer(font, b.glyph_id, size, outline, edges, mr, im.r)) continue;
                // The address stays good because brushes is not resized while images is in use.
                im.brush = &b;
                if (!try_push(images, std::move(im))) {
                    parse::colr_brush_layers_destroy(brushes);
                    return Font_Error::Malformed;
                }
            }
            const Font_Error e = composite_layers(font, images, atlas, slot, size);
            // The images point into brushes, so they go first.
            images.clear();
            parse::colr_brush_layers_destroy(brushes);
            return e;
        }
    }
    std::pmr::vector<parse::Paint_Layer> solids(mr);
    if (root != 0) {
        solids = parse::walk_paint(colr, root, mr);
        if (solids.empty()) return Font_Error::None;
    } else {
        const parse::Base_Glyph_Record rec = parse::find_base_glyph_record(colr, glyph);
        solids = parse::colr_v0_layers(colr, glyph, mr);
        // Fewer layers than the record promises is an error; drawing them would show part of a
        // glyph.
        if (solids.size() < rec.layer_count) return Font_Error::Malformed;  // records past the table
    }
    for (const parse::Paint_Layer& l : solids) {
        Layer_Image im;
        if (!render_layer(font, l.glyph_id, size, outline, edges, mr, im.r)) continue;
        im.colour = palette_colour(font._cpal, l.palette_index);
        if (!try_push(images, std::move(im))) return Font_Error::Malformed;
    }
    return composite_layers(font, images, atlas, slot, size);
}

}  // namespace

namespace raster {

// Expects stops in rising order of offset. Channels and alpha are mixed as straight values.
Rgba interpolate_stops(std::span<const parse::Color_Stop> stops, float t, const parse::Cpal& cpal) {
    if (stops.empty()) return {};
    auto colour = [&](const parse::Color_Stop& st) {
        Rgba c = palette_colour(cpal, st.palette_index);
        c.a = std::uint8_t(std::trunc(std::clamp(st.alpha, 0.0f, 1.0f) * float(c.a) + 0.5f));
        return c;
    };
    if (t <= stops.front().offset) return colour(stops.front());
    if (t >= stops.back().offset) return colour(stops.back());
    for (std::size_t k = 0; k + 1 < stops.size(); ++k) {
        const float o0 = stops[k].offset, o1 = stops[k + 1].offset;
        // The first pair that holds t wins: with offsets 0, 0.5, 0.5, 1 and t = 0.5 that is the
        // first pair, giving the second stop's colour, while anything just above 0.5 starts from
        // the third.
        if (!(o0 <= t && t <= o1)) continue;
        const float f = o1 == o0 ? 0 : (t - o0) / (o1 - o0);
        const Rgba a = colour(stops[k]), b = colour(stops[k + 1]);
        auto mix = [&](std::uint8_t x, std::uint8_t y) {
            return std::uint8_t(std::trunc(std::clamp(float(x) + (float(y) - float(x)) * f, 0.0f, 255.0f) + 0.5f));
        };
        return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
    }
    // Reached only when a NaN makes the comparisons above fail.
    return colour(stops.back());
}

}  // namespace raster

namespace {

// What each thread keeps between glyphs: an outline and an edge list that grow to what
// the glyphs it drew needed, so that a glyph costs no allocation of its own; a huge
// glyph's storage is let go after it. Like the rasteriser's accumulator they are the
// library's own, on the heap, not on a program's default memory resource.
struct Glyph_Scratch {
    static std::pmr::memory_resource* heap() { return std::pmr::new_delete_resource(); }
    parse::Outline outline = fresh_outline();
    std::pmr::vector<Edge> edges{heap()};
    Glyph_Scratch() { edges.reserve(256); }
    static parse::Outline fresh_outline() {
        return {std::pmr::vector<parse::Outline_Point>(heap()), std::pmr::vector<std::uint16_t>(heap())};
    }
    void trim() {
        // The limit counts elements, not bytes. Assigning a new object gives the storage back,
        // where clearing would keep the capacity.
        if (outline.points.capacity() > (std::size_t(1) << 16)) outline = fresh_outline();
        if (edges.capacity() > (std::size_t(1) << 16)) edges = std::pmr::vector<Edge>(heap());
    }
};

}  // namespace

// On success a zero slot means the glyph has no ink; on failure the slot is zero too, provided one
// was passed.
Font_Error raster_glyph(const Font& font, std::uint16_t glyph, std::uint8_t phase, Atlas& atlas, bool hint,
                        Atlas_Slot* slot, float size) {
    if (!slot) return Font_Error::Malformed;
    *slot = {};
    // Written as a negation so that NaN is refused as well.
    if (!(size > 0) || size > 1000000.0f) return Font_Error::Malformed;
    // Each thread has its own scratch, so it needs no lock; the atlas is the caller's and is not
    // locked here.
    thread_local Glyph_Scratch scratch;
    parse::Outline& outline = scratch.outline;
    std::pmr::vector<Edge>& edges = scratch.edges;
    Font_Error result = Font_Error::None;
    if (font._has_colr && parse::find_base_glyph_record(font._colr, glyph).found) {
        result = colour_glyph(font, glyph, atlas, slot, size, outline, edges);
        // Clears whatever a failed colour glyph may have left in the slot.
        if (result != Font_Error::None) *slot = {};
    } else {
        result = font_glyph_outline(font, glyph, &outline);
        if (result == Font_Error::None && !outline.contour_ends.empty()) {
            Hint_Map map;
            // An invalid map, the default, leads to a null pointer below and so to an unhinted
            // glyph.
            if (hint && font._hint_metrics.valid) map = hint_snap_for_size(font._hint_metrics, font.units_per_em, size);
            const Hint_Map* m = map.valid ? &map : nullptr;
            // The coverage is made straight in its place on the page: no bitmap of its own
            // to allocate, fill and copy.
            const Raster_Box box = raster_box(outline, font.units_per_em, phase, size, m);
            // Meets atlas_reserve's condition that the bitmap fit a page, and makes the narrowing
            // to 16 bits below lossless.
            if (box.error != Font_Error::None || box.width > atlas.page_w || box.height > atlas.page_h) {
                result = Font_Error::Malformed;
            } else if (box.width > 0) {
                // The returned pointer leads into the page's own storage, which can move when the
                // page grows, so the rows are written before anything else is reserved.
                const Atlas_Place place = atlas_reserve(atlas, std::uint16_t(box.width), std::uint16_t(box.height),
                                                        false, {float(box.left), float(box.top)});
                if (place.error != Font_Error::None ||
                    rasterize_into(outline, font.units_per_em, edges, phase, size, m, box, place.pixels,
                                   place.stride) != Font_Error::None)
                    result = Font_Error::Malformed;
                else
                    *slot = place.slot;
            }
        }
    }
    // Runs last because it may replace the storage that outline and edges refer to.
    scratch.trim();
    return result;
}

}  // namespace ostel
