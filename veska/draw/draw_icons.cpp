// Built-in line icons and wavy-underline tiles: stroked once per size into the glyph
// atlas, drawn as glyph quads.
#include <cstdio>

#include "veska/draw/draw.hpp"
#include "veska/draw/line_icons.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/theme/theme_icons.hpp"

namespace veska {

namespace {

// Slots of icons and shapes live in the glyph atlas; when the engine empties a full
// atlas they point at nothing and are made again.
void forget_emptied_atlas(Text_Engine& e) {
    // The counter is compared before a lookup, so that no slot from before an emptying is handed
    // out. Equal counts make this cheap enough to run for each icon.
    if (e.draw.atlas_resets_seen == e.atlas_resets) return;
    e.draw.atlas_resets_seen = e.atlas_resets;
    e.draw.icons.clear();
    e.draw.cell_shapes.clear();
    if (e.theme_icons) {
        theme_icons_forget(e);
        e.theme_icons->cache.stale.clear();
    }
}

bool pack_coverage(Text_Engine& e, const std::vector<std::uint8_t>& cov, int w, int h,
                   ostel::raster::Atlas_Slot& slot) {
    // Also turns away a bitmap shorter than w × h, such as an empty one, before the packer reads
    // it.
    if (w > e.atlas.page_w || h > e.atlas.page_h || cov.size() < std::size_t(w) * std::size_t(h)) return false;
    auto r = ostel::raster::atlas_pack_alpha(e.atlas, cov, std::uint16_t(w), std::uint16_t(h), {0, 0});
    // The slot is written even when packing failed; slot_cached resets it to an empty one in that
    // case.
    slot = r.slot;
    return r.error == ostel::Font_Error::None;
}

}  // namespace

void atlas_slots_check(Text_Engine& e) { forget_emptied_atlas(e); }

bool atlas_pack_cached(Text_Engine& e, const std::vector<std::uint8_t>& cov, int w, int h,
                       ostel::raster::Atlas_Slot& slot) {
    // Has to come before packing: a slot cached first would be thrown out with the old ones at the
    // next check.
    forget_emptied_atlas(e);
    return pack_coverage(e, cov, w, h, slot);
}

// Sizes up to 32 get a bitmap of their own; larger ones share steps, so an icon that grows
// smoothly does not fill the atlas. 33 takes 40, 100 takes 128, and anything above 192 takes 256.
int icon_bucket(int px) {
    if (px <= 32) return px;
    for (int b : {40, 48, 64, 80, 96, 128, 160, 192})
        if (px <= b) return b;
    return 256;
}

bool icon_slot(Text_Engine& e, Icon icon, int px, ostel::raster::Atlas_Slot& out) {
    out = {};
    // Icon::None should not be passed here, because its keys in the same map belong to the wave
    // tiles; render_icon filters it out.
    if (px < 1 || px > 256 || std::size_t(icon) >= icon_count) return false;
    forget_emptied_atlas(e);
    return slot_cached(e.draw.icons, Icon_Key{std::uint16_t(icon), std::uint16_t(px)}, out,
                       [&](ostel::raster::Atlas_Slot& slot) {
                           const double t0 = draw_now_ms(e.draw);
                           // Icon paths are laid out in a 24-unit box: at 48 pixels the scale is 2
                           // and the stroke 4 pixels wide.
                           const float scale = float(px) / 24;
                           auto cov = stroke_coverage(icon_paths[std::size_t(icon)], px, px, scale, 2 * scale);
                           const bool ok = pack_coverage(e, cov, px, px, slot);
                           ++e.draw.icons_made;
                           e.draw.icon_ms += draw_now_ms(e.draw) - t0;
                           return ok;
                       });
}

void render_icon(Text_Engine& e, Render_State& st, const Draw_Icon& c) {
    const float s = st.scale;
    const int px = int(round_half_away(c.size * s));
    if (px < 1 || c.icon == Icon::None || !(c.color[3] > 0)) return;
    ostel::raster::Atlas_Slot slot;
    if (!icon_slot(e, c.icon, icon_bucket(px), slot)) return;
    gpu::Page page{};
    if (!glyph_page(e, st.host, slot, page)) return;
    // Taken before the glyph is added, so that glow_under slides its copies beneath this glyph and
    // leaves earlier commands alone.
    const std::size_t mark = st.out->size();
    // The quad has the wanted size, not the bitmap's: a 36-pixel icon shows the 40-pixel bitmap
    // scaled down.
    st.out->push_back(gpu::Glyph{{round_half_away(c.pos.x * s), round_half_away(c.pos.y * s), float(px), float(px)},
                                 slot.uv_rect,
                                 page,
                                 {c.color[0], c.color[1], c.color[2], c.color[3]}});
    glow_under(*st.out, mark, st.glow, s);
}

bool wave_slot(Text_Engine& e, float s, ostel::raster::Atlas_Slot& out) {
    out = {};
    // One period is 6 units wide and 3 high: scale 1.5 gives a tile of 9 × 5 pixels. The width is
    // rounded to whole pixels because it is the cache key and the step between tiles.
    const float wf = round_half_away(6 * s);
    if (!(wf >= 1 && wf <= 256)) return false;
    const int w = int(wf);
    forget_emptied_atlas(e);
    return slot_cached(e.draw.icons, Icon_Key{std::uint16_t(Icon::None), std::uint16_t(w)}, out,
                       [&](ostel::raster::Atlas_Slot& slot) {
                           char path[256];
                           // The curve runs from -6 to 12, a full period beyond either edge of the
                           // tile, so the stroke is cut at the edges rather than capped and
                           // neighbouring tiles join. At scale 1 its centre swings between 0.5 and
                           // 2.5, which a 1-pixel stroke widens to the tile's full 3 rows.
                           std::snprintf(path, sizeof path, "M%g %g Q%g %g %g %g T%g %g T%g %g T%g %g T%g %g T%g %g",
                                         -6.0, 1.5, -4.5, -0.5, -3.0, 1.5, 0.0, 1.5, 3.0, 1.5, 6.0, 1.5, 9.0, 1.5,
                                         12.0, 1.5);
                           const int h = int(std::max(1.0f, round_half_away(3 * s)));
                           auto cov = stroke_coverage(path, w, h, s, std::max(1.0f, s));
                           return pack_coverage(e, cov, w, h, slot);
                       });
}

void render_wave(Text_Engine& e, Render_State& st, const Draw_Wave& c) {
    const float s = st.scale;
    if (!(c.width > 0) || !(c.color[3] > 0)) return;
    ostel::raster::Atlas_Slot slot;
    if (!wave_slot(e, s, slot)) return;
    gpu::Page page{};
    if (!glyph_page(e, st.host, slot, page)) return;
    const float x0 = round_half_away(c.pos.x * s), y0 = round_half_away(c.pos.y * s), x_end = x0 + c.width * s;
    const float tw = slot.px_size[0], th = slot.px_size[1];
    // A tile without width would keep the loop below from advancing.
    if (!(tw > 0)) return;
    for (float x = x0; x < x_end; x += tw) {
        const float w = std::min(tw, x_end - x);
        gpu::Vec4 uv = slot.uv_rect;
        // The last tile is cropped, not squeezed: a 20-pixel line from tiles of 6 ends in a piece
        // 2 wide that shows the left third of the tile.
        if (w < tw) uv[2] = uv[0] + (uv[2] - uv[0]) * w / tw;
        st.out->push_back(gpu::Glyph{{x, y0, w, th}, uv, page, {c.color[0], c.color[1], c.color[2], c.color[3]}});
    }
}

}  // namespace veska
