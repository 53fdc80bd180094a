// Typeset glyphs drawn on the processor into pictures: outlines flattened into polylines
// and filled into coverage masks, colour glyphs rasterised into a temporary atlas and
// sampled bilinearly, and a whole draw in one colour.
#include <algorithm>
#include <cmath>
#include <memory_resource>

#include "ostel/parse/font.hpp"
#include "ostel/raster/atlas.hpp"
#include "ostel/raster/glyph.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/svg/path.hpp"
#include "veska/picture/svg/svg_text.hpp"
#include "veska/text/typeset_glyph.hpp"

namespace veska {

namespace {

constexpr float glyph_tolerance = 0.05f;  // px, when outlines are flattened

// Right and bottom edges are exclusive, so equal edges already mean empty. An all-zero rectangle
// counts as empty too.
bool empty(const std::array<int, 4>& r) {
    return r[0] >= r[2] || r[1] >= r[3];
}

// Blends the colour glyphs into an image or a coverage mask (exactly one is given).
void color_glyphs(std::span<const Typeset_Glyph> glyphs, Image* image, Mask* mask, Path_Point offset, float opacity) {
    if ((!image) == (!mask)) return;
    for (const Typeset_Glyph& g : glyphs) {
        if (!g.color || g.blank || !g.font) continue;
        const float em = g.scale * float(g.font->units_per_em);
        // The bitmap is made at no more than 1024 px per em and enlarged by N below: an em of 2048
        // gives G = 1024 and N = 2.
        const float G = std::min(em, 1024.0f);
        // Written as a negation so that a NaN size is skipped along with zero and negative ones.
        if (!(G > 0)) continue;
        // One arena for each glyph: the temporary atlas is released in one go when the iteration
        // ends.
        std::pmr::monotonic_buffer_resource arena(std::size_t{1} << 20);
        // Room for a bitmap up to twice the em plus 16 px: G = 16 gives 48, raised to 64; G = 1024
        // gives 2064.
        const auto side = std::uint16_t(std::clamp<std::int64_t>(std::int64_t(2 * G) + 16, 64, 65535));
        ostel::raster::Atlas atlas = ostel::raster::atlas_make(side, side, &arena);
        ostel::raster::Atlas_Slot slot;
        if (ostel::raster_glyph(*g.font, g.id, 0, atlas, false, &slot, G) != ostel::Font_Error::None) continue;
        // Blank bitmaps, glyphs that came out without colour and pages that do not exist are
        // passed over.
        if (slot.px_size[0] == 0 || slot.px_size[1] == 0 || !slot.is_color ||
            slot.page_index >= atlas.pages_color.size())
            continue;
        const ostel::raster::Atlas_Page& page = atlas.pages_color[slot.page_index];
        const float N = em / G;
        // The bearing is measured in bitmap pixels, so it is scaled by N, while the glyph's
        // position is already in target pixels.
        const float ox = g.pos[0] + offset[0] + N * slot.bearing[0];
        const float oy = g.pos[1] + offset[1] + N * slot.bearing[1];
        const int bw = slot.px_size[0], bh = slot.px_size[1];
        // The slot's rectangle is a fraction of the page; scaling and rounding gives back the
        // whole texel, as 0.25 of 64 gives 16.
        const int tx = int(slot.uv_rect[0] * float(page.width) + 0.5f);
        const int ty = int(slot.uv_rect[1] * float(page.height) + 0.5f);
        // A texel of the glyph's bitmap, premultiplied, zero outside it.
        auto texel = [&](int x, int y) -> std::array<float, 4> {
            // Reading zero outside fades the glyph's border and keeps neighbouring atlas texels
            // out of the interpolation.
            if (x < 0 || y < 0 || x >= bw || y >= bh) return {};
            const std::size_t at = (std::size_t(ty + y) * page.width + std::size_t(tx + x)) * 4;
            if (at + 4 > page.pixels.size()) return {};
            // The page holds straight alpha. Multiplying before interpolation stops the colour of
            // transparent texels from tinting the edge.
            const float a = float(page.pixels[at + 3]) / 255;
            return {float(page.pixels[at]) / 255 * a, float(page.pixels[at + 1]) / 255 * a,
                    float(page.pixels[at + 2]) / 255 * a, a};
        };
        // Rounded outwards, so pixels the glyph touches only in part are visited as well.
        std::array<int, 4> area{int(std::floor(ox)), int(std::floor(oy)), int(std::ceil(ox + N * float(bw))),
                                int(std::ceil(oy + N * float(bh)))};
        // A mask sits at its own origin in target space, an image at 0, 0. Clipping here is what
        // keeps the indexing below within bounds.
        const std::array<int, 4> clip =
            image ? std::array<int, 4>{0, 0, image->width, image->height}
                  : std::array<int, 4>{mask->origin[0], mask->origin[1], mask->origin[0] + mask->size[0],
                                       mask->origin[1] + mask->size[1]};
        area = {std::max(area[0], clip[0]), std::max(area[1], clip[1]), std::min(area[2], clip[2]),
                std::min(area[3], clip[3])};
        if (empty(area)) continue;
        for (int y = area[1]; y < area[3]; ++y)
            for (int x = area[0]; x < area[2]; ++x) {
                // Maps the pixel's centre to texel centres. With N = 2 and ox = 10, pixel 10 gives
                // -0.25, so ix = -1 and fx = 0.75: a quarter from outside, three quarters from
                // texel 0.
                const float sx = (float(x) + 0.5f - ox) / N - 0.5f, sy = (float(y) + 0.5f - oy) / N - 0.5f;
                const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
                const float fx = sx - float(ix), fy = sy - float(iy);
                const auto t00 = texel(ix, iy), t10 = texel(ix + 1, iy), t01 = texel(ix, iy + 1),
                           t11 = texel(ix + 1, iy + 1);
                std::array<float, 4> s{};
                for (int c = 0; c < 4; ++c)
                    s[c] = (t00[c] * (1 - fx) + t10[c] * fx) * (1 - fy) + (t01[c] * (1 - fx) + t11[c] * fx) * fy;
                const float a = s[3] * opacity;
                if (!(a > 0)) continue;
                if (mask) {
                    std::uint8_t& m = mask->alpha[std::size_t(y - mask->origin[1]) * std::size_t(mask->size[0]) +
                                                  std::size_t(x - mask->origin[0])];
                    // The larger coverage stays where glyphs overlap, so nothing adds up past 255.
                    m = std::max(m, std::uint8_t(std::clamp(s[3], 0.0f, 1.0f) * 255 + 0.5f));
                    continue;
                }
                std::uint8_t* d = &image->pixels[(std::size_t(y) * std::size_t(image->width) + std::size_t(x)) * 4];
                // Source over destination. The image stores straight alpha, so its colour is
                // multiplied by da for the sum and the result divided by out_a. Half-covered white
                // over opaque black gives out_a = 1 and v = 0.5, stored as 128.
                const float da = float(d[3]) / 255;
                const float out_a = a + da * (1 - a);
                for (int c = 0; c < 3; ++c) {
                    const float v = out_a > 0 ? (s[c] * opacity + float(d[c]) / 255 * da * (1 - a)) / out_a : 0;
                    d[c] = std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f);
                }
                d[3] = std::uint8_t(std::clamp(out_a, 0.0f, 1.0f) * 255 + 0.5f);
            }
        if (image) {
            std::array<int, 4>& dirty = image->dirty;
            // The dirty rectangle grows to the union; an empty one is replaced, since its corners
            // would otherwise stretch the result.
            dirty = empty(dirty) ? area
                                 : std::array<int, 4>{std::min(dirty[0], area[0]), std::min(dirty[1], area[1]),
                                                      std::max(dirty[2], area[2]), std::max(dirty[3], area[3])};
            ++image->touched;
        }
    }
}

}  // namespace

// Each glyph's outline is flattened, its edges are handed to one shared rasteriser, and it is
// filled before the next glyph's edges arrive, so coverage builds up glyph by glyph. The outline
// and path buffers are reused between glyphs.
void typeset_cover_glyphs(std::span<const Typeset_Glyph> glyphs, Mask& mask, Path_Point offset) {
    Svg_Raster r = mask_raster_make(&mask, Mask_Op::Add, true);
    std::pmr::monotonic_buffer_resource arena(std::size_t{1} << 20);
    ostel::parse::Outline outline{std::pmr::vector<ostel::parse::Outline_Point>(&arena),
                                  std::pmr::vector<std::uint16_t>(&arena)};
    Path path;
    for (const Typeset_Glyph& g : glyphs) {
        if (g.blank || g.color || !g.font) continue;
        if (ostel::font_glyph_outline(*g.font, g.id, &outline) != ostel::Font_Error::None || outline.points.empty())
            continue;
        path_clear(&path);
        path.tolerance = glyph_tolerance;
        svg_glyph_path(&path, outline, {g.pos[0] + offset[0], g.pos[1] + offset[1]}, g.scale);
        // The rasteriser works from the mask's corner: with the origin at 100, a point at 103.5
        // becomes 3.5.
        const Path_Point o{float(mask.origin[0]), float(mask.origin[1])};
        for (const Subpath& s : path.subpaths) {
            // A single point encloses nothing.
            if (s.points.size() < 2) continue;
            // Starting from the last point closes the contour: A, B, C yields the edges CA, AB,
            // BC.
            Path_Point prev = s.points.back();
            for (const Path_Point& p : s.points) {
                svg_raster_edge(&r, {prev[0] - o[0], prev[1] - o[1]}, {p[0] - o[0], p[1] - o[1]});
                prev = p;
            }
        }
        svg_raster_fill(&r, false);
    }
}

void typeset_color_glyphs(std::span<const Typeset_Glyph> glyphs, Image* image, Mask* mask, Path_Point offset,
                          float opacity) {
    color_glyphs(glyphs, image, mask, offset, opacity);
}

void typeset_draw_glyphs(std::span<const Typeset_Glyph> glyphs, std::array<int, 4> area, Image* image,
                         Path_Point offset, std::array<float, 4> color) {
    const auto [x0, y0, x1, y1] = area;
    // Rejecting empty areas first keeps the differences below positive before they are converted
    // to unsigned sizes.
    if (!image || x0 >= x1 || y0 >= y1) return;
    // One zeroed byte for each pixel of the area, as coverage is added to what is there.
    std::vector<std::uint8_t> alpha(std::size_t(x1 - x0) * std::size_t(y1 - y0), 0);
    Mask mask{{x0, y0}, {x1 - x0, y1 - y0}, alpha};
    // Outline glyphs are gathered into a single mask and painted at once; colour glyphs follow on
    // top. These bring their own colours, so only the alpha of the requested colour reaches them,
    // as opacity.
    typeset_cover_glyphs(glyphs, mask, offset);
    image_paint(image, mask, color);
    color_glyphs(glyphs, image, nullptr, offset, std::clamp(color[3], 0.0f, 1.0f));
}

}  // namespace veska
